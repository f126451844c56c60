#include "host/recognizer_callback.h"

#include <cstdio>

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

OnlineRecognizerHelper::RecognizerCallBack* OnlineRecognizerHelper::RecognizerCallBack::Instance() {
  static RecognizerCallBack instance;
  return &instance;
}

void OnlineRecognizerHelper::RecognizerCallBack::Attach(OnlineRecognizerHelper* helper) {
  MutexLock lock(&mutex_);
  helper_ = helper;
}

void OnlineRecognizerHelper::RecognizerCallBack::Detach(OnlineRecognizerHelper* helper) {
  MutexLock lock(&mutex_);
  if (helper_ == helper) helper_ = nullptr;
}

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
               ansi_kind.c_str(), ansi_info.c_str());
  std::fflush(stderr);

  // Held to the end, so that a helper that detaches waits for this call.
  MutexLock lock(&mutex_);
  OnlineRecognizerHelper* helper = helper_;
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
