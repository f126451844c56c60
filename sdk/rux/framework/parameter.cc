/*
 * Implements Value, a key with one typed payload, and Parameter, an intent with a map of such
 * values. Writes of a plain C++ value pass through the type registry: the argument's type is
 * compared with the one registered for the key, and Store runs only on a match; otherwise the
 * mismatch is logged and the old content stays. Reads return whatever their slot holds, and a
 * wrong one is at most logged. Copying a whole Value skips the check, as it takes over key, type
 * and payload together.
 */
#include "quenlo6/parameter.h"

#include <cstring>

#include "common/tarvel/base/logging.h"
#include "sdk/rux/framework/param_type_registry.h"
#include "sdk/rux/framework/value_ops.h"

namespace tarvel {
namespace rux {

// One slot shared by the scalar payloads, like a union; an assignment of one
// type leaves the other slots as they were.
struct ValueImpl {
  // The key whose registered type governs later assignments; empty while the value is unbound.
  std::string key;
  Value::Type type = Value::kUndefined;
  std::string text;
  Buf buf;
  std::vector<std::string> list;
  // Zeroed, so a read before the first store gives 0, false or null.
  unsigned char scalar[8] = {};

  template <typename T>
  void PutScalar(T v) {
    static_assert(sizeof(T) <= sizeof(scalar), "scalar slot too small");
    // memcpy keeps clear of the aliasing and alignment rules that a cast of the byte array to T
    // would break.
    std::memcpy(scalar, &v, sizeof(T));
  }
  template <typename T>
  T GetScalar() const {
    T v;
    std::memcpy(&v, scalar, sizeof(T));
    return v;
  }
};

namespace {

void LogMismatch(const char* what, const std::string& key, Value::Type actual) {
  ParamTypeRegistry& registry = ParamTypeRegistry::Instance();
  LOG(ERROR) << "Mismatched type in parameter " << what << ": Key = " << key
             << " Expected type = " << registry.TypeNameOf(key)
             << " Actual type = " << ParamTypeRegistry::TypeName(actual);
}

bool CheckAssignType(const std::string& key, Value::Type type) {
  if (ParamTypeRegistry::Instance().Matches(key, type)) return true;
  LogMismatch("assignment", key, type);
  return false;
}

// The accessors ignore the answer and return their slot anyway, so a mismatch costs a log line,
// not the read. The test is against the registered type, not the stored one: a registered int key
// that was never assigned reads as 0 without a log.
bool CheckRetrieveType(const std::string& key, Value::Type type) {
  if (ParamTypeRegistry::Instance().Matches(key, type)) return true;
  LogMismatch("retrieval", key, type);
  return false;
}

// Writes the payload of one argument kind into its slot.
void Store(ValueImpl& impl, const std::string& v) {
  impl.type = Value::kString;
  impl.text = v;
}
void Store(ValueImpl& impl, const Buf& v) {
  impl.type = Value::kBuf;
  impl.buf = v;
}
void Store(ValueImpl& impl, int v) {
  impl.type = Value::kInt;
  impl.PutScalar<int32_t>(v);
}
void Store(ValueImpl& impl, double v) {
  impl.type = Value::kDouble;
  impl.PutScalar<double>(v);
}
void Store(ValueImpl& impl, CallBackBase* v) {
  impl.type = Value::kCallBack;
  impl.PutScalar<CallBackBase*>(v);
}
void Store(ValueImpl& impl, bool v) {
  impl.type = Value::kBool;
  impl.PutScalar<bool>(v);
}
void Store(ValueImpl& impl, const std::vector<std::string>& v) {
  impl.type = Value::kStrVec;
  impl.list = v;
}
void Store(ValueImpl& impl, void* v) {
  impl.type = Value::kHandle;
  impl.PutScalar<void*>(v);
}

// These overloads and those of Store must map each argument type alike, since the check uses one
// and the write the other. A bare const char* would convert to bool here in preference to
// std::string, which is why callers wrap text first.
Value::Type TypeOf(const std::string&) { return Value::kString; }
Value::Type TypeOf(const Buf&) { return Value::kBuf; }
Value::Type TypeOf(int) { return Value::kInt; }
Value::Type TypeOf(double) { return Value::kDouble; }
Value::Type TypeOf(CallBackBase*) { return Value::kCallBack; }
Value::Type TypeOf(bool) { return Value::kBool; }
Value::Type TypeOf(const std::vector<std::string>&) { return Value::kStrVec; }
Value::Type TypeOf(void*) { return Value::kHandle; }

template <typename T>
void BindTyped(ValueImpl& impl, const std::string& key, const T& v) {
  // Checked before the key is set, so a refusal leaves the value without key and type, and later
  // plain assignments to it are checked against the empty key.
  if (!CheckAssignType(key, TypeOf(v))) return;
  impl.key = key;
  Store(impl, v);
}

template <typename T>
void AssignTyped(ValueImpl& impl, const T& v) {
  if (CheckAssignType(impl.key, TypeOf(v))) Store(impl, v);
}

// A null pointer serves a key of either pointer type, the callback type
// first; otherwise both mismatches are reported.
bool NullPointerType(const std::string& key, Value::Type* type) {
  // Uses Matches rather than CheckAssignType, so that a handle key isn't logged as a mismatch
  // after failing the callback test.
  ParamTypeRegistry& registry = ParamTypeRegistry::Instance();
  if (registry.Matches(key, Value::kCallBack)) {
    *type = Value::kCallBack;
    return true;
  }
  if (registry.Matches(key, Value::kHandle)) {
    *type = Value::kHandle;
    return true;
  }
  LogMismatch("assignment", key, Value::kCallBack);
  LogMismatch("assignment", key, Value::kHandle);
  return false;
}

void StoreNull(ValueImpl& impl, Value::Type type) {
  if (type == Value::kCallBack) {
    // The cast picks the overload; a bare nullptr fits both pointer overloads equally and wouldn't
    // compile.
    Store(impl, static_cast<CallBackBase*>(nullptr));
  } else {
    Store(impl, static_cast<void*>(nullptr));
  }
}

const Value& UnboundForGet() {
  // Built on first use and never freed, so the reference GetParam hands out stays valid for the
  // life of the process.
  static const Value* value = new Value;
  return *value;
}

const Value& UnboundForIndex() {
  static const Value* value = new Value;
  return *value;
}

}  // namespace

CallBackBase::~CallBackBase() = default;

Value::Value() : impl_(new ValueImpl) {}
// Binds the key without a registry check; the type stays undefined until an assignment succeeds.
Value::Value(const char* key) : impl_(new ValueImpl) { impl_->key = key; }
Value::Value(const std::string& key) : impl_(new ValueImpl) { impl_->key = key; }
Value::Value(const std::string& key, const char* v) : impl_(new ValueImpl) {
  // Null text counts as empty text.
  BindTyped(*impl_, key, std::string(v == nullptr ? "" : v));
}
Value::Value(const std::string& key, const std::string& v) : impl_(new ValueImpl) {
  BindTyped(*impl_, key, v);
}
Value::Value(const std::string& key, const Buf& v) : impl_(new ValueImpl) {
  BindTyped(*impl_, key, v);
}
Value::Value(const std::string& key, short v) : Value(key, static_cast<int>(v)) {}
Value::Value(const std::string& key, int v) : impl_(new ValueImpl) { BindTyped(*impl_, key, v); }
// Integers are held as 32 bits, so a long must fit in an int to keep its value.
Value::Value(const std::string& key, long v) : Value(key, static_cast<int>(v)) {}
Value::Value(const std::string& key, float v) : Value(key, static_cast<double>(v)) {}
Value::Value(const std::string& key, double v) : impl_(new ValueImpl) { BindTyped(*impl_, key, v); }
Value::Value(const std::string& key, std::nullptr_t) : impl_(new ValueImpl) {
  Value::Type type;
  if (!NullPointerType(key, &type)) return;
  impl_->key = key;
  StoreNull(*impl_, type);
}
Value::Value(const std::string& key, CallBackBase* v) : impl_(new ValueImpl) {
  BindTyped(*impl_, key, v);
}
Value::Value(const std::string& key, bool v) : impl_(new ValueImpl) { BindTyped(*impl_, key, v); }
Value::Value(const std::string& key, const std::vector<std::string>& v) : impl_(new ValueImpl) {
  BindTyped(*impl_, key, v);
}
Value::Value(const std::string& key, void* v) : impl_(new ValueImpl) { BindTyped(*impl_, key, v); }
Value::Value(const Value& other) : impl_(new ValueImpl(*other.impl_)) {}
// Frees only the value's own storage; callback and handle pointers are held as plain addresses,
// and what they point to is not deleted here.
Value::~Value() { delete impl_; }

Value& Value::operator=(const char* v) {
  AssignTyped(*impl_, std::string(v == nullptr ? "" : v));
  return *this;
}
Value& Value::operator=(const std::string& v) {
  AssignTyped(*impl_, v);
  return *this;
}
Value& Value::operator=(const Buf& v) {
  AssignTyped(*impl_, v);
  return *this;
}
// The cast leads to the int overload; without it this operator would call itself.
Value& Value::operator=(short v) { return *this = static_cast<int>(v); }
Value& Value::operator=(int v) {
  AssignTyped(*impl_, v);
  return *this;
}
Value& Value::operator=(long v) { return *this = static_cast<int>(v); }
Value& Value::operator=(float v) { return *this = static_cast<double>(v); }
Value& Value::operator=(double v) {
  AssignTyped(*impl_, v);
  return *this;
}
Value& Value::operator=(std::nullptr_t) {
  Value::Type type;
  if (NullPointerType(impl_->key, &type)) StoreNull(*impl_, type);
  return *this;
}
Value& Value::operator=(CallBackBase* v) {
  AssignTyped(*impl_, v);
  return *this;
}
Value& Value::operator=(bool v) {
  AssignTyped(*impl_, v);
  return *this;
}
Value& Value::operator=(const std::vector<std::string>& v) {
  AssignTyped(*impl_, v);
  return *this;
}
Value& Value::operator=(void* v) {
  AssignTyped(*impl_, v);
  return *this;
}
Value& Value::operator=(const Value& other) {
  // Takes the other's key as well as its payload, so the value may be bound to another key
  // afterwards; no registry check is made.
  if (this != &other) *impl_ = *other.impl_;
  return *this;
}

const std::string& Value::GetKey() const { return impl_->key; }
Value::Type Value::GetType() const { return impl_->type; }

const std::string& Value::AsString() const {
  // For an int key holding 5 this logs a mismatch and returns the text slot, which is empty
  // because nothing was stored there. The reference holds until the value is changed or destroyed.
  CheckRetrieveType(impl_->key, kString);
  return impl_->text;
}
const std::vector<std::string>& Value::AsStrVec() const {
  CheckRetrieveType(impl_->key, kStrVec);
  return impl_->list;
}
Buf Value::AsBuf() const {
  CheckRetrieveType(impl_->key, kBuf);
  return impl_->buf;
}
int Value::AsInt() const {
  CheckRetrieveType(impl_->key, kInt);
  return impl_->GetScalar<int32_t>();
}
double Value::AsDouble() const {
  CheckRetrieveType(impl_->key, kDouble);
  return impl_->GetScalar<double>();
}
CallBackBase* Value::AsCallBack() const {
  CheckRetrieveType(impl_->key, kCallBack);
  return impl_->GetScalar<CallBackBase*>();
}
bool Value::AsBool() const {
  CheckRetrieveType(impl_->key, kBool);
  // Read as a byte, because another payload could leave a bit pattern that is not a valid bool.
  return impl_->GetScalar<unsigned char>() != 0;
}
void* Value::AsHandle() const {
  CheckRetrieveType(impl_->key, kHandle);
  return impl_->GetScalar<void*>();
}

// The conversions read the same slots as the As functions but without a check or a log line, so
// the caller must look at GetType first.
Value::operator std::string() const { return impl_->text; }
Value::operator std::vector<std::string>() const { return impl_->list; }
Value::operator Buf() const { return impl_->buf; }
Value::operator int() const { return impl_->GetScalar<int32_t>(); }
Value::operator double() const { return impl_->GetScalar<double>(); }
Value::operator CallBackBase*() const { return impl_->GetScalar<CallBackBase*>(); }
Value::operator bool() const { return impl_->GetScalar<unsigned char>() != 0; }
Value::operator void*() const { return impl_->GetScalar<void*>(); }

bool operator==(const Value& a, const Value& b) {
  if (a.GetType() != b.GetType() || a.GetKey() != b.GetKey()) return false;
  switch (a.GetType()) {
    case Value::kUndefined:
      return true;
    case Value::kString:
      return static_cast<std::string>(a) == static_cast<std::string>(b);
    case Value::kBuf: {
      Buf x = a, y = b;
      // Compares address and size, not bytes: equal contents in two places are unequal.
      return x.GetAddr() == y.GetAddr() && x.GetSize() == y.GetSize();
    }
    case Value::kInt:
      return static_cast<int>(a) == static_cast<int>(b);
    case Value::kDouble:
      return static_cast<double>(a) == static_cast<double>(b);
    case Value::kCallBack:
      return static_cast<CallBackBase*>(a) == static_cast<CallBackBase*>(b);
    case Value::kHandle:
      return static_cast<void*>(a) == static_cast<void*>(b);
    case Value::kBool:
      return static_cast<bool>(a) == static_cast<bool>(b);
    case Value::kStrVec:
      return static_cast<std::vector<std::string>>(a) == static_cast<std::vector<std::string>>(b);
  }
  return false;
}

namespace {
void PrintPointer(std::ostream& os, const void* p) {
  if (p == nullptr) {
    // Spelled out because the stream's own text for a null pointer varies between implementations.
    os << "nullptr";
  } else {
    os << p;
  }
}
}  // namespace

std::ostream& operator<<(std::ostream& os, const Buf& buf) {
  os << "(";
  PrintPointer(os, buf.GetAddr());
  return os << ", " << buf.GetSize() << ")";
}

std::ostream& operator<<(std::ostream& os, const Value& value) {
  os << "key = " << value.GetKey() << ", type = " << ParamTypeRegistry::TypeName(value.GetType())
     << ", value = ";
  switch (value.GetType()) {
    case Value::kString:
      return os << static_cast<std::string>(value);
    case Value::kBuf:
      return os << static_cast<Buf>(value);
    case Value::kInt:
      return os << static_cast<int>(value);
    case Value::kDouble:
      return os << static_cast<double>(value);
    case Value::kCallBack:
      PrintPointer(os, static_cast<CallBackBase*>(value));
      return os;
    case Value::kHandle:
      PrintPointer(os, static_cast<void*>(value));
      return os;
    case Value::kBool:
      return os << (static_cast<bool>(value) ? "true" : "false");
    case Value::kStrVec:
      // The mark follows each item, the last included: {"a", "b"} prints as a(++)b(++).
      for (const std::string& item : static_cast<std::vector<std::string>>(value)) {
        os << item << "(++)";
      }
      return os;
    default:
      return os << "Undefined";
  }
}

std::ostream& operator<<(std::ostream& os, const Parameter& param) {
  os << "Intent: " << param.GetIntent() << "\n";
  for (const std::string& key : param.GetParamKeys()) os << param.GetParam(key) << "\n";
  return os;
}

template <typename T>
void Parameter::SetTyped(const std::string& key, const T& v) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    // The check uses the key bound to the held value; a refusal leaves that value in place.
    it->second = v;
    return;
  }
  // Checked ahead of the insert, as a refused Value would still create an entry and make HasParam
  // true.
  if (!CheckAssignType(key, TypeOf(v))) return;
  values_.emplace(key, Value(key, v));
}

void Parameter::SetParam(const std::string& key, const char* v) {
  SetTyped(key, std::string(v == nullptr ? "" : v));
}
void Parameter::SetParam(const std::string& key, const std::string& v) { SetTyped(key, v); }
void Parameter::SetParam(const std::string& key, const Buf& v) { SetTyped(key, v); }
void Parameter::SetParam(const std::string& key, short v) { SetTyped(key, static_cast<int>(v)); }
void Parameter::SetParam(const std::string& key, int v) { SetTyped(key, v); }
void Parameter::SetParam(const std::string& key, long v) { SetTyped(key, static_cast<int>(v)); }
void Parameter::SetParam(const std::string& key, float v) { SetTyped(key, static_cast<double>(v)); }
void Parameter::SetParam(const std::string& key, double v) { SetTyped(key, v); }
void Parameter::SetParam(const std::string& key, std::nullptr_t) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    it->second = nullptr;
    return;
  }
  Value::Type type;
  if (!NullPointerType(key, &type)) return;
  values_.emplace(key, Value(key, nullptr));
}
void Parameter::SetParam(const std::string& key, CallBackBase* v) { SetTyped(key, v); }
void Parameter::SetParam(const std::string& key, bool v) { SetTyped(key, v); }
void Parameter::SetParam(const std::string& key, const std::vector<std::string>& v) {
  SetTyped(key, v);
}
void Parameter::SetParam(const std::string& key, void* v) { SetTyped(key, v); }
void Parameter::SetParam(const std::string& key, const Value& value) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    // No registry check is made, and the value keeps its own key, which may differ from the map
    // key. ParamUtils::CheckParams later judges the held type by the map key.
    it->second = value;
  } else {
    values_.emplace(key, value);
  }
}

const Value& Parameter::GetParam(const std::string& key) const {
  auto it = values_.find(key);
  // A missing key gives an undefined value and no log; HasParam tells it from a present one.
  return it == values_.end() ? UnboundForGet() : it->second;
}

Value& Parameter::operator[](const std::string& key) {
  auto it = values_.find(key);
  // Even a read through this form adds an entry, so HasParam then answers true; the entry stays
  // undefined until a matching assignment.
  if (it == values_.end()) it = values_.emplace(key, Value(key)).first;
  return it->second;
}

const Value& Parameter::operator[](const std::string& key) const {
  auto it = values_.find(key);
  if (it != values_.end()) return it->second;
  LOG(ERROR) << key << " does not exist";
  return UnboundForIndex();
}

bool Parameter::HasParam(const std::string& key) const { return values_.count(key) != 0; }

// Gives a copy of the keys, so the record may be changed while a caller loops over them.
std::vector<std::string> Parameter::GetParamKeys() const {
  std::vector<std::string> keys;
  keys.reserve(values_.size());
  for (const auto& entry : values_) keys.push_back(entry.first);
  return keys;
}

bool Parameter::DropParam(const std::string& key) { return values_.erase(key) != 0; }

// Removes the values only; the intent stays.
void Parameter::ClearParam() { values_.clear(); }

}  // namespace rux
}  // namespace tarvel
