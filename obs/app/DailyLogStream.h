// The daily log file of one run mode. Opened and closed on the main thread;
// written by the log handler from any thread under the handler's lock.
#pragma once

#include <cstdio>
#include <string>

class DailyLogStream {
 public:
  DailyLogStream() = default;
  ~DailyLogStream() { Close(); }
  DailyLogStream(const DailyLogStream&) = delete;
  DailyLogStream& operator=(const DailyLogStream&) = delete;
  DailyLogStream(DailyLogStream&&) = delete;
  DailyLogStream& operator=(DailyLogStream&&) = delete;

  // Opens for reading and appending (created when missing); false when it
  // is already open or the file can't be opened.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // Writes and flushes at once.
  void WriteLine(const std::string& line);
  int fd() const;

 private:
  FILE* file_ = nullptr;
};
