/*
 * Implements a tree of typed values: scalars, strings, dictionaries keyed by string, and lists.
 * The base Value answers false to every GetAs* query, and each subclass overrides only the queries
 * matching what it stores. The dictionary and list Get* helpers therefore fetch a child and let
 * its GetAs* decide both the type check and the conversion. Containers own their children through
 * unique_ptr and store a null Value in place of a null pointer, so every stored child can be
 * dereferenced without checks. DeepCopy and Equals recurse through the same structure.
 */
#include "base/values.h"

#include <limits>

namespace base {

Value::Value(Type type) : type_(type) {}
Value::~Value() = default;

// Returns a raw pointer the caller owns; CreateNull wraps the same allocation in a unique_ptr.
Value* Value::CreateNullValue() { return new Value(TYPE_NULL); }
std::unique_ptr<Value> Value::CreateNull() { return std::unique_ptr<Value>(CreateNullValue()); }

// Defaults for every accessor: they fail and leave the output untouched, so a subclass overrides
// only those its type can answer.
bool Value::GetAsBoolean(bool*) const { return false; }
bool Value::GetAsInteger(int*) const { return false; }
bool Value::GetAsInt64(int64_t*) const { return false; }
bool Value::GetAsDouble(double*) const { return false; }
bool Value::GetAsString(std::string*) const { return false; }
bool Value::GetAsDictionary(DictionaryValue**) { return false; }
bool Value::GetAsDictionary(const DictionaryValue**) const { return false; }
bool Value::GetAsList(ListValue**) { return false; }
bool Value::GetAsList(const ListValue**) const { return false; }

// A bare Value holds no payload, so its copy is a new null value whatever type_ says.
Value* Value::DeepCopy() const { return CreateNullValue(); }

// Compares types only, which makes any two null values equal.
bool Value::Equals(const Value* other) const { return other && other->GetType() == GetType(); }

// Null-tolerant form: two null pointers are equal, and one null pointer is not equal to anything.
bool Value::Equals(const Value* a, const Value* b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return a->Equals(b);
}

FundamentalValue::FundamentalValue(bool in_value) : Value(TYPE_BOOLEAN), boolean_value_(in_value) {}
FundamentalValue::FundamentalValue(int in_value) : Value(TYPE_INTEGER), integer_value_(in_value) {}
// int and int64_t both land in integer_value_ under TYPE_INTEGER, so SetInteger and SetInt64
// produce indistinguishable values.
FundamentalValue::FundamentalValue(int64_t in_value) : Value(TYPE_INTEGER), integer_value_(in_value) {}
FundamentalValue::FundamentalValue(double in_value) : Value(TYPE_DOUBLE), double_value_(in_value) {}
FundamentalValue::~FundamentalValue() = default;

bool FundamentalValue::GetAsBoolean(bool* out) const {
  if (!IsType(TYPE_BOOLEAN)) return false;
  if (out) *out = boolean_value_;
  return true;
}

bool FundamentalValue::GetAsInteger(int* out) const {
  if (!IsType(TYPE_INTEGER)) return false;
  // A stored value outside int range fails here. For example, 3000000000 set with SetInt64 is
  // readable by GetAsInt64 only.
  if (integer_value_ < std::numeric_limits<int>::min() || integer_value_ > std::numeric_limits<int>::max())
    return false;
  if (out) *out = static_cast<int>(integer_value_);
  return true;
}

bool FundamentalValue::GetAsInt64(int64_t* out) const {
  if (!IsType(TYPE_INTEGER)) return false;
  if (out) *out = integer_value_;
  return true;
}

bool FundamentalValue::GetAsDouble(double* out) const {
  if (IsType(TYPE_DOUBLE)) {
    if (out) *out = double_value_;
    return true;
  }
  // Integers widen to double, but a double never answers GetAsInteger, so the conversion runs one
  // way.
  if (IsType(TYPE_INTEGER)) {
    if (out) *out = static_cast<double>(integer_value_);
    return true;
  }
  return false;
}

Value* FundamentalValue::DeepCopy() const {
  switch (GetType()) {
    case TYPE_BOOLEAN: return new FundamentalValue(boolean_value_);
    case TYPE_INTEGER: return new FundamentalValue(integer_value_);
    // Reached for TYPE_DOUBLE, the only type left since the constructors set boolean, integer or
    // double.
    default: return new FundamentalValue(double_value_);
  }
}

bool FundamentalValue::Equals(const Value* other) const {
  // Types must match exactly, so integer 1 and double 1.0 are unequal even though both answer
  // GetAsDouble with 1.0.
  if (!other || other->GetType() != GetType()) return false;
  switch (GetType()) {
    case TYPE_BOOLEAN: { bool b; return other->GetAsBoolean(&b) && b == boolean_value_; }
    case TYPE_INTEGER: { int64_t i; return other->GetAsInt64(&i) && i == integer_value_; }
    default: { double d; return other->GetAsDouble(&d) && d == double_value_; }
  }
}

StringValue::StringValue(const std::string& in_value) : Value(TYPE_STRING), value_(in_value) {}
StringValue::~StringValue() = default;

// Succeeds unconditionally because a StringValue always holds a string.
bool StringValue::GetAsString(std::string* out) const {
  if (out) *out = value_;
  return true;
}

Value* StringValue::DeepCopy() const { return new StringValue(value_); }

bool StringValue::Equals(const Value* other) const {
  std::string s;
  return other && other->GetType() == TYPE_STRING && other->GetAsString(&s) && s == value_;
}

// ---- DictionaryValue

DictionaryValue::DictionaryValue() : Value(TYPE_DICTIONARY) {}
DictionaryValue::~DictionaryValue() = default;

bool DictionaryValue::HasKey(const std::string& key) const { return dictionary_.count(key) != 0; }

void DictionaryValue::Set(const std::string& key, Value* in_value) {
  Set(key, std::unique_ptr<Value>(in_value));
}

// A null in_value becomes a null Value, keeping every stored entry non-null. Assigning to an
// existing key destroys the old value.
void DictionaryValue::Set(const std::string& key, std::unique_ptr<Value> in_value) {
  if (!in_value) in_value = CreateNull();
  dictionary_[key] = std::move(in_value);
}

void DictionaryValue::SetBoolean(const std::string& key, bool v) { Set(key, new FundamentalValue(v)); }
void DictionaryValue::SetInteger(const std::string& key, int v) { Set(key, new FundamentalValue(v)); }
void DictionaryValue::SetInt64(const std::string& key, int64_t v) { Set(key, new FundamentalValue(v)); }
void DictionaryValue::SetDouble(const std::string& key, double v) { Set(key, new FundamentalValue(v)); }
void DictionaryValue::SetString(const std::string& key, const std::string& v) { Set(key, new StringValue(v)); }

// The returned pointer stays owned by the dictionary. out may be null to test presence only.
bool DictionaryValue::Get(const std::string& key, const Value** out) const {
  auto it = dictionary_.find(key);
  if (it == dictionary_.end()) return false;
  if (out) *out = it->second.get();
  return true;
}

bool DictionaryValue::Get(const std::string& key, Value** out) {
  auto it = dictionary_.find(key);
  if (it == dictionary_.end()) return false;
  if (out) *out = it->second.get();
  return true;
}

// Fails when the key is missing or the stored value's GetAs* rejects the type; in either case out
// is not written.
bool DictionaryValue::GetBoolean(const std::string& key, bool* out) const {
  const Value* v;
  return Get(key, &v) && v->GetAsBoolean(out);
}
bool DictionaryValue::GetInteger(const std::string& key, int* out) const {
  const Value* v;
  return Get(key, &v) && v->GetAsInteger(out);
}
bool DictionaryValue::GetInt64(const std::string& key, int64_t* out) const {
  const Value* v;
  return Get(key, &v) && v->GetAsInt64(out);
}
bool DictionaryValue::GetDouble(const std::string& key, double* out) const {
  const Value* v;
  return Get(key, &v) && v->GetAsDouble(out);
}
bool DictionaryValue::GetString(const std::string& key, std::string* out) const {
  const Value* v;
  return Get(key, &v) && v->GetAsString(out);
}
bool DictionaryValue::GetDictionary(const std::string& key, const DictionaryValue** out) const {
  const Value* v;
  return Get(key, &v) && v->GetAsDictionary(out);
}
bool DictionaryValue::GetDictionary(const std::string& key, DictionaryValue** out) {
  Value* v;
  return Get(key, &v) && v->GetAsDictionary(out);
}
bool DictionaryValue::GetList(const std::string& key, const ListValue** out) const {
  const Value* v;
  return Get(key, &v) && v->GetAsList(out);
}
bool DictionaryValue::GetList(const std::string& key, ListValue** out) {
  Value* v;
  return Get(key, &v) && v->GetAsList(out);
}

// With out_value the caller takes the removed value; without it, the value is destroyed by the
// erase.
bool DictionaryValue::Remove(const std::string& key, std::unique_ptr<Value>* out_value) {
  auto it = dictionary_.find(key);
  if (it == dictionary_.end()) return false;
  if (out_value) *out_value = std::move(it->second);
  dictionary_.erase(it);
  return true;
}

// Each child is copied through its own DeepCopy, so nested containers are copied to any depth. The
// caller owns the result.
DictionaryValue* DictionaryValue::DeepCopy() const {
  auto* copy = new DictionaryValue;
  for (const auto& [k, v] : dictionary_) copy->dictionary_[k].reset(v->DeepCopy());
  return copy;
}

bool DictionaryValue::GetAsDictionary(DictionaryValue** out) {
  if (out) *out = this;
  return true;
}
bool DictionaryValue::GetAsDictionary(const DictionaryValue** out) const {
  if (out) *out = this;
  return true;
}

bool DictionaryValue::Equals(const Value* other) const {
  const DictionaryValue* o;
  // Entries are paired by iteration position, comparing the key and then the value recursively.
  // Sizes are checked first so the walk over o never runs past its end.
  if (!other || !other->GetAsDictionary(&o) || o->size() != size()) return false;
  auto a = begin();
  auto b = o->begin();
  for (; a != end(); ++a, ++b)
    if (a->first != b->first || !a->second->Equals(b->second.get())) return false;
  return true;
}

// ---- ListValue

ListValue::ListValue() : Value(TYPE_LIST) {}
ListValue::~ListValue() = default;

void ListValue::Append(Value* in_value) { Append(std::unique_ptr<Value>(in_value)); }
// As in DictionaryValue::Set, a null pointer is stored as a null Value.
void ListValue::Append(std::unique_ptr<Value> in_value) {
  if (!in_value) in_value = CreateNull();
  list_.push_back(std::move(in_value));
}
void ListValue::AppendBoolean(bool v) { Append(new FundamentalValue(v)); }
void ListValue::AppendInteger(int v) { Append(new FundamentalValue(v)); }
void ListValue::AppendInt64(int64_t v) { Append(new FundamentalValue(v)); }
void ListValue::AppendDouble(double v) { Append(new FundamentalValue(v)); }
void ListValue::AppendString(const std::string& v) { Append(new StringValue(v)); }

// Always succeeds. An index past the end pads with null values first, e.g. Set(4, v) on a
// two-element list fills indices 2 and 3 with nulls, and the list ends with five elements.
bool ListValue::Set(size_t index, Value* in_value) {
  std::unique_ptr<Value> owned(in_value ? in_value : CreateNullValue());
  while (list_.size() <= index) list_.push_back(CreateNull());
  list_[index] = std::move(owned);
  return true;
}

bool ListValue::Get(size_t index, const Value** out) const {
  if (index >= list_.size()) return false;
  if (out) *out = list_[index].get();
  return true;
}
bool ListValue::Get(size_t index, Value** out) {
  if (index >= list_.size()) return false;
  if (out) *out = list_[index].get();
  return true;
}
bool ListValue::GetBoolean(size_t i, bool* out) const { const Value* v; return Get(i, &v) && v->GetAsBoolean(out); }
bool ListValue::GetInteger(size_t i, int* out) const { const Value* v; return Get(i, &v) && v->GetAsInteger(out); }
bool ListValue::GetInt64(size_t i, int64_t* out) const { const Value* v; return Get(i, &v) && v->GetAsInt64(out); }
bool ListValue::GetDouble(size_t i, double* out) const { const Value* v; return Get(i, &v) && v->GetAsDouble(out); }
bool ListValue::GetString(size_t i, std::string* out) const { const Value* v; return Get(i, &v) && v->GetAsString(out); }
bool ListValue::GetDictionary(size_t i, const DictionaryValue** out) const {
  const Value* v;
  return Get(i, &v) && v->GetAsDictionary(out);
}
bool ListValue::GetDictionary(size_t i, DictionaryValue** out) { Value* v; return Get(i, &v) && v->GetAsDictionary(out); }
bool ListValue::GetList(size_t i, const ListValue** out) const { const Value* v; return Get(i, &v) && v->GetAsList(out); }
bool ListValue::GetList(size_t i, ListValue** out) { Value* v; return Get(i, &v) && v->GetAsList(out); }

// Later elements shift down one place, so index 3 becomes index 2.
bool ListValue::Remove(size_t index, std::unique_ptr<Value>* out_value) {
  if (index >= list_.size()) return false;
  if (out_value) *out_value = std::move(list_[index]);
  list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// Copies element by element through each child's DeepCopy, preserving order.
ListValue* ListValue::DeepCopy() const {
  auto* copy = new ListValue;
  for (const auto& v : list_) copy->list_.emplace_back(v->DeepCopy());
  return copy;
}

bool ListValue::GetAsList(ListValue** out) {
  if (out) *out = this;
  return true;
}
bool ListValue::GetAsList(const ListValue** out) const {
  if (out) *out = this;
  return true;
}

bool ListValue::Equals(const Value* other) const {
  const ListValue* o;
  // Equal only if the other value is a list of the same size whose elements compare equal position
  // by position.
  if (!other || !other->GetAsList(&o) || o->GetSize() != GetSize()) return false;
  for (size_t i = 0; i < list_.size(); ++i)
    if (!list_[i]->Equals(o->list_[i].get())) return false;
  return true;
}

}  // namespace base
