#ifndef SDK_RUX_UTILS_JSON_TEXT_H_
#define SDK_RUX_UTILS_JSON_TEXT_H_

#include <json/json.h>

#include <string>

namespace tarvel {
namespace rux {

// Parses JSON text (comments allowed, and kept in the value when asked for)
// without letting the parser's exceptions out: it throws on documents nested
// too deeply. The text must be one JSON value as a whole: "12 Main St" is not
// the number 12. On failure `root` is left as it was.
bool ParseJsonText(const std::string& text, Json::Value* root, bool collect_comments = false);
// The same, giving the parser's formatted messages when it fails.
bool ParseJsonText(const std::string& text, Json::Value* root, std::string* errors,
                   bool collect_comments = false);

// The value as compact JSON text: members in byte order of their names, no
// blanks and no trailing line feed.
std::string JsonToString(const Json::Value& value);

// Sets ".clientData.data.params" to null when that member is present and not
// empty; leaves the value alone otherwise.
void ClearClientParams(Json::Value* value);

// The JSON text with its client parameters cleared, as compact text; empty
// when the text does not parse.
std::string MaskClientParams(const std::string& text);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_JSON_TEXT_H_
