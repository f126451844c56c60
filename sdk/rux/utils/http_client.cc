/*
 * Runs HTTP fetches over one libcurl easy handle per client, either gathering the reply in
 * size-capped buffers or streaming the body to a callable. A client is set up by its constructor
 * through Reset, configured by the setters, then run by FetchUrl, which applies method, post body
 * and headers just before the transfer. Settings, gathered text and an installed stream callable
 * carry over to the next fetch until Reset is called. The stall watch shares the handle and ends
 * transfers that go quiet. The free functions at the end build query URLs and fetch JSON with a
 * throwaway client.
 */
#include "sdk/rux/utils/http_client.h"

#include <algorithm>
#include <utility>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/url_escape.h"
#include "sdk/rux/utils/curl_global.h"
#include "sdk/rux/utils/json_text.h"

namespace tarvel {
namespace rux {

DEFINE_string(accept_encoding, "gzip, deflate, sdch", "");
DEFINE_bool(set_accept_encoding, false, "");
DEFINE_bool(fetcher_print_debug_info, false, "");
DEFINE_int32(max_head_buffer_size, 20480, "");
DEFINE_int32(max_body_buffer_size, 2097152, "");
DEFINE_string(user_agent,
              "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/39.0.2171.99 Safari/537.36",
              "");
DEFINE_int32(fetcher_connect_timeout_ms, 30000, "connect time-out of every HttpClient fetch");
DEFINE_int32(fetcher_stall_timeout_s, 30,
             "an HttpClient fetch that receives no byte for this many seconds fails");

namespace {

// A negative flag becomes a cap of 0; cast directly, -1 would turn into the largest 64-bit value
// and lift the cap.
uint64_t CapOf(int32_t flag_value) {
  return static_cast<uint64_t>(std::max<int32_t>(flag_value, 0));
}

// libcurl's write function of buffered fetches, for body and header lines
// alike. Returning less than it was given makes libcurl abort with a write
// error: so the piece after the one that overflowed the buffer ends the
// transfer.
size_t CappedBufferWrite(char* data, size_t size, size_t count, void* user_data) {
  auto* buffer = static_cast<CappedBuffer*>(user_data);
  if (buffer->overflow()) return 0;
  buffer->Append(data, size * count);
  return size * count;
}

// libcurl's write function of streaming fetches: `user_data` is the body
// callable, or the header sink for header lines.
size_t StreamWriteTrampoline(char* data, size_t size, size_t count, void* user_data) {
  auto* callable = static_cast<HttpClient::DataCallback*>(user_data);
  // An empty callable accepts nothing, so the first piece of data ends the transfer with a write
  // error.
  if (!*callable) return 0;
  // An exception must not unwind through libcurl; it stops the transfer.
  try {
    (*callable)(data, size * count);
  } catch (const std::exception& error) {
    LOG(ERROR) << "HttpClient data callback failed: " << error.what();
    return 0;
  } catch (...) {
    LOG(ERROR) << "HttpClient data callback failed";
    return 0;
  }
  return size * count;
}

// In streaming mode header lines past the cap are ignored, never an abort.
void CappedHeaderAppend(const char* data, size_t count, CappedBuffer* buffer) {
  buffer->Append(data, count);
}

}  // namespace

// Keeps what fits and marks the overflow: with a cap of 10 and 8 bytes held, a piece of 5 adds 2
// and sets the mark. A piece that fills the buffer exactly does not set it. Once set, later pieces
// are ignored.
void CappedBuffer::Append(const char* data, size_t size) {
  if (overflow_) return;
  const uint64_t room = cap_ - std::min<uint64_t>(cap_, text_.size());
  if (size > room) {
    text_.append(data, static_cast<size_t>(room));
    overflow_ = true;
    return;
  }
  text_.append(data, size);
}

// The caps are read from the flags here, so a later flag change reaches new clients only, while
// Reset reads the user agent and time-out flags afresh each time.
HttpClient::HttpClient()
    : header_(std::make_unique<CappedBuffer>(CapOf(flag_max_head_buffer_size))),
      body_(std::make_unique<CappedBuffer>(CapOf(flag_max_body_buffer_size))) {
  EnsureCurlGlobalInit();
  handle_ = curl_easy_init();
  CHECK(handle_ != nullptr);
  Reset();
}

HttpClient::~HttpClient() {
  curl_slist_free_all(headers_);
  curl_easy_cleanup(handle_);
}

void HttpClient::Reset() {
  result_code_ = 0;
  response_code_ = 0;
  header_->Reset();
  body_->Reset();
  method_ = kGet;
  post_body_.clear();
  on_data_ = nullptr;
  header_sink_ = nullptr;

  // This wipes every option, so whatever the setters gave the handle (proxy, CA file, credentials,
  // time-outs) must be given again. It also makes the handle forget the header list, which libcurl
  // does not copy, before that list is freed.
  curl_easy_reset(handle_);
  curl_slist_free_all(headers_);
  headers_ = nullptr;

  // No header function: libcurl hands header lines to the write function,
  // with the header data.
  CHECK(curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, CappedBufferWrite) == CURLE_OK);
  CHECK(curl_easy_setopt(handle_, CURLOPT_WRITEDATA, body_.get()) == CURLE_OK);
  CHECK(curl_easy_setopt(handle_, CURLOPT_HEADERDATA, header_.get()) == CURLE_OK);
  CHECK(curl_easy_setopt(handle_, CURLOPT_USERAGENT, flag_user_agent.c_str()) == CURLE_OK);
  // Keeps libcurl from using signals for its time-outs, which would be unsafe in a process with
  // several threads.
  CHECK(curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK);
  CHECK(curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK);
  CHECK(SetConnectTimeoutMs(
            static_cast<unsigned int>(std::max(flag_fetcher_connect_timeout_ms, 0))) == CURLE_OK);
  // The reset above also removed the watch's callbacks; without attaching again, no stall would be
  // noticed.
  CHECK(stall_watch_.Attach(handle_) == CURLE_OK);
  CHECK(SetStallTimeoutS(static_cast<unsigned int>(std::max(flag_fetcher_stall_timeout_s, 0))) ==
        CURLE_OK);
}

bool HttpClient::SetMethod(int method) {
  if (method != kGet && method != kPost && method != kHead) {
    LOG(ERROR) << "Unknown HTTP method:" << method;
    return false;
  }
  method_ = method;
  return true;
}

// Fields come out in key order, and only the values are escaped: {b: 2, a: 1} gives "a=1&b=2&",
// whose last "&" is then dropped. The early return keeps pop_back away from an empty string.
void HttpClient::SetPostData(const std::map<std::string, std::string>& fields) {
  if (fields.empty()) return;
  for (const auto& field : fields) {
    post_body_ += field.first + "=" + UrlEncodeComponent(field.second) + "&";
  }
  post_body_.pop_back();
}

void HttpClient::AddHeader(const std::string& key, const std::string& value) {
  const std::string line = key + ":" + value;
  curl_slist* extended = curl_slist_append(headers_, line.c_str());
  // On failure the old list is still valid and owned by headers_, so the member is replaced only
  // after success.
  if (extended == nullptr) {
    LOG(ERROR) << "Cannot add header " << key;
    return;
  }
  headers_ = extended;
}

CURLcode HttpClient::SetUserAgent(const std::string& agent) {
  return curl_easy_setopt(handle_, CURLOPT_USERAGENT, agent.c_str());
}

CURLcode HttpClient::SetCaFile(const std::string& path) {
  return curl_easy_setopt(handle_, CURLOPT_CAINFO, path.c_str());
}

CURLcode HttpClient::SetConnectTimeoutMs(unsigned int ms) {
  return curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ms));
}

// Bounds the whole transfer, connecting included; 0 means no bound, which is also the state after
// Reset.
CURLcode HttpClient::SetTimeoutMs(unsigned int ms) {
  return curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(ms));
}

// The bound lives in the watch, not in libcurl, hence the constant result. The value is widened
// before the multiplication so that large counts do not wrap; 0 turns the stall check off.
CURLcode HttpClient::SetStallTimeoutS(unsigned int seconds) {
  stall_watch_.set_bound_ms(static_cast<int64_t>(seconds) * 1000);
  return CURLE_OK;
}

void HttpClient::SetUserPassword(const std::string& user, const std::string& password) {
  curl_easy_setopt(handle_, CURLOPT_USERPWD, (user + ":" + password).c_str());
}

void HttpClient::SetProxy(const std::string& host, int port) {
  curl_easy_setopt(handle_, CURLOPT_PROXY, (host + ":" + std::to_string(port)).c_str());
}

CURLcode HttpClient::SetFollowLocation(bool follow) {
  return curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
}

void HttpClient::SetInterface(const std::string& interface_name, const std::string& ip) {
  // libcurl copies the texts.
  if (!interface_name.empty()) {
    curl_easy_setopt(handle_, CURLOPT_INTERFACE, ("if!" + interface_name).c_str());
  }
  // Both texts go to the same option, so when both are given the address replaces the interface
  // name.
  if (!ip.empty()) curl_easy_setopt(handle_, CURLOPT_INTERFACE, ("host!" + ip).c_str());
}

// True means that the exchange completed, whatever the status: a 404 also returns true, so callers
// check ResponseCode.
bool HttpClient::FetchUrl(const std::string& url) {
  VLOG(1) << "fetch url:" << url;
  CURLcode code = curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
  if (code != CURLE_OK) {
    LOG(ERROR) << "bad code:" << code;
    return false;
  }
  if (flag_set_accept_encoding) {
    CHECK(curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, flag_accept_encoding.c_str()) ==
          CURLE_OK);
  }
  switch (method_) {
    case kGet:
      CHECK(curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L) == CURLE_OK);
      break;
    case kPost:
      CHECK(curl_easy_setopt(handle_, CURLOPT_POST, 1L) == CURLE_OK);
      // The size goes first: the copy takes that many bytes. A copy leaves
      // libcurl nothing that a later SetPostData could free under it.
      CHECK(curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(post_body_.size())) == CURLE_OK);
      CHECK(curl_easy_setopt(handle_, CURLOPT_COPYPOSTFIELDS, post_body_.data()) == CURLE_OK);
      break;
    default:  // kHead; SetMethod lets no other method in
      CHECK(curl_easy_setopt(handle_, CURLOPT_HTTPGET, 0L) == CURLE_OK);
      // This is what makes the request a HEAD: libcurl then expects no body.
      CHECK(curl_easy_setopt(handle_, CURLOPT_NOBODY, 1L) == CURLE_OK);
      break;
  }
  CHECK(curl_easy_setopt(handle_, CURLOPT_VERBOSE, flag_fetcher_print_debug_info ? 1L : 0L) ==
        CURLE_OK);
  if (headers_ != nullptr) {
    VLOG(2) << "Set header list";
    CHECK(curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_) == CURLE_OK);
  }

  // Clears the previous transfer's marks; a leftover connected mark would let the time spent
  // connecting count as a stall.
  stall_watch_.Start();
  result_code_ = curl_easy_perform(handle_);
  // The watch can only abort through its callback; the code is rewritten so that callers see a
  // stall as a time-out.
  if (result_code_ == CURLE_ABORTED_BY_CALLBACK && stall_watch_.stalled()) {
    result_code_ = CURLE_OPERATION_TIMEDOUT;
  }
  if (result_code_ == CURLE_TOO_MANY_REDIRECTS) {
    LOG(ERROR) << "Too many redirects (more than " << kMaxRedirects << ") from " << url;
  }
  long status = response_code_;
  if (curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
    response_code_ = static_cast<int>(status);
  } else {
    LOG(ERROR) << "Fail to get response code:" << response_code_;
  }
  return result_code_ == CURLE_OK;
}

// libcurl keeps only the addresses of the two callables, so they live in members. Both data
// pointers must change along with the write function, because the trampoline casts either one to a
// DataCallback. The body goes to the callable alone and is not buffered.
bool HttpClient::FetchUrl(const std::string& url, DataCallback on_data) {
  on_data_ = std::move(on_data);
  CHECK(curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, StreamWriteTrampoline) == CURLE_OK);
  CappedBuffer* header = header_.get();
  header_sink_ = [header](const char* data, size_t count) {
    CappedHeaderAppend(data, count, header);
  };
  CHECK(curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &on_data_) == CURLE_OK);
  CHECK(curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &header_sink_) == CURLE_OK);
  return FetchUrl(url);
}

std::string HttpClient::GetLocation() {
  LOG(FATAL) << "HttpClient::GetLocation not supported.";
  return "";
}

// Parameters follow in key order, with only values escaped. "/s" with a=1 gives "/s?&a=1";
// "/s?x=2" gives "/s?x=2&a=1".
std::string BuildUrlWithParams(const std::string& base,
                               const std::map<std::string, std::string>& params) {
  std::string url = base;
  if (url.find('?') == std::string::npos) url += "?";
  for (const auto& param : params) {
    url += "&" + param.first + "=" + UrlEncodeComponent(param.second);
  }
  return url;
}

// Only status 200 is parsed. Redirections are not followed here, so a 302 fails too; the warning
// then shows ret value 1 with the status, against 0 when the transfer itself failed.
bool FetchJsonFromUrl(const std::string& url, Json::Value* json) {
  HttpClient client;
  const bool fetched = client.FetchUrl(url);
  if (fetched && client.ResponseCode() == 200) {
    return ParseJsonText(client.ResponseBody(), json, true);
  }
  LOG(WARNING) << "ret value : " << (fetched ? 1 : 0) << ", code : " << client.ResponseCode();
  return false;
}

}  // namespace rux
}  // namespace tarvel
