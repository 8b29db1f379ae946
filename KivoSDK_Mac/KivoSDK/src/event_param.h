// Fixed-capacity list of typed event parameters (32-bit integers and texts).
// Threads: a list is filled by its poster, then handed between threads by copy; a single
// list object is not shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class EventParam {
 public:
  static constexpr int kCapacity = 20;
  static constexpr int32_t kTypeInt = 1;
  static constexpr int32_t kTypeString = 6;

  EventParam();
  EventParam(const EventParam& other);
  EventParam& operator=(const EventParam& other);
  virtual ~EventParam();

  bool putInt(int32_t value);
  bool putString(const char* text);

  int32_t getInt(int index = -1);
  const char* getString(int index = -1);

  // Replaces every stored text by a copy that this list and all lists copied from it
  // share; the copies are freed when the last of those lists is destroyed.
  void dupStrings();

  int32_t lastIndex() const { return mLastIndex; }
  int32_t getIndex() const { return mGetIndex; }
  bool ownsStrings() const { return mOwnsStrings; }

 private:
  bool put(int32_t type, uint64_t slot);

  int32_t mTypes[kCapacity];
  uint64_t mValues[kCapacity];
  int32_t mLastIndex;
  int32_t mGetIndex;
  // Texts allocated by dupStrings, shared by every copy of the list.
  bool mOwnsStrings;
  struct StringPool {
    std::vector<std::unique_ptr<char[]>> texts;
    std::shared_ptr<StringPool> previous;
  };
  std::shared_ptr<StringPool> mStringPool;
};

// A list of `values` in order: texts (std::string or C string, not copied: they must
// outlive the list or be duplicated with dupStrings) and 32-bit integers.
inline void PutEventValue(EventParam& params, const std::string& text) { params.putString(text.c_str()); }
inline void PutEventValue(EventParam& params, const char* text) { params.putString(text); }
inline void PutEventValue(EventParam& params, int32_t value) { params.putInt(value); }

template <class... Values>
EventParam MakeEventParam(const Values&... values) {
  EventParam params;
  (PutEventValue(params, values), ...);
  return params;
}

}  // namespace kivo
