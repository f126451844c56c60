/*
 * Checks a path with one stat call, which follows symbolic links, so a link to a directory passes.
 * An empty path fails as not accessible.
 */
#include "host/helper_base_dir.h"

#include <sys/stat.h>

#include <cstdio>

namespace tarvel {
namespace rux {

bool HelperBaseDirUsable(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    std::fprintf(stderr, "Error: Cannot access %s\n", path.c_str());
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "Error: %s is not a directory\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace rux
}  // namespace tarvel
