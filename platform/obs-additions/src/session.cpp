// Session switches, source frame callbacks, displays, the profiler text and
// the whole-machine CPU tracker of the libobs additions.
#include "obs-additions-emit.h"

#include <util/bmem.h>
#include <util/platform.h>
#include <util/profiler.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Only stored and returned here; it is atomic so it can be read without g_mutex.
std::atomic<bool> g_device_timestamp{false};
// Guards g_anchor and g_sources.
std::mutex g_mutex;
std::string g_anchor;

struct SourceEntry {
  obs_weak_source_t* weak = nullptr;
  obs_av_frame_callback_t callback = nullptr;
};

// Entries end with their source ("destroy" signal) or when the callback is
// removed; whatever is left at exit (sources never destroyed) is released.
struct SourceTable : std::unordered_map<obs_source_t*, SourceEntry> {
  SourceTable() = default;
  SourceTable(const SourceTable&) = delete;
  SourceTable& operator=(const SourceTable&) = delete;
  // Releases the weak references of sources that never sent "destroy" before static destruction.
  ~SourceTable() {
    for (auto& entry : *this) obs_weak_source_release(entry.second.weak);
  }
};
SourceTable g_sources;

// Removes the entry of `source`; true when there was one.
bool DropSourceLocked(obs_source_t* source) {
  auto it = g_sources.find(source);
  if (it == g_sources.end()) return false;
  obs_weak_source_release(it->second.weak);
  g_sources.erase(it);
  return true;
}

// param is the source pointer given to signal_handler_connect, so it is the table key.
void OnSourceDestroy(void* param, calldata_t*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DropSourceLocked(static_cast<obs_source_t*>(param));
}

// Same identity check as for outputs: a reused address resolves to null or to another source.
bool SourceAlive(obs_weak_source_t* weak, obs_source_t* source) {
  obs_source_t* strong = obs_weak_source_get_source(weak);
  if (!strong) return false;
  bool same = strong == source;
  obs_source_release(strong);
  return same;
}

uint32_t RgbToLibobs(uint32_t rgb) {
  // Swaps the lowest and the third byte and drops the top one: 0x112233 becomes 0x332211.
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

struct CpuTimes {
  uint64_t busy = 0;
  uint64_t total = 0;
};

// Reads only the aggregate "cpu" line. At least user, nice, system and idle are needed. Idle is
// idle plus iowait. Example: 100 0 50 800 50 and zeros gives a total of 1000, an idle of 850 and a
// busy of 150.
bool ReadCpuTimes(CpuTimes* out) {
  FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return false;
  unsigned long long v[10] = {};
  int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1],
                      &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
  std::fclose(f);
  if (n < 4) return false;
  // guest and guest_nice (8, 9) are already part of user and nice.
  uint64_t total = 0;
  for (int i = 0; i < n && i < 8; ++i) total += v[i];
  uint64_t idle = v[3] + (n > 4 ? v[4] : 0);
  out->total = total;
  out->busy = total - idle;
  return true;
}

// first stays true until an entry is appended; it picks the opening brace and lets the caller tell
// that the result is empty.
struct ProfileJson {
  std::string text;
  bool first = true;
};

bool AppendRoot(void* context, profiler_snapshot_entry_t* entry) {
  auto* json = static_cast<ProfileJson*>(context);
  const char* name = profiler_snapshot_entry_name(entry);
  uint64_t calls = profiler_snapshot_entry_overall_count(entry);
  // Unnamed entries and entries never called are skipped. Returning true keeps the enumeration
  // going.
  if (!name || calls == 0) return true;
  double sum_us = 0;
  profiler_time_entries_t* times = profiler_snapshot_entry_times(entry);
  // The sum is weighted by how often each duration occurred. Example: 100 three times and 200 once
  // gives a sum of 500 over 4 calls, an avg_ms of 0.125.
  for (size_t i = 0; times && i < times->num; ++i)
    sum_us += double(times->array[i].time_delta) * double(times->array[i].count);
  std::string escaped;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      escaped += buf;
    } else {
      escaped += char(c);
    }
  }
  // The buffer holds the fixed tail; snprintf cuts it at 160 bytes.
  char buf[160];
  std::snprintf(buf, sizeof buf, "\":{\"calls\":%" PRIu64 ",\"avg_ms\":%.3f,\"max_ms\":%.3f}",
                calls, sum_us / double(calls) / 1000.0,
                double(profiler_snapshot_entry_max_time(entry)) / 1000.0);
  json->text += json->first ? "{\"" : ",\"";
  json->first = false;
  json->text += escaped;
  json->text += buf;
  return true;
}

}  // namespace

// Holds the counters read at start, which each query compares against.
struct os_sys_cpu_usage_info {
  CpuTimes start;
};

extern "C" {

void obs_set_use_device_timestamp(bool enable) { g_device_timestamp = enable; }
bool obs_get_use_device_timestamp(void) { return g_device_timestamp; }

void obs_init_anchor(const char* anchor_base64) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A null anchor is stored as empty. Only the length is logged.
  g_anchor = anchor_base64 ? anchor_base64 : "";
  blog(LOG_INFO, "[obs-additions] anchor identity set (%zu characters)", g_anchor.size());
}

char* obs_get_anchor(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Returns a bstrdup copy, which the caller frees with bfree.
  return bstrdup(g_anchor.c_str());
}

os_sys_cpu_usage_info_t* os_sys_cpu_usage_info_start(void) {
  // bzalloc zeroes the struct, so if the read fails the baseline is 0 and later queries measure
  // from boot.
  auto* info = static_cast<os_sys_cpu_usage_info_t*>(bzalloc(sizeof(os_sys_cpu_usage_info_t)));
  ReadCpuTimes(&info->start);
  return info;
}

double os_sys_cpu_usage_info_query(os_sys_cpu_usage_info_t* info) {
  if (!info) return 0.0;
  CpuTimes now;
  // A failed read or no elapsed time returns 0, which avoids dividing by zero.
  if (!ReadCpuTimes(&now) || now.total <= info->start.total) return 0.0;
  uint64_t total = now.total - info->start.total;
  uint64_t busy = now.busy >= info->start.busy ? now.busy - info->start.busy : 0;
  // Example: a start of 1000 total and 150 busy, then 1400 and 350, gives 200/400, which is 50
  // percent.
  return 100.0 * double(busy) / double(total);
}

void os_sys_cpu_usage_info_destroy(os_sys_cpu_usage_info_t* info) { bfree(info); }

void obs_source_set_av_frame_callback(obs_source_t* source, obs_av_frame_callback_t callback) {
  if (!source) return;
  bool added = false;
  bool dropped = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sources.find(source);
    // A stale entry is dropped first, so the steps below treat this source as new.
    if (it != g_sources.end() && !SourceAlive(it->second.weak, source)) {
      // A source destroyed without our handler seeing it (its address now
      // belongs to this one).
      obs_weak_source_release(it->second.weak);
      g_sources.erase(it);
      it = g_sources.end();
    }
    // A null callback removes the entry. dropped is set only when one existed.
    if (!callback) {
      dropped = DropSourceLocked(source);
    } else if (it == g_sources.end()) {
      SourceEntry entry;
      entry.weak = obs_source_get_weak_source(source);
      entry.callback = callback;
      g_sources.emplace(source, entry);
      added = true;
    } else {
      it->second.callback = callback;
    }
  }
  // Outside g_mutex: the handler takes g_mutex under the signal's own lock.
  signal_handler_t* sh = obs_source_get_signal_handler(source);
  // The destroy handler is connected only when the entry is new, so each entry has one connection.
  if (added) signal_handler_connect(sh, "destroy", OnSourceDestroy, source);
  if (dropped) signal_handler_disconnect(sh, "destroy", OnSourceDestroy, source);
}

void obs_additions_emit_av_frame(obs_source_t* source, int kind, bool flag) {
  obs_av_frame_callback_t cb = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sources.find(source);
    if (it == g_sources.end()) return;
    // A dead entry is removed and nothing is emitted.
    if (!SourceAlive(it->second.weak, source)) {
      obs_weak_source_release(it->second.weak);
      g_sources.erase(it);
      return;
    }
    cb = it->second.callback;
  }
  // The callback is called after g_mutex is released.
  if (cb) cb(kind, flag);
}

obs_display_t* obs_additions_display_create(const struct gs_init_data* graphics_data,
                                            uint32_t background_rgb) {
  // The top byte is masked off before the conversion.
  return obs_display_create(graphics_data, RgbToLibobs(background_rgb & 0xFFFFFF));
}

void obs_additions_display_set_background_rgb(obs_display_t* display, uint32_t background_rgb) {
  if (display) obs_display_set_background_color(display, RgbToLibobs(background_rgb & 0xFFFFFF));
}

// Returns null when no snapshot can be made or no root entry qualifies. Otherwise it returns a
// JSON object keyed by root name, which the caller frees with free_print_profile_qm_buffer.
char* alloc_and_print_profile_qm(void) {
  profiler_snapshot_t* snap = profile_snapshot_create();
  if (!snap) return nullptr;
  ProfileJson json;
  profiler_snapshot_enumerate_roots(snap, AppendRoot, &json);
  profile_snapshot_free(snap);
  // json.first still true means no entry was appended, so there is no object to close.
  if (json.first) return nullptr;
  json.text += '}';
  return bstrdup(json.text.c_str());
}

void free_print_profile_qm_buffer(char* text) { bfree(text); }

}  // extern "C"
