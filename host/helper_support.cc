/*
 * Gives the helpers one way to check their base directory, to report on standard error and to read
 * a result's error code.
 */
#include "host/helper_support.h"

#include <sys/stat.h>

#include <cstdio>

#include "quenlo6/rux_keys.h"

namespace tarvel {
namespace rux {

bool HelperBaseDirUsable(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    PrintErrorLine("Error: Cannot access " + path);
    return false;
  }
  // stat has followed symbolic links by now, so a link to a directory passes.
  if (!S_ISDIR(status.st_mode)) {
    PrintErrorLine("Error: " + path + " is not a directory");
    return false;
  }
  return true;
}

void PrintErrorLine(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

int ResultErrorCode(const Parameter& result) {
  return result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt();
}

}  // namespace rux
}  // namespace tarvel
