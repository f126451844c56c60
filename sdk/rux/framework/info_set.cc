/*
 * Routes each parameter key to the store that holds it and provides the locked map those stores
 * share. InfoSet asks its stores in turn with Has, then calls Set or Get on the first that answers
 * yes. In InfoBase, AddDefault can add a key, while SetHeld only replaces a value of the same
 * type.
 */
#include "sdk/rux/framework/info_set.h"

#include "common/tarvel/base/logging.h"
#include "sdk/rux/framework/debug_config.h"
#include "sdk/rux/framework/dir_entries.h"
#include "sdk/rux/framework/param_config.h"
#include "sdk/rux/framework/param_type_registry.h"
#include "sdk/rux/framework/rux_param_buddy.h"

namespace tarvel {
namespace rux {

InfoBase::InfoBase(const std::string& language, const std::string& base_dir,
                   const std::string& rw_dir)
    : language_(language), base_dir_(base_dir), rw_dir_(rw_dir) {}

InfoBase::~InfoBase() = default;

void InfoBase::AddDefault(const std::string& key, const Value& value) {
  WriterMutexLock lock(&lock_);
  auto it = values_.find(key);
  // Emplacing alone would leave an existing value unchanged, and a configuration file relies on
  // overwriting the default.
  if (it == values_.end()) {
    values_.emplace(key, value);
  } else {
    it->second = value;
  }
}

// Reads only the key set, which no write changes once construction is over;
// the values that writers change under the lock are never looked at.
bool InfoBase::Has(const std::string& key) const { return values_.count(key) != 0; }

// The caller must hold lock_ for writing and keep it while using the returned pointer, which
// points into values_.
Value* InfoBase::WritableValue(const std::string& key, const Value& given) {
  auto it = values_.find(key);
  if (it == values_.end()) {
    LOG(ERROR) << "Parameter " << key << " is not configurable";
    return nullptr;
  }
  if (it->second.GetType() != given.GetType()) {
    LOG(ERROR) << "Type for parameter " << key << " ("
               << ParamTypeRegistry::TypeName(given.GetType())
               << ") does not match the expected one ("
               << ParamTypeRegistry::TypeName(it->second.GetType()) << ")";
    return nullptr;
  }
  return &it->second;
}

bool InfoBase::SetHeld(const std::string& key, const Value& given) {
  // One lock spans the type check and the assignment, so no other writer can come between them.
  WriterMutexLock lock(&lock_);
  Value* held = WritableValue(key, given);
  if (held == nullptr) return false;
  *held = given;
  return true;
}

bool InfoBase::CopyHeld(const std::string& key, Value* out) const {
  ReaderMutexLock lock(&lock_);
  auto it = values_.find(key);
  // A missing key leaves the output untouched and makes no record here.
  if (it == values_.end()) return false;
  *out = it->second;
  return true;
}

InfoSet::InfoSet(const std::string& language, const std::string& base_dir,
                 const std::string& rw_dir) {
  // The order decides which store answers if two hold the same key: the earlier one wins.
  stores_.emplace_back(new RuxParamBuddy(language, base_dir, rw_dir));
  stores_.emplace_back(new DirEntries(language, base_dir, rw_dir));
  stores_.emplace_back(new ParamConfig(language, base_dir, rw_dir));
  stores_.emplace_back(new DebugConfig(language, base_dir, rw_dir));
}

InfoSet::~InfoSet() {
  // Resetting in a loop destroys the stores in the order they were created, which the destructor
  // of a standard container does not promise.
  for (std::unique_ptr<InfoBase>& store : stores_) store.reset();
}

InfoBase* InfoSet::StoreFor(const std::string& key) const {
  for (const std::unique_ptr<InfoBase>& store : stores_) {
    if (store->Has(key)) return store.get();
  }
  LOG(ERROR) << "Info Set: Parameter key " << key << " not registered";
  return nullptr;
}

bool InfoSet::Set(const std::string& key, const Value& value) {
  InfoBase* store = StoreFor(key);
  // A key that is found can still be refused by its store, as the directory paths are.
  return store != nullptr && store->Set(key, value);
}

bool InfoSet::Get(const std::string& key, Value* value) const {
  InfoBase* store = StoreFor(key);
  return store != nullptr && store->Get(key, value);
}

}  // namespace rux
}  // namespace tarvel
