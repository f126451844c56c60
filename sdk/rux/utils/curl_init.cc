/*
 * Runs libcurl's global set-up through a function-local once-flag, so concurrent first callers
 * wait for it to finish.
 */
#include "sdk/rux/utils/curl_init.h"

#include <curl/curl.h>

#include <mutex>

namespace tarvel {
namespace rux {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace rux
}  // namespace tarvel
