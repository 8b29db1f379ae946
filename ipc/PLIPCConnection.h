// One connected socket of the messenger. The reader thread owns the
// descriptor and closes it when its loop ends; other threads may only shut
// it down (which wakes the reader) while it is still open, so a descriptor
// number that was closed and reused is never touched.
// Thread use: any thread.
#pragma once

#include <mutex>

class PLIPCConnection {
 public:
  explicit PLIPCConnection(int fd) : fd_(fd) {}
  ~PLIPCConnection();
  PLIPCConnection(const PLIPCConnection&) = delete;
  PLIPCConnection& operator=(const PLIPCConnection&) = delete;

  int fd() const { return fd_; }
  // The descriptor while it is open, else -1.
  int openFd() const;
  bool isOpen() const;
  // Wakes a blocked reader (it then sees end of stream).
  void shutdown();
  // Closes the descriptor (once).
  void close();
  // Runs `fn` with the open descriptor while it cannot be closed; returns -1
  // (errno EBADF) when it is closed already.
  template <typename Fn>
  long withOpenFd(Fn fn) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || fd_ < 0) return -1;
    return fn(fd_);
  }
  // Marks the descriptor as closed by someone else.
  void markClosed();

 private:
  mutable std::mutex mutex_;
  const int fd_;
  bool closed_ = false;
};
