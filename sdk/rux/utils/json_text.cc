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
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void ClearClientParams(Json::Value* value) {
  const Json::Value* node = value;
  for (const char* name : {"clientData", "data", "params"}) {
    if (!node->isObject() || !node->isMember(name)) return;
    node = &(*node)[name];
  }
  if (node->empty()) return;
  (*value)["clientData"]["data"]["params"] = Json::Value();
}

bool ParseJsonText(const std::string& text, Json::Value* root) {
  std::string errors;
  return ParseJsonText(text, root, &errors);
}

bool ParseJsonText(const std::string& text, Json::Value* root, std::string* errors) {
  static const Json::CharReaderBuilder* const builder = [] {
    auto* made = new Json::CharReaderBuilder;
    (*made)["collectComments"] = false;
    (*made)["failIfExtra"] = true;
    return made;
  }();
  try {
    const std::unique_ptr<Json::CharReader> reader(builder->newCharReader());
    Json::Value parsed;
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, errors)) return false;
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
