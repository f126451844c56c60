#include "host/recognizer_callback.h"

#include <cstdio>
#include <thread>
#include <vector>

#include "common/tarvel/base/logging.h"
#include "host/code_page.h"
#include "host/console_text.h"
#include "host/host_settings.h"
#include "host/microphone_recorder.h"
#include "quenlo6/rux_keys.h"

namespace tarvel {
namespace rux {

const char kNoAnswerText[] = "未找到合适的查询结果";

namespace {

const char kDisplayText[] = "displayText";
// From the start of the name to its text: the name, its closing quote, the
// colon and the opening quote.
constexpr size_t kDisplayTextSkip = 14;

void PrintLine(const std::string& utf8_text) { PrintConsoleText(stdout, utf8_text + "\n"); }

}  // namespace

// Traced on {"displayText":"Hi","a":"b"}: the name is at 2, so the text starts at 16; dropping the
// last brace leaves Hi","a":"b" and the separator is found at 2, giving Hi. The fixed skip needs
// compact JSON with no space around the colon. An empty text gives false, and `answer` is written
// only on success.
bool CutDisplayText(const std::string& info, std::string* answer) {
  const size_t name = info.find(kDisplayText);
  if (name == std::string::npos || name == 0) return false;
  const size_t start = name + kDisplayTextSkip;
  // The text runs to just before the last character of the result.
  if (info.size() < 1 || start >= info.size() - 1) return false;
  const std::string rest = info.substr(start, info.size() - 1 - start);
  const size_t end = rest.find("\",\"");
  if (end == std::string::npos || end == 0) return false;
  *answer = rest.substr(0, end);
  return true;
}

// The helper a callback reports to, read once at its start and counted as in
// flight until the callback returns.
class OnlineRecognizerHelper::RecognizerCallBack::InFlightCall {
 public:
  explicit InFlightCall(RecognizerCallBack* owner) : owner_(owner) {
    MutexLock lock(&owner_->mutex_);
    helper_ = owner_->helper_;
    // Reading the helper and listing the call happen under one lock, so Detach either clears the
    // helper first or sees this call in the list.
    if (helper_ != nullptr) owner_->in_flight_.push_back({std::this_thread::get_id(), helper_});
  }
  ~InFlightCall() {
    if (helper_ == nullptr) return;
    MutexLock lock(&owner_->mutex_);
    std::vector<InFlight>& calls = owner_->in_flight_;
    for (auto call = calls.begin(); call != calls.end(); ++call) {
      // Nested calls on one thread leave equal entries, so it does not matter which is erased; one
      // goes per call.
      if (call->thread == std::this_thread::get_id() && call->helper == helper_) {
        calls.erase(call);
        break;
      }
    }
    // Wakes all waiters, as several threads may be in Detach for different helpers; each checks
    // again for its own.
    owner_->call_returned_.Broadcast();
  }
  InFlightCall(const InFlightCall&) = delete;
  InFlightCall& operator=(const InFlightCall&) = delete;

  OnlineRecognizerHelper* helper() const { return helper_; }

 private:
  RecognizerCallBack* owner_;
  OnlineRecognizerHelper* helper_;
};

OnlineRecognizerHelper::RecognizerCallBack* OnlineRecognizerHelper::RecognizerCallBack::Instance() {
  static RecognizerCallBack instance;
  return &instance;
}

bool OnlineRecognizerHelper::RecognizerCallBack::Attach(OnlineRecognizerHelper* helper) {
  MutexLock lock(&mutex_);
  if (helper_ != nullptr) return false;
  helper_ = helper;
  return true;
}

void OnlineRecognizerHelper::RecognizerCallBack::Detach(OnlineRecognizerHelper* helper) {
  MutexLock lock(&mutex_);
  // Cleared before the wait, so that no new call can pick up this helper while the old ones run
  // out. Another helper may attach during the wait; its calls do not prolong it, since entries are
  // matched by helper.
  if (helper_ == helper) helper_ = nullptr;
  // A call on this thread is the caller's own: waiting for it would never end.
  while (InFlightElsewhere(helper)) call_returned_.Wait(&mutex_);
}

bool OnlineRecognizerHelper::RecognizerCallBack::InFlightElsewhere(OnlineRecognizerHelper* helper) {
  for (const InFlight& call : in_flight_) {
    if (call.helper == helper && call.thread != std::this_thread::get_id()) return true;
  }
  return false;
}

// A snapshot: the pointer is not counted as in flight, so Detach does not wait for its user.
OnlineRecognizerHelper* OnlineRecognizerHelper::RecognizerCallBack::attached() {
  MutexLock lock(&mutex_);
  return helper_;
}

void OnlineRecognizerHelper::RecognizerCallBack::CallBack(const Parameter& record) {
  const std::string kind = record.GetParam(TARVEL_RUX_CB_TYPE).AsString();
  const std::string ansi_kind = Utf8ToAnsi(kind);
  const int code =
      record.HasParam(TARVEL_RUX_ERROR_CODE) ? record.GetParam(TARVEL_RUX_ERROR_CODE).AsInt() : 0;
  g_last_answer.Clear();
  std::string info;
  if (record.HasParam(TARVEL_RUX_CB_INFO)) info = record.GetParam(TARVEL_RUX_CB_INFO).AsString();
  const std::string ansi_info = Utf8ToAnsi(info);
  std::fprintf(stderr, "RecognizerCallBack::CallBack() invoked: type:%s info:%s\n\n",
               EscapedControlBytes(ansi_kind).c_str(), EscapedControlBytes(ansi_info).c_str());
  std::fflush(stderr);

  InFlightCall call(this);
  OnlineRecognizerHelper* helper = call.helper();
  auto tell_host = [helper](int host_code, const std::string& type, const std::string& text) {
    if (helper != nullptr) helper->callCSharp(host_code, type.c_str(), text.c_str());
  };
  auto notify = [helper] {
    if (helper != nullptr) helper->Notify();
  };

  if (kind == TARVEL_RUX_CB_ERROR) {
    g_stop_recording = true;
    PrintLine("识别异常, 错误码是: " + std::to_string(code));
    tell_host(-1, ansi_kind, ansi_kind + ": " + std::to_string(code));
    notify();
  } else if (kind == TARVEL_RUX_CB_FINAL_TRANSCRIPT) {
    g_stop_recording = true;
    PrintLine("语音识别结果: " + info);
    tell_host(0, ansi_kind, ansi_info);
  } else if (kind == TARVEL_RUX_CB_PARTIAL_TRANSCRIPT) {
    g_stop_recording = false;
    PrintLine("");
    PrintLine("中间识别结果: " + info);
    tell_host(0, ansi_kind, ansi_info);
  } else if (kind == TARVEL_RUX_CB_REMOTE_SILENCE) {
    PrintLine("检测不到声音了:");
  } else if (kind == TARVEL_RUX_CB_RESULT) {
    g_stop_recording = true;
    PrintLine("");
    PrintLine("语义分析查询结果: " + info);
    std::string answer;
    g_last_answer.Set(CutDisplayText(info, &answer) ? answer : kNoAnswerText);
    tell_host(0, ansi_kind, ansi_info);
    notify();
  } else if (kind == TARVEL_RUX_CB_NLU) {
    g_stop_recording = true;
    PrintLine("TARVEL_RUX_CB_NLU: " + info);
  } else if (kind == TARVEL_RUX_CB_VOLUME) {
    g_stop_recording = false;
    PrintLine("TARVEL_RUX_CB_VOLUME: " + info);
    tell_host(0, ansi_kind, ansi_info);
  } else {
    g_stop_recording = true;
    std::fprintf(stderr, "Error: Unknown callback type %s\n", ansi_kind.c_str());
    std::fflush(stderr);
    tell_host(-1, ansi_kind, ansi_kind);
    notify();
  }
}

}  // namespace rux
}  // namespace tarvel
