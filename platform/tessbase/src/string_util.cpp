/*
 * ASCII string helpers: printf-style formatting that appends to a string, splitting and joining on
 * a separator, case folding, prefix and suffix matching, whitespace trimming and in-place
 * substring replacement. Case and whitespace handling touch only ASCII bytes; other bytes pass
 * through unchanged.
 */
#include "base/string_util.h"

#include <cstdio>

namespace base {

// Formats into a 1024-byte stack buffer first. If vsnprintf reports a longer result, it formats
// again into a heap string of n+1 bytes and then drops the terminator. Each pass works on its own
// va_copy because vsnprintf consumes the list and the caller's ap must stay usable for the second
// pass. A negative return leaves dst unchanged.
void StringAppendV(std::string* dst, const char* format, va_list ap) {
  char stack_buf[1024];
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(stack_buf, sizeof(stack_buf), format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof(stack_buf)) {
    dst->append(stack_buf, static_cast<size_t>(n));
    return;
  }
  std::string heap(static_cast<size_t>(n) + 1, '\0');
  va_copy(copy, ap);
  vsnprintf(&heap[0], heap.size(), format, copy);
  va_end(copy);
  heap.resize(static_cast<size_t>(n));
  dst->append(heap);
}

std::string StringPrintV(const char* format, va_list ap) {
  std::string out;
  StringAppendV(&out, format, ap);
  return out;
}

std::string StringPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string out = StringPrintV(format, ap);
  va_end(ap);
  return out;
}

void StringAppendF(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dst, format, ap);
  va_end(ap);
}

// An empty input yields no pieces. Otherwise every separator splits, so "a,,b," gives {"a", "",
// "b", ""}.
void SplitString(const std::string& str, char separator, std::vector<std::string>* result) {
  result->clear();
  if (str.empty()) return;
  size_t start = 0;
  for (;;) {
    size_t pos = str.find(separator, start);
    if (pos == std::string::npos) {
      result->push_back(str.substr(start));
      return;
    }
    result->push_back(str.substr(start, pos - start));
    start = pos + 1;
  }
}

std::vector<std::string> SplitString(const std::string& str, char separator) {
  std::vector<std::string> out;
  SplitString(str, separator, &out);
  return out;
}

namespace {
char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// The caller must ensure offset + search.size() <= str.size(); StartsWithASCII and EndsWith check
// sizes first. An empty search matches.
bool EqualAt(const std::string& str, size_t offset, const std::string& search, bool case_sensitive) {
  for (size_t i = 0; i < search.size(); ++i) {
    char a = str[offset + i], b = search[i];
    if (case_sensitive ? a != b : ToLower(a) != ToLower(b)) return false;
  }
  return true;
}
bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

bool StartsWithASCII(const std::string& str, const std::string& search, bool case_sensitive) {
  return str.size() >= search.size() && EqualAt(str, 0, search, case_sensitive);
}

bool EndsWith(const std::string& str, const std::string& search, bool case_sensitive) {
  return str.size() >= search.size() && EqualAt(str, str.size() - search.size(), search, case_sensitive);
}

std::string StringToLowerASCII(std::string str) {
  for (char& c : str) c = ToLower(c);
  return str;
}

std::string StringToUpperASCII(std::string str) {
  for (char& c : str) c = ToUpper(c);
  return str;
}

// An all-whitespace string trims to empty because both loops stop at b == e.
std::string TrimWhitespaceASCII(const std::string& str) {
  size_t b = 0, e = str.size();
  while (b < e && IsAsciiSpace(str[b])) ++b;
  while (e > b && IsAsciiSpace(str[e - 1])) --e;
  return str.substr(b, e - b);
}

bool IsStringASCII(const std::string& str) {
  for (unsigned char c : str)
    if (c >= 0x80) return false;
  return true;
}

std::string JoinString(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

void ReplaceSubstringsAfterOffset(std::string* str, size_t start_offset, const std::string& find,
                                  const std::string& replace_with) {
  // An empty find would match at every position forever, so it is a no-op.
  if (find.empty()) return;
  size_t pos = start_offset;
  while ((pos = str->find(find, pos)) != std::string::npos) {
    str->replace(pos, find.size(), replace_with);
    // Skipping past the inserted text keeps a replacement that contains find from being rescanned:
    // replacing "a" with "aa" in "aa" gives "aaaa".
    pos += replace_with.size();
  }
}

}  // namespace base
