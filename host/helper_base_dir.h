#ifndef HOST_HELPER_BASE_DIR_H_
#define HOST_HELPER_BASE_DIR_H_

#include <string>

namespace tarvel {
namespace rux {

// Whether the helpers' base directory can serve a run: false, with
// "Error: Cannot access <path>" or "Error: <path> is not a directory" on
// standard error, when not.
bool HelperBaseDirUsable(const std::string& path);

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_HELPER_BASE_DIR_H_
