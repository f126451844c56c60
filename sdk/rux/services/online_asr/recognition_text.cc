/*
 * Helpers that take text out of the recognizer's messages and prepare it: reading one JSON member
 * as a string, stripping tags from transcripts, joining keyword sets and printing a volume. They
 * share nothing but the compiled tag pattern, which is only read.
 */
#include "sdk/rux/services/online_asr/recognition_text.h"

#include <re2/re2.h>

#include <sstream>

#include "common/tarvel/base/logging.h"
#include "sdk/rux/utils/json_text.h"

namespace tarvel {
namespace rux {

namespace {

// Compiled while the library loads.
const RE2 tag_pattern("<\\w+>");

}  // namespace

std::string GetJsonStringField(const std::string& text, const std::string& name) {
  Json::Value root;
  if (!ParseJsonText(text, &root)) {
    LOG(ERROR) << "Unrecognized response";
    return "";
  }
  if (!root.isObject() || !root.isMember(name)) return "";
  const Json::Value& member = root[name];
  if (member.isString()) return member.asString();
  // JsonToString gives the JSON spelling, so true reads as "true".
  if (member.isBool() || member.isNumeric()) return JsonToString(member);
  return "";
}

// \w+ needs at least one word character, so "<b>hi</b>" becomes "hi</b>": the slash keeps the
// closing tag from matching.
void RemoveTags(std::string* text) { RE2::GlobalReplace(text, tag_pattern, ""); }

void NormalizeAsrResult(std::string* text) {
  const std::string raw = *text;
  RemoveTags(text);
  VLOG(1) << "Raw asr_result:" << raw << "Normalized as:" << *text;
}

void MergeKeywords(const std::set<std::string>& first, const std::set<std::string>& second,
                   std::set<std::string>* merged) {
  merged->insert(first.begin(), first.end());
  merged->insert(second.begin(), second.end());
}

std::string FloatToString(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace rux
}  // namespace tarvel
