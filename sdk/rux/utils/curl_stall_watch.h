#ifndef SDK_RUX_UTILS_CURL_STALL_WATCH_H_
#define SDK_RUX_UTILS_CURL_STALL_WATCH_H_

#include <curl/curl.h>

#include <chrono>
#include <cstdint>

namespace tarvel {
namespace rux {

// Ends a libcurl transfer in which no byte has moved, in either direction,
// for the bound once the connection was made. libcurl's own low-speed limit
// cannot say that: it ends a transfer whose average falls below a rate, so a
// server that sends one byte every few seconds is cut although it never
// stalls. The time of the connect is left to the connect time-out.
class CurlStallWatch {
 public:
  // Makes libcurl report the transfer's progress to this watch; again after
  // every curl_easy_reset of the handle.
  CURLcode Attach(CURL* handle);
  // 0 lets a transfer stall for ever.
  void set_bound_ms(int64_t ms) { bound_ms_ = ms; }
  int64_t bound_ms() const { return bound_ms_; }
  // Before each transfer.
  void Start();
  // Whether the watch ended the last transfer (libcurl then gives
  // CURLE_ABORTED_BY_CALLBACK).
  bool stalled() const { return stalled_; }

 private:
  using Clock = std::chrono::steady_clock;
  static int OnConnected(void* watch, char* remote_ip, char* local_ip, int remote_port,
                         int local_port);
  static int OnProgress(void* watch, curl_off_t down_total, curl_off_t down_now,
                        curl_off_t up_total, curl_off_t up_now);
  // Non-zero ends the transfer.
  int Check(curl_off_t moved);

  CURL* handle_ = nullptr;
  int64_t bound_ms_ = 0;
  bool connected_ = false;  // the request of the transfer is about to go out
  bool stalled_ = false;
  curl_off_t moved_ = 0;  // bytes seen at the last change
  Clock::time_point last_change_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_CURL_STALL_WATCH_H_
