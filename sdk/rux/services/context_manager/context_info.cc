/*
 * Writes each of a turn's two JSON documents as a log record of its own, headed by its name.
 */
#include "sdk/rux/services/context_manager/context_info.h"

#include <string>

#include "common/tarvel/base/logging.h"

namespace tarvel {
namespace rux {

namespace {

constexpr char kTag[] = "[rux.ContextInfo] ";

std::string StyledText(const Json::Value& value) {
  std::string text = Json::StyledWriter().write(value);
  // StyledWriter ends its text with a newline, which would leave a blank line after the record.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

// Takes no lock; ContextManager::DumpAll holds its mutex around the call.
void ContextInfo::Dump() const {
  LOG(INFO) << kTag << "Dump for turn " << turn_;
  LOG(INFO) << kTag << "control_param: " << StyledText(control_param_);
  LOG(INFO) << kTag << "service_data_: " << StyledText(service_data_);
}

}  // namespace rux
}  // namespace tarvel
