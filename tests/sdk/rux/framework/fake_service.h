#ifndef TESTS_SDK_RUX_FRAMEWORK_FAKE_SERVICE_H_
#define TESTS_SDK_RUX_FRAMEWORK_FAKE_SERVICE_H_

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/rux/framework/service_base.h"

namespace tarvel {
namespace testing {

// A service whose life cycle is written to a shared event list as
// "<what> <instance id>", and whose handler is a function the test chooses.
class FakeService : public rux::ServiceBase {
 public:
  using Parameter = rux::Parameter;
  using Handler = std::function<Parameter(const Parameter&)>;

  explicit FakeService(std::vector<std::string>* events = nullptr, bool init_succeeds = true)
      : events_(events), init_succeeds_(init_succeeds) {}
  ~FakeService() override { Note("delete"); }

  bool Init() override {
    Note("init");
    return init_succeeds_;
  }
  bool Deinit() override {
    Note("deinit");
    if (on_deinit) on_deinit();
    return true;
  }
  bool IsReleasableHere() override { return releasable; }
  Parameter DoInvoke(const Parameter& request) override {
    Note("handle " + request.GetIntent());
    return handler_ ? handler_(request) : Parameter(request.GetIntent());
  }

  void set_handler(Handler handler) { handler_ = std::move(handler); }
  // What IsReleasableHere answers.
  bool releasable = true;
  // Runs inside Deinit.
  std::function<void()> on_deinit;
  std::string Event(const std::string& what) const {
    return what + " " + std::to_string(InstanceId());
  }

 private:
  void Note(const std::string& what) {
    if (events_ != nullptr) events_->push_back(Event(what));
  }

  std::vector<std::string>* events_;
  bool init_succeeds_;
  Handler handler_;
};

// An address as log records print it.
inline std::string Address(const void* pointer) {
  std::ostringstream out;
  out << pointer;
  return out.str();
}

// The record of an instance being deleted.
inline std::string Destroying(const void* service, const std::string& type) {
  return "Destroying service " + Address(service) + " (of type " + type + ")";
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SDK_RUX_FRAMEWORK_FAKE_SERVICE_H_
