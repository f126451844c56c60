#ifndef SDK_RUX_WEBSOCKET_EASYWSCLIENT_H_
#define SDK_RUX_WEBSOCKET_EASYWSCLIENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A small client of the WebSocket protocol over plain TCP ("ws://" only).
// `WebSocket::from_url` connects and upgrades; after that one thread drives
// the connection through `dispatch`, which returns once the connection has
// closed. Any thread may queue messages and close the connection meanwhile.
namespace easywsclient {

// Lets another thread abandon a connect in progress: once Abort() has been
// called, every wait of the connect and of the upgrade that uses this object
// ends at once and `from_url` fails. Thread-safe; serves one connect.
class ConnectAbort {
 public:
  ConnectAbort();
  ~ConnectAbort();
  ConnectAbort(const ConnectAbort&) = delete;
  ConnectAbort& operator=(const ConnectAbort&) = delete;

  void Abort();
  // Turns readable once aborted; -1 when no descriptor could be made (the
  // connect's waits then run to their time-out).
  int fd() const { return fd_; }

 private:
  const int fd_;
};

// How to reach the server.
struct WsConnectOptions {
  std::string url;          // "ws://host[:port][/path]", under 128 characters
  std::string origin;       // sent as the Origin header when not empty
  std::string host_header;  // the name sent in the Host header
  bool use_mask = true;     // mask outgoing frames
  // Bounds the connect and the upgrade together; 0 means 20 seconds.
  uint16_t timeout_seconds = 0;
  // The outgoing interface (by name) or source address to bind; when both are
  // set, the address is used.
  std::string bind_interface;
  std::string bind_ip;
  // When set, aborting it abandons the connect (not owned; it must outlive
  // the call of `from_url`).
  const ConnectAbort* abort = nullptr;
};

enum ReadyState { kClosing = 0, kClosed = 1, kConnecting = 2, kOpen = 3 };

// Receives one complete message as text (the bytes as they came).
class Callback_Imp {
 public:
  virtual void operator()(const std::string& message) = 0;

 protected:
  ~Callback_Imp() = default;
};

// Receives one complete message as bytes.
class BytesCallback_Imp {
 public:
  virtual void operator()(const std::vector<uint8_t>& message) = 0;

 protected:
  ~BytesCallback_Imp() = default;
};

class WebSocket {
 public:
  virtual ~WebSocket() = default;

  // One pass of waiting at most `timeout_ms` (negative: without limit, 0: no
  // wait), reading what arrived and writing what is queued.
  virtual void poll(int timeout_ms = 0) = 0;
  // Queue one text or binary message; dropped once the connection is closing.
  virtual void send(const std::string& message) = 0;
  virtual void sendBinary(const std::vector<uint8_t>& message) = 0;
  virtual void sendBinary(const std::string& message) = 0;
  virtual void sendPing() = 0;
  // Asks the connection to close: the driving thread closes the socket at its
  // next pass, without writing what is still queued.
  virtual void close() = 0;
  virtual ReadyState getReadyState() const = 0;
  // The driving loop: returns when the connection is closed.
  virtual void _dispatch(Callback_Imp& callback) = 0;
  // Hands every complete message buffered so far to `callback`.
  virtual void _dispatchBinary(BytesCallback_Imp& callback) = 0;

  // Runs the driving loop with any callable taking the message text.
  template <typename Callable>
  void dispatch(Callable callable) {
    struct _Callback : public Callback_Imp {
      Callable& callable;
      explicit _Callback(Callable& c) : callable(c) {}
      void operator()(const std::string& message) override { callable(message); }
    };
    _Callback callback(callable);
    _dispatch(callback);
  }

  // A new open connection, or null after the failure has been reported.
  static std::unique_ptr<WebSocket> from_url(const WsConnectOptions& options);
  // A process-wide connection object that does nothing and is always closed.
  static WebSocket* make_dummy();
};

}  // namespace easywsclient

#endif  // SDK_RUX_WEBSOCKET_EASYWSCLIENT_H_
