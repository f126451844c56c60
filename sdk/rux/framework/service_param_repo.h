#ifndef SDK_RUX_FRAMEWORK_SERVICE_PARAM_REPO_H_
#define SDK_RUX_FRAMEWORK_SERVICE_PARAM_REPO_H_

#include <string>

namespace tarvel {
namespace rux {

// The static table of keys each service type accepts per intent, turned into
// rule records when a service of a type is initialised.
class ServiceParamRepo {
 public:
  static ServiceParamRepo& Instance();

  // Registers the specs of every intent the table names for the type.
  void Register(const std::string& service_type);

 private:
  ServiceParamRepo() = default;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_SERVICE_PARAM_REPO_H_
