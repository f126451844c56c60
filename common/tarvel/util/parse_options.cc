/*
 * Fills caller-owned variables from command-line and configuration-file text. Registration stores
 * each pointer in a map for its type and its help text in doc_map_, both under one normalised key,
 * or forwards the call to a target parser. Read walks the arguments twice, first for --config and
 * --help, then for options and positional arguments. Both sources pass through SplitNormalizeTrim
 * and SetOption, which finds the typed map and converts the text. Options must be registered
 * before Read to be set, and argv must stay alive as long as ShowHelp may print it.
 */
#include "common/tarvel/util/parse_options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <type_traits>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/util/kaldi_error.h"
#include "common/tarvel/util/kaldi_utils.h"
#include "common/tarvel/util/text_utils.h"

namespace kaldi {

ShellType shell_type = kBash;

namespace {

bool StartsWithDoubleDash(const std::string& text) { return text.compare(0, 2, "--") == 0; }

// The documentation suffix: " (type, default = value)".
std::string DefaultText(const bool* ptr) {
  return std::string(" (bool, default = ") + (*ptr ? "true)" : "false)");
}
std::string DefaultText(const std::string* ptr) { return " (string, default = \"" + *ptr + "\")"; }
template <typename Number>
std::string DefaultText(const Number* ptr) {
  const char* type = std::is_same<Number, int32_t>::value    ? "int"
                     : std::is_same<Number, uint32_t>::value ? "uint"
                     : std::is_same<Number, float>::value    ? "float"
                                                             : "double";
  std::ostringstream text;
  // The default stream precision of six digits applies, so 0.1234567 is listed as 0.123457.
  text << " (" << type << ", default = " << *ptr << ")";
  return text.str();
}

}  // namespace

void NormalizeOptionName(std::string* name) {
  for (char& c : *name) {
    c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
}

bool NeedsShellQuoting(const std::string& text) {
  if (text.empty()) return true;
  static const char kSafe[] = "[]~#^_-+=:.,/";
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) continue;
    // strchr also matches the terminator of kSafe, so without the separate test an embedded NUL
    // would count as needing no quotes.
    if (c == '\0' || std::strchr(kSafe, c) == nullptr) return true;
  }
  return false;
}

std::string ShellQuote(const std::string& text) {
  char quote = '\'';
  const char* escaped_quote = "'\\''";
  // it's holds none of the characters that keep a meaning inside double quotes, so it becomes
  // "it's". it's $5 holds one and becomes 'it'\''s $5': the single quotes close, an escaped one
  // follows, and they open again.
  if (text.find('\'') != std::string::npos && text.find_first_of("\"`$\\") == std::string::npos) {
    quote = '"';
    escaped_quote = "\\\"";
  }
  std::string quoted(1, quote);
  for (char c : text) {
    if (c == quote) {
      quoted += escaped_quote;
    } else {
      quoted += c;
    }
  }
  quoted += quote;
  return quoted;
}

ParseOptions::ParseOptions(const std::string& prefix, OptionsItf* other)
    : prefix_(prefix), other_parser_(other) {
  // Chains are flattened. If parser "a" targets the main parser and is given to parser "b", then
  // "b" targets the main parser directly with prefix "a.b". A target that is null or of another
  // class is kept, with the prefix as given.
  auto* parent = dynamic_cast<ParseOptions*>(other);
  if (parent == nullptr) return;
  if (parent->other_parser_ != nullptr) other_parser_ = parent->other_parser_;
  if (!parent->prefix_.empty()) prefix_ = parent->prefix_ + "." + prefix;
}

template <typename T>
void ParseOptions::RegisterCommon(const std::string& name, T* ptr, const std::string& doc) {
  if (other_parser_ != nullptr) {
    // With prefix a.b the option beam is passed on as a.b.beam. A parser without a target
    // registers the bare name and leaves prefix_ out.
    other_parser_->Register(prefix_ + "." + name, ptr, doc);
  } else {
    RegisterTyped(name, ptr, doc, false);
  }
}

template <typename T>
void ParseOptions::RegisterTyped(const std::string& name, T* ptr, const std::string& doc,
                                 bool is_standard) {
  std::string key = name;
  NormalizeOptionName(&key);
  // doc_map_ spans all types, so a key can sit in only one typed map. The first registration wins,
  // even when the second has another type.
  if (doc_map_.count(key) != 0) {
    VLOG(1) << "Registering option twice, ignoring second time: " << name;
    return;
  }
  MapOf(ptr)[key] = ptr;
  // DefaultText reads the variable now, so help keeps showing the value from registration after
  // Read has changed it. The key is normalised, while the listed name keeps its spelling.
  doc_map_[key] = DocInfo{name, doc + DefaultText(ptr), is_standard};
}

// RegisterStandardOption is expanded wherever it is called, where the template body above is not
// visible; without these instantiations such callers would not link.
template void ParseOptions::RegisterTyped(const std::string&, bool*, const std::string&, bool);
template void ParseOptions::RegisterTyped(const std::string&, int32_t*, const std::string&, bool);
template void ParseOptions::RegisterTyped(const std::string&, uint32_t*, const std::string&, bool);
template void ParseOptions::RegisterTyped(const std::string&, float*, const std::string&, bool);
template void ParseOptions::RegisterTyped(const std::string&, double*, const std::string&, bool);
template void ParseOptions::RegisterTyped(const std::string&, std::string*, const std::string&,
                                          bool);

void ParseOptions::Register(const std::string& name, std::string* ptr, const std::string& doc) {
  RegisterCommon(name, ptr, doc);
}
void ParseOptions::Register(const std::string& name, double* ptr, const std::string& doc) {
  RegisterCommon(name, ptr, doc);
}
void ParseOptions::Register(const std::string& name, float* ptr, const std::string& doc) {
  RegisterCommon(name, ptr, doc);
}
void ParseOptions::Register(const std::string& name, uint32_t* ptr, const std::string& doc) {
  RegisterCommon(name, ptr, doc);
}
void ParseOptions::Register(const std::string& name, int32_t* ptr, const std::string& doc) {
  RegisterCommon(name, ptr, doc);
}
void ParseOptions::Register(const std::string& name, bool* ptr, const std::string& doc) {
  RegisterCommon(name, ptr, doc);
}

void ParseOptions::DisableOption(const std::string& name) {
  if (argv_ != nullptr) KALDI_ERR << "DisableOption must not be called after calling Read().";
  if (doc_map_.erase(name) == 0) {
    KALDI_ERR << "Option " << name << " was not registered so cannot be disabled: ";
  }
  // One of these maps holds the key, and erasing from the others does nothing. An entry left
  // behind could still be set by SetOption.
  bool_map_.erase(name);
  int_map_.erase(name);
  uint_map_.erase(name);
  float_map_.erase(name);
  double_map_.erase(name);
  string_map_.erase(name);
}

std::string ParseOptions::EscapeForShell(const std::string& text) {
  return NeedsShellQuoting(text) ? ShellQuote(text) : text;
}

int ParseOptions::Read(int argc, const char* const* argv) {
  argc_ = argc;
  argv_ = argv;
  if (argc > 0) SetProgramName(argv[0]);

  std::string key, value;
  bool has_equal_sign;
  // Configuration files first, so that the command line overrides them.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    // Positional arguments are stepped over, not stopped at: in "prog x --config=c" the file c is
    // read, although the second pass keeps that argument as positional.
    if (!StartsWithDoubleDash(arg)) continue;
    SplitNormalizeTrim(arg, &key, &value, &has_equal_sign);
    if (key == "config") {
      ReadConfigFile(value);
    } else if (key == "help") {
      ShowHelp(false);
      std::exit(0);
    }
  }

  bool double_dash_seen = false;
  int i = argc > 0 ? 1 : 0;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (!StartsWithDoubleDash(arg)) break;
    if (arg == "--") {
      double_dash_seen = true;
      ++i;
      break;
    }
    SplitNormalizeTrim(arg, &key, &value, &has_equal_sign);
    // --config arrives here too and gets no special treatment, so it needs a registered variable
    // like other options.
    if (!SetOption(key, value, has_equal_sign)) {
      ShowHelp(true);
      KALDI_ERR << "Invalid option " << arg;
    }
  }
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    // Only the first "--" is dropped: "prog --a=1 x -- y -- z" leaves x, y, -- and z. If the
    // option loop already consumed one, the later ones are kept.
    if (arg == "--" && !double_dash_seen) {
      double_dash_seen = true;
      continue;
    }
    positional_args_.push_back(arg);
  }
  return i;
}

void ParseOptions::ReadConfigFile(const std::string& filename) {
  std::ifstream is;
  if (IsReadableAsStream(filename)) is.open(filename);
  if (!is.is_open() || !is.good()) {
    KALDI_ERR << "Cannot open config file: " << filename;
    return;
  }
  std::string line, key, value;
  bool has_equal_sign;
  for (int32_t line_number = 1; std::getline(is, line); ++line_number) {
    // Everything from the first # on is cut, inside a value too: --name=a#b sets a.
    size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    TrimWhitespace(&line);
    if (line.empty()) continue;
    if (!StartsWithDoubleDash(line)) {
      KALDI_ERR << "Reading config file " << filename << ": line " << line_number
                << " does not look like a line "
                << "from a Kaldi command-line program's config file: should "
                << "be of the form --x=y.  Note: config files intended to "
                << "be sourced by shell scripts lack the '--'.";
    }
    SplitNormalizeTrim(line, &key, &value, &has_equal_sign);
    if (!SetOption(key, value, has_equal_sign)) {
      // An unknown name is only a warning here, while Read treats it as an error. A bad value for
      // a known name still raises an ERROR inside SetOption.
      LOG(WARNING) << "Invalid option " << line << " in config file " << filename;
    }
  }
  // getline also stops at the normal end of the file; badbit is what marks a real read error.
  if (is.bad()) KALDI_ERR << "Error reading config file: " << filename;
}

void ParseOptions::SplitNormalizeTrim(const std::string& in, std::string* key, std::string* value,
                                      bool* has_equal_sign) const {
  // Only the value is trimmed: "--beam= 5" gives 5, but "--beam =5" gives the key "beam " with its
  // space, which does not match beam.
  SplitLongArg(in, key, value, has_equal_sign);
  NormalizeOptionName(key);
  TrimWhitespace(value);
}

void ParseOptions::SplitLongArg(const std::string& in, std::string* key, std::string* value,
                                bool* has_equal_sign) const {
  // The text must start with "--", since positions count from there. The first = splits, so
  // --a=b=c gives key a and value b=c.
  size_t pos = in.find('=');
  if (pos == std::string::npos) {
    *key = in.substr(2);
    value->clear();
    *has_equal_sign = false;
  } else if (pos == 2) {
    ShowHelp(true);
    KALDI_ERR << "Invalid option (no key): " << in;
  } else {
    *key = in.substr(2, pos - 2);
    *value = in.substr(pos + 1);
    *has_equal_sign = true;
  }
}

// The key must already be normalised. Conversion comes before assignment, so a value that raises
// an ERROR leaves the variable unchanged.
bool ParseOptions::SetOption(const std::string& key, const std::string& value,
                             bool has_equal_sign) {
  if (auto it = bool_map_.find(key); it != bool_map_.end()) {
    // ToBool reads empty text as true, which serves the bare --name form; without this check
    // --name= would turn the option on as well.
    if (has_equal_sign && value.empty()) KALDI_ERR << "Invalid option --" << key << "=";
    *it->second = ToBool(value);
  } else if (auto it = int_map_.find(key); it != int_map_.end()) {
    *it->second = ToInt(value);
  } else if (auto it = uint_map_.find(key); it != uint_map_.end()) {
    *it->second = ToUint(value);
  } else if (auto it = float_map_.find(key); it != float_map_.end()) {
    *it->second = ToFloat(value);
  } else if (auto it = double_map_.find(key); it != double_map_.end()) {
    *it->second = ToDouble(value);
  } else if (auto it = string_map_.find(key); it != string_map_.end()) {
    // --name= is accepted and stores the empty string; only a missing sign is an error.
    if (!has_equal_sign) KALDI_ERR << "Invalid option --" << key;
    *it->second = value;
  } else {
    return false;
  }
  return true;
}

bool ParseOptions::ToBool(std::string text) const {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text == "true" || text == "t" || text == "1" || text.empty()) return true;
  if (text == "false" || text == "f" || text == "0") return false;
  ShowHelp(true);
  KALDI_ERR << "Invalid format for boolean argument [expected true or false]: " << text;
  return false;
}

int32_t ParseOptions::ToInt(const std::string& text) const {
  int32_t value = 0;
  if (!StringToInteger(text, &value)) KALDI_ERR << "Invalid integer option \"" << text << "\"";
  return value;
}

uint32_t ParseOptions::ToUint(const std::string& text) const {
  uint32_t value = 0;
  if (!StringToInteger(text, &value)) KALDI_ERR << "Invalid integer option \"" << text << "\"";
  return value;
}

float ParseOptions::ToFloat(const std::string& text) const {
  float value = 0;
  if (!StringToReal(text, &value)) {
    KALDI_ERR << "Invalid floating-point option \"" << text << "\"";
  }
  return value;
}

double ParseOptions::ToDouble(const std::string& text) const {
  double value = 0;
  if (!StringToReal(text, &value)) {
    KALDI_ERR << "Invalid floating-point option \"" << text << "\"";
  }
  return value;
}

std::string ParseOptions::GetArg(int i) const {
  // Index 1 maps to positional_args_[0]; 0 is rejected and does not give the program name.
  if (i < 1 || i > ArgCount()) {
    KALDI_ERR << "ParseOptions::GetArg, invalid index " << i;
    return "";
  }
  return positional_args_[i - 1];
}

void ParseOptions::WriteOptionLines(std::ostream& os, bool standard) const {
  // Map order lists options by normalised key, not by registration. setw pads a single field, so
  // it is repeated for each line, and names over 25 characters push the colon right.
  for (const auto& [key, doc] : doc_map_) {
    if (doc.is_standard != standard) continue;
    os << "  --" << std::setw(25) << std::left << doc.name << " : " << doc.use_msg << '\n';
  }
}

void ParseOptions::ShowHelp(bool print_command_line) const {
  std::ostringstream help;
  help << '\n' << usage_ << '\n';
  bool any_plain = false;
  for (const auto& entry : doc_map_) any_plain = any_plain || !entry.second.is_standard;
  if (any_plain) {
    help << "Options:\n";
    WriteOptionLines(help, false);
    help << '\n';
  }
  help << "Standard options:\n";
  WriteOptionLines(help, true);
  help << '\n';
  if (print_command_line) {
    help << "Command line was: ";
    // Before Read argc_ is 0, so the null argv_ is not touched. Quoting prints an argument a b as
    // 'a b', so its bounds stay visible.
    for (int j = 0; j < argc_; ++j) help << EscapeForShell(argv_[j]) << ' ';
    help << '\n';
  }
  std::cerr << help.str();
  std::cerr.flush();
}

std::string ParseOptions::ValueText(const std::string& key) const {
  std::ostringstream text;
  if (auto it = bool_map_.find(key); it != bool_map_.end()) {
    text << (*it->second ? "true" : "false");
  } else if (auto it = int_map_.find(key); it != int_map_.end()) {
    text << *it->second;
  } else if (auto it = uint_map_.find(key); it != uint_map_.end()) {
    text << *it->second;
  } else if (auto it = float_map_.find(key); it != float_map_.end()) {
    text << *it->second;
  } else if (auto it = double_map_.find(key); it != double_map_.end()) {
    text << *it->second;
  } else if (auto it = string_map_.find(key); it != string_map_.end()) {
    text << "'" << *it->second << "'";
  } else {
    // PrintConfig takes its keys from doc_map_, which RegisterTyped and DisableOption keep in step
    // with the typed maps, so reaching this means that rule was broken.
    KALDI_ERR << "PrintConfig: unrecognized option " << key << "[code error]";
  }
  return text.str();
}

void ParseOptions::PrintConfig(std::ostream& os) const {
  os << "\n[[ Configuration of UI-Registered options ]]\n";
  // Values are read through the pointers at this moment, so a call after Read shows what took
  // effect. Options forwarded to a target parser are not listed here.
  for (const auto& [key, doc] : doc_map_) os << doc.name << " = " << ValueText(key) << '\n';
  os << '\n';
}

}  // namespace kaldi
