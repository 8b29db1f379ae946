// Installs recording sinks for log lines and usage records for the life of the object.
// Threads: the sinks record from any thread; readers take a snapshot.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::testsupport {

struct QmCall {
  std::string module;
  std::string monitorPoint;
  std::string arg;
};

class RecordingSinks {
 public:
  // Also switches the log hand-over on and sets the threshold (restored afterwards).
  explicit RecordingSinks(int logLevel = 0);
  RecordingSinks(const RecordingSinks&) = delete;
  RecordingSinks& operator=(const RecordingSinks&) = delete;
  RecordingSinks(RecordingSinks&&) = delete;
  RecordingSinks& operator=(RecordingSinks&&) = delete;
  ~RecordingSinks();

  std::vector<std::string> lines();
  std::vector<QmCall> qmCalls();
  // The "val" of every usage record whose "mtp" is `mtp`, in order.
  std::vector<std::string> qmValues(const std::string& mtp);
  // Lines containing the text.
  std::vector<std::string> linesWith(const std::string& text);
  bool waitForLine(const std::string& text, std::chrono::milliseconds timeout);
  void clear();

  // Called (outside the recorder's lock) for every line, after it was recorded.
  std::function<void(const std::string&)> onLine;

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<QmCall> qm_;
  int previousLevel_;
  bool previousHandOver_;
};

}  // namespace kivo::testsupport
