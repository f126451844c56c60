#ifndef SDK_RUX_SERVICES_ONLINE_TTS_HTTP_CHUNK_CLIENT_H_
#define SDK_RUX_SERVICES_ONLINE_TTS_HTTP_CHUNK_CLIENT_H_

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace tarvel {
namespace rux {

// One HTTP GET at a time over a libcurl easy handle; the body reaches the
// write function chunk by chunk while it arrives. TLS peer and host-name
// verification are on, against the system's CA store. One object belongs to
// one thread.
class HttpChunkClient {
 public:
  // libcurl's write function: returning anything but size * count stops the
  // transfer.
  using WriteFunction = size_t (*)(char* data, size_t size, size_t count, void* user_data);

  // libcurl's transfer progress function, called at least once a second
  // while a transfer runs: returning anything but 0 stops the transfer.
  using ProgressFunction = int (*)(void* user_data, curl_off_t download_total,
                                   curl_off_t downloaded, curl_off_t upload_total,
                                   curl_off_t uploaded);

  HttpChunkClient();
  ~HttpChunkClient();
  HttpChunkClient(const HttpChunkClient&) = delete;
  HttpChunkClient& operator=(const HttpChunkClient&) = delete;

  // Back to the baseline options, without the extra headers.
  void Reset();
  void SetWriteCallback(void* user_data, WriteFunction write);
  // Lets the caller stop a transfer that receives nothing.
  void SetProgressCallback(void* user_data, ProgressFunction progress);
  CURLcode SetConnectTimeoutMs(uint32_t ms);
  // Bounds the whole transfer.
  CURLcode SetTimeoutMs(uint32_t ms);
  CURLcode SetUserAgent(const std::string& agent);
  // Trusts the CA certificates of this PEM file in place of the system's
  // store, until Reset.
  CURLcode SetCaFile(const std::string& path);
  // Adds the request header line "name:value".
  void AddHeader(const std::string& name, const std::string& value);
  // Binds outgoing connections to the interface, or to the source address,
  // which wins when both are given. Empty texts leave the binding as it is.
  void SetBind(const std::string& interface_name, const std::string& source_ip);

  // "scheme://host" + path, then "?" and "&key=value" for every query entry
  // in key order, the values escaped. Callers may append more "&key=value".
  static std::string BuildUrl(const std::string& scheme, const std::string& host,
                              const std::string& path,
                              const std::map<std::string, std::string>& query);

  // True when the transfer completed, also when the write function or the
  // progress function stopped it; false after a logged libcurl failure. The HTTP status is the
  // caller's to judge, through GetResponseCode.
  bool Fetch(const std::string& url);

  static std::string ErrorText(CURLcode code, const char* error_buffer);
  // The status of the last Fetch.
  int32_t GetResponseCode() const { return response_code_; }
  // The status of the reply being received: valid inside the write function,
  // 0 before the status line has arrived.
  int32_t CurrentResponseCode() const;

 private:
  int32_t response_code_ = 0;
  CURL* handle_;
  curl_slist* headers_ = nullptr;
};

// The URL as it may be logged: the value of the "appkey" query entry is left
// out.
std::string UrlForLog(const std::string& url);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_SERVICES_ONLINE_TTS_HTTP_CHUNK_CLIENT_H_
