#ifndef SDK_RUX_FRAMEWORK_SERVICE_CREATOR_FOR_TESTING_H_
#define SDK_RUX_FRAMEWORK_SERVICE_CREATOR_FOR_TESTING_H_

#include <functional>
#include <string>

namespace tarvel {
namespace rux {

class ServiceBase;

// Lets tests reach the registry with service types of their own. The creator
// is asked only for a type that none of the SDK's own services answers, and
// returns null for a type it does not know either. An empty function removes
// it. Never set outside tests.
using ServiceCreatorForTesting = std::function<ServiceBase*(const std::string& type)>;
void SetServiceCreatorForTesting(ServiceCreatorForTesting creator);

// The installed creator's answer for the type; null without a creator.
ServiceBase* CreateServiceForTesting(const std::string& type);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_SERVICE_CREATOR_FOR_TESTING_H_
