#include "sdk/rux/utils/ws_client.h"

#include <utility>

#include "common/tarvel/base/logging.h"
#include "sdk/rux/websocket/easywsclient.h"

#define WS_LOG(severity) LOG(severity) << "[rux.WS] "

namespace tarvel {
namespace rux {

WsClientLite::WsClientLite(const std::string& url, const std::string& host_name,
                           WsEventCallback callback, void* user_data, uint16_t timeout_seconds)
    : url_(url),
      host_name_(host_name),
      user_data_(user_data),
      callback_(callback),
      connect_abort_(std::make_unique<easywsclient::ConnectAbort>()),
      timeout_seconds_(timeout_seconds) {}

WsClientLite::~WsClientLite() = default;

void WsClientLite::SetBind(const std::string& interface_name, const std::string& ip) {
  bind_interface_ = interface_name;
  bind_ip_ = ip;
}

void WsClientLite::SetConnectorForTesting(Connector connector) {
  connector_ = std::move(connector);
}

void WsClientLite::Raise(lws_callback_reasons reason, const void* data, uint64_t length) {
  if (callback_ != nullptr) callback_(user_data_, reason, data, length);
}

bool WsClientLite::Connect() {
  WS_LOG(INFO) << "Connecting to " << url_ << ", timeout: " << timeout_seconds_ << "(s)";
  {
    MutexLock lock(&mutex_);
    if (stage_ != Stage::kIdle || end_requested_) {
      if (stage_ == Stage::kIdle) stage_ = Stage::kEnded;
      lock.Unlock();
      Raise(LWS_CALLBACK_CLIENT_CONNECTION_ERROR);
      return false;
    }
    stage_ = Stage::kConnecting;
  }
  easywsclient::WsConnectOptions options;
  options.url = url_;
  options.host_header = host_name_;
  options.timeout_seconds = timeout_seconds_;
  options.bind_interface = bind_interface_;
  options.bind_ip = bind_ip_;
  options.use_mask = true;
  options.abort = connect_abort_.get();
  std::unique_ptr<easywsclient::WebSocket> connection =
      connector_ ? connector_(options) : easywsclient::WebSocket::from_url(options);
  bool connected;
  {
    MutexLock lock(&mutex_);
    // An end asked for while connecting wins over a connect that completed
    // meanwhile: the new connection goes at once.
    if (end_requested_) connection.reset();
    connected = connection != nullptr;
    connection_ = std::move(connection);
    stage_ = connected ? Stage::kConnected : Stage::kEnded;
  }
  Raise(connected ? LWS_CALLBACK_CLIENT_ESTABLISHED : LWS_CALLBACK_CLIENT_CONNECTION_ERROR);
  return connected;
}

void WsClientLite::Run() {
  easywsclient::WebSocket* connection;
  {
    MutexLock lock(&mutex_);
    if (stage_ != Stage::kConnected) return;
    WS_LOG(INFO) << "WS thread in";
    stage_ = Stage::kRunning;
    connection = connection_.get();
  }
  // Only this thread deletes the connection, so it stays valid unlocked.
  connection->dispatch([this](const std::string& message) {
    Raise(LWS_CALLBACK_CLIENT_RECEIVE, message.data(), message.size());
  });
  bool ended_by_itself;
  {
    MutexLock lock(&mutex_);
    // Deleted under the lock, so a Send on another thread either finishes with the connection
    // first or finds it null.
    connection_.reset();
    // Read under the same lock that sets kEnded: an EndService is either counted here or comes
    // later and gets false.
    ended_by_itself = !end_requested_;
    stage_ = Stage::kEnded;
  }
  Raise(ended_by_itself ? LWS_CALLBACK_CLIENT_CONNECTION_ERROR : LWS_CALLBACK_CLOSED);
  WS_LOG(INFO) << "WS thread out";
}

bool WsClientLite::EndService() {
  WS_LOG(INFO) << "EndService";
  MutexLock lock(&mutex_);
  if (end_requested_ || stage_ == Stage::kEnded) return false;
  end_requested_ = true;
  switch (stage_) {
    case Stage::kConnecting:
      connect_abort_->Abort();
      break;
    case Stage::kConnected:
    case Stage::kRunning:
      // Before Run the loop then closes at its first pass.
      connection_->close();
      break;
    // In kIdle the flag alone is enough, since Connect checks it before it starts connecting.
    default:
      break;
  }
  return true;
}

int WsClientLite::Send(int kind, const void* data, uint64_t length) {
  MutexLock lock(&mutex_);
  // Null until Connect has succeeded and again once Run has ended.
  if (connection_ == nullptr) return -1;
  const std::string message(static_cast<const char*>(data), length);
  if (kind == kBinary) {
    connection_->sendBinary(message);
  } else if (kind == kText) {
    connection_->send(message);
  }
  return static_cast<int>(length);
}

}  // namespace rux
}  // namespace tarvel
