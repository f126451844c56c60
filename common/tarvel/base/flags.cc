/*
 * Keeps one map from names to variables for each flag type and parses text into those variables.
 * Registrar objects fill the maps through Register; later SetValue finds the entry and lets the
 * ParseFlagValue overload for its type write straight into the flag's variable. The description
 * holds its own copy of the default, so PrintUsage shows that and not the current value.
 */
#include "common/tarvel/base/flags.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/mutex.h"

namespace tarvel {

namespace {

template <typename T>
struct RegistryState {
  Mutex mutex;
  typename FlagRegistry<T>::Map map;
};

// Created on first use and never destroyed, so registrars of any file may
// run in any order.
template <typename T>
RegistryState<T>& State() {
  static RegistryState<T>* state = new RegistryState<T>;
  return *state;
}

// The leading number of the text by `convert` (strtol and its kin).
// `in_range` tells whether it fit the conversion's type, `whole` whether the
// text was not empty and consumed whole.
template <typename Convert>
auto LeadingNumber(const std::string& text, Convert convert, bool* in_range, bool* whole) {
  char* end = nullptr;
  // The conversions set errno on overflow but do not clear it on success, so an old ERANGE would
  // be taken for this one's.
  errno = 0;
  auto number = convert(text.c_str(), &end);
  *in_range = errno != ERANGE;
  *whole = !text.empty() && *end == '\0';
  return number;
}

template <typename T>
void AppendDefault(std::ostream& out, const T& value) {
  out << ", default = " << value;
}

// Preferred over the template for strings; the quotes make an empty default visible.
void AppendDefault(std::ostream& out, const std::string& value) {
  out << ", default = \"" << value << "\"";
}

}  // namespace

bool ParseFlagValue(const std::string& text, bool* value) {
  if (text == "true" || text == "1" || text.empty()) {
    *value = true;
    return true;
  }
  if (text == "false" || text == "0") {
    *value = false;
    return true;
  }
  return false;
}

bool ParseFlagValue(const std::string& text, int32_t* value) {
  bool in_range = false;
  bool whole = false;
  // Base 0 follows the prefix: "0x10" gives 16 and "010" gives 8. "12k" stores 12 and returns
  // false.
  long number = LeadingNumber(
      text, [](const char* s, char** end) { return std::strtol(s, end, 0); }, &in_range, &whole);
  // Where long is wider than 32 bits, 3000000000 converts without ERANGE and is turned away here,
  // before the cast could change it.
  if (!in_range || number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  *value = static_cast<int32_t>(number);
  return whole;
}

bool ParseFlagValue(const std::string& text, int64_t* value) {
  bool in_range = false;
  bool whole = false;
  long long number = LeadingNumber(
      text, [](const char* s, char** end) { return std::strtoll(s, end, 0); }, &in_range, &whole);
  if (!in_range) return false;
  *value = static_cast<int64_t>(number);
  return whole;
}

// Doubles take what the conversion gives, infinities included.
bool ParseFlagValue(const std::string& text, double* value) {
  bool in_range = false;
  bool whole = false;
  *value = LeadingNumber(
      text, [](const char* s, char** end) { return std::strtod(s, end); }, &in_range, &whole);
  // `in_range` is not consulted: "1e999" overflows to infinity, which is stored and counts as
  // success.
  return whole;
}

bool ParseFlagValue(const std::string& text, std::string* value) {
  *value = text;
  return true;
}

template <typename T>
typename FlagRegistry<T>::Map* FlagRegistry<T>::Instance() {
  return &State<T>().map;
}

template <typename T>
void FlagRegistry<T>::Register(const std::string& name, const FlagDescription<T>& description) {
  RegistryState<T>& state = State<T>();
  MutexLock lock(&state.mutex);
  state.map.emplace(name, description);
}

template <typename T>
bool FlagRegistry<T>::SetValue(const std::string& name, const std::string& value) {
  Map* map = Instance();
  auto found = map->find(name);
  if (found == map->end()) return false;
  return ParseFlagValue(value, found->second.storage);
}

template <typename T>
void FlagRegistry<T>::PrintUsage() {
  for (const auto& [name, description] : *Instance()) {
    std::ostringstream usage;
    usage << "    --" << name << ": type = " << description.type_name;
    AppendDefault(usage, description.default_value);
    usage << "\n      " << description.description << "\n";
    LOG(INFO) << usage.str();
  }
}

// The member definitions are visible only in this file, so a new flag type needs an instantiation
// here, its extern declaration in the header and a ParseFlagValue overload.
template class FlagRegistry<bool>;
template class FlagRegistry<int32_t>;
template class FlagRegistry<int64_t>;
template class FlagRegistry<double>;
template class FlagRegistry<std::string>;

// flag_v is an existing variable, so it is only registered; the 0 goes into the description and
// does not set it.
TARVEL_REGISTER_FLAG(int32_t, "int32", v, flag_v, 0, "verbose level");
DEFINE_int32(default_thread_stacksize, 2097152, "default stack size for thread");

}  // namespace tarvel
