// Plays the suite's main application for the helper programs: listens on a
// socket file, records every frame a helper sends (with its raw bytes) and
// sends scripted frames back. Its frame parsing is independent of ipc/ so a
// codec fault shows up in tests.
// Thread use: every public method from any thread; accepting and reading
// run on internal threads.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellum::test {

class FakeMainApp {
 public:
  struct Frame {
    int conn = 0;
    uint32_t type = 0;
    uint32_t length = 0;  // length field of the header
    QByteArray payload;
    QByteArray raw;  // header and payload as read from the wire
    QJsonObject json() const;
  };
  using FrameObserver = std::function<void(const Frame&)>;
  // (conn, true) when a connection is accepted, (conn, false) at its end of stream.
  using ConnectionObserver = std::function<void(int conn, bool opened)>;

  explicit FakeMainApp(std::string socket_path);
  ~FakeMainApp();
  FakeMainApp(const FakeMainApp&) = delete;
  FakeMainApp& operator=(const FakeMainApp&) = delete;

  // Removes a stale file, binds and listens. False on failure.
  bool start();
  // Closes every connection and the listener and removes the socket file.
  void stop();

  const std::string& socketPath() const { return path_; }
  int connectionCount() const;
  std::vector<Frame> frames() const;
  std::vector<Frame> framesOfType(uint32_t type) const;
  bool eof(int conn) const;
  // Called on the connection's thread for every frame, after it is recorded.
  void setFrameObserver(FrameObserver observer);
  void setConnectionObserver(ConnectionObserver observer);

  bool waitForConnections(int count, std::chrono::milliseconds timeout);
  bool waitForFrames(const std::function<bool(const std::vector<Frame>&)>& done,
                     std::chrono::milliseconds timeout);
  bool waitForEof(int conn, std::chrono::milliseconds timeout);

  bool sendRaw(int conn, const QByteArray& bytes);
  bool send(int conn, uint32_t type, const QByteArray& payload);
  bool sendJson(int conn, uint32_t type, const QJsonObject& object);
  // Connection numbers start at 1; -1 means the newest connection.
  void closeConnection(int conn);

  static QByteArray encode(uint32_t type, const QByteArray& payload);

 private:
  struct Connection {
    int fd = -1;
    bool eof = false;
    std::thread reader;
  };
  void acceptLoop();
  void readLoop(int conn, int fd);
  int resolve(int conn) const;

  const std::string path_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, std::unique_ptr<Connection>> conns_;
  std::vector<Frame> frames_;
  FrameObserver observer_;
  ConnectionObserver conn_observer_;
  int next_conn_ = 1;
};

}  // namespace pellum::test
