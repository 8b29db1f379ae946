// The helpers' logging library. Every call is safe from any thread.
//
// log_init(folder, echo, max_bytes) opens "<folder>/<program>.log", creating
// the folder and its missing parents (mode 0700) first; when the
// file would grow past max_bytes (0: 10 MiB) it is renamed to "<file>.1"
// (one rotation) and a new file is started. echo != 0 also copies each line
// to stderr. Before log_init, lines go to stderr only.
// Lines: "YYYY-MM-DD HH:MM:SS.mmm LEVEL [tag] file:line text".
#pragma once

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#else
#include <stddef.h>
#endif

void log_init(const char* folder, int echo, long max_bytes);
void log_error(const char* tag, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void log_warn(const char* tag, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void log_info(const char* tag, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void log_debug(const char* tag, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Path of the current log file ("" before log_init or when it could not be opened).
const char* log_file_path(void);

// Observer for every formatted line (tests); NULL removes it.
typedef void (*log_observer_fn)(void* ctx, int level, const char* tag, const char* text);
void log_set_observer(log_observer_fn fn, void* ctx);

#ifdef __cplusplus
}
#endif

enum { PLLOG_ERROR = 0, PLLOG_WARN = 1, PLLOG_INFO = 2, PLLOG_DEBUG = 3 };

#define PLLOG_BASENAME_(f) (__builtin_strrchr(f, '/') ? __builtin_strrchr(f, '/') + 1 : f)
#define PLLogError(tag, ...) log_error(tag, PLLOG_BASENAME_(__FILE__), __LINE__, __VA_ARGS__)
#define PLLogWarn(tag, ...) log_warn(tag, PLLOG_BASENAME_(__FILE__), __LINE__, __VA_ARGS__)
#define PLLogInfo(tag, ...) log_info(tag, PLLOG_BASENAME_(__FILE__), __LINE__, __VA_ARGS__)
#define PLLogDebug(tag, ...) log_debug(tag, PLLOG_BASENAME_(__FILE__), __LINE__, __VA_ARGS__)
