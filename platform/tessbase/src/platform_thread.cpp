/*
 * Names and sleeps threads through pthreads and std::this_thread, cutting names to kMaxNameLength
 * bytes without splitting a UTF-8 character.
 */
#include "base/platform_thread.h"

#include <pthread.h>

#include <chrono>
#include <thread>

namespace base {
namespace {

// Longest prefix of `s` of at most `max` bytes that does not split a UTF-8
// character.
std::string CutUtf8(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  // Backs off while s[n] is a continuation byte, so the cut lands before a character start;
  // cutting "aé" (61 C3 A9) at 2 gives "a".
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

std::string PlatformThread::SetName(const std::string& name) {
  std::string cut = CutUtf8(name, kMaxNameLength);
  // The result of pthread_setname_np is ignored; the cut name is returned either way.
  pthread_setname_np(pthread_self(), cut.c_str());
  return cut;
}

std::string PlatformThread::GetName() {
  char buf[64] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof(buf)) != 0) return std::string();
  return buf;
}

std::string PlatformThread::MakeName(const std::string& prefix, const std::string& suffix) {
  // The suffix is kept whole and the prefix shortened to fit; only a suffix of the full length or
  // more is itself cut.
  if (suffix.size() >= kMaxNameLength) return CutUtf8(suffix, kMaxNameLength);
  return CutUtf8(prefix, kMaxNameLength - suffix.size()) + suffix;
}

void PlatformThread::Sleep(long long milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace base
