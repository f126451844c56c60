#ifndef SDK_RUX_SERVICES_NETWORK_MANAGER_HOST_IP_MAP_TEXT_H_
#define SDK_RUX_SERVICES_NETWORK_MANAGER_HOST_IP_MAP_TEXT_H_

#include <string>

namespace tarvel {
namespace rux {

// Four decimal numbers of 0 to 255, 1 to 3 digits each without leading zeros,
// joined by ".".
bool IsDottedIpv4(const std::string& text);
// Decimal digits only, of a value from 1 to 65535.
bool IsPortText(const std::string& text);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_SERVICES_NETWORK_MANAGER_HOST_IP_MAP_TEXT_H_
