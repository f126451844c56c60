/*
 * Joins and splits slash-separated paths purely as text, without consulting the file system or
 * resolving "." and "..".
 */
#include "common/tarvel/base/path_util.h"

namespace tarvel {

std::string JoinPath(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  bool first_ends_in_slash = first.back() == '/';
  bool second_begins_with_slash = second.front() == '/';
  // Drops one of the two slashes: "a/" and "/b" give "a/b".
  if (first_ends_in_slash && second_begins_with_slash) return first + second.substr(1);
  if (first_ends_in_slash || second_begins_with_slash) return first + second;
  return first + "/" + second;
}

std::string BaseNameWithoutExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Without a dot rfind gives npos, and substr then keeps the whole name.
  return base.substr(0, base.rfind('.'));
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

}  // namespace tarvel
