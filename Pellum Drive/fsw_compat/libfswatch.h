// A folder-watch library with libfswatch's C interface (names, flag values
// and flag names), implemented over inotify. Only the calls the drive helper
// uses are offered.
// Thread use: set a session up on one thread; fsw_start_monitor blocks the
// thread that calls it and runs the callback there; fsw_stop_monitor may be
// called from any thread.
#pragma once

#include <stdbool.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int FSW_STATUS;
#define FSW_OK 0
#define FSW_ERR_UNKNOWN_ERROR 1
#define FSW_ERR_SESSION_UNKNOWN 2
#define FSW_ERR_MEMORY 8
#define FSW_ERR_UNKNOWN_MONITOR_TYPE 16
#define FSW_ERR_CALLBACK_NOT_SET 32
#define FSW_ERR_PATHS_NOT_SET 64
#define FSW_ERR_INVALID_PATH 256
#define FSW_ERR_INVALID_REGEX 2048
#define FSW_ERR_MONITOR_ALREADY_RUNNING 4096

enum fsw_event_flag {
  NoOp = 0,
  PlatformSpecific = (1 << 0),
  Created = (1 << 1),
  Updated = (1 << 2),
  Removed = (1 << 3),
  Renamed = (1 << 4),
  OwnerModified = (1 << 5),
  AttributeModified = (1 << 6),
  MovedFrom = (1 << 7),
  MovedTo = (1 << 8),
  IsFile = (1 << 9),
  IsDir = (1 << 10),
  IsSymLink = (1 << 11),
  Link = (1 << 12),
  Overflow = (1 << 13)
};

enum fsw_monitor_type {
  system_default_monitor_type = 0,
  inotify_monitor_type = 4,
};

enum fsw_filter_type { filter_include, filter_exclude };

typedef struct fsw_cmonitor_filter {
  char* text;
  enum fsw_filter_type type;
  bool case_sensitive;
  bool extended;
} fsw_cmonitor_filter;

typedef struct fsw_cevent {
  char* path;
  time_t evt_time;
  enum fsw_event_flag* flags;
  unsigned int flags_num;
} fsw_cevent;

typedef void (*FSW_CEVENT_CALLBACK)(fsw_cevent const* const events, const unsigned int event_num, void* data);

typedef struct fsw_session* FSW_HANDLE;
#define FSW_INVALID_HANDLE ((FSW_HANDLE)0)

FSW_STATUS fsw_init_library(void);
FSW_HANDLE fsw_init_session(const enum fsw_monitor_type type);
FSW_STATUS fsw_add_path(const FSW_HANDLE handle, const char* path);
FSW_STATUS fsw_set_callback(const FSW_HANDLE handle, const FSW_CEVENT_CALLBACK callback, void* data);
FSW_STATUS fsw_set_recursive(const FSW_HANDLE handle, const bool recursive);
FSW_STATUS fsw_add_filter(const FSW_HANDLE handle, const fsw_cmonitor_filter filter);
FSW_STATUS fsw_start_monitor(const FSW_HANDLE handle);
FSW_STATUS fsw_stop_monitor(const FSW_HANDLE handle);
bool fsw_is_running(const FSW_HANDLE handle);
FSW_STATUS fsw_destroy_session(const FSW_HANDLE handle);
const char* fsw_get_event_flag_name(const enum fsw_event_flag flag);

#ifdef __cplusplus
}
#endif
