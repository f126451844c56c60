/*
 * Turns command-line arguments into flag values. SetFlags splits each argument into a name and a
 * value, and SetAnyFlag offers them to the per-type registries. A flagfile value makes
 * ReadFlagsFromFile present the file's lines as an argument list and call SetFlags again, so the
 * two recurse into each other. The nesting depth, the files being read and the saved texts are
 * shared without a lock, so parsing belongs on one thread.
 */
#include "common/tarvel/base/flag_parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "common/tarvel/base/file_util.h"
#include "common/tarvel/base/logging.h"

namespace tarvel {

DEFINE_string(flagfile, "", "load flags from file.");
DEFINE_bool(help, false, "show usage information");

namespace {

// Flag files may name flag files, at most this deep. A file that names one
// of the files being read (itself, directly or through others) is skipped:
// the depth cap alone would let a file of k such lines be read k^10 times.
constexpr int kMaxFlagFileDepth = 10;
int flag_file_depth = 0;
// The files being read, outermost first, by device and inode.
std::vector<std::pair<dev_t, ino_t>> flag_files_being_read;

std::string usage_text;
std::string command_line;

// Offers the pair to each type's registry in turn; true when one took it.
bool SetAnyFlag(const std::string& name, const std::string& value, bool remove_flags) {
  if (FlagRegistry<bool>::SetValue(name, value)) return true;
  if (FlagRegistry<std::string>::SetValue(name, value)) {
    // The path is copied because the file may set flagfile again, which would change flag_flagfile
    // while its path is still in use.
    if (name == "flagfile" && !flag_flagfile.empty()) {
      std::string path = flag_flagfile;
      ReadFlagsFromFile(path, remove_flags);
    }
    return true;
  }
  return FlagRegistry<int32_t>::SetValue(name, value) ||
         FlagRegistry<int64_t>::SetValue(name, value) ||
         FlagRegistry<double>::SetValue(name, value);
}

}  // namespace

void SetFlags(const std::string& usage, int* argc, char*** argv, bool remove_flags) {
  char** args = *argv;
  usage_text = usage;
  command_line = *argc > 0 ? args[0] : "";
  int stop = 1;
  for (; stop < *argc; ++stop) {
    const std::string argument = args[stop];
    command_line += " " + argument;
    if (argument.empty() || argument[0] != '-' || argument == "-") break;
    size_t first = argument.find_first_not_of('-');
    std::string rest = first == std::string::npos ? "" : argument.substr(first);
    // The first "=" splits, so "--mode=x=y" gives the name "mode" and the value "x=y".
    size_t equals = rest.find('=');
    std::string name = rest.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : rest.substr(equals + 1);
    // A flag file is read inside this call, so its values override earlier arguments and are
    // overridden by later ones.
    if (!SetAnyFlag(name, value, remove_flags)) {
      LOG(WARNING) << "SetFlags: Bad option: " << argument;
    }
  }
  // With *argc 5 and stop 3, arguments 3 and 4 move to places 1 and 2, and *argc becomes 5 - 3 + 1
  // = 3.
  if (remove_flags) {
    int kept = 1;
    for (int i = stop; i < *argc; ++i) args[kept++] = args[i];
    *argc = *argc - stop + 1;
  }
  if (flag_help) {
    PrintFlagsUsage();
    std::exit(1);
  }
}

void ReadFlagsFromFile(const std::string& path, bool remove_flags) {
  if (flag_file_depth >= kMaxFlagFileDepth) {
    LOG(WARNING) << "ReadFlagsFromFile: flag files nested too deeply, skipped: " << path;
    return;
  }
  // Device and inode identify the file itself, so another path or a symbolic link to it is
  // recognised too.
  struct stat status;
  const bool identified = ::stat(path.c_str(), &status) == 0;
  const std::pair<dev_t, ino_t> file(identified ? status.st_dev : 0,
                                     identified ? status.st_ino : 0);
  if (identified && std::find(flag_files_being_read.begin(), flag_files_being_read.end(), file) !=
                        flag_files_being_read.end()) {
    LOG(WARNING) << "ReadFlagsFromFile: flag file already being read, skipped: " << path;
    return;
  }
  std::vector<std::string> lines;
  ReadLines(path, &lines);
  // SetFlags starts at argument 1, so an empty string fills place 0. The pointers lead into
  // `program` and `lines`, which must stay unchanged until SetFlags returns.
  std::string program;
  std::vector<char*> arguments{program.data()};
  for (std::string& line : lines) arguments.push_back(line.data());
  int count = static_cast<int>(arguments.size());
  char** array = arguments.data();
  ++flag_file_depth;
  if (identified) flag_files_being_read.push_back(file);
  SetFlags("", &count, &array, remove_flags);
  if (identified) flag_files_being_read.pop_back();
  --flag_file_depth;
}

void PrintFlagsUsage() {
  LOG(INFO) << usage_text << "\n";
  LOG(INFO) << "  Flags Description:\n";
  FlagRegistry<bool>::PrintUsage();
  FlagRegistry<std::string>::PrintUsage();
  FlagRegistry<int32_t>::PrintUsage();
  FlagRegistry<int64_t>::PrintUsage();
  FlagRegistry<double>::PrintUsage();
}

void PrintCommandLine() { LOG(INFO) << command_line; }

}  // namespace tarvel
