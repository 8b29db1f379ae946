// The library's trace: one JSON object a line, kept in memory for the test
// control and, when the test control has named a file
// (QuorelControlSetTraceFile), appended there and flushed line by line. The log file of InitLogEngine lives here too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace quorel {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using ArgsFn = std::function<void(JsonWriter&)>;

class Trace {
 public:
  explicit Trace(const char* path);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // kind: call, return, callback, view, first_frame, violation.
  void Add(const char* kind, const std::string& op, const ArgsFn& args = nullptr);
  void Violation(const std::string& what);
  std::string ViewName(const void* view);

  std::vector<std::string> Lines();
  bool WaitFor(const std::function<bool(const std::string&)>& match, int timeout_ms);
  int violations();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  size_t dropped_ = 0;
  FILE* file_ = nullptr;
  uint64_t seq_ = 0;
  int violations_ = 0;
  std::mutex names_mu_;  // may be taken inside mu_ (argument writers name views)
  std::map<const void*, std::string> view_names_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// InitLogEngine's file; Log appends one line when it is open.
void OpenLog(const char* folder);
void Log(const std::string& text);

}  // namespace quorel
