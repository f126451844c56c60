#ifndef COMMON_TARVEL_BASE_FLAGS_H_
#define COMMON_TARVEL_BASE_FLAGS_H_

#include <cstdint>
#include <map>
#include <string>

namespace tarvel {

// One flag: where its variable lives, its help text, the name of its type and
// its default.
template <typename T>
struct FlagDescription {
  T* storage;
  const char* description;
  const char* type_name;
  T default_value;
};

// The flags of one value type by name, filled while the library loads.
// Lookups and usage read the map without the lock: registration is over by
// the time anything parses flags.
template <typename T>
class FlagRegistry {
 public:
  using Map = std::map<std::string, FlagDescription<T>>;

  static Map* Instance();
  // The first registration of a name stays; a later one is dropped.
  static void Register(const std::string& name, const FlagDescription<T>& description);
  // Parses `value` into the flag's variable. False when no flag of this type
  // has the name, or the text does not parse.
  static bool SetValue(const std::string& name, const std::string& value);
  // One INFO record per flag, in name order.
  static void PrintUsage();
};

extern template class FlagRegistry<bool>;
extern template class FlagRegistry<int32_t>;
extern template class FlagRegistry<int64_t>;
extern template class FlagRegistry<double>;
extern template class FlagRegistry<std::string>;

// Registers one flag when its static object is constructed.
template <typename T>
class FlagRegisterer {
 public:
  FlagRegisterer(const char* name, const FlagDescription<T>& description) {
    FlagRegistry<T>::Register(name, description);
  }
};

// Parse `text` into `*value`; true on success. A number that does not parse
// whole still leaves its leading part (0 when there is none) in `*value`; an
// integer outside the type's range leaves `*value` unchanged.
bool ParseFlagValue(const std::string& text, bool* value);
bool ParseFlagValue(const std::string& text, int32_t* value);
bool ParseFlagValue(const std::string& text, int64_t* value);
bool ParseFlagValue(const std::string& text, double* value);
bool ParseFlagValue(const std::string& text, std::string* value);

// Stack size in bytes of every thread that Thread starts.
extern int32_t flag_default_thread_stacksize;

}  // namespace tarvel

// Registers an existing variable as the flag `name`.
#define TARVEL_REGISTER_FLAG(type, type_name, name, variable, default_value, help) \
  static ::tarvel::FlagRegisterer<type> flag_registerer_##name(                    \
      #name, ::tarvel::FlagDescription<type>{&(variable), help, type_name, type(default_value)})

// Defines the variable flag_<name>, set to its default, and registers it.
#define TARVEL_DEFINE_FLAG(type, type_name, name, default_value, help) \
  type flag_##name = default_value;                                    \
  TARVEL_REGISTER_FLAG(type, type_name, name, flag_##name, default_value, help)

#define DEFINE_bool(name, default_value, help) \
  TARVEL_DEFINE_FLAG(bool, "bool", name, default_value, help)
#define DEFINE_int32(name, default_value, help) \
  TARVEL_DEFINE_FLAG(int32_t, "int32", name, default_value, help)
#define DEFINE_int64(name, default_value, help) \
  TARVEL_DEFINE_FLAG(int64_t, "int64", name, default_value, help)
#define DEFINE_double(name, default_value, help) \
  TARVEL_DEFINE_FLAG(double, "double", name, default_value, help)
#define DEFINE_string(name, default_value, help) \
  TARVEL_DEFINE_FLAG(std::string, "string", name, default_value, help)

#define DECLARE_bool(name) extern bool flag_##name
#define DECLARE_int32(name) extern int32_t flag_##name
#define DECLARE_int64(name) extern int64_t flag_##name
#define DECLARE_double(name) extern double flag_##name
#define DECLARE_string(name) extern std::string flag_##name

#endif  // COMMON_TARVEL_BASE_FLAGS_H_
