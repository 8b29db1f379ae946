// Process-wide log facility of the communication library.
// Threads: any thread may log; one recursive lock serialises formatting, the write to
// standard output and the hand-over to the host (KivoSendLogData), which runs on the
// logging thread with that lock held.
#pragma once

#include <cstdint>
#include <string>

namespace kivo {

enum KivoLogLevel : int32_t {
  KIVO_TRACE = 0,
  KIVO_DEBUG = 10000,
  KIVO_INFO = 20000,
  KIVO_WARN = 30000,
  KIVO_ERROR = 40000,
  KIVO_OFF = 50000,
};

// Size of the message and line buffers, terminator included.
constexpr size_t kKivoLogBufferSize = 8192;

void KivoWriteLog(const char* file, uint64_t line, const char* function, const char* tag, int32_t level,
                  const char* format, ...) __attribute__((format(printf, 6, 7)));
void KivoSetLogLevel(int32_t level);
int32_t KivoGetLogLevel();
void KivoSetLogCallback(bool on);
bool KivoGetLogCallback();

// Printed name of a level ("INFO " and "WARN " carry a trailing blank).
const char* KivoLogLevelName(int32_t level);

}  // namespace kivo

#define KIVO_LOG(level, ...) ::kivo::KivoWriteLog(__FILE__, __LINE__, __func__, nullptr, (level), __VA_ARGS__)
#define KLOGT(...) KIVO_LOG(::kivo::KIVO_TRACE, __VA_ARGS__)
#define KLOGD(...) KIVO_LOG(::kivo::KIVO_DEBUG, __VA_ARGS__)
#define KLOGI(...) KIVO_LOG(::kivo::KIVO_INFO, __VA_ARGS__)
#define KLOGW(...) KIVO_LOG(::kivo::KIVO_WARN, __VA_ARGS__)
#define KLOGE(...) KIVO_LOG(::kivo::KIVO_ERROR, __VA_ARGS__)
