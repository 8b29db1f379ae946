// printf-style lines of the media stack (codecs, capturers), handed over like the stack's other
// lines (kivo_webrtc_log.h). Any thread.
#pragma once

#include "kivo_webrtc_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kivo {

inline void KivoRtcLogFormat(const char* file, int line, int32_t severity, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
inline void KivoRtcLogFormat(const char* file, int line, int32_t severity, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  KivoHandOverWebRtcLine(file, line, severity, text);
}

}  // namespace kivo

#define RTC_LOGI(...) ::kivo::KivoRtcLogFormat(__FILE__, __LINE__, 2, __VA_ARGS__)
#define RTC_LOGW(...) ::kivo::KivoRtcLogFormat(__FILE__, __LINE__, 3, __VA_ARGS__)
#define RTC_LOGE(...) ::kivo::KivoRtcLogFormat(__FILE__, __LINE__, 4, __VA_ARGS__)
