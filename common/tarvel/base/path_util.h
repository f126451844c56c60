#ifndef COMMON_TARVEL_BASE_PATH_UTIL_H_
#define COMMON_TARVEL_BASE_PATH_UTIL_H_

#include <string>

namespace tarvel {

// Joins with exactly one "/" at the joint; an empty side gives the other.
std::string JoinPath(const std::string& first, const std::string& second);
// "x/y.tar.gz" gives "y.tar"; "x/.profile" gives "".
std::string BaseNameWithoutExtension(const std::string& path);
// The part before the last "/" with the "/"; "./" when there is none.
std::string DirName(const std::string& path);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_PATH_UTIL_H_
