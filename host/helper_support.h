#ifndef HOST_HELPER_SUPPORT_H_
#define HOST_HELPER_SUPPORT_H_

#include <string>

#include "quenlo6/parameter.h"

namespace tarvel {
namespace rux {

// What the recognition and synthesis helpers share.

// Whether the helpers' base directory can serve a run: false, with
// "Error: Cannot access <path>" or "Error: <path> is not a directory" on
// standard error, when not.
bool HelperBaseDirUsable(const std::string& path);

// Writes one line to standard error.
void PrintErrorLine(const std::string& line);

// The TARVEL_RUX_ERROR_CODE of a result.
int ResultErrorCode(const Parameter& result);

// A host's text, null taken as empty.
inline std::string TextOrEmpty(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_HELPER_SUPPORT_H_
