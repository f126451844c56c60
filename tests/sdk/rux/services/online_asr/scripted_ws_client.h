#ifndef TESTS_SDK_RUX_SERVICES_ONLINE_ASR_SCRIPTED_WS_CLIENT_H_
#define TESTS_SDK_RUX_SERVICES_ONLINE_ASR_SCRIPTED_WS_CLIENT_H_

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/services/online_asr/online_onebox.h"
#include "sdk/rux/utils/ws_client.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace testing {

// An in-process server that the test scripts message by message: what the
// recognizer sends is recorded, and what the test pushes reaches it on the
// thread that runs the client's loop, as a network client would deliver it.
// Its clients end as the live client does: an EndService before Connect has
// finished makes that Connect fail (a connection made meanwhile is closed at
// once), and one after it makes Run end at its first pass.
class ScriptedServer {
 public:
  // One client per connection.
  class Client : public IWsClient {
   public:
    Client(ScriptedServer* server, WsEventCallback callback, void* user_data)
        : server_(server), id_(server->Register()), callback_(callback), user_data_(user_data) {}

    bool Connect() override {
      const bool accept = server_->Accept(id_);
      callback_(user_data_,
                accept ? LWS_CALLBACK_CLIENT_ESTABLISHED : LWS_CALLBACK_CLIENT_CONNECTION_ERROR,
                nullptr, 0);
      return accept;
    }
    void Run() override {
      server_->SetRunThread(std::this_thread::get_id());
      std::string message;
      for (;;) {
        Item item = server_->Next(this);
        if (item == kMessage) {
          message = server_->TakeMessage();
          callback_(user_data_, LWS_CALLBACK_CLIENT_RECEIVE, message.data(), message.size());
          continue;
        }
        server_->Ended();
        callback_(user_data_,
                  item == kEnded ? LWS_CALLBACK_CLOSED : LWS_CALLBACK_CLIENT_CONNECTION_ERROR,
                  nullptr, 0);
        return;
      }
    }
    bool EndService() override { return server_->RequestEnd(id_); }
    int Send(int kind, const void* data, uint64_t length) override {
      return server_->Record(kind, std::string(static_cast<const char*>(data), length));
    }

   private:
    ScriptedServer* server_;
    const int id_;
    WsEventCallback callback_;
    void* user_data_;
  };

  enum Item { kMessage, kEnded, kDropped };
  static constexpr const char* kFrameEntry = "<frame>";

  // Test side. By default the start message is answered with "server_ready".
  void AnswerStart(bool ready) {
    MutexLock lock(&mutex_);
    answer_start_ = ready;
  }
  void RefuseConnections() {
    MutexLock lock(&mutex_);
    refuse_ = true;
  }
  // Connects wait inside Connect until ReleaseConnects, also after an
  // EndService, as a connect that completes before its abandon takes does.
  void HoldConnects() {
    MutexLock lock(&mutex_);
    hold_connects_ = true;
  }
  void ReleaseConnects() {
    MutexLock lock(&mutex_);
    hold_connects_ = false;
    changed_.Broadcast();
  }
  // Waits until a Connect is held.
  bool WaitForHeldConnect() {
    return WaitUntil([&]() NO_THREAD_SAFETY_ANALYSIS { return held_connects_ > 0; });
  }
  // An EndService during a held Connect makes that Connect fail at once, as
  // a connect that is abandoned in time does.
  void AbandonHeldConnectsOnEnd() {
    MutexLock lock(&mutex_);
    abandon_on_end_ = true;
  }
  // The loop goes on after an EndService until ReleaseEnds, as one that
  // closes slowly does.
  void HoldEnds() {
    MutexLock lock(&mutex_);
    hold_ends_ = true;
  }
  void ReleaseEnds() {
    MutexLock lock(&mutex_);
    hold_ends_ = false;
    changed_.Broadcast();
  }
  bool WaitForEndRequest() {
    return WaitUntil([&]() NO_THREAD_SAFETY_ANALYSIS { return end_requested_; });
  }
  void Push(const std::string& message) {
    MutexLock lock(&mutex_);
    messages_.push_back(message);
    changed_.Broadcast();
  }
  // The server ends the connection (the client reports a connection error).
  void Drop() {
    MutexLock lock(&mutex_);
    dropped_ = true;
    changed_.Broadcast();
  }
  // Waits until `count` text messages have come; false at the deadline.
  bool WaitForTexts(size_t count, int timeout_ms = tarvel::testing::kWaitDeadlineMs) {
    return WaitUntil([&]() NO_THREAD_SAFETY_ANALYSIS { return texts_.size() >= count; },
                     timeout_ms);
  }
  // Audio frames wait inside Send until ReleaseFrames, as sends that the
  // network holds up do.
  void HoldFrames() {
    MutexLock lock(&mutex_);
    hold_frames_ = true;
  }
  void ReleaseFrames() {
    MutexLock lock(&mutex_);
    hold_frames_ = false;
    changed_.Broadcast();
  }
  bool WaitForHeldFrame() {
    return WaitUntil([&]() NO_THREAD_SAFETY_ANALYSIS { return held_frames_ > 0; });
  }
  bool WaitForFrames(size_t count) {
    return WaitUntil([&]() NO_THREAD_SAFETY_ANALYSIS { return frames_.size() >= count; });
  }
  bool WaitForConnections(int count, int timeout_ms = tarvel::testing::kWaitDeadlineMs) {
    return WaitUntil([&]() NO_THREAD_SAFETY_ANALYSIS { return connections_ >= count; }, timeout_ms);
  }
  // Waits until the current connection's loop has ended.
  bool WaitForEnd() {
    return WaitUntil([&]() NO_THREAD_SAFETY_ANALYSIS { return !running_ && connections_ > 0; });
  }
  // Waits until the current connection's loop has ended or `count` connections
  // were made: a session started from a callback may connect before the end of
  // the one before is seen.
  bool WaitForEndOrConnections(int count) {
    return WaitUntil([&]() NO_THREAD_SAFETY_ANALYSIS {
      return (!running_ && connections_ > 0) || connections_ >= count;
    });
  }
  std::vector<std::string> Texts() {
    MutexLock lock(&mutex_);
    return texts_;
  }
  std::vector<std::string> Frames() {
    MutexLock lock(&mutex_);
    return frames_;
  }
  // Everything received, in order: each binary message as "<frame>", each
  // text as it came.
  std::vector<std::string> Sequence() {
    MutexLock lock(&mutex_);
    return sequence_;
  }
  int Connections() {
    MutexLock lock(&mutex_);
    return connections_;
  }
  std::thread::id RunThread() {
    MutexLock lock(&mutex_);
    return run_thread_;
  }
  std::vector<std::string> Urls() {
    MutexLock lock(&mutex_);
    return urls_;
  }
  void AddUrl(const std::string& url) {
    MutexLock lock(&mutex_);
    urls_.push_back(url);
  }

 private:
  bool WaitUntil(const std::function<bool()>& done,
                 int timeout_ms = tarvel::testing::kWaitDeadlineMs) {
    return tarvel::testing::WaitWithDeadline(&mutex_, &changed_, done, timeout_ms);
  }
  int Register() {
    MutexLock lock(&mutex_);
    return ++last_client_;
  }
  // Clients connect one at a time, in the order they were made.
  bool Accept(int client) {
    MutexLock lock(&mutex_);
    ++held_connects_;
    changed_.Broadcast();
    while (hold_connects_ && !(abandon_on_end_ && early_end_ == client)) changed_.Wait(&mutex_);
    --held_connects_;
    ++connections_;
    connected_through_ = client;
    changed_.Broadcast();
    if (refuse_ || early_end_ == client) return false;
    current_ = client;
    running_ = true;
    end_requested_ = false;
    dropped_ = false;
    messages_.clear();
    return true;
  }
  void SetRunThread(std::thread::id id) {
    MutexLock lock(&mutex_);
    run_thread_ = id;
  }
  Item Next(Client*) {
    MutexLock lock(&mutex_);
    for (;;) {
      if (end_requested_ && !hold_ends_) return kEnded;
      if (!messages_.empty()) return kMessage;
      if (dropped_) return kDropped;
      changed_.Wait(&mutex_);
    }
  }
  std::string TakeMessage() {
    MutexLock lock(&mutex_);
    std::string message = messages_.front();
    messages_.pop_front();
    return message;
  }
  void Ended() {
    MutexLock lock(&mutex_);
    running_ = false;
    changed_.Broadcast();
  }
  bool RequestEnd(int client) {
    MutexLock lock(&mutex_);
    if (client > connected_through_) {
      // Before or during its Connect: remembered for it.
      if (early_end_ == client) return false;
      early_end_ = client;
      changed_.Broadcast();
      return true;
    }
    if (client != current_ || !running_ || end_requested_) return false;
    end_requested_ = true;
    changed_.Broadcast();
    return true;
  }
  int Record(int kind, const std::string& bytes) {
    MutexLock lock(&mutex_);
    if (kind == IWsClient::kBinary && hold_frames_) {
      ++held_frames_;
      changed_.Broadcast();
      while (hold_frames_) changed_.Wait(&mutex_);
      --held_frames_;
    }
    if (!running_) return -1;
    (kind == IWsClient::kBinary ? frames_ : texts_).push_back(bytes);
    sequence_.push_back(kind == IWsClient::kBinary ? kFrameEntry : bytes);
    if (kind == IWsClient::kText && answer_start_ &&
        bytes.find("\"signal\":\"start\"") != std::string::npos) {
      messages_.push_back("{\"type\":\"server_ready\"}");
    }
    changed_.Broadcast();
    return static_cast<int>(bytes.size());
  }

  Mutex mutex_;
  Condition changed_;
  bool answer_start_ GUARDED_BY(mutex_) = true;
  bool refuse_ GUARDED_BY(mutex_) = false;
  bool hold_connects_ GUARDED_BY(mutex_) = false;
  int held_connects_ GUARDED_BY(mutex_) = 0;
  bool abandon_on_end_ GUARDED_BY(mutex_) = false;
  // Clients by their number, from 1: the newest made, the newest whose
  // Connect has finished, the one whose connection Run drives, and the one
  // whose end came before its Connect finished.
  int last_client_ GUARDED_BY(mutex_) = 0;
  int connected_through_ GUARDED_BY(mutex_) = 0;
  int current_ GUARDED_BY(mutex_) = 0;
  int early_end_ GUARDED_BY(mutex_) = 0;
  bool hold_ends_ GUARDED_BY(mutex_) = false;
  bool hold_frames_ GUARDED_BY(mutex_) = false;
  int held_frames_ GUARDED_BY(mutex_) = 0;
  bool running_ GUARDED_BY(mutex_) = false;
  bool end_requested_ GUARDED_BY(mutex_) = false;
  bool dropped_ GUARDED_BY(mutex_) = false;
  int connections_ GUARDED_BY(mutex_) = 0;
  std::deque<std::string> messages_ GUARDED_BY(mutex_);
  std::vector<std::string> texts_ GUARDED_BY(mutex_);
  std::vector<std::string> frames_ GUARDED_BY(mutex_);
  std::vector<std::string> sequence_ GUARDED_BY(mutex_);
  std::vector<std::string> urls_ GUARDED_BY(mutex_);
  std::thread::id run_thread_ GUARDED_BY(mutex_);
};

// A recognition service with its connections going to a ScriptedServer.
template <typename Recognizer>
class ScriptedRecognizer : public Recognizer {
 public:
  explicit ScriptedRecognizer(ScriptedServer* server) : server_(server) {}

 protected:
  IWsClient* CreateWsClient(const std::string& url, const std::string& /*host*/,
                            WsEventCallback callback, void* user_data) override {
    server_->AddUrl(url);
    return new ScriptedServer::Client(server_, callback, user_data);
  }

 private:
  ScriptedServer* server_;
};

using ScriptedOnebox = ScriptedRecognizer<OnlineOnebox>;

}  // namespace testing
}  // namespace rux
}  // namespace tarvel

#endif  // TESTS_SDK_RUX_SERVICES_ONLINE_ASR_SCRIPTED_WS_CLIENT_H_
