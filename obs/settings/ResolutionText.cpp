/*
 * ReadResolution parses the shared "<w> x <h>" form; ParseResolution also requires nothing but
 * whitespace after it, while ScanResolutionPrefix accepts any trailing text. The outputs are
 * written only on success.
 */
#include "ResolutionText.h"

#include <cctype>
#include <limits>

// For 1280 and 720 this gives "1280x720".
std::string ResolutionText(uint32_t cx, uint32_t cy) { return std::to_string(cx) + "x" + std::to_string(cy); }

namespace {

void SkipSpace(const char*& p) {
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
}

bool ReadNumber(const char*& p, uint32_t& out) {
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  uint64_t value = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // The value builds up in 64 bits and fails as soon as it passes the 32-bit maximum:
    // "4294967295" is read, "4294967296" fails at its last digit.
    if (value > std::numeric_limits<uint32_t>::max()) return false;
    ++p;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

// "<w> x <h>" at the start of the text, spaces allowed around each part:
// where the text goes on after it, or null.
const char* ReadResolution(const char* text, uint32_t& w, uint32_t& h) {
  if (!text) return nullptr;
  const char* p = text;
  SkipSpace(p);
  if (!ReadNumber(p, w)) return nullptr;
  SkipSpace(p);
  // Only the letter x in either case separates the numbers.
  if (*p != 'x' && *p != 'X') return nullptr;
  ++p;
  SkipSpace(p);
  if (!ReadNumber(p, h)) return nullptr;
  return p;
}

}  // namespace

bool ParseResolution(const char* text, uint32_t& cx, uint32_t& cy) {
  uint32_t w = 0, h = 0;
  const char* p = ReadResolution(text, w, h);
  if (!p) return false;
  SkipSpace(p);
  // Any text left over fails: "1280x720p" is refused here but read by ScanResolutionPrefix.
  if (*p) return false;
  cx = w;
  cy = h;
  return true;
}

bool ScanResolutionPrefix(const char* text, uint32_t& cx, uint32_t& cy) {
  uint32_t w = 0, h = 0;
  if (!ReadResolution(text, w, h)) return false;
  cx = w;
  cy = h;
  return true;
}
