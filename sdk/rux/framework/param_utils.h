#ifndef SDK_RUX_FRAMEWORK_PARAM_UTILS_H_
#define SDK_RUX_FRAMEWORK_PARAM_UTILS_H_

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "quenlo6/parameter.h"

namespace tarvel {
namespace rux {

class Config;
class ServiceBase;

// The keys one (service type, intent) accepts: those that must be present and
// those that may be.
struct ParamSpec {
  std::vector<std::string> mandatory;
  std::vector<std::string> optional;
};

// The process-wide rules of every service type and intent: checks requests
// against them and shapes result and callback records. Every operation on
// the rules runs under one mutex, so key checks of all services are serial.
class ParamUtils {
 public:
  static ParamUtils& Instance();

  // The first registration of a pair wins.
  void RegisterSpec(const std::string& service_type, const std::string& intent,
                    const std::vector<std::string>& mandatory,
                    const std::vector<std::string>& optional);
  // Records the union of the children's specs for the pair, sorted.
  void RegisterMergedSpec(const std::string& service_type, const std::string& intent,
                          const std::set<std::string>& children);
  void ClearSpecs();

  // True when the request obeys the rules of (service type, request intent);
  // otherwise the first broken rule is logged as an ERROR.
  bool CheckParams(const std::string& service_type, const Parameter& request);
  // The request's intent and those of its values whose keys the rules list.
  Parameter ExtractParams(const Parameter& request, const std::string& service_type);

  // A copy of the request plus those optional keys of its rules that it lacks
  // and the document holds; false when the pair has no rules.
  bool ExtractParamsFromConfig(const Config& config, const std::string& service_type,
                               const Parameter& request, Parameter* output);
  // Fills the value (bound to `key`) from the document's entry at `key`;
  // false when there is none, or when the key's type is another.
  static bool ReadConfigValue(const Config& config, const std::string& key, Value* value);

  static void MakeResult(const Parameter& request, Parameter* result);
  static void MakeResult(Parameter* result);
  static void MakeCallback(Parameter* callback);
  static void MakeCallback(const Parameter& request, Parameter* callback);
  // The forms that take the user handle from the service's last request. A
  // null service leaves the result alone; the callback still gets its intent.
  static void MakeResult(ServiceBase* service, Parameter* result);
  static void MakeCallback(ServiceBase* service, Parameter* callback);

 private:
  ParamUtils();

  using SpecKey = std::pair<std::string, std::string>;
  const ParamSpec* FindSpec(const std::string& service_type, const std::string& intent) const
      REQUIRES(mutex_);

  Mutex mutex_;
  std::map<SpecKey, ParamSpec> specs_ GUARDED_BY(mutex_);
  const std::set<std::string> general_keys_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_PARAM_UTILS_H_
