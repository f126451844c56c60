#ifndef SDK_RUX_UTILS_WS_CLIENT_H_
#define SDK_RUX_UTILS_WS_CLIENT_H_

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/tarvel/base/mutex.h"

namespace easywsclient {
class ConnectAbort;
class WebSocket;
struct WsConnectOptions;
}  // namespace easywsclient

namespace tarvel {
namespace rux {

class ThreadLooper;

// What a WebSocket client reports to its owner.
enum lws_callback_reasons {
  // The connection could not be made, or it ended without EndService.
  LWS_CALLBACK_CLIENT_CONNECTION_ERROR = 1,
  LWS_CALLBACK_CLIENT_ESTABLISHED = 3,
  // The connection ended after EndService.
  LWS_CALLBACK_CLOSED = 4,
  // One complete message; the data and length give its bytes.
  LWS_CALLBACK_CLIENT_RECEIVE = 8,
  // The answer to a send of kind WsClientMock::kSendPing (simulated client
  // only).
  LWS_CALLBACK_CLIENT_RECEIVE_PONG = 9,
};

// The data pointer is null and the length 0 for every reason but
// LWS_CALLBACK_CLIENT_RECEIVE, whose bytes are valid only during the call.
// Clients never call it with a lock of their own held, so the owner may call
// back into the client from inside.
using WsEventCallback = void (*)(void* user_data, lws_callback_reasons reason, const void* data,
                                 uint64_t length);

// One WebSocket connection as the recognizer uses it: Connect once; when it
// returned true, Run on a thread that may block for the connection's whole
// life; Send from any thread while Run runs; EndService from any thread to
// end it; then delete the client.
class IWsClient {
 public:
  static constexpr int kText = 0;
  static constexpr int kBinary = 1;

  virtual ~IWsClient() = default;
  // Reports LWS_CALLBACK_CLIENT_ESTABLISHED or
  // LWS_CALLBACK_CLIENT_CONNECTION_ERROR before returning.
  virtual bool Connect() = 0;
  // Drives the connection until it ends, reporting every message, then
  // LWS_CALLBACK_CLIENT_CONNECTION_ERROR or LWS_CALLBACK_CLOSED.
  virtual void Run() = 0;
  virtual bool EndService() = 0;
  // Queues one message of the kind (kText, kBinary); returns the length
  // given, or -1 without a connection.
  virtual int Send(int kind, const void* data, uint64_t length) = 0;
};

// The live client over the WebSocket protocol client.
class WsClientLite : public IWsClient {
 public:
  // `host_name` travels in the Host header (the URL may hold an address).
  WsClientLite(const std::string& url, const std::string& host_name, WsEventCallback callback,
               void* user_data, uint16_t timeout_seconds);
  ~WsClientLite() override;
  WsClientLite(const WsClientLite&) = delete;
  WsClientLite& operator=(const WsClientLite&) = delete;

  // For the next Connect: the outgoing interface and source address.
  void SetBind(const std::string& interface_name, const std::string& ip);

  // Connects in place of the protocol client's own connect, so that a test
  // can act at a given point of it; set before Connect.
  using Connector = std::function<std::unique_ptr<easywsclient::WebSocket>(
      const easywsclient::WsConnectOptions& options)>;
  void SetConnectorForTesting(Connector connector);

  // Fails at once, reporting LWS_CALLBACK_CLIENT_CONNECTION_ERROR, when
  // EndService came first or when called a second time.
  bool Connect() override;
  void Run() override;
  // May come from any thread at any time before Run has ended:
  // - before or while Connect runs, it abandons the connect: Connect returns
  //   false promptly (its waits for the server end at once), reporting
  //   LWS_CALLBACK_CLIENT_CONNECTION_ERROR, and Run then does nothing;
  // - between Connect and Run, the connection closes at once and Run ends
  //   at its first pass, reporting LWS_CALLBACK_CLOSED;
  // - while Run runs, the connection closes at the loop's next pass.
  // Messages sent after it are dropped. Send still answers their length
  // while a connection exists (from a successful Connect until Run ends),
  // and -1 otherwise, as after an EndService before or during Connect.
  // True when the request was taken, false when it was already made or the
  // connection has ended.
  bool EndService() override;
  int Send(int kind, const void* data, uint64_t length) override;

 private:
  enum class Stage { kIdle, kConnecting, kConnected, kRunning, kEnded };

  void Raise(lws_callback_reasons reason, const void* data = nullptr, uint64_t length = 0);

  Mutex mutex_;
  const std::string url_;
  const std::string host_name_;
  std::string bind_interface_;
  std::string bind_ip_;
  void* const user_data_;
  const WsEventCallback callback_;
  std::unique_ptr<easywsclient::WebSocket> connection_ GUARDED_BY(mutex_);
  Stage stage_ GUARDED_BY(mutex_) = Stage::kIdle;
  bool end_requested_ GUARDED_BY(mutex_) = false;
  // Ends the waits of a Connect in progress.
  const std::unique_ptr<easywsclient::ConnectAbort> connect_abort_;
  Connector connector_;
  const uint16_t timeout_seconds_;
};

// A simulated recognition server on a thread looper, for running without a
// network. Modes: 0 answers "start" and "end" only; 1 adds nine partial
// results a second apart and a silence at the tenth second; 2 adds the
// silence and answers "end" with an empty result; 3 fails to connect; 4
// connects and ignores every send. Every event reaches the callback on the
// looper's thread.
class WsClientMock : public IWsClient {
 public:
  static constexpr int kSendPing = 5;

  WsClientMock(WsEventCallback callback, void* user_data, int mode);
  // Waits until the looper is idle.
  ~WsClientMock() override;
  WsClientMock(const WsClientMock&) = delete;
  WsClientMock& operator=(const WsClientMock&) = delete;

  bool Connect() override;
  // Returns once EndService has stopped the tick.
  void Run() override;
  bool EndService() override;
  // Returns 1, or 0 for a text that is not JSON.
  int Send(int kind, const void* data, uint64_t length) override;

  // The dialogue result answered to "end" outside mode 2, as compact JSON.
  static std::string CannedResult();

 private:
  enum State { kIdle = 0, kStarted = 1, kEnded = 2, kClosed = 3 };

  void Tick();
  void ScheduleTick() REQUIRES(mutex_);
  void ScheduleEvent(lws_callback_reasons reason, uint32_t delay_ms);
  void ScheduleMessage(const std::string& message, uint32_t delay_ms);
  void Deliver(const std::string& message);

  std::unique_ptr<ThreadLooper> looper_;
  uint64_t tick_task_ GUARDED_BY(mutex_) = 0;
  void* const user_data_;
  const WsEventCallback callback_;
  const int mode_;
  Mutex mutex_;
  int state_ GUARDED_BY(mutex_) = kIdle;
  int ticks_ GUARDED_BY(mutex_) = 0;
  Json::Value partial_ GUARDED_BY(mutex_);
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_WS_CLIENT_H_
