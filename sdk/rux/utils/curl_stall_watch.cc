#include "sdk/rux/utils/curl_stall_watch.h"

namespace tarvel {
namespace rux {

CURLcode CurlStallWatch::Attach(CURL* handle) {
  handle_ = handle;
  CURLcode code = curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, OnConnected);
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_PREREQDATA, this);
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  return code;
}

void CurlStallWatch::Start() {
  connected_ = false;
  stalled_ = false;
  moved_ = 0;
}

// Once for every request, a redirection's too, when its connection is made
// or reused.
int CurlStallWatch::OnConnected(void* watch, char*, char*, int, int) {
  auto* self = static_cast<CurlStallWatch*>(watch);
  self->connected_ = true;
  self->last_change_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int CurlStallWatch::OnProgress(void* watch, curl_off_t, curl_off_t down_now, curl_off_t,
                               curl_off_t up_now) {
  auto* self = static_cast<CurlStallWatch*>(watch);
  // Header lines count as bytes received; the body counters leave them out.
  long header_bytes = 0;
  curl_easy_getinfo(self->handle_, CURLINFO_HEADER_SIZE, &header_bytes);
  return self->Check(down_now + up_now + header_bytes);
}

int CurlStallWatch::Check(curl_off_t moved) {
  if (!connected_) return 0;
  const Clock::time_point now = Clock::now();
  // The body counters fall back to 0 when a redirection starts a new
  // request: any change is a byte that moved.
  if (moved != moved_) {
    moved_ = moved;
    last_change_ = now;
    return 0;
  }
  if (bound_ms_ <= 0 || now - last_change_ < std::chrono::milliseconds(bound_ms_)) return 0;
  stalled_ = true;
  return 1;
}

}  // namespace rux
}  // namespace tarvel
