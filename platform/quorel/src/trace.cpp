/*
 * Builds trace entries as one-line JSON objects holding a sequence number, milliseconds since the
 * Trace was built, the thread name, the kind, the op and an argument object. Each entry is
 * appended and flushed to the trace file when one opened, and kept in memory up to a cap. Every
 * Add wakes WaitFor callers so they can rescan. The process-wide log file is separate: OpenLog and
 * Log share their own mutex and never touch a Trace.
 */
#include "trace.h"

#include <sys/stat.h>

#include <ctime>

#include "worker.h"

namespace quorel {

namespace {
// Past this many kept lines, new lines still reach the file but are only counted in dropped_, so
// WaitFor and Lines never see them.
constexpr size_t kMaxKeptLines = 200000;

std::mutex g_log_mu;
FILE* g_log = nullptr;
}  // namespace

Trace::Trace(const char* path) {
  if (path && *path) {
    file_ = std::fopen(path, "a");
    if (!file_) std::fprintf(stderr, "quorel: cannot open trace file %s\n", path);
  }
}

Trace::~Trace() {
  if (file_) std::fclose(file_);
}

void Trace::Add(const char* kind, const std::string& op, const ArgsFn& args) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  const double t_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  // t_ms is read before taking mu_, so two racing threads can get seq order opposite to t_ms
  // order; seq alone gives the true line order.
  std::lock_guard<std::mutex> lock(mu_);
  w.StartObject();
  w.Key("seq");
  w.Uint64(seq_++);
  w.Key("t_ms");
  w.Double(t_ms);
  w.Key("thread");
  w.String(CurrentThreadName());
  w.Key("kind");
  w.String(kind);
  w.Key("op");
  w.String(op.c_str(), static_cast<rapidjson::SizeType>(op.size()));
  w.Key("args");
  w.StartObject();
  // The argument writer runs while mu_ is held; it must not call Add, Lines or violations on this
  // Trace, since std::mutex is not recursive.
  if (args) args(w);
  w.EndObject();
  w.EndObject();
  std::string line(buffer.GetString(), buffer.GetSize());
  if (file_) {
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }
  if (lines_.size() >= kMaxKeptLines) {
    ++dropped_;
  } else {
    lines_.push_back(std::move(line));
  }
  cv_.notify_all();
}

// The count rises before the line is added, so a WaitFor that matches a violation line already
// sees it in violations().
void Trace::Violation(const std::string& what) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++violations_;
  }
  Add("violation", what);
}

// Names follow first sight: the first view seen is "v1", the next new one "v2"; a null view gets
// an empty name and uses no number. Entries are never removed, so a pointer keeps its name.
std::string Trace::ViewName(const void* view) {
  if (!view) return std::string();
  std::lock_guard<std::mutex> lock(names_mu_);
  auto it = view_names_.find(view);
  if (it != view_names_.end()) return it->second;
  std::string name = "v" + std::to_string(view_names_.size() + 1);
  view_names_[view] = name;
  return name;
}

std::vector<std::string> Trace::Lines() {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

// checked carries over across wakeups so each line is tested once; spurious wakeups just rescan
// from there. match runs with mu_ held.
bool Trace::WaitFor(const std::function<bool(const std::string&)>& match, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(mu_);
  size_t checked = 0;
  for (;;) {
    for (; checked < lines_.size(); ++checked)
      if (match(lines_[checked])) return true;
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      for (; checked < lines_.size(); ++checked)
        if (match(lines_[checked])) return true;
      return false;
    }
  }
}

int Trace::violations() {
  std::lock_guard<std::mutex> lock(mu_);
  return violations_;
}

// A null, empty, missing or non-folder path leaves any open log as it is; a valid one closes it
// and reopens with a new UTC-stamped header.
void OpenLog(const char* folder) {
  if (!folder || !*folder) return;
  struct stat st {};
  if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::string path = std::string(folder) + "/quorel.log";
  std::lock_guard<std::mutex> lock(g_log_mu);
  if (g_log) std::fclose(g_log);
  g_log = std::fopen(path.c_str(), "a");
  if (!g_log) return;
  char stamp[64] = "";
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::fprintf(g_log, "quorel log started %s\n", stamp);
  std::fflush(g_log);
}

void Log(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_log_mu);
  if (!g_log) return;
  std::fputs(text.c_str(), g_log);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

}  // namespace quorel
