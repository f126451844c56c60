#ifndef TESTS_HOST_HOST_EVENTS_H_
#define TESTS_HOST_HOST_EVENTS_H_

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace testing {

// One call of the host's recognition function.
struct HostEvent {
  int code;
  std::string type;
  std::string info;

  bool operator==(const HostEvent& other) const {
    return code == other.code && type == other.type && info == other.info;
  }
};

inline std::ostream& operator<<(std::ostream& os, const HostEvent& event) {
  return os << "(" << event.code << ", " << event.type << ", " << event.info << ")";
}

// The host's function, a plain C function as a managed host hands over, and
// what it received. A reaction, when set, runs after each event is recorded,
// on the thread that called, with no lock held: what a host does from inside
// its callback.
class HostEvents {
 public:
  using Reaction = std::function<void(const HostEvent&)>;

  static void Record(int code, const char* type, const char* info) {
    HostEvent event{code, type, info};
    Reaction reaction;
    {
      MutexLock lock(&mutex());
      events().push_back(event);
      recorded().Broadcast();
      reaction = Self().reaction;
    }
    if (reaction) reaction(event);
  }
  static void React(Reaction reaction) {
    MutexLock lock(&mutex());
    Self().reaction = std::move(reaction);
  }
  static std::vector<HostEvent> All() {
    MutexLock lock(&mutex());
    return events();
  }
  static std::vector<std::string> Types() {
    std::vector<std::string> types;
    for (const HostEvent& event : All()) types.push_back(event.type);
    return types;
  }
  static int Count(const std::string& type) {
    int count = 0;
    for (const HostEvent& event : All()) count += event.type == type ? 1 : 0;
    return count;
  }
  // Whether `count` events of `type` have come within `timeout_ms`.
  static bool WaitFor(const std::string& type, int timeout_ms, int count = 1) {
    return WaitWithDeadline(
        &mutex(), &recorded(),
        [&] {
          int seen = 0;
          for (const HostEvent& event : events()) seen += event.type == type ? 1 : 0;
          return seen >= count;
        },
        timeout_ms);
  }
  static void Clear() {
    MutexLock lock(&mutex());
    events().clear();
  }

 private:
  struct State {
    Mutex mutex;
    Condition recorded;
    std::vector<HostEvent> events;
    Reaction reaction;
  };
  static State& Self() {
    static State state;
    return state;
  }
  static Mutex& mutex() { return Self().mutex; }
  static Condition& recorded() { return Self().recorded; }
  static std::vector<HostEvent>& events() { return Self().events; }
};

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_HOST_HOST_EVENTS_H_
