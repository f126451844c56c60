/*
 * Holds the parameter rules of each (service type, intent) pair and applies them to requests.
 * Rules are registered first; CheckParams then accepts or rejects a request, and ExtractParams
 * cuts one down to the keys a given service lists. The rules live in one map under one mutex. The
 * MakeResult and MakeCallback functions use no rules: they set the intent of an outgoing record
 * and carry the user handle over when there is one.
 */
#include "sdk/rux/framework/param_utils.h"

#include <algorithm>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/string_split.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/param_type_registry.h"
#include "sdk/rux/framework/service_base.h"

namespace tarvel {
namespace rux {

namespace {

void CopyUserHandle(ServiceBase* service, Parameter* record) {
  void* handle = nullptr;
  if (service->GetUserHandle(&handle)) record->SetParam(TARVEL_RUX_USER_HANDLE, handle);
}

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool Lists(const ParamSpec& spec, const std::string& key) {
  return Contains(spec.mandatory, key) || Contains(spec.optional, key);
}

}  // namespace

ParamUtils& ParamUtils::Instance() {
  static ParamUtils* instance = new ParamUtils;
  return *instance;
}

// CheckParams lets these keys through in any request though no spec names them; ExtractParams
// makes no such exception and drops them unless listed.
ParamUtils::ParamUtils() : general_keys_{TARVEL_RUX_USER_HANDLE, TARVEL_RUX_TO_CHILD_SERVICE} {}

// The pointer leads into specs_, so it may be used only while mutex_ is held: ClearSpecs would
// free what it points to.
const ParamSpec* ParamUtils::FindSpec(const std::string& service_type,
                                      const std::string& intent) const {
  auto it = specs_.find(SpecKey(service_type, intent));
  return it == specs_.end() ? nullptr : &it->second;
}

void ParamUtils::RegisterSpec(const std::string& service_type, const std::string& intent,
                              const std::vector<std::string>& mandatory,
                              const std::vector<std::string>& optional) {
  MutexLock lock(&mutex_);
  specs_.emplace(SpecKey(service_type, intent), ParamSpec{mandatory, optional});
}

void ParamUtils::RegisterMergedSpec(const std::string& service_type, const std::string& intent,
                                    const std::set<std::string>& children) {
  MutexLock lock(&mutex_);
  // A pair already recorded stays as it is, so children registered later don't alter a merged
  // spec.
  if (FindSpec(service_type, intent) != nullptr) return;
  ParamSpec merged;
  for (const std::string& child : children) {
    const ParamSpec* spec = FindSpec(child, intent);
    if (spec == nullptr) {
      // DFATAL ends a debug build; a release build goes on and merges the other children, so
      // children must be registered before the merge.
      LOG(DFATAL) << "Parameters for (" << child << ", " << intent << ") not registered";
      continue;
    }
    merged.mandatory.insert(merged.mandatory.end(), spec->mandatory.begin(), spec->mandatory.end());
    merged.optional.insert(merged.optional.end(), spec->optional.begin(), spec->optional.end());
  }
  // The two lists are deduplicated separately. A key mandatory for one child and optional for
  // another ends up in both, and CheckParams then demands it.
  SortUnique(&merged.mandatory);
  SortUnique(&merged.optional);
  specs_.emplace(SpecKey(service_type, intent), merged);
}

void ParamUtils::ClearSpecs() {
  MutexLock lock(&mutex_);
  specs_.clear();
}

bool ParamUtils::CheckParams(const std::string& service_type, const Parameter& request) {
  const std::string intent = request.GetIntent();
  VLOG(2) << "Service type: " << service_type << ", intent: " << intent;
  // The mutex stays held to the end because spec points into the map; the registry's own lock is
  // taken inside it.
  MutexLock lock(&mutex_);
  const ParamSpec* spec = FindSpec(service_type, intent);
  if (spec == nullptr) {
    LOG(ERROR) << "(" << service_type << ", " << intent << ") is unknown";
    return false;
  }
  for (const std::string& key : spec->mandatory) {
    if (!request.HasParam(key)) {
      LOG(ERROR) << "Mandatory parameter " << key << " is not given";
      return false;
    }
  }
  const std::vector<std::string> keys = request.GetParamKeys();
  for (const std::string& key : keys) {
    if (!Lists(*spec, key) && general_keys_.count(key) == 0) {
      LOG(ERROR) << "Parameter " << key << " in (" << service_type << ", " << intent
                 << ") is not supported";
      return false;
    }
  }
  ParamTypeRegistry& registry = ParamTypeRegistry::Instance();
  // A key created by operator[] but never assigned counts as present above, yet its type is
  // undefined, so it fails here if a type is registered for it.
  for (const std::string& key : keys) {
    Value::Type given = request.GetParam(key).GetType();
    if (!registry.Matches(key, given)) {
      LOG(ERROR) << "Parameter " << key << " has wrong type of value:"
                 << " expected = " << registry.TypeNameOf(key)
                 << " given = " << ParamTypeRegistry::TypeName(given);
      return false;
    }
  }
  return true;
}

Parameter ParamUtils::ExtractParams(const Parameter& request, const std::string& service_type) {
  VLOG(1) << "ParamUtils::ExtractParams(): input = " << request;
  Parameter output(request.GetIntent());
  MutexLock lock(&mutex_);
  const ParamSpec* spec = FindSpec(service_type, request.GetIntent());
  // An unknown pair yields a record with just the intent, which a caller can't tell from a request
  // with no listed keys.
  if (spec == nullptr) {
    LOG(WARNING) << "(" << service_type << ", " << request.GetIntent() << ") is unknown";
    return output;
  }
  for (const std::string& key : request.GetParamKeys()) {
    if (Lists(*spec, key)) {
      output.SetParam(key, request.GetParam(key));
    } else {
      LOG(WARNING) << "Parameter " << key << " skipped ...";
    }
  }
  VLOG(1) << "ParamUtils::ExtractParams(): out = " << output;
  return output;
}

void ParamUtils::MakeResult(const Parameter& request, Parameter* result) {
  if (result == nullptr) return;
  MakeResult(result);
  if (request.HasParam(TARVEL_RUX_USER_HANDLE)) {
    result->SetParam(TARVEL_RUX_USER_HANDLE, request.GetParam(TARVEL_RUX_USER_HANDLE));
  }
}

void ParamUtils::MakeResult(Parameter* result) {
  if (result == nullptr) return;
  result->SetIntent(TARVEL_RUX_RESULT);
  // Overwrites any earlier code with success, so a failure must be written after this call.
  result->SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_SUCCESS);
}

void ParamUtils::MakeCallback(Parameter* callback) {
  if (callback != nullptr) callback->SetIntent(TARVEL_RUX_CB_INTENT);
}

void ParamUtils::MakeCallback(const Parameter& request, Parameter* callback) {
  if (callback == nullptr) return;
  MakeCallback(callback);
  if (request.HasParam(TARVEL_RUX_USER_HANDLE)) {
    callback->SetParam(TARVEL_RUX_USER_HANDLE, request.GetParam(TARVEL_RUX_USER_HANDLE));
  }
}

void ParamUtils::MakeResult(ServiceBase* service, Parameter* result) {
  if (service == nullptr || result == nullptr) return;
  MakeResult(result);
  CopyUserHandle(service, result);
}

void ParamUtils::MakeCallback(ServiceBase* service, Parameter* callback) {
  if (callback == nullptr) return;
  MakeCallback(callback);
  if (service != nullptr) CopyUserHandle(service, callback);
}

}  // namespace rux
}  // namespace tarvel
