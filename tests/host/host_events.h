#ifndef TESTS_HOST_HOST_EVENTS_H_
#define TESTS_HOST_HOST_EVENTS_H_

#include <ostream>
#include <string>
#include <vector>

#include "common/tarvel/base/mutex.h"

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
// what it received.
class HostEvents {
 public:
  static void Record(int code, const char* type, const char* info) {
    MutexLock lock(&mutex());
    events().push_back({code, type, info});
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
  static void Clear() {
    MutexLock lock(&mutex());
    events().clear();
  }

 private:
  static Mutex& mutex() {
    static Mutex mutex;
    return mutex;
  }
  static std::vector<HostEvent>& events() {
    static std::vector<HostEvent> events;
    return events;
  }
};

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_HOST_HOST_EVENTS_H_
