/*
 * Converts between UTF-8, UTF-16 and wide strings by decoding each input into code points and
 * re-encoding them. Each malformed unit is replaced by U+FFFD rather than dropped. The functions
 * that return bool report false when any replacement happened.
 */
#include "base/utf_string_conversions.h"

#include "base/string_util.h"

namespace base {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Excludes the surrogate range D800–DFFF and anything above 10FFFF.
bool IsValidCodePoint(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// Decodes one code point at `i`; advances `i`. Returns false (and skips one
// byte) on an invalid sequence.
bool DecodeUtf8(const unsigned char* s, size_t len, size_t* i, char32_t* out) {
  unsigned char c = s[*i];
  if (c < 0x80) {
    *out = c;
    ++*i;
    return true;
  }
  int extra;
  char32_t cp;
  char32_t min;
  // The lead byte fixes how many continuation bytes follow and the smallest value that length may
  // encode.
  if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
  else { ++*i; return false; }
  // The last continuation byte sits at *i + extra, which must be inside the buffer.
  if (*i + extra >= len) { ++*i; return false; }
  for (int k = 1; k <= extra; ++k) {
    unsigned char cc = s[*i + k];
    if ((cc & 0xC0) != 0x80) { ++*i; return false; }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Rejects overlong forms, e.g. C0 80 decodes to 0, which is below the 0x80 minimum for two
  // bytes. Skipping only the lead byte means each following stray continuation byte becomes its
  // own replacement.
  if (cp < min || !IsValidCodePoint(cp)) { ++*i; return false; }
  *i += extra + 1;
  *out = cp;
  return true;
}

// Expects a valid code point, e.g. U+20AC becomes E2 82 AC.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <typename Sink>
bool ForEachUtf8(const std::string& s, Sink sink) {
  bool ok = true;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    if (!DecodeUtf8(p, s.size(), &i, &cp)) {
      ok = false;
      cp = kReplacement;
    }
    sink(cp);
  }
  return ok;
}

// Splits supplementary code points into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
// D83D then DE00.
void AppendUtf16(char32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    *out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    *out += static_cast<char16_t>(0xD800 + (cp >> 10));
    *out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

template <typename Sink>
void ForEachUtf16(const std::u16string& s, Sink sink) {
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate followed by a low one forms one code point. Any surrogate left unpaired
    // becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      sink(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      sink(kReplacement);
    } else {
      sink(c);
    }
  }
}

}  // namespace

bool IsStringUTF8(const std::string& str) {
  return ForEachUtf8(str, [](char32_t) {});
}

bool UTF8ToWide(const char* src, size_t len, std::wstring* out) {
  out->clear();
  return ForEachUtf8(std::string(src, len), [out](char32_t cp) { *out += static_cast<wchar_t>(cp); });
}

std::wstring UTF8ToWide(const std::string& utf8) {
  std::wstring out;
  UTF8ToWide(utf8.data(), utf8.size(), &out);
  return out;
}

// Treats each wchar_t as one code point. Surrogates and values above 10FFFF become U+FFFD and make
// the result false.
bool WideToUTF8(const wchar_t* src, size_t len, std::string* out) {
  out->clear();
  bool ok = true;
  for (size_t i = 0; i < len; ++i) {
    char32_t cp = static_cast<char32_t>(src[i]);
    if (!IsValidCodePoint(cp)) {
      ok = false;
      cp = kReplacement;
    }
    AppendUtf8(cp, out);
  }
  return ok;
}

std::string WideToUTF8(const std::wstring& wide) {
  std::string out;
  WideToUTF8(wide.data(), wide.size(), &out);
  return out;
}

std::u16string UTF8ToUTF16(const std::string& utf8) {
  std::u16string out;
  // The validity result is discarded, but bad bytes still appear as U+FFFD.
  ForEachUtf8(utf8, [&out](char32_t cp) { AppendUtf16(cp, &out); });
  return out;
}

std::string UTF16ToUTF8(const std::u16string& utf16) {
  std::string out;
  ForEachUtf16(utf16, [&out](char32_t cp) { AppendUtf8(cp, &out); });
  return out;
}

std::wstring UTF16ToWide(const std::u16string& utf16) {
  std::wstring out;
  ForEachUtf16(utf16, [&out](char32_t cp) { out += static_cast<wchar_t>(cp); });
  return out;
}

std::u16string WideToUTF16(const std::wstring& wide) {
  std::u16string out;
  for (wchar_t w : wide) {
    char32_t cp = static_cast<char32_t>(w);
    AppendUtf16(IsValidCodePoint(cp) ? cp : kReplacement, &out);
  }
  return out;
}

std::u16string ASCIIToUTF16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace base
