#include "sdk/rux/utils/json_text.h"

#include <exception>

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

bool ParseJsonText(const std::string& text, Json::Value* root, bool collect_comments) {
  try {
    Json::Reader reader;
    return reader.parse(text, *root, collect_comments);
  } catch (const std::exception&) {
    return false;
  }
}

std::string MaskClientParams(const std::string& text) {
  Json::Value root;
  if (!ParseJsonText(text, &root)) return "";
  ClearClientParams(&root);
  return JsonToString(root);
}

}  // namespace rux
}  // namespace tarvel
