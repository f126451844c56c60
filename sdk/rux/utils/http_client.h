#ifndef SDK_RUX_UTILS_HTTP_CLIENT_H_
#define SDK_RUX_UTILS_HTTP_CLIENT_H_

#include <curl/curl.h>
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/tarvel/base/flags.h"
#include "sdk/rux/utils/curl_stall_watch.h"

namespace tarvel {
namespace rux {

DECLARE_string(accept_encoding);
DECLARE_bool(set_accept_encoding);
DECLARE_bool(fetcher_print_debug_info);
DECLARE_int32(max_head_buffer_size);
DECLARE_int32(max_body_buffer_size);
DECLARE_string(user_agent);
DECLARE_int32(fetcher_connect_timeout_ms);
DECLARE_int32(fetcher_stall_timeout_s);

// Redirections a fetch follows at most when following is on.
constexpr long kMaxRedirects = 10;

// Text received so far, kept to its first `cap` bytes.
class CappedBuffer {
 public:
  explicit CappedBuffer(uint64_t cap) : cap_(cap) {}

  void Reset() {
    overflow_ = false;
    text_.clear();
  }
  // Nothing is taken once the buffer has overflowed. Otherwise the data is
  // appended as far as the cap allows, and the buffer overflows when some of
  // it did not fit.
  void Append(const char* data, size_t size);

  bool overflow() const { return overflow_; }
  uint64_t cap() const { return cap_; }
  const std::string& text() const { return text_; }

 private:
  bool overflow_ = false;
  const uint64_t cap_;
  std::string text_;
};

// A general HTTP client over one libcurl easy handle: GET, POST or HEAD, the
// response header and body collected into capped buffers, or the body
// streamed to a callable. Settings hold from one fetch to the next until
// Reset; the buffers are appended to by every fetch and cleared by Reset.
// TLS peer and host-name verification stay on. Every fetch is bounded: the
// connect time-out and the stall time-out (no byte for that long) start from
// the flags fetcher_connect_timeout_ms and fetcher_stall_timeout_s at each
// Reset, and at most kMaxRedirects redirections are followed. One thread at a
// time.
class HttpClient {
 public:
  enum Method : int { kGet = 1, kPost = 2, kHead = 3 };
  // Takes each piece of a streamed body.
  using DataCallback = std::function<void(const char* data, size_t size)>;

  // The buffer caps come from the flags max_head_buffer_size and
  // max_body_buffer_size as they are now.
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Back to the state of a new client, with the User-Agent of the flag
  // user_agent and the bounds of the time-out flags.
  void Reset();
  // One of kGet, kPost and kHead; anything else is refused (false, with an
  // ERROR) and the method stays as it was.
  bool SetMethod(int method);
  // The body of the next POST fetches; libcurl takes its own copy at each
  // fetch.
  void SetPostData(const std::string& body) { post_body_ = body; }
  // Appends "key=value&..." in key order, the values escaped (keys are not).
  void SetPostData(const std::map<std::string, std::string>& fields);
  // Adds the request header line "key:value".
  void AddHeader(const std::string& key, const std::string& value);
  CURLcode SetUserAgent(const std::string& agent);
  // Trusts the CA certificates of this PEM file in place of the system's
  // store, until Reset.
  CURLcode SetCaFile(const std::string& path);
  CURLcode SetConnectTimeoutMs(unsigned int ms);
  CURLcode SetTimeoutMs(unsigned int ms);
  // Fails a fetch, with CURLE_OPERATION_TIMEDOUT, once no byte at all has
  // come or gone for that many seconds after its connection was made; a
  // server that trickles, however slowly, is not cut. 0 lets a stalled server
  // hold the fetch for ever. Always CURLE_OK.
  CURLcode SetStallTimeoutS(unsigned int seconds);
  void SetUserPassword(const std::string& user, const std::string& password);
  void SetProxy(const std::string& host, int port);
  CURLcode SetFollowLocation(bool follow);
  // Binds outgoing connections to the interface, or to the IP, which wins
  // when both are given. Empty texts are not applied.
  void SetInterface(const std::string& interface_name, const std::string& ip);

  // One transfer into the buffers. True when libcurl completed it, whatever
  // the HTTP status; read that with ResponseCode. Following more than
  // kMaxRedirects redirections fails with an ERROR.
  bool FetchUrl(const std::string& url);
  // One transfer with the body handed to `on_data` piece by piece; header
  // lines still go to the header buffer. Streaming holds until Reset. An
  // empty callable stops the transfer at the first piece of body.
  bool FetchUrl(const std::string& url, DataCallback on_data);

  int ResponseCode() const { return response_code_; }
  // libcurl's code of the last transfer (CURLE_OK when it completed).
  int ResultCode() const { return result_code_; }
  const std::string& ResponseHeader() const { return header_->text(); }
  const std::string& ResponseBody() const { return body_->text(); }
  bool IsHeaderTruncated() const { return header_->overflow(); }
  bool IsBodyTruncated() const { return body_->overflow(); }
  // Not supported: a fatal error.
  std::string GetLocation();

 private:
  int result_code_ = 0;
  int response_code_ = 0;
  CURL* handle_;
  curl_slist* headers_ = nullptr;
  std::unique_ptr<CappedBuffer> header_;
  std::unique_ptr<CappedBuffer> body_;
  int method_ = kGet;
  std::string post_body_;
  DataCallback on_data_;
  DataCallback header_sink_;
  CurlStallWatch stall_watch_;  // libcurl holds its address
};

// `base`, then "?" when it holds none, then "&key=value" for every entry in
// key order, the values escaped.
std::string BuildUrlWithParams(const std::string& base,
                               const std::map<std::string, std::string>& params);

// GETs the URL and parses the body as JSON into *json. False, with a WARNING,
// when the fetch failed or the status is not 200; false when the body is not
// JSON.
bool FetchJsonFromUrl(const std::string& url, Json::Value* json);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_HTTP_CLIENT_H_
