#include "ResolutionText.h"

#include <cctype>
#include <limits>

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
    if (value > std::numeric_limits<uint32_t>::max()) return false;
    ++p;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

bool ParseResolution(const char* text, uint32_t& cx, uint32_t& cy) {
  if (!text) return false;
  const char* p = text;
  uint32_t w = 0, h = 0;
  SkipSpace(p);
  if (!ReadNumber(p, w)) return false;
  SkipSpace(p);
  if (*p != 'x' && *p != 'X') return false;
  ++p;
  SkipSpace(p);
  if (!ReadNumber(p, h)) return false;
  SkipSpace(p);
  if (*p) return false;
  cx = w;
  cy = h;
  return true;
}

bool ScanResolutionPrefix(const char* text, uint32_t& cx, uint32_t& cy) {
  if (!text) return false;
  const char* p = text;
  uint32_t w = 0, h = 0;
  SkipSpace(p);
  if (!ReadNumber(p, w)) return false;
  SkipSpace(p);
  if (*p != 'x' && *p != 'X') return false;
  ++p;
  SkipSpace(p);
  if (!ReadNumber(p, h)) return false;
  cx = w;
  cy = h;
  return true;
}
