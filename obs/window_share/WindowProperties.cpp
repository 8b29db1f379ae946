/*
 * Turns raw property bytes from other programs into UTF-8 std::string through QString, clamping
 * lengths to the int that Qt takes.
 */
#include "WindowProperties.h"

#include <QString>

#include <climits>
#include <cstring>

namespace window_properties {

namespace {
// Lengths above INT_MAX are clamped, so only the first INT_MAX bytes are decoded.
int Length(size_t count) { return count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count); }
}  // namespace

std::string DecodeUtf8(const unsigned char* data, size_t count) {
  if (!data || count == 0) return {};
  return QString::fromUtf8(reinterpret_cast<const char*>(data), Length(count)).toStdString();
}

std::string DecodeLatin1(const unsigned char* data, size_t count) {
  if (!data || count == 0) return {};
  return QString::fromLatin1(reinterpret_cast<const char*>(data), Length(count)).toStdString();
}

// For "xterm\0XTerm\0" with count 12: first is 5, second is 5 (bounded by count, not by a NUL),
// giving "XTerm".
std::string ClassOfWmClass(const unsigned char* data, size_t count) {
  if (!data) return {};
  const char* bytes = reinterpret_cast<const char*>(data);
  const size_t first = strnlen(bytes, count);
  // Nothing after the first NUL (e.g. "xterm\0" with count 6), or no NUL at all, gives an empty
  // class.
  if (first + 1 >= count) return {};
  const size_t second = strnlen(bytes + first + 1, count - first - 1);
  return DecodeLatin1(data + first + 1, second);
}

}  // namespace window_properties
