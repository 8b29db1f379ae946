/*
 * Runs a loopback TCP server whose single serving thread polls a wake pipe, the listening socket
 * and the one current client. It splits incoming bytes into frames with a 12-byte header, laid out
 * as EncodeFrame writes it, and records them. Frames whose command has a handler get a JSON reply
 * built on that same thread. mutex_ guards the shared state and wakes waiters through cv_, and
 * write_mutex_ is held around every write to and close of the client descriptor. Start must
 * succeed before anything else, and Stop joins the thread before closing descriptors.
 */
#include "FakeHost.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace pellum::test {

namespace {
void Put32(std::string* s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    s->push_back(static_cast<char>((v >> shift) & 0xff));
}
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}
// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error return rather than SIGPIPE; EINTR is retried, and any other error gives false.
bool WriteAll(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

// Example: command 5 with payload {} gives 14 bytes, the 12-byte header with a length field of 00
// 00 00 02 followed by the payload.
std::string FakeHost::EncodeFrame(uint32_t command, const std::string& payload) {
  std::string frame;
  frame.push_back(static_cast<char>(0x06));
  frame.push_back(static_cast<char>(0x86));
  frame.push_back('\0');
  frame.push_back('\0');
  Put32(&frame, command);
  Put32(&frame, static_cast<uint32_t>(payload.size()));
  frame += payload;
  return frame;
}

FakeHost::FakeHost() = default;

FakeHost::~FakeHost() { Stop(); }

bool FakeHost::Start(uint16_t port) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0)
    return false;
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listen_fd_, 8) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  socklen_t len = sizeof(addr);
  // With port 0 the kernel picks the port, so the bound address is read back to learn it.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (pipe2(wake_pipe_, O_CLOEXEC) != 0)
    return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void FakeHost::Stop() {
  // Returns if never started or already stopped, so the destructor after an explicit Stop does
  // nothing.
  if (!thread_.joinable())
    return;
  // The 'q' byte wakes the poll at once and makes Run return; joining before any close keeps the
  // thread off closed descriptors.
  const char c = 'q';
  (void)!write(wake_pipe_[1], &c, 1);
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  // Closes descriptors from a CloseClient that the thread did not reach before exiting.
  for (int fd : closed_fds_)
    close(fd);
  closed_fds_.clear();
  if (client_fd_ >= 0) {
    std::lock_guard<std::mutex> wlock(write_mutex_);
    close(client_fd_);
    client_fd_ = -1;
  }
  close(listen_fd_);
  listen_fd_ = -1;
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
}

void FakeHost::Run() {
  std::string buffer;
  std::vector<char> chunk(65536);
  for (;;) {
    int client;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int fd : closed_fds_)
        close(fd);
      closed_fds_.clear();
      client = client_fd_;
    }
    pollfd fds[3] = {{wake_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}, {client, POLLIN, 0}};
    // The client slot is polled only while one exists; the 100 ms timeout makes the loop re-read
    // the state even without events.
    const int nfds = client >= 0 ? 3 : 2;
    if (poll(fds, nfds, 100) < 0 && errno != EINTR)
      return;
    // The wake pipe comes first: 'q' ends the thread, and any other byte just restarts the loop so
    // a closed client leaves the poll set.
    if (fds[0].revents & POLLIN) {
      char c;
      if (read(wake_pipe_[0], &c, 1) == 1 && c == 'q')
        return;
      continue;  // 'c': client closed by CloseClient, re-read state
    }
    // A new connection replaces the current one, closing it, and clears buffer so a partial frame
    // from the old peer is not joined to the new stream.
    if (fds[1].revents & POLLIN) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_fd_ >= 0) {
          std::lock_guard<std::mutex> wlock(write_mutex_);
          close(client_fd_);
        }
        client_fd_ = fd;
        connections_++;
        buffer.clear();
        cv_.notify_all();
      }
      continue;
    }
    // POLLHUP and POLLERR also lead to recv, whose zero or negative result ends the connection.
    if (nfds == 3 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = recv(client, chunk.data(), chunk.size(), 0);
      if (n <= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only closes if the descriptor is still the current client; if CloseClient or a new
        // accept already replaced it, that path owns the close.
        if (client_fd_ == client) {
          std::lock_guard<std::mutex> wlock(write_mutex_);
          close(client_fd_);
          client_fd_ = -1;
        }
        cv_.notify_all();
        continue;
      }
      buffer.append(chunk.data(), static_cast<size_t>(n));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        raw_.append(chunk.data(), static_cast<size_t>(n));
      }
      while (buffer.size() >= 12) {
        // Resynchronises by dropping one byte at a time until the fixed two bytes lead the buffer,
        // counting each byte: three junk bytes before a valid frame leave bad_bytes_ at 3.
        if (static_cast<uint8_t>(buffer[0]) != 0x06 || static_cast<uint8_t>(buffer[1]) != 0x86) {
          std::lock_guard<std::mutex> lock(mutex_);
          ++bad_bytes_;
          buffer.erase(0, 1);
          continue;
        }
        const uint32_t length = Get32(buffer, 8);
        // A partial frame stays in buffer until more bytes arrive.
        if (buffer.size() < 12 + static_cast<size_t>(length))
          break;
        FakeHostFrame frame;
        frame.command = Get32(buffer, 4);
        frame.payload = buffer.substr(12, length);
        frame.received = std::chrono::steady_clock::now();
        buffer.erase(0, 12 + static_cast<size_t>(length));
        HandleFrame(std::move(frame));
      }
    }
  }
}

void FakeHost::HandleFrame(FakeHostFrame frame) {
  // The handler is copied under the lock and run after the lock is released, because SendFrame
  // takes mutex_ again and std::mutex is not recursive.
  std::function<FakeHostReply(const std::string&)> reply;
  uint32_t reply_command = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(frame);
    auto it = handlers_.find(frame.command);
    if (it != handlers_.end()) {
      reply = it->second.reply;
      reply_command = it->second.reply_command;
    }
    cv_.notify_all();
  }
  if (!reply)
    return;
  rapidjson::Document request;
  request.Parse(frame.payload.c_str(), frame.payload.size());
  // A frame that is not a JSON object with an integer seq_id is recorded but not answered; a
  // missing or non-string data becomes an empty string.
  if (request.HasParseError() || !request.IsObject() || !request.HasMember("seq_id") ||
      !request["seq_id"].IsInt64())
    return;
  const int64_t seq = request["seq_id"].GetInt64();
  std::string data;
  if (request.HasMember("data") && request["data"].IsString())
    data.assign(request["data"].GetString(), request["data"].GetStringLength());
  const FakeHostReply r = reply(data);
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  w.StartObject();
  w.Key("seq_id");
  w.Int64(seq);
  w.Key("data");
  w.String(r.data.c_str(), static_cast<rapidjson::SizeType>(r.data.size()));
  w.Key("code");
  w.Int(r.code);
  w.Key("error");
  w.String(r.error.c_str(), static_cast<rapidjson::SizeType>(r.error.size()));
  w.EndObject();
  SendFrame(reply_command, std::string(out.GetString(), out.GetSize()));
}

bool FakeHost::WaitForClient(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return client_fd_ >= 0; });
}

bool FakeHost::HasClient() {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_fd_ >= 0;
}

void FakeHost::CloseClient() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_fd_ < 0)
      return;
    std::lock_guard<std::mutex> wlock(write_mutex_);
    // The serving thread may be reading it: only it closes descriptors.
    shutdown(client_fd_, SHUT_RDWR);
    // The serving thread closes it on its next pass; the 'c' byte below makes that pass happen
    // without waiting for the poll timeout.
    closed_fds_.push_back(client_fd_);
    client_fd_ = -1;
  }
  const char c = 'c';
  (void)!write(wake_pipe_[1], &c, 1);
}

std::vector<FakeHostFrame> FakeHost::Frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

size_t FakeHost::FrameCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.size();
}

bool FakeHost::WaitForFrames(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

// Returns the earliest recorded frame with the command, so one that already arrived satisfies the
// wait immediately; gives an empty optional after the timeout. Call ClearFrames first to wait for
// a new one.
std::optional<FakeHostFrame> FakeHost::WaitForCommand(uint32_t command, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<FakeHostFrame> found;
  cv_.wait_for(lock, timeout, [&] {
    for (const auto& f : frames_)
      if (f.command == command) {
        found = f;
        return true;
      }
    return false;
  });
  return found;
}

void FakeHost::ClearFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  frames_.clear();
  raw_.clear();
}

std::string FakeHost::RawBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_;
}

size_t FakeHost::BadBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bad_bytes_;
}

bool FakeHost::SendFrame(uint32_t command, const std::string& payload) { return SendRaw(EncodeFrame(command, payload)); }

bool FakeHost::SendRaw(const std::string& bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  const int fd = client_fd_;
  if (fd < 0)
    return false;
  // Every close holds both locks, so the descriptor stays ours while writing.
  std::lock_guard<std::mutex> wlock(write_mutex_);
  // Dropping mutex_ while still holding write_mutex_ lets the serving thread keep recording frames
  // during a blocking write.
  lock.unlock();
  return WriteAll(fd, bytes);
}

void FakeHost::SetRequestHandler(uint32_t command, uint32_t reply_command,
                                 std::function<FakeHostReply(const std::string& data)> reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second handler for the same command replaces the first.
  handlers_[command] = Handler{reply_command, std::move(reply)};
}

}  // namespace pellum::test

namespace pellum::test {
size_t FakeHost::ConnectionCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}
}  // namespace pellum::test
