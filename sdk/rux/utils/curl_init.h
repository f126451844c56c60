#ifndef SDK_RUX_UTILS_CURL_INIT_H_
#define SDK_RUX_UTILS_CURL_INIT_H_

namespace tarvel {
namespace rux {

// libcurl's global set-up is not safe to race with a first easy handle on
// another thread: every client calls this before it makes its handle.
void InitCurlOnce();

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_CURL_INIT_H_
