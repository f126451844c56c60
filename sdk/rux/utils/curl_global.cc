/*
 * Runs libcurl's global set-up through one once-flag, shared by explicit callers and by a
 * file-scope object whose constructor triggers it.
 */
#include "sdk/rux/utils/curl_global.h"

#include <curl/curl.h>

#include <mutex>

namespace tarvel {
namespace rux {

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

const struct CurlGlobalInitAtLoad {
  CurlGlobalInitAtLoad() { EnsureCurlGlobalInit(); }
} curl_global_init_at_load;

}  // namespace
}  // namespace rux
}  // namespace tarvel
