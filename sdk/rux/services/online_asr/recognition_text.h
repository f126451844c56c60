#ifndef SDK_RUX_SERVICES_ONLINE_ASR_RECOGNITION_TEXT_H_
#define SDK_RUX_SERVICES_ONLINE_ASR_RECOGNITION_TEXT_H_

#include <set>
#include <string>

namespace tarvel {
namespace rux {

// The member of a JSON object text as text: a string as it is, a number or a
// boolean in its JSON spelling; empty when the member is absent, null, an
// array or an object, or when the text is no JSON object. A text that does not
// parse is logged as "Unrecognized response".
std::string GetJsonStringField(const std::string& text, const std::string& name);

// Removes every tag of the form <word> from a transcript.
void RemoveTags(std::string* text);
// RemoveTags, logging the text before and after at verbose level 1.
void NormalizeAsrResult(std::string* text);

// Inserts every string of both sets into `merged`.
void MergeKeywords(const std::set<std::string>& first, const std::set<std::string>& second,
                   std::set<std::string>* merged);

// The float with six significant digits and no trailing zeros, as printf's
// %g writes it.
std::string FloatToString(float value);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_SERVICES_ONLINE_ASR_RECOGNITION_TEXT_H_
