#ifndef SDK_RUX_FRAMEWORK_HOST_BOUNDARY_H_
#define SDK_RUX_FRAMEWORK_HOST_BOUNDARY_H_

#include <exception>

#include "common/tarvel/base/logging.h"

namespace tarvel {
namespace rux {

// Runs `call` for a host: any exception it throws becomes an ERROR record
// "<what> failed: <reason>" and the `failure` answer, so that none reaches
// the host.
template <typename Result, typename Call>
Result CallFromHost(const char* what, Result failure, Call&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    LOG(ERROR) << what << " failed: " << e.what();
  } catch (...) {
    LOG(ERROR) << what << " failed";
  }
  return failure;
}

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_HOST_BOUNDARY_H_
