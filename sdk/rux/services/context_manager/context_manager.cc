#include "sdk/rux/services/context_manager/context_manager.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

#include "common/tarvel/base/logging.h"
#include "sdk/rux/utils/json_text.h"
#include "sdk/rux/utils/log_tag.h"

namespace tarvel {
namespace rux {

namespace {

constexpr char kTag[] = "[rux.ContextManager] ";
constexpr char kQaControlParam[] = "qa_control_param";
constexpr char kControlParam[] = "control_param";
constexpr char kData[] = "data";
constexpr int kTurnLogCode = 4;
// Older turns are dropped before a new one is added beyond this many.
constexpr size_t kMaxTurnsBeforeNewTurn = 20;

// jsoncpp copies and frees documents recursively: data built along a path of
// many more steps would overflow the stack when a turn copies it.
constexpr size_t kMaxPathSteps = 1000;

// jsoncpp stores an array as a map of the elements it holds but writes out
// every index up to the highest, so a path with far indexes would make every
// later written context huge. Each index n of a path may create n + 1
// elements; together they may create at most this many.
constexpr uint64_t kMaxArrayElementsPerPath = 65536;

// The array elements the indexes of a path may create: each "[" followed by
// the digits of n counts n + 1 (indexes too long for jsoncpp's own parse,
// which wraps them, count as above the budget). Stops counting past `limit`.
uint64_t ArrayElementsCreated(const std::string& path, uint64_t limit) {
  uint64_t total = 0;
  for (size_t open = path.find('['); open != std::string::npos; open = path.find('[', open + 1)) {
    size_t at = open + 1;
    if (at >= path.size() || path[at] < '0' || path[at] > '9') continue;
    uint64_t index = 0;
    for (; at < path.size() && path[at] >= '0' && path[at] <= '9'; ++at) {
      index = index * 10 + static_cast<uint64_t>(path[at] - '0');
      if (index >= limit) return limit + 1;
    }
    total += index + 1;
    if (total > limit) return total;
  }
  return total;
}

// An upper bound of the steps of a path: each one follows a "." or opens
// with a "[", except the first.
size_t PathStepsAtMost(const std::string& path) {
  return 1 + std::count_if(path.begin(), path.end(), [](char c) { return c == '.' || c == '['; });
}

int RejectAppData(const std::string& path, const std::string& reason) {
  LOG(ERROR) << kTag << "SetAppData " << path << " rejected: " << reason;
  return -1;
}

// A null value becomes an object when a member is added to it.
bool CanHoldMembers(const Json::Value& value) { return value.isNull() || value.isObject(); }

void EnsureMember(Json::Value* document, const char* name) {
  if (!document->isMember(name)) (*document)[name] = Json::Value();
}

// Stores `value` at `path` in `document`. jsoncpp throws when a step of the
// path meets a value that cannot hold it; `error` then gets its reason.
bool StoreAtPath(const Json::Path& path, const Json::Value& value, Json::Value* document,
                 std::string* error) {
  try {
    path.make(*document) = value;
    return true;
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}

// Why `app_data` cannot serve as the template of new turns, which StartTurn
// and the recogniser index into; empty when it can.
std::string MisshapenAppData(const Json::Value& app_data, bool mirrors_control_param) {
  if (!CanHoldMembers(app_data)) return "the application data must be a JSON object";
  if (!CanHoldMembers(app_data.get(kQaControlParam, Json::Value()))) {
    return "\"qa_control_param\" must be a JSON object";
  }
  if (mirrors_control_param && !CanHoldMembers(app_data.get(kControlParam, Json::Value()))) {
    return "\"control_param\" must be a JSON object";
  }
  return "";
}

}  // namespace

// Not const: a const object at namespace scope would get internal linkage.
ComponentRegisterer context_manager_registerer(&CreateContextManager);

Component* CreateContextManager() { return new ContextManager; }

ContextManager::ContextManager() : base_(0) { LOG(INFO) << kTag << "Initialized"; }

ContextManager::~ContextManager() { LOG(INFO) << kTag << "Destroyed"; }

ComponentTypeId ContextManager::TypeId() { return context_manager_registerer.type_id(); }

ContextInfo* ContextManager::CurrentTurn() {
  return history_.empty() ? nullptr : history_.back().get();
}

int ContextManager::StartTurn() {
  MutexLock lock(&mutex_);
  ++turn_counter_;
  LOG(INFO) << kTag << "Start turn " << turn_counter_ << MakeLogTag({kTurnLogCode});
  if (history_.size() > kMaxTurnsBeforeNewTurn) history_.pop_front();

  auto turn = std::make_unique<ContextInfo>(turn_counter_);
  Json::Value& context = turn->control_param();
  context = base_.control_param();
  context["locale"] = locale_;
  EnsureMember(&context, kQaControlParam);
  EnsureMember(&context, "context");
  if (pending_resets_ & kResetOfflineDialogue) {
    context[kQaControlParam]["offline_reset"] = true;
    LOG(INFO) << kTag << "Reset offline dm this turn";
  }
  if (pending_resets_ & kResetOnlineDialogue) {
    context[kQaControlParam]["online_reset"] = true;
    LOG(INFO) << kTag << "Reset online dm this turn";
  }
  history_.push_back(std::move(turn));
  pending_resets_ = 0;
  return 0;
}

int ContextManager::SetAppData(const std::string& path, const Json::Value& value) {
  if (path.empty()) {
    LOG(INFO) << kTag << "Error/empty json path provided";
    return -1;
  }
  LOG(INFO) << kTag << "SetAppData " << path << " : " << JsonToString(value);
  if (PathStepsAtMost(path) > kMaxPathSteps) {
    return RejectAppData(path,
                         "the path has more than " + std::to_string(kMaxPathSteps) + " steps");
  }
  // jsoncpp's path parser never moves past a zero byte and adds empty steps
  // without end.
  if (path.find('\0') != std::string::npos)
    return RejectAppData(path, "the path holds a zero byte");
  if (ArrayElementsCreated(path, kMaxArrayElementsPerPath) > kMaxArrayElementsPerPath) {
    return RejectAppData(path, "the array indexes of the path would create more than " +
                                   std::to_string(kMaxArrayElementsPerPath) + " elements");
  }
  const Json::Path json_path(path);
  const bool mirrors_control_param = path.compare(0, 13, kControlParam) == 0;

  MutexLock lock(&mutex_);
  // Built on a copy, so that a rejected path leaves the stored data as it was.
  Json::Value app_data = base_.control_param();
  std::string error;
  if (StoreAtPath(json_path, value, &app_data, &error)) {
    error = MisshapenAppData(app_data, mirrors_control_param);
  }
  if (!error.empty()) return RejectAppData(path, error);
  if (mirrors_control_param) {
    LOG(INFO) << kTag << "Reset control param data";
    app_data[kQaControlParam][kData] = app_data[kControlParam][kData];
  }
  base_.control_param().swap(app_data);
  return 0;
}

int ContextManager::GetContext(Json::Value* context) {
  MutexLock lock(&mutex_);
  ContextInfo* turn = CurrentTurn();
  if (turn == nullptr) {
    LOG(ERROR) << kTag << "GetContext Session not start!";
    return -1;
  }
  *context = turn->control_param();
  return 0;
}

int ContextManager::UpdateContext(const std::string& service, const std::string& key,
                                  const Json::Value& value) {
  MutexLock lock(&mutex_);
  ContextInfo* turn = CurrentTurn();
  if (turn == nullptr || service.empty() || key.empty()) {
    LOG(ERROR) << kTag << "UpdateContext Session not start or empty parameter";
    return -1;
  }
  turn->service_data()[service][key] = value;
  if (key == "queryTime") turn->control_param()["queryTime"] = value;
  return 0;
}

void ContextManager::ResetDialogue(int bits) {
  MutexLock lock(&mutex_);
  LOG(INFO) << kTag << "ResetDialogue " << bits;
  pending_resets_ |= bits;
}

void ContextManager::SetLanguage(const std::string& language) {
  MutexLock lock(&mutex_);
  if (language == "zh_hk") {
    locale_ = "zh-cantonese";
  } else if (language == "en_us") {
    locale_ = "en-us";
  } else if (language == "zh_cn") {
    locale_ = "zh-cn";
  } else {
    locale_ = language;
  }
}

void ContextManager::DumpAll() {
  MutexLock lock(&mutex_);
  for (const auto& turn : history_) turn->Dump();
}

}  // namespace rux
}  // namespace tarvel
