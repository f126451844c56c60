/*
 * Wraps a libcurl easy handle for blocking GET requests whose body goes to a caller's function as
 * it arrives. A caller sets the callbacks, time-outs, headers and binding, builds a URL and calls
 * Fetch, which applies the collected headers and runs the transfer on the calling thread. Options
 * stay on the handle from one Fetch to the next until Reset. Since a transfer stopped by a
 * callback also counts as fetched, the caller has to look at the status and at its own record of
 * the stop.
 */
#include "sdk/rux/services/online_tts/http_chunk_client.h"

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/url_escape.h"
#include "sdk/rux/utils/curl_global.h"

namespace tarvel {
namespace rux {

namespace {

const char kTag[] = "[rux.OnlineTts] ";
const char kAppKeyEntry[] = "appkey=";

}  // namespace

// Global libcurl set-up has to come before the first handle is made. Reset then gives a new handle
// the same baseline as a reused one.
HttpChunkClient::HttpChunkClient() {
  EnsureCurlGlobalInit();
  handle_ = curl_easy_init();
  CHECK(handle_ != nullptr);
  Reset();
}

HttpChunkClient::~HttpChunkClient() {
  curl_slist_free_all(headers_);
  curl_easy_cleanup(handle_);
}

void HttpChunkClient::Reset() {
  // The handle is reset before the list is freed: it may still hold a pointer to that list from an
  // earlier Fetch.
  curl_easy_reset(handle_);
  curl_slist_free_all(headers_);
  headers_ = nullptr;
  // Keeps libcurl from using signals, which are unsuitable for time-outs in a program with several
  // threads.
  CHECK(curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK);
  CHECK(curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK);
  CHECK(curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK);
}

void HttpChunkClient::SetWriteCallback(void* user_data, WriteFunction write) {
  CHECK(curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, write) == CURLE_OK);
  CHECK(curl_easy_setopt(handle_, CURLOPT_WRITEDATA, user_data) == CURLE_OK);
}

void HttpChunkClient::SetProgressCallback(void* user_data, ProgressFunction progress) {
  CHECK(curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, progress) == CURLE_OK);
  CHECK(curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, user_data) == CURLE_OK);
  // libcurl calls the progress function only while NOPROGRESS is 0; it is 1 by default.
  CHECK(curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK);
}

CURLcode HttpChunkClient::SetConnectTimeoutMs(uint32_t ms) {
  return curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ms));
}

CURLcode HttpChunkClient::SetTimeoutMs(uint32_t ms) {
  return curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(ms));
}

CURLcode HttpChunkClient::SetUserAgent(const std::string& agent) {
  return curl_easy_setopt(handle_, CURLOPT_USERAGENT, agent.c_str());
}

CURLcode HttpChunkClient::SetCaFile(const std::string& path) {
  return curl_easy_setopt(handle_, CURLOPT_CAINFO, path.c_str());
}

void HttpChunkClient::AddHeader(const std::string& name, const std::string& value) {
  const std::string line = name + ":" + value;
  // On failure curl_slist_append returns null and leaves the old list intact. Keeping the result
  // apart until it is checked preserves the headers added so far.
  curl_slist* extended = curl_slist_append(headers_, line.c_str());
  if (extended == nullptr) {
    LOG(ERROR) << kTag << "Cannot add header " << name;
    return;
  }
  headers_ = extended;
}

void HttpChunkClient::SetBind(const std::string& interface_name, const std::string& source_ip) {
  // libcurl copies the text, so the temporaries may go.
  if (!interface_name.empty()) {
    curl_easy_setopt(handle_, CURLOPT_INTERFACE, ("if!" + interface_name).c_str());
  }
  if (!source_ip.empty()) {
    // Sets the same option as above, so it replaces an interface set just before.
    curl_easy_setopt(handle_, CURLOPT_INTERFACE, ("host!" + source_ip).c_str());
  }
}

std::string HttpChunkClient::BuildUrl(const std::string& scheme, const std::string& host,
                                      const std::string& path,
                                      const std::map<std::string, std::string>& query) {
  std::string url = scheme + "://" + host + path;
  if (query.empty()) return url;
  url += "?";
  for (const auto& entry : query) {
    // Every entry starts with "&", the first too: {"a": "1", "b": "2"} gives "?&a=1&b=2". An empty
    // query gets no "?", so appending "&key=value" needs at least one entry.
    url += "&" + entry.first + "=" + UrlEncodeComponent(entry.second);
  }
  return url;
}

bool HttpChunkClient::Fetch(const std::string& url) {
  LOG(INFO) << kTag << "@@@@@ fetch url: " << UrlForLog(url);
  char error_buffer[CURL_ERROR_SIZE] = {};
  // The handle keeps the buffer's address; it is handed back before leaving.
  struct ErrorBufferScope {
    CURL* handle;
    ~ErrorBufferScope() { curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr); }
  } scope{handle_};
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_buffer);

  CURLcode code = curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
  if (code != CURLE_OK) {
    LOG(ERROR) << kTag << "Set url error (" << code << "): " << ErrorText(code, error_buffer);
    return false;
  }
  curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
  // libcurl keeps the pointer and does not copy the list, so headers_ must live until the transfer
  // ends.
  if (headers_ != nullptr) {
    code = curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
    if (code != CURLE_OK) {
      LOG(ERROR) << kTag << "Set header error (" << code << "): " << ErrorText(code, error_buffer);
      return false;
    }
  }

  code = curl_easy_perform(handle_);
  long status = 0;
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
  // Recorded whatever the outcome; it is 0 when no reply arrived.
  response_code_ = static_cast<int32_t>(status);
  // A transfer that the caller's functions stopped is not a failure.
  if (code == CURLE_OK || code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK) {
    return true;
  }
  LOG(ERROR) << kTag << "Perform url error (" << code << "): " << ErrorText(code, error_buffer);
  return false;
}

std::string HttpChunkClient::ErrorText(CURLcode code, const char* error_buffer) {
  // The buffer holds the more detailed text but can stay empty, as when setting an option fails;
  // the general text for the code then serves.
  if (error_buffer != nullptr && error_buffer[0] != '\0') return error_buffer;
  return curl_easy_strerror(code);
}

int32_t HttpChunkClient::CurrentResponseCode() const {
  long status = 0;
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int32_t>(status);
}

std::string UrlForLog(const std::string& url) {
  const size_t query = url.find('?');
  if (query == std::string::npos) return url;
  std::string shown = url.substr(0, query);
  size_t start = query;
  while (start < url.size()) {
    size_t end = url.find('&', start + 1);
    if (end == std::string::npos) end = url.size();
    // One piece: its separator ("?" or "&") and "key=value".
    std::string piece = url.substr(start, end - start);
    if (piece.compare(1, sizeof(kAppKeyEntry) - 1, kAppKeyEntry) == 0) {
      // sizeof counts the terminating zero, which here makes up for the separator: 8 characters
      // keep "&appkey=" and cut the value.
      piece.resize(sizeof(kAppKeyEntry));
    }
    shown += piece;
    start = end;
  }
  return shown;
}

}  // namespace rux
}  // namespace tarvel
