#include "TCPClientManager.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ConsoleLog.h"
#include "HostFrame.h"
#include "HostFrameParser.h"
#include "ICustomIPCClientCallback.h"
#include "IPCClientManager.h"
#include "LoopbackOwner.h"
#include "UiTask.h"

namespace {
// One writer at a time; a sender can give up waiting for its turn.
class WriterSlot {
 public:
  bool Acquire(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return !busy_; }))
      return false;
    busy_ = true;
    return true;
  }
  void Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !busy_; });
    busy_ = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool busy_ = false;
};

class SlotHold {
 public:
  explicit SlotHold(WriterSlot& slot) : slot_(slot) {}
  ~SlotHold() { slot_.Release(); }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;

 private:
  WriterSlot& slot_;
};
}  // namespace

struct TCPClientManager::State {
  Options options;
  std::atomic<int> clientfd{-1};
  std::atomic<bool> is_running{false};
  // Cleared when a non-process-wide link is destroyed: late notices do nothing.
  std::atomic<bool> receiver_alive{true};
  std::atomic<bool> stopping{false};
  std::once_flag started;
  std::thread thread;
  // Held while a frame is written and while the socket is closed, so frames
  // never interleave and never go to a closed (or reused) descriptor.
  WriterSlot write_slot;
  std::mutex pause_mutex;
  std::condition_variable pause_cv;
  // Set from startServer until the receive thread has tried every port: a
  // frame sent meanwhile waits for the connection instead of being lost.
  std::mutex connect_mutex;
  std::condition_variable connect_cv;
  bool connecting = false;
};

namespace {
void EndConnecting(TCPClientManager::State& state) {
  {
    std::lock_guard<std::mutex> lock(state.connect_mutex);
    state.connecting = false;
  }
  state.connect_cv.notify_all();
}
}  // namespace

namespace {

constexpr size_t kChunkSize = 80920;

std::mutex g_default_ports_mutex;
std::vector<uint16_t> g_default_ports{1938, 1939};

int ConnectLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Writes the whole frame before the deadline. The deadline bounds the frame,
// not each send: a host that drains a few bytes now and then can't stretch it.
bool WriteAll(int fd, const char* data, size_t size, std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return false;
      pollfd p{fd, POLLOUT, 0};
      const int rc = poll(&p, 1, static_cast<int>(left.count()));
      if (rc < 0 && errno != EINTR)
        return false;
      continue;
    }
    return false;
  }
  return true;
}

void PostToReceiver(const std::shared_ptr<TCPClientManager::State>& state,
                    std::function<void(ICustomIPCClientCallback*)> call) {
  hostlink::PostUiTask([state, call = std::move(call)] {
    if (state->receiver_alive.load() && state->options.receiver != nullptr)
      call(state->options.receiver);
  });
}

void PostChannelError(const std::shared_ptr<TCPClientManager::State>& state) {
  hostlink::PostUiTask([state] {
    if (!state->receiver_alive.load())
      return;
    ConsoleLog("OnChannelError");
    state->is_running.store(false);
    if (state->options.receiver != nullptr)
      state->options.receiver->OnChannelError();
  });
}

void MainThread(std::shared_ptr<TCPClientManager::State> state) {
  pthread_setname_np(pthread_self(), "hostlink_recv");
  state->is_running.store(true);
  int fd = -1;
  for (uint16_t port : state->options.ports) {
    if (state->stopping.load())
      break;
    if (state->options.check_listener_owner &&
        hostlink::LoopbackListenerOwner(port, getuid()) == hostlink::ListenerOwner::kOtherUid)
      continue;  // another user's listener is not our host
    fd = ConnectLoopback(port);
    if (fd >= 0)
      break;
  }
  if (fd < 0) {
    state->is_running.store(false);
    EndConnecting(*state);
    return;
  }
  if (state->options.send_timeout.count() > 0) {
    const auto ms = state->options.send_timeout.count();
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  }
  state->clientfd.store(fd);
  EndConnecting(*state);
  PostToReceiver(state, [](ICustomIPCClientCallback* r) {
    ConsoleLog("OnChannelConnected");
    r->OnChannelConnected();
  });

  hostlink::HostFrameParser parser;
  std::vector<char> chunk(kChunkSize, 0);
  bool channel_error = false;
  while (state->is_running.load() && !state->stopping.load()) {
    ssize_t n;
    do {
      n = recv(fd, chunk.data(), chunk.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      // One notice; the link stays down for good.
      channel_error = !state->stopping.load();
      break;
    }
    std::vector<hostlink::HostFrame> frames;
    const bool ok = parser.Feed(chunk.data(), static_cast<size_t>(n), &frames);
    for (auto& frame : frames) {
      if (state->receiver_alive.load() && state->options.receiver != nullptr &&
          state->options.receiver->TakeOnReceiveThread(static_cast<int>(frame.command), frame.payload.c_str()))
        continue;
      PostToReceiver(state, [cmd = static_cast<int>(frame.command),
                             payload = std::move(frame.payload)](ICustomIPCClientCallback* r) {
        r->OnChannelMsgFromServer(cmd, payload.c_str());
      });
    }
    if (!ok) {
      // A header announcing more than we accept: the stream is not ours.
      channel_error = true;
      break;
    }
    std::unique_lock<std::mutex> lock(state->pause_mutex);
    state->pause_cv.wait_for(lock, state->options.receive_pause, [&] { return state->stopping.load(); });
  }
  {
    state->write_slot.Acquire();
    SlotHold hold(state->write_slot);
    state->clientfd.store(-1);
    close(fd);
  }
  // The notice goes out once the descriptor is closed, so a send made on
  // hearing it fails instead of reaching the dead stream.
  if (channel_error)
    PostChannelError(state);
}

}  // namespace

TCPClientManager* TCPClientManager::shareInstance() {
  static TCPClientManager* instance = [] {
    Options options;
    {
      std::lock_guard<std::mutex> lock(g_default_ports_mutex);
      options.ports = g_default_ports;
    }
    options.receiver = IPCClientManager::instance();
    options.detach_thread = true;
    auto* link = new TCPClientManager(std::move(options));  // lives until the process ends
    link->startServer();
    return link;
  }();
  return instance;
}

void TCPClientManager::SetDefaultPortsForTesting(std::vector<uint16_t> ports) {
  std::lock_guard<std::mutex> lock(g_default_ports_mutex);
  g_default_ports = std::move(ports);
}

TCPClientManager::TCPClientManager(Options options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}

TCPClientManager::~TCPClientManager() {
  state_->receiver_alive.store(false);
  state_->stopping.store(true);
  {
    state_->write_slot.Acquire();
    SlotHold hold(state_->write_slot);
    const int fd = state_->clientfd.load();
    if (fd >= 0)
      shutdown(fd, SHUT_RDWR);
  }
  state_->pause_cv.notify_all();
  if (state_->thread.joinable())
    state_->thread.join();
}

void TCPClientManager::startServer() {
  std::call_once(state_->started, [this] {
    state_->is_running.store(true);
    {
      std::lock_guard<std::mutex> lock(state_->connect_mutex);
      state_->connecting = true;
    }
    state_->thread = std::thread(MainThread, state_);
    if (state_->options.detach_thread)
      state_->thread.detach();
  });
}

bool TCPClientManager::sendMsg(int cmd, const std::string& msg) {
  const std::string frame = hostlink::EncodeHostFrame(static_cast<uint32_t>(cmd), msg);
  const auto timeout = state_->options.send_timeout.count() > 0 ? state_->options.send_timeout
                                                                : std::chrono::milliseconds(24 * 3600 * 1000);
  if (state_->clientfd.load() < 0) {
    // Loopback connects at once; this only covers the receive thread not
    // having run yet. Bounded by the send time-out like every send.
    std::unique_lock<std::mutex> lock(state_->connect_mutex);
    state_->connect_cv.wait_for(lock, timeout, [this] { return !state_->connecting; });
  }
  // Another sender stuck on a host that stopped reading holds the lock for at
  // most its own time-out; this frame waits no longer than that either.
  if (!state_->write_slot.Acquire(timeout)) {
    ConsoleLog("sendMsg failed: link busy");
    return false;
  }
  SlotHold hold(state_->write_slot);
  const int fd = state_->clientfd.load();
  if (fd < 0) {
    ConsoleLog("sendMsg failed");
    return false;
  }
  if (WriteAll(fd, frame.data(), frame.size(), std::chrono::steady_clock::now() + timeout)) return true;
  // A frame cut off by the send time-out leaves the stream unusable: end the
  // link so the reader reports the channel error.
  ConsoleLog("sendMsg failed: host not reading");
  shutdown(fd, SHUT_RDWR);
  return false;
}

bool TCPClientManager::isConnected() const { return state_->is_running.load(); }
