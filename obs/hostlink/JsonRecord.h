// Flat records carried as JSON text. A record type lists its members once,
// in order, with their JSON names:
//
//   struct ReqLiveShareData {
//     int x = 0;
//     int y = 0;
//     static auto JsonMembers() {
//       return std::make_tuple(JSON_MEMBER(ReqLiveShareData, x), JSON_MEMBER(ReqLiveShareData, y));
//     }
//   };
//
// ClassToJsonStr writes the members in that order; JsonStrToClass and
// JsonValueToClass read them leniently: a member that is missing, null or
// of another JSON type keeps its value. Conversions share nothing and may run
// on any thread at the same time on different records.
//
// Integers are read only from numbers written without fraction or exponent
// that fit the member's type. A member declared with JSON_MEMBER_INT_OR_ZERO
// becomes 0 when its key is present with anything but such an integer (an
// absent key still keeps the value).
//
// Two writers: ClassToJsonStr (RapidJSON, members in declaration order) and
// ClassToValueJsonStr (the base library's dictionary value and JSON writer,
// members in the base library's key order).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/values.h"

namespace json_record {

template <class C, class M>
struct Member {
  const wchar_t* name;
  M C::*ptr;
  bool zero_unless_int = false;
};

template <class C, class M>
constexpr Member<C, M> MakeMember(const wchar_t* name, M C::*ptr) {
  return Member<C, M>{name, ptr, false};
}

template <class C>
constexpr Member<C, int32_t> MakeMemberIntOrZero(const wchar_t* name, int32_t C::*ptr) {
  return Member<C, int32_t>{name, ptr, true};
}

// Member names are declared wide and converted on each use.
std::string NameToUTF8(const wchar_t* name);

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(T::JsonMembers())>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

// ---- writing -------------------------------------------------------------

template <class Writer, class T>
void WriteRecord(Writer& w, const T& record);

template <class Writer, class M>
void WriteValue(Writer& w, const M& v) {
  if constexpr (std::is_same_v<M, std::string>) {
    w.String(v.c_str(), static_cast<rapidjson::SizeType>(std::strlen(v.c_str())));
  } else if constexpr (std::is_same_v<M, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_same_v<M, int32_t>) {
    w.Int(v);
  } else if constexpr (std::is_same_v<M, int64_t>) {
    w.Int64(v);
  } else if constexpr (std::is_same_v<M, double>) {
    // JSON has no NaN or infinity; such a value would end the text early.
    w.Double(std::isfinite(v) ? v : 0.0);
  } else if constexpr (IsVector<M>::value) {
    w.StartArray();
    for (const auto& e : v)
      WriteValue(w, e);
    w.EndArray();
  } else if constexpr (IsMap<M>::value) {
    w.StartObject();
    for (const auto& [key, value] : v) {
      w.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
      WriteValue(w, value);
    }
    w.EndObject();
  } else {
    static_assert(IsRecord<M>::value, "unsupported JSON member type");
    WriteRecord(w, v);
  }
}

template <class Writer, class T>
void WriteRecord(Writer& w, const T& record) {
  w.StartObject();
  std::apply(
      [&](const auto&... member) {
        (
            [&] {
              if (member.name == nullptr)
                return;
              const std::string key = NameToUTF8(member.name);
              w.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
              WriteValue(w, record.*(member.ptr));
            }(),
            ...);
      },
      T::JsonMembers());
  w.EndObject();
}

// ---- reading -------------------------------------------------------------

// Which JSON types a member kind accepts differs slightly between the two
// readers; `kStrictForm` is JsonStrToClass, otherwise JsonValueToClass.
template <bool kStrictForm, class T>
void ReadRecord(const rapidjson::Value& object, T* record);

template <bool kStrictForm, class M>
void ReadValue(const rapidjson::Value& v, M* out) {
  if constexpr (std::is_same_v<M, std::string>) {
    if (v.IsString())
      out->assign(v.GetString(), v.GetStringLength());
  } else if constexpr (std::is_same_v<M, bool>) {
    if (v.IsBool())
      *out = v.GetBool();
  } else if constexpr (std::is_same_v<M, int32_t>) {
    if (v.IsInt())
      *out = v.GetInt();
  } else if constexpr (std::is_same_v<M, int64_t>) {
    if (v.IsInt64())
      *out = v.GetInt64();
  } else if constexpr (std::is_same_v<M, double>) {
    if (v.IsNumber())
      *out = v.GetDouble();
  } else if constexpr (IsVector<M>::value) {
    if (!v.IsArray())
      return;
    out->clear();
    for (const auto& e : v.GetArray()) {
      typename M::value_type item{};
      if constexpr (IsRecord<typename M::value_type>::value) {
        if (e.IsObject())
          ReadRecord<kStrictForm>(e, &item);
      } else {
        ReadValue<kStrictForm>(e, &item);
      }
      out->push_back(std::move(item));
    }
  } else if constexpr (IsMap<M>::value) {
    if (!v.IsObject())
      return;
    out->clear();
    for (const auto& m : v.GetObject()) {
      typename M::mapped_type item{};
      if constexpr (IsRecord<typename M::mapped_type>::value) {
        if (m.value.IsObject())
          ReadRecord<kStrictForm>(m.value, &item);
      } else {
        ReadValue<kStrictForm>(m.value, &item);
      }
      (*out)[std::string(m.name.GetString(), m.name.GetStringLength())] = std::move(item);
    }
  } else {
    static_assert(IsRecord<M>::value, "unsupported JSON member type");
    if (v.IsObject())
      ReadRecord<kStrictForm>(v, out);
  }
}

template <bool kStrictForm, class T>
void ReadRecord(const rapidjson::Value& object, T* record) {
  if (!object.IsObject())
    return;
  std::apply(
      [&](const auto&... member) {
        (
            [&] {
              if (member.name == nullptr)
                return;
              const std::string key = NameToUTF8(member.name);
              const auto it = object.FindMember(
                  rapidjson::Value(rapidjson::StringRef(key.c_str(), key.size())));
              if (it == object.MemberEnd())
                return;
              if constexpr (std::is_same_v<std::decay_t<decltype(record->*(member.ptr))>, int32_t>) {
                if (member.zero_unless_int) {
                  record->*(member.ptr) = it->value.IsInt() ? it->value.GetInt() : 0;
                  return;
                }
              }
              if (it->value.IsNull())
                return;
              ReadValue<kStrictForm>(it->value, &(record->*(member.ptr)));
            }(),
            ...);
      },
      T::JsonMembers());
}

// ---- reading from the base library's value tree (JsonValueToClass) ------

template <class T>
void ReadRecordFromTree(const base::DictionaryValue& dict, T* record);

template <class M>
void ReadTreeValue(const base::Value& v, M* out) {
  if constexpr (std::is_same_v<M, std::string>) {
    if (v.IsType(base::Value::TYPE_STRING))
      v.GetAsString(out);
  } else if constexpr (std::is_same_v<M, bool>) {
    if (v.IsType(base::Value::TYPE_BOOLEAN))
      v.GetAsBoolean(out);
  } else if constexpr (std::is_same_v<M, int32_t>) {
    int value;
    if (v.IsType(base::Value::TYPE_INTEGER) && v.GetAsInteger(&value))
      *out = value;
  } else if constexpr (std::is_same_v<M, int64_t>) {
    if (v.IsType(base::Value::TYPE_INTEGER))
      v.GetAsInt64(out);
  } else if constexpr (std::is_same_v<M, double>) {
    v.GetAsDouble(out);
  } else if constexpr (IsVector<M>::value) {
    const base::ListValue* list = nullptr;
    if (!v.GetAsList(&list))
      return;
    out->clear();
    for (size_t i = 0; i < list->GetSize(); ++i) {
      const base::Value* e = nullptr;
      list->Get(i, &e);
      typename M::value_type item{};
      if constexpr (IsRecord<typename M::value_type>::value) {
        const base::DictionaryValue* d = nullptr;
        if (e && e->GetAsDictionary(&d))
          ReadRecordFromTree(*d, &item);
      } else if (e) {
        ReadTreeValue(*e, &item);
      }
      out->push_back(std::move(item));
    }
  } else if constexpr (IsMap<M>::value) {
    const base::DictionaryValue* d = nullptr;
    if (!v.GetAsDictionary(&d))
      return;
    out->clear();
    for (const auto& [key, value] : *d) {
      typename M::mapped_type item{};
      if constexpr (IsRecord<typename M::mapped_type>::value) {
        const base::DictionaryValue* inner = nullptr;
        if (value->GetAsDictionary(&inner))
          ReadRecordFromTree(*inner, &item);
      } else {
        ReadTreeValue(*value, &item);
      }
      (*out)[key] = std::move(item);
    }
  } else {
    static_assert(IsRecord<M>::value, "unsupported JSON member type");
    const base::DictionaryValue* d = nullptr;
    if (v.GetAsDictionary(&d))
      ReadRecordFromTree(*d, out);
  }
}

template <class T>
void ReadRecordFromTree(const base::DictionaryValue& dict, T* record) {
  std::apply(
      [&](const auto&... member) {
        (
            [&] {
              if (member.name == nullptr)
                return;
              const base::Value* value = nullptr;
              if (!dict.Get(NameToUTF8(member.name), &value) || value == nullptr)
                return;
              if constexpr (std::is_same_v<std::decay_t<decltype(record->*(member.ptr))>, int32_t>) {
                if (member.zero_unless_int) {
                  int number = 0;
                  record->*(member.ptr) =
                      value->IsType(base::Value::TYPE_INTEGER) && value->GetAsInteger(&number) ? number : 0;
                  return;
                }
              }
              ReadTreeValue(*value, &(record->*(member.ptr)));
            }(),
            ...);
      },
      T::JsonMembers());
}

// Reads a record from a parsed value tree; nothing happens unless the root
// is a dictionary.
template <class T>
void ReadRecordFromTreeRoot(const base::Value* root, T* record) {
  const base::DictionaryValue* dict = nullptr;
  if (root != nullptr && root->GetAsDictionary(&dict))
    ReadRecordFromTree(*dict, record);
}

// ---- writing to the base library's value tree --------------------------

template <class T>
std::unique_ptr<base::DictionaryValue> WriteRecordToTree(const T& record);

template <class M>
std::unique_ptr<base::Value> WriteTreeValue(const M& v) {
  if constexpr (std::is_same_v<M, std::string>) {
    return std::make_unique<base::StringValue>(std::string(v.c_str()));
  } else if constexpr (std::is_same_v<M, bool> || std::is_same_v<M, int32_t> || std::is_same_v<M, int64_t> ||
                       std::is_same_v<M, double>) {
    if constexpr (std::is_same_v<M, double>)
      return std::make_unique<base::FundamentalValue>(std::isfinite(v) ? v : 0.0);
    else
      return std::make_unique<base::FundamentalValue>(v);
  } else if constexpr (IsVector<M>::value) {
    auto list = std::make_unique<base::ListValue>();
    for (const auto& e : v)
      list->Append(WriteTreeValue(e));
    return list;
  } else if constexpr (IsMap<M>::value) {
    auto dict = std::make_unique<base::DictionaryValue>();
    for (const auto& [key, value] : v)
      dict->Set(key, WriteTreeValue(value));
    return dict;
  } else {
    static_assert(IsRecord<M>::value, "unsupported JSON member type");
    return WriteRecordToTree(v);
  }
}

template <class T>
std::unique_ptr<base::DictionaryValue> WriteRecordToTree(const T& record) {
  auto dict = std::make_unique<base::DictionaryValue>();
  std::apply(
      [&](const auto&... member) {
        (
            [&] {
              if (member.name != nullptr)
                dict->Set(NameToUTF8(member.name), WriteTreeValue(record.*(member.ptr)));
            }(),
            ...);
      },
      T::JsonMembers());
  return dict;
}

// Parses standard JSON (one value, nothing after it). False on a parse error.
bool ParseJson(const std::string& text, rapidjson::Document* doc);

}  // namespace json_record

#define JSON_RECORD_WIDE_(x) L##x
#define JSON_RECORD_NAME_(m) JSON_RECORD_WIDE_(#m)
// One entry of a record's member table: the member bound under its own name.
#define JSON_MEMBER(Class, member) ::json_record::MakeMember(JSON_RECORD_NAME_(member), &Class::member)
// An entry whose JSON name differs from the member's name.
#define JSON_MEMBER_NAMED(Class, member, wide_name) ::json_record::MakeMember(wide_name, &Class::member)
// An int32 entry that becomes 0 when its key holds anything but an integer.
#define JSON_MEMBER_INT_OR_ZERO(Class, member) \
  ::json_record::MakeMemberIntOrZero(JSON_RECORD_NAME_(member), &Class::member)

// Record to JSON text: compact, or indented by four spaces when `pretty`.
// A record that declares no members leaves `out` unchanged.
template <class T>
void ClassToJsonStr(std::string* out, const T& record, bool pretty) {
  if constexpr (std::tuple_size_v<decltype(T::JsonMembers())> == 0) {
    return;
  } else {
    rapidjson::StringBuffer buffer;
    if (pretty) {
      rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
      writer.SetIndent(' ', 4);
      json_record::WriteRecord(writer, record);
    } else {
      rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
      json_record::WriteRecord(writer, record);
    }
    out->assign(buffer.GetString(), buffer.GetSize());
  }
}

// Record to compact JSON text through the base library's dictionary value
// and writer: keys in the base library's order.
template <class T>
void ClassToValueJsonStr(std::string* out, const T& record) {
  std::unique_ptr<base::DictionaryValue> dict = json_record::WriteRecordToTree(record);
  out->clear();
  base::JSONWriter::Write(*dict, out);
}

// JSON text to record. False when the text is not JSON (nothing touched);
// true otherwise, also when the root is not an object (nothing read).
template <class T>
bool JsonStrToClass(const std::string& text, T* record) {
  rapidjson::Document doc;
  if (!json_record::ParseJson(text, &doc))
    return false;
  json_record::ReadRecord<true>(doc, record);
  return true;
}

// JSON text to record, for host notifications and replies: a text that does
// not parse leaves the record as it was.
template <class T>
void JsonValueToClass(const std::string& text, T* record) {
  std::unique_ptr<base::Value> root = base::JSONReader::Read(text);
  json_record::ReadRecordFromTreeRoot(root.get(), record);
}

// Single-member converters.
rapidjson::Value JsonWriteStringMember(const std::string& text, rapidjson::Document::AllocatorType& alloc);
rapidjson::Value JsonWriteStringArrayMember(const std::vector<std::string>& list,
                                            rapidjson::Document::AllocatorType& alloc);
void JsonReadStringMember(const rapidjson::Value& value, std::string* out);
void ReadStringList(const base::Value& value, std::vector<std::string>* out);
