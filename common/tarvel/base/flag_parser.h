#ifndef COMMON_TARVEL_BASE_FLAG_PARSER_H_
#define COMMON_TARVEL_BASE_FLAG_PARSER_H_

#include <string>

#include "common/tarvel/base/flags.h"

namespace tarvel {

DECLARE_string(flagfile);
DECLARE_bool(help);

// Sets flags from the arguments --name=value (any number of leading "-"; a
// bare --name gives the empty value, which switches a bool flag on) up to the
// first argument that is not a flag. Unknown names and values that do not
// parse get a WARNING record and are skipped. --flagfile=path reads the
// file's flags at once. With `remove_flags` the caller is left with argument
// 0 followed by the arguments that were not consumed. --help prints the usage
// and ends the process with exit code 1.
void SetFlags(const std::string& usage, int* argc, char*** argv, bool remove_flags);

// Applies the flags of a file holding one --name=value per line.
void ReadFlagsFromFile(const std::string& path, bool remove_flags);

// The usage text of the last SetFlags and every flag with its type, default
// and help, as INFO records.
void PrintFlagsUsage();

// The command line seen by the last SetFlags, as an INFO record.
void PrintCommandLine();

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_FLAG_PARSER_H_
