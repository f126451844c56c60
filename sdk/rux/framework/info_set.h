#ifndef SDK_RUX_FRAMEWORK_INFO_SET_H_
#define SDK_RUX_FRAMEWORK_INFO_SET_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "quenlo6/parameter.h"

namespace tarvel {
namespace rux {

// One settings store: a map from key to value whose keys are all in place when
// the constructor returns and never change afterwards. That fixed key set is
// what lets Has() run without the lock; every read and write of a value takes
// it.
class InfoBase {
 public:
  InfoBase(const std::string& language, const std::string& base_dir, const std::string& rw_dir);
  virtual ~InfoBase();
  InfoBase(const InfoBase&) = delete;
  InfoBase& operator=(const InfoBase&) = delete;

  virtual bool Set(const std::string& key, const Value& value) = 0;
  virtual bool Get(const std::string& key, Value* value) const = 0;

  // Inserts or replaces a value; only for a store filling itself.
  void AddDefault(const std::string& key, const Value& value);
  bool Has(const std::string& key) const NO_THREAD_SAFETY_ANALYSIS;

  const std::string& language() const { return language_; }
  const std::string& base_dir() const { return base_dir_; }
  const std::string& rw_dir() const { return rw_dir_; }

 protected:
  // The checks a writable store makes first: the key must be held and the
  // given value of the held value's type. A refusal is logged and gives null.
  Value* WritableValue(const std::string& key, const Value& given) REQUIRES(lock_);
  // WritableValue, then a copy of the given value, under the write lock.
  bool SetHeld(const std::string& key, const Value& given) EXCLUDES(lock_);
  // A copy of the held value under the read lock; false when not held.
  bool CopyHeld(const std::string& key, Value* out) const EXCLUDES(lock_);

  mutable RWLock lock_;

 private:
  const std::string language_;
  const std::string base_dir_;
  const std::string rw_dir_;
  std::map<std::string, Value> values_ GUARDED_BY(lock_);
};

// The SDK-wide settings: the stores in a fixed order. A key goes to the first
// store that holds it, for reading and for writing alike.
class InfoSet {
 public:
  InfoSet(const std::string& language, const std::string& base_dir, const std::string& rw_dir);
  ~InfoSet();
  InfoSet(const InfoSet&) = delete;
  InfoSet& operator=(const InfoSet&) = delete;

  bool Set(const std::string& key, const Value& value);
  // Leaves `value` untouched when no store holds the key.
  bool Get(const std::string& key, Value* value) const;

 private:
  InfoBase* StoreFor(const std::string& key) const;

  std::vector<std::unique_ptr<InfoBase>> stores_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_INFO_SET_H_
