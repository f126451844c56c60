/*
 * Moves JSON between text and Json::Value with JsonCpp. MaskClientParams shows the whole path: the
 * text is parsed, the parameters are nulled in place, and the value is written back as one compact
 * line. Both parse overloads end in the same code and share one pair of reader builders.
 */
#include "sdk/rux/utils/json_text.h"

#include <exception>
#include <memory>

namespace tarvel {
namespace rux {

std::string JsonToString(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::FastWriter writer;
#pragma GCC diagnostic pop
  std::string text = writer.write(value);
  // FastWriter ends its output with a line feed.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void ClearClientParams(Json::Value* value) {
  // The walk is read-only because the non-const operator[] would add members that are missing.
  const Json::Value* node = value;
  for (const char* name : {"clientData", "data", "params"}) {
    // Anything but an object on the way, as in {"clientData":5}, ends the walk with nothing
    // changed.
    if (!node->isObject() || !node->isMember(name)) return;
    node = &(*node)[name];
  }
  if (node->empty()) return;
  (*value)["clientData"]["data"]["params"] = Json::Value();
}

namespace {

// A reader that takes comments and wants the whole text to be one value.
const Json::CharReaderBuilder* StrictReaderBuilder(bool collect_comments) {
  auto* builder = new Json::CharReaderBuilder;
  (*builder)["collectComments"] = collect_comments;
  (*builder)["failIfExtra"] = true;
  return builder;
}

}  // namespace

bool ParseJsonText(const std::string& text, Json::Value* root, bool collect_comments) {
  std::string errors;
  return ParseJsonText(text, root, &errors, collect_comments);
}

bool ParseJsonText(const std::string& text, Json::Value* root, std::string* errors,
                   bool collect_comments) {
  // Made on first use and never freed, so no destructor runs at exit; the bool is the index.
  static const Json::CharReaderBuilder* const builders[2] = {StrictReaderBuilder(false),
                                                             StrictReaderBuilder(true)};
  try {
    const std::unique_ptr<Json::CharReader> reader(builders[collect_comments]->newCharReader());
    Json::Value parsed;
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, errors)) return false;
    // Swapped in only after a full parse, so a failure cannot leave root half filled.
    root->swap(parsed);
    return true;
  } catch (const std::exception& e) {
    *errors = e.what();
  }
  return false;
}

std::string MaskClientParams(const std::string& text) {
  Json::Value root;
  if (!ParseJsonText(text, &root)) return "";
  ClearClientParams(&root);
  return JsonToString(root);
}

}  // namespace rux
}  // namespace tarvel
