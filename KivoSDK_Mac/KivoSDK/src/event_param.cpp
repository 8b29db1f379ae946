/*
 * Stores up to kCapacity typed values in two parallel arrays, one of type tags and one of 64-bit
 * slots. An integer occupies the low 32 bits of its slot, and a text is kept as a raw pointer.
 * Values are appended in order and read back through a read cursor or by explicit index. A text is
 * only borrowed until dupStrings copies it into a pool that copies of the list share by reference.
 */
#include "event_param.h"

#include <cstdio>
#include <cstring>

namespace kivo {

EventParam::EventParam() : mTypes{}, mValues{}, mLastIndex(-1), mGetIndex(0), mOwnsStrings(false) {}

EventParam::EventParam(const EventParam& other) : EventParam() { *this = other; }

// Copies the slots and the read cursor. Texts that were never duplicated stay borrowed pointers,
// while duplicated ones stay valid because the pool is shared. The copy still reports ownsStrings
// false.
EventParam& EventParam::operator=(const EventParam& other) {
  if (this == &other) return *this;
  std::memcpy(mTypes, other.mTypes, sizeof mTypes);
  std::memcpy(mValues, other.mValues, sizeof mValues);
  mLastIndex = other.mLastIndex;
  mGetIndex = other.mGetIndex;
  mOwnsStrings = false;
  mStringPool = other.mStringPool;
  return *this;
}

EventParam::~EventParam() = default;

bool EventParam::put(int32_t type, uint64_t slot) {
  // mLastIndex starts at -1, so twenty puts fill indices 0 to 19 and the twenty-first returns
  // false.
  if (mLastIndex >= kCapacity - 1) {
    printf("Param is full.");
    return false;
  }
  ++mLastIndex;
  mTypes[mLastIndex] = type;
  mValues[mLastIndex] = slot;
  return true;
}

// Casting through uint32_t stores -1 as 0xFFFFFFFF in the low half of the slot, and getInt
// reverses the cast.
bool EventParam::putInt(int32_t value) { return put(kTypeInt, static_cast<uint32_t>(value)); }

bool EventParam::putString(const char* text) {
  return put(kTypeString, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text)));
}

int32_t EventParam::getInt(int index) {
  // A negative index reads at the cursor. The cursor advances on every in-range read, including
  // explicit-index reads and type mismatches, but not on an out-of-range read.
  if (index < 0) index = mGetIndex;
  if (index > mLastIndex) {
    printf("Get index(%d) outof range.", index);
    return 0;
  }
  ++mGetIndex;
  // A type mismatch is only logged, and the low 32 bits of whatever the slot holds are still
  // returned.
  if (mTypes[index] != kTypeInt)
    printf("Get type is wrong(mGetIndex%d)! The param is(%d) but get type(%d)", mGetIndex, mTypes[index], kTypeInt);
  return static_cast<int32_t>(static_cast<uint32_t>(mValues[index]));
}

const char* EventParam::getString(int index) {
  if (index < 0) index = mGetIndex;
  if (index > mLastIndex) {
    printf("Get index(%d) outof range.", index);
    return nullptr;
  }
  ++mGetIndex;
  if (mTypes[index] != kTypeString) {
    printf("Get type is wrong(mGetIndex%d)! The param is(%d) but get type(%d)", mGetIndex, mTypes[index],
           kTypeString);
    return nullptr;  // the slot holds no text
  }
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(mValues[index]));
}

void EventParam::dupStrings() {
  auto pool = std::make_shared<StringPool>();
  pool->previous = mStringPool;  // texts of an earlier dupStrings stay valid for older copies
  for (int i = 0; i <= mLastIndex; ++i) {
    // Null texts are skipped and stay null. Calling dupStrings again copies the pool's own copies
    // and chains the pools together.
    if (mTypes[i] != kTypeString || mValues[i] == 0) continue;
    const char* src = reinterpret_cast<const char*>(static_cast<uintptr_t>(mValues[i]));
    const size_t n = std::strlen(src);
    std::unique_ptr<char[]> copy(new char[n + 1]);
    std::memcpy(copy.get(), src, n + 1);
    mValues[i] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(copy.get()));
    pool->texts.push_back(std::move(copy));
  }
  mStringPool = std::move(pool);
  mOwnsStrings = true;
}

}  // namespace kivo
