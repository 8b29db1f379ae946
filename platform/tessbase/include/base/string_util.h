// String helpers. printf-style formatting uses the C locale's rules of the
// running process.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace base {

std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StringPrintV(const char* format, va_list ap) __attribute__((format(printf, 1, 0)));
void StringAppendF(std::string* dst, const char* format, ...) __attribute__((format(printf, 2, 3)));
void StringAppendV(std::string* dst, const char* format, va_list ap)
    __attribute__((format(printf, 2, 0)));

// Splits at every `separator`; pieces are kept as they are (no trimming), so
// "a,,b" gives three pieces and "" gives none.
void SplitString(const std::string& str, char separator, std::vector<std::string>* result);
std::vector<std::string> SplitString(const std::string& str, char separator);

bool StartsWithASCII(const std::string& str, const std::string& search, bool case_sensitive);
bool EndsWith(const std::string& str, const std::string& search, bool case_sensitive);
std::string StringToLowerASCII(std::string str);
std::string StringToUpperASCII(std::string str);
// Removes ASCII white space at both ends.
std::string TrimWhitespaceASCII(const std::string& str);
bool IsStringASCII(const std::string& str);
bool IsStringUTF8(const std::string& str);
std::string JoinString(const std::vector<std::string>& parts, const std::string& separator);
void ReplaceSubstringsAfterOffset(std::string* str, size_t start_offset, const std::string& find,
                                  const std::string& replace_with);

}  // namespace base

using base::StartsWithASCII;
