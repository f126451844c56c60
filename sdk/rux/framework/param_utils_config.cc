/*
 * Completes a request with optional parameters from a configuration document.
 * ExtractParamsFromConfig walks the optional keys of the pair's rules under the mutex, and
 * ReadConfigValue turns each matching entry into a typed value, leaving the registry to accept or
 * refuse the type.
 */
#include <string>
#include <vector>

#include "common/tarvel/base/logging.h"
#include "sdk/rux/framework/config.h"
#include "sdk/rux/framework/param_utils.h"

namespace tarvel {
namespace rux {
namespace {

// Assigns through the value's typed assignment, which refuses a type the key
// is not registered for and leaves the value as it was.
template <typename T>
bool AssignChecked(const T& read, Value::Type type, Value* value) {
  *value = read;
  // A refused assignment shows only in the type, so the value must come in with none set: one that
  // already had this type would pass.
  return value->GetType() == type;
}

}  // namespace

bool ParamUtils::ExtractParamsFromConfig(const Config& config, const std::string& service_type,
                                         const Parameter& request, Parameter* output) {
  const std::string intent = request.GetIntent();
  VLOG(2) << "Service type: " << service_type << ", intent: " << intent;
  MutexLock lock(&mutex_);
  const ParamSpec* spec = FindSpec(service_type, intent);
  if (spec == nullptr) {
    LOG(ERROR) << "Service " << service_type << " with Intent " << intent << " is unknown";
    return false;
  }
  *output = request;
  for (const std::string& key : spec->optional) {
    // What the request gives wins over the document.
    if (request.HasParam(key)) continue;
    Value value(key);
    if (ReadConfigValue(config, key, &value)) output->SetParam(key, value);
  }
  return true;
}

bool ParamUtils::ReadConfigValue(const Config& config, const std::string& key, Value* value) {
  // The document's type picks the read, with no conversion between types: a kInt entry for a key
  // registered as double is read as an int, refused, and gives false.
  switch (config.GetType(key)) {
    case Config::kInt: {
      int read = 0;
      return config.GetInt(key, &read) && AssignChecked(read, Value::kInt, value);
    }
    case Config::kDouble: {
      double read = 0;
      return config.GetDouble(key, &read) && AssignChecked(read, Value::kDouble, value);
    }
    case Config::kBool: {
      bool read = false;
      return config.GetBool(key, &read) && AssignChecked(read, Value::kBool, value);
    }
    case Config::kString: {
      std::string read;
      return config.GetString(key, &read) && AssignChecked(read, Value::kString, value);
    }
    case Config::kArray: {
      std::vector<std::string> read;
      return config.GetStrVec(key, &read) && AssignChecked(read, Value::kStrVec, value);
    }
    default:
      return false;
  }
}

}  // namespace rux
}  // namespace tarvel
