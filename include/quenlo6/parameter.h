#ifndef QUENLO6_PARAMETER_H_
#define QUENLO6_PARAMETER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "quenlo6/export.h"

namespace tarvel {
namespace rux {

class Parameter;
struct ValueImpl;

// A non-owning view of bytes: audio fed to the SDK or a block it fills.
class QUENLO6_EXPORT Buf {
 public:
  Buf() = default;
  Buf(void* addr, uint64_t size) : addr_(static_cast<uint8_t*>(addr)), size_(size) {}

  uint8_t* GetAddr() const { return addr_; }
  uint64_t GetSize() const { return size_; }
  void SetAddr(void* addr) { addr_ = static_cast<uint8_t*>(addr); }
  void SetSize(uint64_t size) { size_ = size; }

 private:
  uint8_t* addr_ = nullptr;
  uint64_t size_ = 0;
};

// The host's callback object. The host owns it and hands its address over as
// the value of TARVEL_RUX_CALLBACK; the SDK never deletes it.
class QUENLO6_EXPORT CallBackBase {
 public:
  CallBackBase() = default;
  CallBackBase(const CallBackBase&) = default;
  CallBackBase& operator=(const CallBackBase&) = default;
  virtual ~CallBackBase();
  virtual void CallBack(const Parameter& record) = 0;
};

// One typed parameter value bound to its key. Every typed construction and
// assignment is checked against the type the key is registered with: a
// mismatch is logged as an ERROR and leaves the value as it was.
class QUENLO6_EXPORT Value {
 public:
  enum Type {
    kUndefined = 0,
    kString = 1,
    kBuf = 2,
    kInt = 3,
    kDouble = 4,
    kCallBack = 5,
    kBool = 6,
    kStrVec = 7,
    kHandle = 8,
  };

  Value();
  explicit Value(const char* key);
  explicit Value(const std::string& key);
  Value(const std::string& key, const char* v);
  Value(const std::string& key, const std::string& v);
  Value(const std::string& key, const Buf& v);
  Value(const std::string& key, short v);
  Value(const std::string& key, int v);
  Value(const std::string& key, long v);
  Value(const std::string& key, float v);
  Value(const std::string& key, double v);
  Value(const std::string& key, std::nullptr_t);
  Value(const std::string& key, CallBackBase* v);
  Value(const std::string& key, bool v);
  Value(const std::string& key, const std::vector<std::string>& v);
  Value(const std::string& key, void* v);
  // Copies are deep. There is no move: a Value always owns its record.
  Value(const Value& other);
  ~Value();

  Value& operator=(const char* v);
  Value& operator=(const std::string& v);
  Value& operator=(const Buf& v);
  Value& operator=(short v);
  Value& operator=(int v);
  Value& operator=(long v);
  Value& operator=(float v);
  Value& operator=(double v);
  Value& operator=(std::nullptr_t);
  Value& operator=(CallBackBase* v);
  Value& operator=(bool v);
  Value& operator=(const std::vector<std::string>& v);
  Value& operator=(void* v);
  Value& operator=(const Value& other);

  const std::string& GetKey() const;
  Type GetType() const;

  // Readers log an ERROR when the key's registered type differs from the one
  // read, and return the slot all the same.
  const std::string& AsString() const;
  const std::vector<std::string>& AsStrVec() const;
  Buf AsBuf() const;
  int AsInt() const;
  double AsDouble() const;
  CallBackBase* AsCallBack() const;
  bool AsBool() const;
  void* AsHandle() const;

  // Unchecked conversions.
  operator std::string() const;
  operator std::vector<std::string>() const;
  operator Buf() const;
  operator int() const;
  operator double() const;
  operator CallBackBase*() const;
  operator bool() const;
  operator void*() const;

 private:
  ValueImpl* impl_;
};

// A request, result or callback record: an intent plus values keyed by text,
// in byte order of the keys.
class QUENLO6_EXPORT Parameter {
 public:
  Parameter() = default;
  explicit Parameter(const std::string& intent) : intent_(intent) {}

  std::string GetIntent() const { return intent_; }
  void SetIntent(const std::string& intent) { intent_ = intent; }

  // A present key gets a typed assignment; an absent key is inserted only
  // when the type matches its registration.
  void SetParam(const std::string& key, const char* v);
  void SetParam(const std::string& key, const std::string& v);
  void SetParam(const std::string& key, const Buf& v);
  void SetParam(const std::string& key, short v);
  void SetParam(const std::string& key, int v);
  void SetParam(const std::string& key, long v);
  void SetParam(const std::string& key, float v);
  void SetParam(const std::string& key, double v);
  void SetParam(const std::string& key, std::nullptr_t);
  void SetParam(const std::string& key, CallBackBase* v);
  void SetParam(const std::string& key, bool v);
  void SetParam(const std::string& key, const std::vector<std::string>& v);
  void SetParam(const std::string& key, void* v);
  // Stores a copy of `value` without any type check.
  void SetParam(const std::string& key, const Value& value);

  // A missing key yields an unbound value.
  const Value& GetParam(const std::string& key) const;
  // Inserts an untyped value bound to a missing key.
  Value& operator[](const std::string& key);
  // A missing key is logged as an ERROR and yields an unbound value.
  const Value& operator[](const std::string& key) const;
  bool HasParam(const std::string& key) const;
  std::vector<std::string> GetParamKeys() const;
  bool DropParam(const std::string& key);
  void ClearParam();

 private:
  template <typename T>
  void SetTyped(const std::string& key, const T& v);

  std::string intent_;
  std::map<std::string, Value> values_;
};

QUENLO6_EXPORT std::ostream& operator<<(std::ostream& os, const Parameter& param);

}  // namespace rux
}  // namespace tarvel

#endif  // QUENLO6_PARAMETER_H_
