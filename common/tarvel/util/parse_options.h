#ifndef COMMON_TARVEL_UTIL_PARSE_OPTIONS_H_
#define COMMON_TARVEL_UTIL_PARSE_OPTIONS_H_

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/tarvel/util/options_itf.h"

namespace kaldi {

// The shell whose quoting rules EscapeForShell follows; bash is the only kind.
enum ShellType { kBash = 0 };
extern ShellType shell_type;

// Lower-cases and turns "_" into "-": Foo_Bar and foo-bar are one option.
void NormalizeOptionName(std::string* name);
// True for the empty text and for any character outside letters, digits and
// "[]~#^_-+=:.,/".
bool NeedsShellQuoting(const std::string& text);
// The text quoted for the shell (single quotes, or double quotes when that
// avoids escaping an embedded single quote).
std::string ShellQuote(const std::string& text);

// Reads --name=value options from a command line and from configuration files
// named by --config into registered variables. A parser constructed with
// another parser as its target keeps nothing itself and registers on the
// target under "prefix.name". Every failure is an ERROR report (it throws).
class ParseOptions : public OptionsItf {
 public:
  ParseOptions(const std::string& prefix, OptionsItf* other);
  ParseOptions(const ParseOptions&) = delete;
  ParseOptions& operator=(const ParseOptions&) = delete;
  ~ParseOptions() override = default;

  void Register(const std::string& name, std::string* ptr, const std::string& doc) override;
  void Register(const std::string& name, double* ptr, const std::string& doc) override;
  void Register(const std::string& name, float* ptr, const std::string& doc) override;
  void Register(const std::string& name, uint32_t* ptr, const std::string& doc) override;
  void Register(const std::string& name, int32_t* ptr, const std::string& doc) override;
  void Register(const std::string& name, bool* ptr, const std::string& doc) override;

  // Registers on this parser itself; listed apart in the usage.
  template <typename T>
  void RegisterStandardOption(const std::string& name, T* ptr, const std::string& doc) {
    RegisterTyped(name, ptr, doc, true);
  }

  // Reads configuration files (--config) and --help first, then the options
  // up to the first positional argument or "--"; the rest are positional.
  // Returns the index one past the last argument examined.
  int Read(int argc, const char* const* argv);
  void ReadConfigFile(const std::string& filename);

  int ArgCount() const { return static_cast<int>(positional_args_.size()); }
  // The i-th positional argument, counting from 1.
  std::string GetArg(int i) const;

  void ShowHelp(bool print_command_line) const;
  void PrintConfig(std::ostream& os) const;
  // Only before Read; `name` is the normalised name.
  void DisableOption(const std::string& name);

  static std::string EscapeForShell(const std::string& text);

  // The steps of Read, callable on their own.
  void SplitLongArg(const std::string& in, std::string* key, std::string* value,
                    bool* has_equal_sign) const;
  bool SetOption(const std::string& key, const std::string& value, bool has_equal_sign);
  bool ToBool(std::string text) const;
  int32_t ToInt(const std::string& text) const;
  uint32_t ToUint(const std::string& text) const;
  float ToFloat(const std::string& text) const;
  double ToDouble(const std::string& text) const;

 private:
  struct DocInfo {
    std::string name;
    std::string use_msg;
    bool is_standard;
  };

  template <typename T>
  void RegisterCommon(const std::string& name, T* ptr, const std::string& doc);
  template <typename T>
  void RegisterTyped(const std::string& name, T* ptr, const std::string& doc, bool is_standard);

  std::map<std::string, bool*>& MapOf(bool*) { return bool_map_; }
  std::map<std::string, int32_t*>& MapOf(int32_t*) { return int_map_; }
  std::map<std::string, uint32_t*>& MapOf(uint32_t*) { return uint_map_; }
  std::map<std::string, float*>& MapOf(float*) { return float_map_; }
  std::map<std::string, double*>& MapOf(double*) { return double_map_; }
  std::map<std::string, std::string*>& MapOf(std::string*) { return string_map_; }

  // Reads one "--key=value" argument or line into key, value and the sign.
  void SplitNormalizeTrim(const std::string& in, std::string* key, std::string* value,
                          bool* has_equal_sign) const;
  void WriteOptionLines(std::ostream& os, bool standard) const;
  std::string ValueText(const std::string& key) const;

  std::map<std::string, bool*> bool_map_;
  std::map<std::string, int32_t*> int_map_;
  std::map<std::string, uint32_t*> uint_map_;
  std::map<std::string, float*> float_map_;
  std::map<std::string, double*> double_map_;
  std::map<std::string, std::string*> string_map_;
  std::map<std::string, DocInfo> doc_map_;
  std::vector<std::string> positional_args_;
  std::string usage_;
  int argc_ = 0;
  const char* const* argv_ = nullptr;
  std::string prefix_;
  OptionsItf* other_parser_;
};

}  // namespace kaldi

#endif  // COMMON_TARVEL_UTIL_PARSE_OPTIONS_H_
