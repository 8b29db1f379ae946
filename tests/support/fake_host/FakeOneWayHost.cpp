/*
 * Serves a Unix-domain stream socket from one background thread: Start binds and listens, opens a
 * wake pipe and launches Run, and Stop writes to that pipe, joins the thread and removes the
 * socket file. Run polls the wake pipe, the listener and every client. It buffers each client's
 * bytes and cuts them into frames with a 12-byte header: bytes 4–7 hold the command and bytes 8–11
 * a big-endian payload length. Each frame is appended to frames_ under mutex_, and cv_ is notified
 * so WaitForFrames can return. The mode read under that same lock decides whether to acknowledge
 * and whether to drop the client.
 */
#include "FakeOneWayHost.h"

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pellum::test {

namespace {
// Reads four bytes at `at` as a big-endian unsigned value, for example bytes 00 00 01 02 give 258;
// the caller must ensure at + 4 <= s.size().
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}
}  // namespace

FakeOneWayHost::FakeOneWayHost() = default;
FakeOneWayHost::~FakeOneWayHost() { Stop(); }

bool FakeOneWayHost::Start(const std::string& socket_path, Mode mode) {
  path_ = socket_path;
  mode_ = mode;
  const std::string dir = socket_path.substr(0, socket_path.rfind('/'));
  // The result is ignored, so an existing folder is fine.
  mkdir(dir.c_str(), 0700);
  // Removes a socket file left from an earlier run; bind would fail on an existing file.
  unlink(socket_path.c_str());
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof(addr.sun_path))
    return false;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listen_fd_, 8) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  // The read end is polled by Run so that Stop can end the poll at once instead of waiting for the
  // timeout.
  if (pipe2(wake_pipe_, O_CLOEXEC) != 0)
    return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void FakeOneWayHost::Stop() {
  // Nothing to do unless Start launched the thread, so a repeated Stop or the destructor after
  // Stop does nothing.
  if (!thread_.joinable())
    return;
  const char c = 'q';
  (void)!write(wake_pipe_[1], &c, 1);
  thread_.join();
  close(listen_fd_);
  listen_fd_ = -1;
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
  unlink(path_.c_str());
}

void FakeOneWayHost::SetMode(Mode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
}

void FakeOneWayHost::Run() {
  std::map<int, std::string> clients;  // fd -> buffered bytes
  for (;;) {
    // Rebuilt on every pass: slots 0 and 1 are always the wake pipe and the listener, and clients
    // follow from index 2 in fd order.
    std::vector<pollfd> fds = {{wake_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& [fd, buf] : clients)
      fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
      break;
    if (fds[0].revents & POLLIN)
      break;
    if (fds[1].revents & POLLIN) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Creates an empty buffer for the new client; it is polled from the next pass onward.
        clients[fd];
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      // Hang-up and error also lead to recv, which then returns 0 or -1 and removes the client.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      const int fd = fds[i].fd;
      char chunk[65536];
      const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) {
        close(fd);
        clients.erase(fd);
        continue;
      }
      std::string& buf = clients[fd];
      buf.append(chunk, static_cast<size_t>(n));
      bool closed = false;
      // Extracts every complete frame in the buffer and leaves a partial one for later: 20
      // buffered bytes with length 5 give one 17-byte frame and leave 3 bytes.
      while (buf.size() >= 12) {
        const uint32_t length = Get32(buf, 8);
        if (buf.size() < 12 + static_cast<size_t>(length))
          break;
        FakeHostFrame frame;
        frame.command = Get32(buf, 4);
        frame.payload = buf.substr(12, length);
        frame.received = std::chrono::steady_clock::now();
        // Echoes the first 8 header bytes, command included, and a zero length.
        std::string ack = buf.substr(0, 8) + std::string(4, '\0');
        buf.erase(0, 12 + static_cast<size_t>(length));
        Mode mode;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          frames_.push_back(frame);
          mode = mode_;
          cv_.notify_all();
        }
        if (mode != Mode::kNeverAcknowledge)
          (void)!send(fd, ack.data(), ack.size(), MSG_NOSIGNAL);
        // The break is required because erase destroys the buffer that `buf` refers to; any frames
        // still buffered are dropped.
        if (mode == Mode::kCloseAfterEachCall) {
          close(fd);
          clients.erase(fd);
          closed = true;
          break;
        }
      }
      (void)closed;
    }
  }
  // Reached only after the wake byte or a poll failure.
  for (const auto& [fd, buf] : clients)
    close(fd);
}

std::vector<FakeHostFrame> FakeOneWayHost::Frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

bool FakeOneWayHost::WaitForFrames(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns false if `count` frames have not arrived before the timeout; a count of 0 returns true
  // at once.
  return cv_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

size_t FakeOneWayHost::Connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

}  // namespace pellum::test
