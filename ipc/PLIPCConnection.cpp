/*
 * Implements the descriptor guard: every read of fd_ and closed_ takes mutex_, so another thread's
 * shutdown or send cannot race the reader's close.
 */
#include "PLIPCConnection.h"

#include <sys/socket.h>
#include <unistd.h>

PLIPCConnection::~PLIPCConnection() { close(); }

int PLIPCConnection::openFd() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_ ? -1 : fd_;
}

bool PLIPCConnection::isOpen() const { return openFd() >= 0; }

void PLIPCConnection::shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!closed_ && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void PLIPCConnection::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // closed_ is set even when fd_ is negative, so later calls report the connection closed.
  if (!closed_ && fd_ >= 0) ::close(fd_);
  closed_ = true;
}

void PLIPCConnection::markClosed() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
}
