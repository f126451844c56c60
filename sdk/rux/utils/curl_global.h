#ifndef SDK_RUX_UTILS_CURL_GLOBAL_H_
#define SDK_RUX_UTILS_CURL_GLOBAL_H_

namespace tarvel {
namespace rux {

// libcurl's process-wide set-up, done once. It also runs while the library
// loads, before any thread of ours exists, so that the TLS library under
// libcurl registers its exit-time clean-up ahead of the thread pools: the
// pools are then destroyed first and end their workers while that library
// can still free what each worker thread holds.
void EnsureCurlGlobalInit();

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_CURL_GLOBAL_H_
