/*
 * Starts Python peers for the websocket tests, builds client options that reach them and runs a
 * client's dispatch loop on a thread of its own. The options contain the peer's announced port, so
 * the peer must have started before they are built. DispatchThread passes what the loop delivers
 * to the test thread through a locked list, a counter and a gate.
 */
#ifndef TESTS_SDK_RUX_WEBSOCKET_WS_TEST_PEERS_H_
#define TESTS_SDK_RUX_WEBSOCKET_WS_TEST_PEERS_H_

#include <json/json.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "sdk/rux/utils/json_text.h"
#include "sdk/rux/websocket/easywsclient.h"
#include "tests/support/python_peer.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace testing {

// The scripted python3-websockets server, given its JSON script.
inline std::unique_ptr<PythonPeer> StartScriptPeer(const std::string& script) {
  return std::make_unique<PythonPeer>(PeerScript("websocket_script_peer.py"),
                                      std::vector<std::string>{script});
}

// The raw TCP peer in one of its modes.
inline std::unique_ptr<PythonPeer> StartRawPeer(const std::string& mode) {
  return std::make_unique<PythonPeer>(PeerScript("websocket_raw_peer.py"),
                                      std::vector<std::string>{mode});
}

inline std::string PeerUrl(const PythonPeer& peer, const std::string& path = "") {
  return "ws://127.0.0.1:" + std::to_string(peer.port()) + "/" + path;
}

inline easywsclient::WsConnectOptions PeerOptions(const PythonPeer& peer,
                                                  const std::string& path = "") {
  easywsclient::WsConnectOptions options;
  options.url = PeerUrl(peer, path);
  options.host_header = "127.0.0.1";
  options.timeout_seconds = 10;
  return options;
}

// The request the script peer printed for its next connection.
inline bool WaitForRequest(PythonPeer* peer, Json::Value* request) {
  std::string line;
  if (!peer->WaitForLine("REQUEST ", &line, kWaitDeadlineMs)) return false;
  // The 8 characters of "REQUEST " are cut off. A line that is not valid JSON also gives false,
  // though it has been taken from the peer.
  return rux::ParseJsonText(line.substr(8), request);
}

// Runs a connection's loop on its own thread and keeps what it delivers
// (with `keep_messages` false only counts it, for floods).
class DispatchThread {
 public:
  explicit DispatchThread(easywsclient::WebSocket* socket, bool keep_messages = true)
      : socket_(socket) {
    // Started in the body, when the mutex, counter and gate that the thread uses have been
    // constructed.
    thread_ = std::thread([this, keep_messages] {
      socket_->dispatch([this, keep_messages](const std::string& message) {
        if (keep_messages) {
          MutexLock lock(&mutex_);
          messages_.push_back(message);
        }
        // Counted after the message is stored, so when messages are kept, a test woken by
        // WaitForMessages(3) finds at least 3 in Messages().
        delivered_.Increment();
      });
      ended_.Open();
    });
  }
  ~DispatchThread() {
    // The close comes first because the join waits for dispatch to return. The join must finish
    // before the members used by the thread are destroyed.
    socket_->close();
    thread_.join();
  }
  DispatchThread(const DispatchThread&) = delete;
  DispatchThread& operator=(const DispatchThread&) = delete;

  bool WaitForMessages(int count) { return delivered_.WaitAtLeast(count); }
  bool WaitForEnd(int timeout_ms = kWaitDeadlineMs) { return ended_.Wait(timeout_ms); }
  std::vector<std::string> Messages() {
    MutexLock lock(&mutex_);
    return messages_;
  }

 private:
  // Not owned. The socket must outlive this object, whose destructor still calls close on it.
  easywsclient::WebSocket* socket_;
  Mutex mutex_;
  std::vector<std::string> messages_ GUARDED_BY(mutex_);
  SyncCounter delivered_;
  Gate ended_;
  std::thread thread_;
};

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SDK_RUX_WEBSOCKET_WS_TEST_PEERS_H_
