/*
 * Accepts connections on a Unix socket on an acceptor thread and starts one reader thread per
 * connection. Each reader parses frames with a 20-byte little-endian header whose second field is
 * the total length, header included. Readers append each frame to frames_ under mutex_ and notify
 * changed_, then call the observers outside the lock. Connections are numbered from next_conn_ and
 * their entries are never erased. stop wakes the acceptor through the pipe, shuts the sockets down
 * so the readers see end of stream, joins everything and only then closes the descriptors.
 */
#include "FakeMainApp.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonDocument>
#include <cerrno>
#include <cstring>

namespace pellum::test {

namespace {

// Little-endian read: bytes 78 56 34 12 give 0x12345678.
uint32_t Le32(const char* p) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void PutLe32(QByteArray& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff));
}

// Retries on EINTR and returns false on error or end of stream, even after part of the `n` bytes
// has arrived.
bool ReadExact(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

}  // namespace

QJsonObject FakeMainApp::Frame::json() const { return QJsonDocument::fromJson(payload).object(); }

// Writes five little-endian fields followed by the payload; the second field counts the 20 header
// bytes, so a 5-byte payload gives 25 there and 25 bytes in all.
QByteArray FakeMainApp::encode(uint32_t type, const QByteArray& payload) {
  QByteArray out;
  PutLe32(out, type);
  PutLe32(out, uint32_t(payload.size() + 20));
  PutLe32(out, 1);
  PutLe32(out, 0x12345678);
  PutLe32(out, 0);
  out.append(payload);
  return out;
}

FakeMainApp::FakeMainApp(std::string socket_path) : path_(std::move(socket_path)) {}

FakeMainApp::~FakeMainApp() { stop(); }

bool FakeMainApp::start() {
  unlink(path_.c_str());
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  struct sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path_.size() >= sizeof addr.sun_path) return false;
  // No terminator is copied; the memset and the size check above leave at least one zero byte
  // after the path.
  std::memcpy(addr.sun_path, path_.c_str(), path_.size());
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 16) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  if (pipe2(wake_pipe_, O_CLOEXEC) != 0) return false;
  acceptor_ = std::thread(&FakeMainApp::acceptLoop, this);
  return true;
}

void FakeMainApp::stop() {
  // Returns early if never started or already stopped.
  if (listen_fd_ < 0) return;
  const char x = 'x';
  (void)!write(wake_pipe_[1], &x, 1);
  // The acceptor is joined before the listener is closed, so it never polls a closed descriptor.
  if (acceptor_.joinable()) acceptor_.join();
  close(listen_fd_);
  listen_fd_ = -1;
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
  unlink(path_.c_str());
  std::vector<std::thread> readers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, c] : conns_) {
      if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
      readers.push_back(std::move(c->reader));
    }
  }
  for (auto& t : readers)
    if (t.joinable()) t.join();
  std::lock_guard<std::mutex> lock(mutex_);
  // Descriptors are closed only after every reader has ended, so no recv runs on a closed or
  // reused fd.
  for (auto& [id, c] : conns_)
    if (c->fd >= 0) {
      close(c->fd);
      c->fd = -1;
    }
}

void FakeMainApp::acceptLoop() {
  for (;;) {
    struct pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Observers are copied under the lock and called outside it, so an observer may call this
    // object's public methods.
    ConnectionObserver observer;
    int id;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      id = next_conn_++;
      observer = conn_observer_;
    }
    // This runs before the connection is put into conns_, so within the callback sendRaw and
    // waitForConnections do not yet see it.
    if (observer) observer(id, true);
    std::lock_guard<std::mutex> lock(mutex_);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    // The lock held here keeps the new reader from reaching its end-of-stream update before
    // conns_[id] exists.
    c->reader = std::thread(&FakeMainApp::readLoop, this, id, fd);
    conns_[id] = std::move(c);
    changed_.notify_all();
  }
}

void FakeMainApp::readLoop(int conn, int fd) {
  for (;;) {
    char head[20];
    if (!ReadExact(fd, head, sizeof head)) break;
    Frame f;
    f.conn = conn;
    f.type = Le32(head);
    f.length = Le32(head + 4);
    f.raw = QByteArray(head, sizeof head);
    // A total length below the header size or above 64 MiB ends reading this connection as if the
    // stream had closed.
    if (f.length < 20 || f.length > (64u << 20)) break;
    f.payload.resize(int(f.length - 20));
    // An empty payload needs no read.
    if (f.length > 20 && !ReadExact(fd, f.payload.data(), f.length - 20)) break;
    f.raw.append(f.payload);
    FrameObserver observer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      frames_.push_back(f);
      observer = observer_;
      changed_.notify_all();
    }
    if (observer) observer(f);
  }
  ConnectionObserver observer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observer = conn_observer_;
  }
  if (observer) observer(conn, false);
  std::lock_guard<std::mutex> lock(mutex_);
  // The entry stays in conns_ and its fd stays open until stop; only the flag changes.
  conns_[conn]->eof = true;
  changed_.notify_all();
}

int FakeMainApp::connectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts every accepted connection, including ones that have ended.
  return int(conns_.size());
}

std::vector<FakeMainApp::Frame> FakeMainApp::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

std::vector<FakeMainApp::Frame> FakeMainApp::framesOfType(uint32_t type) const {
  std::vector<Frame> out;
  for (auto& f : frames())
    if (f.type == type) out.push_back(f);
  return out;
}

bool FakeMainApp::eof(int conn) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = conns_.find(resolve(conn));
  return it != conns_.end() && it->second->eof;
}

void FakeMainApp::setFrameObserver(FrameObserver observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

void FakeMainApp::setConnectionObserver(ConnectionObserver observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  conn_observer_ = std::move(observer);
}

bool FakeMainApp::waitForConnections(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return int(conns_.size()) >= count; });
}

bool FakeMainApp::waitForFrames(const std::function<bool(const std::vector<Frame>&)>& done,
                                std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // `done` runs with mutex_ held, so it must not call methods of this object.
  return changed_.wait_for(lock, timeout, [&] { return done(frames_); });
}

bool FakeMainApp::waitForEof(int conn, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    auto it = conns_.find(resolve(conn));
    return it != conns_.end() && it->second->eof;
  });
}

// -1 maps to the id handed out last; before any connection that is 0, which matches no entry.
int FakeMainApp::resolve(int conn) const { return conn == -1 ? next_conn_ - 1 : conn; }

bool FakeMainApp::sendRaw(int conn, const QByteArray& bytes) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = conns_.find(resolve(conn));
    // The fd is copied under the lock and the send runs without it, so a slow send does not block
    // the reader threads.
    if (it == conns_.end() || it->second->fd < 0) return false;
    fd = it->second->fd;
  }
  const char* p = bytes.constData();
  size_t left = size_t(bytes.size());
  while (left > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= size_t(n);
  }
  return true;
}

bool FakeMainApp::send(int conn, uint32_t type, const QByteArray& payload) {
  return sendRaw(conn, encode(type, payload));
}

bool FakeMainApp::sendJson(int conn, uint32_t type, const QJsonObject& object) {
  return send(conn, type, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void FakeMainApp::closeConnection(int conn) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = conns_.find(resolve(conn));
  // shutdown rather than close lets the reader see end of stream and set eof; stop closes the fd
  // later.
  if (it != conns_.end() && it->second->fd >= 0) shutdown(it->second->fd, SHUT_RDWR);
}

}  // namespace pellum::test
