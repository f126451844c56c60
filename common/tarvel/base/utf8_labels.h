#ifndef COMMON_TARVEL_BASE_UTF8_LABELS_H_
#define COMMON_TARVEL_BASE_UTF8_LABELS_H_

#include <string>
#include <vector>

namespace tarvel {

// Appends one text per UTF-8 character of `text` to `labels` (not cleared),
// each re-encoded in its shortest form. Stops with an ERROR record and false
// at the first malformed character, keeping what was appended before it.
bool UTF8StringToLabels(const std::string& text, std::vector<std::string>* labels);

// UTF-8 bytes of a code point, 1 to 6 bytes; a negative one gives "" and an
// ERROR record.
std::string LabelsToUTF8String(int code_point);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_UTF8_LABELS_H_
