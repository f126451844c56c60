/*
 * Reads settings by key and accepts a value only if it has the type asked for. The three typed
 * readers share one check and write to the caller only after it passes.
 */
#include "sdk/rux/framework/setting_reads.h"

namespace tarvel {
namespace rux {

namespace {

// The order matters: settings is tested before use, and the type is looked at only after a
// successful Get.
bool ReadTyped(const InfoSet* settings, const std::string& key, Value::Type type, Value* value) {
  return settings != nullptr && settings->Get(key, value) && value->GetType() == type;
}

}  // namespace

bool ReadStringSetting(const InfoSet* settings, const std::string& key, std::string* value) {
  Value held;
  if (!ReadTyped(settings, key, Value::kString, &held)) return false;
  *value = held.AsString();
  return true;
}

bool ReadIntSetting(const InfoSet* settings, const std::string& key, int* value) {
  // Read into a local first, so a value of the wrong type never reaches the caller.
  Value held;
  if (!ReadTyped(settings, key, Value::kInt, &held)) return false;
  *value = held.AsInt();
  return true;
}

bool ReadBoolSetting(const InfoSet* settings, const std::string& key, bool* value) {
  Value held;
  if (!ReadTyped(settings, key, Value::kBool, &held)) return false;
  *value = held.AsBool();
  return true;
}

std::string StringSetting(const InfoSet* settings, const std::string& key) {
  std::string value;
  // The result can be ignored because a failed read leaves value empty; a stored empty text looks
  // the same to the caller.
  ReadStringSetting(settings, key, &value);
  return value;
}

}  // namespace rux
}  // namespace tarvel
