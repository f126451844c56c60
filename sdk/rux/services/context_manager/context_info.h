#ifndef SDK_RUX_SERVICES_CONTEXT_MANAGER_CONTEXT_INFO_H_
#define SDK_RUX_SERVICES_CONTEXT_MANAGER_CONTEXT_INFO_H_

#include <json/json.h>

#include <cstdint>

namespace tarvel {
namespace rux {

// One dialogue turn: the context document that the recogniser builds its
// start message from, and per-service data filled from the turn's results
// (an object of service names, each an object of keys).
class ContextInfo {
 public:
  explicit ContextInfo(int32_t turn) : turn_(turn) {}
  virtual ~ContextInfo() = default;

  int32_t turn() const { return turn_; }
  Json::Value& control_param() { return control_param_; }
  const Json::Value& control_param() const { return control_param_; }
  Json::Value& service_data() { return service_data_; }
  const Json::Value& service_data() const { return service_data_; }

  // Logs the turn number and both documents as indented JSON.
  void Dump() const;

 private:
  int32_t turn_;
  Json::Value control_param_;
  Json::Value service_data_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_SERVICES_CONTEXT_MANAGER_CONTEXT_INFO_H_
