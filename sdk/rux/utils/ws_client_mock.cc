// The simulated recognition server of WsClientMock.

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/time_util.h"
#include "common/tarvel/base/uuid.h"
#include "sdk/rux/framework/thread_looper.h"
#include "sdk/rux/utils/json_text.h"
#include "sdk/rux/utils/ws_client.h"

namespace tarvel {
namespace rux {

namespace {

constexpr uint32_t kTickMs = 1000;
constexpr uint32_t kConnectMs = 100;
constexpr uint32_t kServerReadyMs = 300;
constexpr uint32_t kPongMs = 100;
constexpr int kLastPartialTick = 9;
constexpr int kSilenceTick = 10;
enum MockMode { kAnswerOnly = 0, kPartials = 1, kEmptyResult = 2, kRefuse = 3, kDeaf = 4 };

// The default builder writes indented text over several lines, so the owner receives both this
// form and compact JSON.
std::string StyledJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  return Json::writeString(builder, value);
}

std::string SilenceMessage() {
  Json::Value silence;
  silence["content"] = "";
  silence["type"] = "silence";
  return JsonToString(silence);
}

}  // namespace

// The time and the message id are made anew on each call; the remaining fields are fixed.
std::string WsClientMock::CannedResult() {
  Json::Value result;
  result["clientAction"]["action"] = "make_call";
  result["clientAction"]["extras"]["contact_name"] = "Alice Chen";
  result["control"]["execType"] = "voice_action";
  result["control"]["voiceControl"] = "end";
  result["status"] = "success";
  result["query"] = "call Alice Chen";
  result["domain"] = "public.communication";
  result["queryTime"] = static_cast<Json::Int64>(GetTimeInMs());
  result["messageId"] = CreateUuid();
  result["intent"] = "make_call";
  result["languageOutput"]["tts"] = "<speak>Calling Alice Chen</speak>";
  result["languageOutput"]["displayText"] = "Calling Alice Chen";
  result["clientData"] = Json::Value(Json::objectValue);
  return JsonToString(result);
}

WsClientMock::WsClientMock(WsEventCallback callback, void* user_data, int mode)
    : looper_(new ThreadLooper()), user_data_(user_data), callback_(callback), mode_(mode) {}

WsClientMock::~WsClientMock() {
  // Without a tick the looper goes idle once the scheduled messages are out.
  EndService();
  // Scheduled tasks hold a pointer to this client, so they must be done before its members go.
  looper_->WaitIdle();
  looper_.reset();
}

void WsClientMock::Deliver(const std::string& message) {
  if (callback_ != nullptr) {
    callback_(user_data_, LWS_CALLBACK_CLIENT_RECEIVE, message.data(), message.size());
  }
}

void WsClientMock::ScheduleEvent(lws_callback_reasons reason, uint32_t delay_ms) {
  looper_->PostDelayed(
      [this, reason] {
        if (callback_ != nullptr) callback_(user_data_, reason, nullptr, 0);
      },
      delay_ms);
}

void WsClientMock::ScheduleMessage(const std::string& message, uint32_t delay_ms) {
  looper_->PostDelayed([this, message] { Deliver(message); }, delay_ms);
}

// Keeps the id of the pending tick, which EndService needs to cancel it. Each Tick posts its
// successor, so the looper does not go idle while the chain lasts.
void WsClientMock::ScheduleTick() {
  tick_task_ = looper_->PostDelayed([this] { Tick(); }, kTickMs);
}

bool WsClientMock::Connect() {
  {
    MutexLock lock(&mutex_);
    // Ended before its connect: Run ends once the connect's event is out.
    if (state_ != kClosed) ScheduleTick();
  }
  if (mode_ == kRefuse) {
    ScheduleEvent(LWS_CALLBACK_CLIENT_CONNECTION_ERROR, kConnectMs);
  } else {
    ScheduleEvent(LWS_CALLBACK_CLIENT_ESTABLISHED, kConnectMs);
  }
  // Also true in mode 3, where the refusal arrives only as an event after 100 ms and the tick
  // keeps Run waiting until EndService.
  return true;
}

void WsClientMock::Run() { looper_->WaitIdle(); }

// Leaves messages already scheduled to go out and raises no LWS_CALLBACK_CLOSED; repeated calls
// answer true as well.
bool WsClientMock::EndService() {
  MutexLock lock(&mutex_);
  state_ = kClosed;
  // A Tick running at the same time either posted its successor before this lock was taken, and
  // that one is cancelled here, or it sees kClosed afterwards and posts none.
  looper_->Cancel(tick_task_);
  return true;
}

int WsClientMock::Send(int kind, const void* data, uint64_t length) {
  if (mode_ == kRefuse || mode_ == kDeaf) return 1;
  if (kind == kSendPing) {
    ScheduleEvent(LWS_CALLBACK_CLIENT_RECEIVE_PONG, kPongMs);
    return 1;
  }
  // Binary sends are accepted without effect; only text can move the state.
  if (kind != kText || data == nullptr) return 1;
  Json::Value request;
  if (!ParseJsonText(std::string(static_cast<const char*>(data), length), &request)) {
    LOG(ERROR) << "Unrecognized write data";
    return 0;
  }
  // isObject comes first because jsoncpp does not allow a lookup by name on an array or a string.
  const std::string signal =
      request.isObject() && request["signal"].isString() ? request["signal"].asString() : "";
  MutexLock lock(&mutex_);
  // Signals count once and in order: an "end" before "start", or a second "start", gets 1 and no
  // answer.
  if (signal == "start" && state_ == kIdle) {
    state_ = kStarted;
    Json::Value ready;
    ready["content"] = "ok";
    ready["type"] = "server_ready";
    ScheduleMessage(JsonToString(ready), kServerReadyMs);
  } else if (signal == "end" && state_ == kStarted) {
    state_ = kEnded;
    Json::Value speech_end;
    speech_end["type"] = "speech_end";
    speech_end["content"] = partial_["content"].isString() ? partial_["content"].asString() : "";
    // The delays of 200, 400, 600 and 800 ms space the four replies in their order.
    ScheduleMessage(StyledJson(speech_end), 200);
    Json::Value header;
    header["content"]["Content-Encoding"] = "gzip";
    header["type"] = "onebox_header";
    ScheduleMessage(JsonToString(header), 400);
    ScheduleMessage(mode_ == kEmptyResult ? "{\"status\":\"empty\"}" : CannedResult(), 600);
    ScheduleMessage("{\"type\":\"result_end\"}", 800);
  }
  return 1;
}

void WsClientMock::Tick() {
  std::string message;
  {
    MutexLock lock(&mutex_);
    if (state_ == kClosed) return;
    ++ticks_;
    // Posted before the check for kStarted, so ticks go on before "start" and after "end", until
    // EndService.
    ScheduleTick();
    if (state_ != kStarted) return;
    // Ticks count from Connect: with "start" sent between ticks 3 and 4, the content grows as "4",
    // "45", "456", up to "456789" at tick 9.
    if (mode_ == kPartials && ticks_ <= kLastPartialTick) {
      const std::string content =
          (partial_["content"].isString() ? partial_["content"].asString() : "") +
          std::to_string(ticks_);
      partial_["content"] = content;
      partial_["fixed_content"] = content;
      partial_["is_false"] = false;
      partial_["type"] = "partial_result";
      message = StyledJson(partial_);
    } else if ((mode_ == kPartials || mode_ == kEmptyResult) && ticks_ == kSilenceTick) {
      message = SilenceMessage();
    }
  }
  // Delivered without the lock, as the callback may call Send or EndService, which take mutex_.
  if (!message.empty()) Deliver(message);
}

}  // namespace rux
}  // namespace tarvel
