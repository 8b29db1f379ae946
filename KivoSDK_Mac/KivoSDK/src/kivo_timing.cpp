/*
 * Keeps one process-wide timing set behind a mutex: readers get a copy, tests replace it, and
 * reset restores the defaults.
 */
#include "kivo_timing.h"

#include <mutex>

namespace kivo {
namespace {
std::mutex g_mutex;
KivoTiming g_timing;
}  // namespace

KivoTiming KivoGetTiming() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_timing;
}

void KivoSetTimingForTests(const KivoTiming& timing) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_timing = timing;
}

void KivoResetTiming() { KivoSetTimingForTests(KivoTiming{}); }

}  // namespace kivo
