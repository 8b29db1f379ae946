// UTF-8 <-> wide (UTF-32 on Linux) and UTF-16 conversions. Invalid input
// sequences become U+FFFD.
#pragma once

#include <string>

namespace base {

std::wstring UTF8ToWide(const std::string& utf8);
std::string WideToUTF8(const std::wstring& wide);
std::u16string UTF8ToUTF16(const std::string& utf8);
std::string UTF16ToUTF8(const std::u16string& utf16);
std::wstring UTF16ToWide(const std::u16string& utf16);
std::u16string WideToUTF16(const std::wstring& wide);
std::u16string ASCIIToUTF16(const std::string& ascii);
// False when the input held an invalid sequence (the output then holds the
// replacement character in its place).
bool UTF8ToWide(const char* src, size_t len, std::wstring* out);
bool WideToUTF8(const wchar_t* src, size_t len, std::string* out);

}  // namespace base
