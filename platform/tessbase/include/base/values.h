// The JSON value tree: null, booleans, integers (64-bit), doubles, strings,
// dictionaries (keys taken literally, no dotted-path expansion, sorted) and
// lists. Containers own their children. Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace base {

class DictionaryValue;
class ListValue;

// Base of every node. The protected constructor fixes the type and GetType reports it. Subclasses
// override the GetAs* getters that fit their own type.
class Value {
 public:
  enum Type {
    TYPE_NULL = 0,
    TYPE_BOOLEAN,
    TYPE_INTEGER,
    TYPE_DOUBLE,
    TYPE_STRING,
    TYPE_BINARY,
    TYPE_DICTIONARY,
    TYPE_LIST
  };

  virtual ~Value();
  // Nodes cannot be copied. DeepCopy or CreateDeepCopy gives an independent tree.
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  static Value* CreateNullValue();
  static std::unique_ptr<Value> CreateNull();

  Type GetType() const { return type_; }
  bool IsType(Type type) const { return type_ == type; }

  // Each returns false (output untouched) when the value is not of a fitting
  // type. Integers convert to double; an integer outside int's range does
  // not fit GetAsInteger.
  virtual bool GetAsBoolean(bool* out) const;
  virtual bool GetAsInteger(int* out) const;
  virtual bool GetAsInt64(int64_t* out) const;
  virtual bool GetAsDouble(double* out) const;
  virtual bool GetAsString(std::string* out) const;
  virtual bool GetAsDictionary(DictionaryValue** out);
  virtual bool GetAsDictionary(const DictionaryValue** out) const;
  virtual bool GetAsList(ListValue** out);
  virtual bool GetAsList(const ListValue** out) const;

  // The returned tree is new and owned by the caller, as CreateDeepCopy shows by wrapping it in a
  // unique_ptr. The containers override it with covariant return types.
  virtual Value* DeepCopy() const;
  std::unique_ptr<Value> CreateDeepCopy() const { return std::unique_ptr<Value>(DeepCopy()); }
  virtual bool Equals(const Value* other) const;
  static bool Equals(const Value* a, const Value* b);

 protected:
  // Only subclasses construct values, and each passes its own Type.
  explicit Value(Type type);

 private:
  Type type_;
};

// One class covers booleans, integers and doubles. The integer is kept in a 64-bit field whether
// it came in as int or int64_t.
class FundamentalValue : public Value {
 public:
  // The overloads pick by argument type: true selects bool, 1 selects int and 1.0 selects double.
  // Being explicit, none of them converts implicitly.
  explicit FundamentalValue(bool in_value);
  explicit FundamentalValue(int in_value);
  explicit FundamentalValue(int64_t in_value);
  explicit FundamentalValue(double in_value);
  ~FundamentalValue() override;

  bool GetAsBoolean(bool* out) const override;
  bool GetAsInteger(int* out) const override;
  bool GetAsInt64(int64_t* out) const override;
  bool GetAsDouble(double* out) const override;
  Value* DeepCopy() const override;
  bool Equals(const Value* other) const override;

 private:
  bool boolean_value_ = false;
  int64_t integer_value_ = 0;
  double double_value_ = 0;
};

class StringValue : public Value {
 public:
  explicit StringValue(const std::string& in_value);
  // Forwards to the std::string overload. A null pointer must not be passed, because std::string
  // cannot be built from null.
  explicit StringValue(const char* in_value) : StringValue(std::string(in_value)) {}
  ~StringValue() override;

  // The reference points into the node and is valid while the node lives unchanged.
  const std::string& GetString() const { return value_; }
  bool GetAsString(std::string* out) const override;
  Value* DeepCopy() const override;
  bool Equals(const Value* other) const override;

 private:
  std::string value_;
};

// Entries live in a std::map. Each key appears at most once, iteration runs in ascending byte
// order of the keys, and the owning unique_ptrs destroy every child with the dictionary or on
// Clear.
class DictionaryValue : public Value {
 public:
  using Storage = std::map<std::string, std::unique_ptr<Value>>;

  DictionaryValue();
  ~DictionaryValue() override;

  bool HasKey(const std::string& key) const;
  size_t size() const { return dictionary_.size(); }
  bool empty() const { return dictionary_.empty(); }
  void Clear() { dictionary_.clear(); }

  // Takes ownership; a null value stores a null value. The key is literal.
  void Set(const std::string& key, Value* in_value);
  void Set(const std::string& key, std::unique_ptr<Value> in_value);
  // The WithoutPathExpansion forms just forward, since keys are never split at dots.
  void SetWithoutPathExpansion(const std::string& key, Value* in_value) { Set(key, in_value); }
  void SetBoolean(const std::string& key, bool in_value);
  void SetInteger(const std::string& key, int in_value);
  void SetInt64(const std::string& key, int64_t in_value);
  void SetDouble(const std::string& key, double in_value);
  void SetString(const std::string& key, const std::string& in_value);

  // Gets return false when the key is missing or holds another type.
  bool Get(const std::string& key, const Value** out) const;
  bool Get(const std::string& key, Value** out);
  bool GetBoolean(const std::string& key, bool* out) const;
  bool GetInteger(const std::string& key, int* out) const;
  bool GetInt64(const std::string& key, int64_t* out) const;
  bool GetDouble(const std::string& key, double* out) const;
  bool GetString(const std::string& key, std::string* out) const;
  bool GetDictionary(const std::string& key, const DictionaryValue** out) const;
  bool GetDictionary(const std::string& key, DictionaryValue** out);
  bool GetList(const std::string& key, const ListValue** out) const;
  bool GetList(const std::string& key, ListValue** out);
  bool GetWithoutPathExpansion(const std::string& key, const Value** out) const { return Get(key, out); }

  // Removes the entry; hands it to `out_value` when given. False when missing.
  bool Remove(const std::string& key, std::unique_ptr<Value>* out_value = nullptr);

  // Yields pairs of key and owning pointer. The children stay owned by the dictionary.
  Storage::const_iterator begin() const { return dictionary_.begin(); }
  Storage::const_iterator end() const { return dictionary_.end(); }

  // Walks the map in key order through iterators rather than a copy. The dictionary must outlive
  // it, and removing the entry it points at invalidates it.
  class Iterator {
   public:
    explicit Iterator(const DictionaryValue& target) : it_(target.begin()), end_(target.end()) {}
    bool IsAtEnd() const { return it_ == end_; }
    void Advance() { ++it_; }
    const std::string& key() const { return it_->first; }
    // Dereferences the stored pointer, so call it only while IsAtEnd() is false.
    const Value& value() const { return *it_->second; }

   private:
    Storage::const_iterator it_, end_;
  };

  DictionaryValue* DeepCopy() const override;
  bool GetAsDictionary(DictionaryValue** out) override;
  bool GetAsDictionary(const DictionaryValue** out) const override;
  bool Equals(const Value* other) const override;

 private:
  Storage dictionary_;
};

// Elements sit in a vector of owning pointers in insertion order, indexed from 0. Clear destroys
// every element.
class ListValue : public Value {
 public:
  using Storage = std::vector<std::unique_ptr<Value>>;

  ListValue();
  ~ListValue() override;

  size_t GetSize() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  void Clear() { list_.clear(); }

  // Takes ownership; a null value appends a null value.
  void Append(Value* in_value);
  void Append(std::unique_ptr<Value> in_value);
  void AppendBoolean(bool in_value);
  void AppendInteger(int in_value);
  void AppendInt64(int64_t in_value);
  void AppendDouble(double in_value);
  void AppendString(const std::string& in_value);
  // Replaces the element at `index`, padding with nulls; takes ownership.
  bool Set(size_t index, Value* in_value);

  bool Get(size_t index, const Value** out) const;
  bool Get(size_t index, Value** out);
  bool GetBoolean(size_t index, bool* out) const;
  bool GetInteger(size_t index, int* out) const;
  bool GetInt64(size_t index, int64_t* out) const;
  bool GetDouble(size_t index, double* out) const;
  bool GetString(size_t index, std::string* out) const;
  bool GetDictionary(size_t index, const DictionaryValue** out) const;
  bool GetDictionary(size_t index, DictionaryValue** out);
  bool GetList(size_t index, const ListValue** out) const;
  bool GetList(size_t index, ListValue** out);
  bool Remove(size_t index, std::unique_ptr<Value>* out_value = nullptr);

  // Iterators into the vector. Appending may reallocate the vector and invalidate them.
  Storage::const_iterator begin() const { return list_.begin(); }
  Storage::const_iterator end() const { return list_.end(); }

  ListValue* DeepCopy() const override;
  bool GetAsList(ListValue** out) override;
  bool GetAsList(const ListValue** out) const override;
  bool Equals(const Value* other) const override;

 private:
  Storage list_;
};

}  // namespace base
