/*
 * Wraps a stdio file opened for appending and flushes each written line at once, so a line is in
 * the file as soon as WriteLine returns.
 */
#include "DailyLogStream.h"

bool DailyLogStream::Open(const std::string& path) {
  if (file_) return false;
  // The e flag sets close-on-exec in glibc, so child processes do not inherit the log.
  file_ = std::fopen(path.c_str(), "a+e");
  return file_ != nullptr;
}

void DailyLogStream::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void DailyLogStream::WriteLine(const std::string& line) {
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

int DailyLogStream::fd() const { return file_ ? fileno(file_) : -1; }
