/*
 * Handles connections on the messenger's Unix socket. Each connected descriptor goes through
 * handleConnection, which checks the peer and then starts one ReaderLoop thread for it. The check
 * requires the same user and, unless built with PLIPC_PID_ONLY, a signing team identifier.
 * ReaderLoop waits until the app login status is ready, receives bytes, cuts them into frames with
 * PLIPCFrameReader and passes each frame to dispatchFrame. dispatchFrame answers PING, drops PONG
 * and Default, and routes other known types to handlers set with setHandler. Replies are JSON
 * objects written by sendMessage. readers_mutex_ guards the reader list and stopped_; mutex_
 * guards handlers, remote_, the inspector and the team identifier.
 */
#include "PLIPCMessager.h"

#include <errno.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <QJsonDocument>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "PLIPCConnection.h"
#include "PLIPCFrame.h"
#include "PLIPCFrameReader.h"
#include "PLIPCJson.h"
#include "pllog/pllog.h"
#ifndef PLIPC_PID_ONLY
#include "PLLinuxCodeSignInspector.h"
#endif

#ifndef SO_PEERPIDFD
// Fallback so the code builds with headers that lack the option; if getsockopt rejects it, no
// pidfd is used.
#define SO_PEERPIDFD 77
#endif
#ifndef PELLUM_TEAM_ID
// Build-time defaults used when the build does not define them; setTeamIdentifier and
// setCodeSignInspector can replace the resulting values at run time.
#define PELLUM_TEAM_ID "PELLUMTEAM"
#endif
#ifndef PELLUM_TRUSTED_PREFIX
#define PELLUM_TRUSTED_PREFIX "/usr/local"
#endif

namespace {

constexpr const char* kTag = "PL-IPC";
constexpr size_t kReceiveSize = 16 * 1024;

// Shared by every messenger in the process; each success reply takes the next value, starting at
// 1.
std::atomic<int32_t> g_msg_id{0};
// Frames to one descriptor must not interleave when a handler replies while
// another thread sends on the same connection.
std::mutex g_send_mutex;

// Function-local statics are built once, on first use and thread-safely, and each reply copies its
// template before adding fields.
const QJsonObject& SuccessTemplate() {
  static const QJsonObject t{{"success", true}};
  return t;
}

const QJsonObject& FailureTemplate() {
  static const QJsonObject t{{"success", false}};
  return t;
}

// Thread ids have no portable numeric form, so the stream operator is used to print them in log
// lines.
std::string ThreadName() {
  std::ostringstream s;
  s << std::this_thread::get_id();
  return s.str();
}

// Closes the peer's pidfd on every return path of validateRemoteSockfd; a negative value means
// there is nothing to close.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// A relative XDG_DATA_HOME is ignored. Without HOME, the passwd entry of the real uid is used;
// with neither, the result is "/.local/share".
std::string PLUserDataHome() {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  std::string h;
  if (home && *home) {
    h = home;
  } else if (struct passwd* pw = getpwuid(getuid())) {
    h = pw->pw_dir;
  }
  return h + "/.local/share";
}

// For root, access reports folders writable regardless of their mode, so the mode bits are also
// checked: a folder with no write bit for anyone counts as not writable.
bool PLIsWritableFolder(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (access(path.c_str(), W_OK) != 0) return false;
  return geteuid() != 0 || (st.st_mode & 0222) != 0;
}

PLIPCMessager::PLIPCMessager(std::string sock_name, std::string queue_name)
    : PLIPCMessager(std::move(sock_name), std::move(queue_name), "PLIPCMessager") {}

// identifier_ joins the socket and class names and only tags log lines. Unless PLIPC_PID_ONLY is
// defined, the Linux inspector is built with the single path prefix set at build time.
PLIPCMessager::PLIPCMessager(std::string sock_name, std::string queue_name, const char* class_name)
    : sock_name_(std::move(sock_name)),
      queue_name_(std::move(queue_name)),
      identifier_(sock_name_ + "-" + class_name),
      team_id_(PELLUM_TEAM_ID) {
#ifndef PLIPC_PID_ONLY
  inspector_ = std::make_shared<PLLinuxCodeSignInspector>(std::vector<std::string>{PELLUM_TRUSTED_PREFIX});
#endif
}

PLIPCMessager::~PLIPCMessager() { stop(); }

// stopped_ is set and the list swapped out under one lock. handleConnection checks stopped_ under
// the same lock, so it cannot add a reader afterwards. Joining happens outside the lock because
// ending readers call waitForStop, which takes it.
void PLIPCMessager::stop() {
  std::vector<Reader> readers;
  {
    std::lock_guard<std::mutex> lock(readers_mutex_);
    stopped_.store(true);
    readers.swap(readers_);
  }
  stop_cv_.notify_all();
  // Waking every reader first lets them all end at once.
  for (auto& r : readers) r.connection->shutdown();
  for (auto& r : readers) {
    // stop may run on a reader thread, for instance from a handler, and a thread cannot join
    // itself, so that one is detached.
    if (r.thread.get_id() == std::this_thread::get_id())
      r.thread.detach();
    else if (r.thread.joinable())
      r.thread.join();
  }
  is_connected_.store(false);
}

// Waits up to `seconds`, but returns true as soon as stop sets stopped_ and notifies, so a waiting
// reader ends promptly.
bool PLIPCMessager::waitForStop(double seconds) {
  std::unique_lock<std::mutex> lock(readers_mutex_);
  return stop_cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopped_.load(); });
}

// Defaults to /var/tmp. Unless sandboxed, the per-user data folder is used instead when it exists
// and is writable.
std::string PLIPCMessager::socketPath() const {
  std::string path = "/var/tmp/" + sock_name_;
  if (!is_sandboxed_.load()) {
    const std::string folder = PLUserDataHome() + "/PellumMac";
    if (PLIsWritableFolder(folder)) path = folder + "/" + sock_name_;
  }
  return path;
}

// Reads the peer credentials recorded by the kernel. Missing support (ENOPROTOOPT, EOPNOTSUPP) is
// only logged; any other failure also goes to syslog.
pid_t PLIPCMessager::peerPID(int fd) {
  struct ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    const int err = errno;
    PLLogError(kTag, "%s %d", "Failed to get client socket identity", err);
    if (err != ENOPROTOOPT && err != EOPNOTSUPP) syslog(LOG_ERR, "Failed to get client socket PID");
    return -1;
  }
  // Size probe: the kernel answers ERANGE with the bytes needed for the group list.
  socklen_t groups_len = 0;
  // The group probe only logs; its result never affects the returned pid.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, nullptr, &groups_len) == 0 || errno == ERANGE) {
    const size_t groups = groups_len / sizeof(gid_t);
    if (groups == 0 || groups > 16) PLLogDebug(kTag, "Failed to get valid client socket identity groups");
  }
  // A non-positive pid cannot name a process, so it is refused.
  if (cred.pid <= 0) {
    syslog(LOG_ERR, "Failed to get client socket PID");
    return -1;
  }
  return cred.pid;
}

// Checks in order: a known peer pid, the same effective uid as this process, and then, unless
// PLIPC_PID_ONLY is defined, a team identifier equal to team_id_. Every rejection shuts down and
// closes fd through destorySocket, so the caller must neither use nor close it afterwards.
bool PLIPCMessager::validateRemoteSockfd(int fd) {
  const pid_t pid = peerPID(fd);
  if (pid == -1) {
    PLLogError(kTag, "Can not get pid, abort!");
    destorySocket(fd);
    return false;
  }
  // The socket path may sit in a world-writable folder: only a peer of our
  // own user is the main application.
  struct ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
    PLLogError(kTag, "Not allow uid: %d", int(cred.uid));
    destorySocket(fd);
    return false;
  }
#ifndef PLIPC_PID_ONLY
  // Copies are taken under mutex_, so setCodeSignInspector or setTeamIdentifier on another thread
  // cannot change them mid-check, and the inspection runs without the lock.
  std::shared_ptr<ICodeSignInspector> inspector;
  std::string team_id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    inspector = inspector_;
    team_id = team_id_;
  }
  if (!inspector) {
    PLLogError(kTag, "fail to validate! : %s", "no identity inspector");
    destorySocket(fd);
    return false;
  }
  // The peer's pidfd pins the process, so its pid cannot name another process
  // while we inspect it.
  int raw_pidfd = -1;
  socklen_t pidfd_len = sizeof raw_pidfd;
  // When the option is unavailable, the inspector gets -1 and has only the pid to go on.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &raw_pidfd, &pidfd_len) != 0) raw_pidfd = -1;
  ScopedFd pidfd(raw_pidfd);
  PLSigningInformation info;
  std::string error;
  if (!inspector->signingInformation(pid, pidfd.get(), &info, &error)) {
    PLLogError(kTag, "fail to validate! : %s", error.c_str());
    destorySocket(fd);
    return false;
  }
  // A peer that can be inspected but has no team identifier is refused the same way as one with a
  // wrong identifier.
  auto it = info.find("teamid");
  if (it == info.end() || it->second != team_id) {
    PLLogError(kTag, "Not allow teamID: %s", it == info.end() ? "(null)" : it->second.c_str());
    destorySocket(fd);
    return false;
  }
#endif
  return true;
}

// The non-blocking recv only takes what the peer already sent, to report a count in the log; it
// never waits.
void PLIPCMessager::destorySocket(int fd) {
  if (fd < 0) return;
  ::shutdown(fd, SHUT_RDWR);
  char buf[1024];
  ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  PLLogDebug(kTag, "%s drained %zd bytes from rejected fd %d", identifier_.c_str(), n, fd);
  close(fd);
}

bool PLIPCMessager::handleConnection(int fd) {
  return handleConnection(std::make_shared<PLIPCConnection>(fd));
}

// On rejection validateRemoteSockfd has already closed fd, so markClosed only records that, and
// the connection's destructor does not close the number again.
bool PLIPCMessager::handleConnection(const std::shared_ptr<PLIPCConnection>& connection) {
  const int fd = connection->fd();
  if (!validateRemoteSockfd(fd)) {
    connection->markClosed();
    return false;
  }
  std::lock_guard<std::mutex> lock(readers_mutex_);
  // Checked under readers_mutex_, the lock stop holds while setting stopped_, so a connection
  // arriving during stop is closed here instead of getting a thread nobody joins.
  if (stopped_.load()) {
    PLLogInfo(kTag, "%s Stopped, connection on fd %d not taken", identifier_.c_str(), fd);
    connection->close();
    return false;
  }
  current_sockfd_.store(fd);
  // Readers of connections that ended are collected here, so the list stays short.
  for (auto it = readers_.begin(); it != readers_.end();) {
    if (it->finished->load()) {
      if (it->thread.get_id() == std::this_thread::get_id())
        it->thread.detach();
      else
        it->thread.join();
      it = readers_.erase(it);
    } else {
      ++it;
    }
  }
  // Linux has no per-socket SO_NOSIGPIPE; every send passes MSG_NOSIGNAL instead.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // The thread gets only a weak pointer, so it never keeps the messenger alive. The messenger must
  // be owned by a shared_ptr; otherwise weak_from_this is empty and the reader ends at once.
  std::thread thread(&PLIPCMessager::ReaderLoop, weak_from_this(), connection, identifier_, finished);
  readers_.push_back(Reader{connection, std::move(finished), std::move(thread)});
  return true;
}

// Installs the new remote and hands back the previous one; passing null clears remote_.
std::shared_ptr<PLIPCConnection> PLIPCMessager::exchangeRemote(std::shared_ptr<PLIPCConnection> connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::swap(remote_, connection);
  return connection;
}

int PLIPCMessager::remoteSocket() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return remote_ ? remote_->openFd() : -1;
}

void PLIPCMessager::setHandler(uint32_t type, Handler handler) {
  // Only types 2 through 7 take handlers. PING, PONG and Default are handled inside dispatchFrame,
  // and other types are ignored without notice.
  if (type < PLIPCMessageOpenAndWatchFile || type > PLIPCMessageAnswerPB) return;
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[type] = std::move(handler);
}

// Returns a copy, so the handler runs without mutex_ held and may itself call setHandler or send.
PLIPCMessager::Handler PLIPCMessager::handlerFor(uint32_t type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return type < handlers_.size() ? handlers_[type] : Handler();
}

void PLIPCMessager::setCodeSignInspector(std::shared_ptr<ICodeSignInspector> inspector) {
  std::lock_guard<std::mutex> lock(mutex_);
  inspector_ = std::move(inspector);
}

void PLIPCMessager::setTeamIdentifier(std::string team_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  team_id_ = std::move(team_id);
}

// Static so that it holds only the weak pointer and locks the messenger briefly each time. It ends
// when the messenger is gone or stopped, or when recv reports end of stream or an error. On every
// exit it closes the connection before setting `finished` for handleConnection to collect.
void PLIPCMessager::ReaderLoop(std::weak_ptr<PLIPCMessager> weak, std::shared_ptr<PLIPCConnection> connection,
                               std::string identifier, std::shared_ptr<std::atomic<bool>> finished) {
  const int fd = connection->fd();
  PLLogInfo(kTag, "%s SSThread %s start with fd: %d", identifier.c_str(), ThreadName().c_str(), fd);
  PLIPCFrameReader reader;
  std::vector<char> buffer(kReceiveSize);
  ssize_t n = 0;
  int recv_errno = 0;
  for (;;) {
    // Before each receive, waits for appLoginStatusReady in steps of login_wait_seconds_, ending
    // early if stop is called; the peer's data stays unread until then.
    for (;;) {
      double wait;
      {
        auto self = weak.lock();
        // goto leaves the nested loops for the single cleanup at `done`.
        if (!self || self->stopped_.load()) goto done;
        if (self->appLoginStatusReady()) break;
        wait = self->login_wait_seconds_.load();
        PLLogError(kTag, "App Status not ready , wait 1 sec");
        if (self->waitForStop(wait)) goto done;
      }
    }
    do {
      n = recv(fd, buffer.data(), buffer.size(), 0);
    } while (n < 0 && errno == EINTR);
    // errno is saved at once because the following log call may change it; it is only reported
    // when n is negative.
    recv_errno = errno;
    PLLogDebug(kTag, "%s recv finished: n = %zd", identifier.c_str(), n);
    // Zero is end of stream, including after another thread's shutdown, and negative is an error;
    // either ends the reader.
    if (n <= 0) break;
    reader.append(buffer.data(), size_t(n));
    for (;;) {
      PLIPCFrame frame;
      uint32_t bad_length = 0;
      auto result = reader.next(&frame, &bad_length);
      if (result == PLIPCFrameReader::Result::NeedMore) break;
      if (result == PLIPCFrameReader::Result::BadHeader) {
        PLLogWarn(kTag, "%s Dropped input with bad frame length %u", identifier.c_str(), bad_length);
        // After BadHeader the reader is empty, so the next call returns NeedMore and parsing
        // restarts from whatever arrives next.
        continue;
      }
      auto self = weak.lock();
      if (!self || self->stopped_.load()) goto done;
      // Replies go to this connection's descriptor, which stays open because only this thread
      // closes it.
      self->dispatchFrame(frame.type, frame.payload, fd);
    }
  }
done:
  if (n < 0) PLLogError(kTag, "recv error: n = %ld err: %s", long(n), std::strerror(recv_errno));
  connection->close();
  PLLogInfo(kTag, "%s Thread %s end with fd: %d", identifier.c_str(), ThreadName().c_str(), fd);
  finished->store(true);
}

// Frames with an empty or non-UTF-8 payload are dropped without a reply. A UTF-8 payload that is
// not a JSON object still continues, with empty args.
void PLIPCMessager::dispatchFrame(uint32_t type, const std::string& payload, int sockfd) {
  if (payload.empty() || !PLIPCIsValidUtf8(payload.data(), payload.size())) {
    PLLogDebug(kTag, "%s Dropped frame of type %u without a UTF-8 payload", identifier_.c_str(), type);
    return;
  }
  bool ok = false;
  const QJsonObject args = PLIPCDictionaryWithString(QByteArray::fromStdString(payload), &ok);
  PLLogInfo(kTag, "%s Got req[%u - %s]: %s", identifier_.c_str(), type, PLIPCMessageName(type),
            ok ? PLIPCToJsonString(args).constData() : "(null)");
  // Type 9 and above get a failure reply of type Default; a PING is answered with a PONG carrying
  // only success and msgId.
  if (type > PLIPCMessageDefault) {
    sendFailMessage(QStringLiteral("Unknown message"), 0, nullptr, PLIPCMessageDefault, sockfd);
    return;
  }
  switch (type) {
    case PLIPCMessagePING: {
      const QJsonObject extra;
      sendSuccessDictionary(&extra, PLIPCMessagePONG, sockfd);
      return;
    }
    case PLIPCMessagePONG:
    case PLIPCMessageDefault:
      return;
    default:
      if (Handler handler = handlerFor(type)) handler(*this, args);
  }
}

// Writes the whole frame, retrying after short writes and EINTR. g_send_mutex is shared by all
// connections, so frames never interleave. MSG_NOSIGNAL turns a vanished peer into EPIPE instead
// of SIGPIPE. Returns the byte count or -1, and any failure clears is_connected_.
ssize_t PLIPCMessager::sendMessage(const QByteArray& text, uint32_t type, int sockfd) {
  const std::string frame = PLIPCEncodeFrame(type, text.constData(), size_t(text.size()));
  PLLogInfo(kTag, "%s Ready to send %d byets", identifier_.c_str(), int(frame.size()));
  ssize_t total = 0;
  int err = EBADF;
  if (sockfd >= 0) {
    std::lock_guard<std::mutex> lock(g_send_mutex);
    while (size_t(total) < frame.size()) {
      ssize_t n = send(sockfd, frame.data() + total, frame.size() - size_t(total), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A send that returns 0 is counted as a broken pipe.
        err = n < 0 ? errno : EPIPE;
        total = -1;
        break;
      }
      total += n;
    }
  } else {
    total = -1;
  }
  if (total < 0) {
    PLLogError(kTag, "Send error %s", std::strerror(err));
    is_connected_.store(false);
  }
  return total;
}

// Sends to remote_, the connection last set by exchangeRemote. With no remote, or one already
// closed, the -1 path logs EBADF and clears is_connected_.
ssize_t PLIPCMessager::sendMessage(const QByteArray& text, uint32_t type) {
  std::shared_ptr<PLIPCConnection> remote;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    remote = remote_;
  }
  // The connection stays open during the send: its number cannot be closed
  // and reused under us.
  if (remote) {
    bool ran = false;
    ssize_t result = -1;
    remote->withOpenFd([&](int fd) {
      ran = true;
      result = sendMessage(text, type, fd);
      return long(result);
    });
    // `ran` separates a closed connection, where the lambda never ran, from a failed send; only a
    // closed connection falls through.
    if (ran) return result;
  }
  return sendMessage(text, type, -1);
}

void PLIPCMessager::sendDictionary(const QJsonObject& dictionary, uint32_t type, int sockfd) {
  sendMessage(PLIPCToJsonString(dictionary), type, sockfd);
}

void PLIPCMessager::sendDictionary(const QJsonObject& dictionary, uint32_t type) {
  sendMessage(PLIPCToJsonString(dictionary), type);
}

// msgId is set before extra is merged, so an extra holding its own msgId or success key replaces
// the template's value.
void PLIPCMessager::sendSuccessDictionary(const QJsonObject* extra, uint32_t type, int sockfd) {
  QJsonObject reply = SuccessTemplate();
  reply.insert("msgId", int(++g_msg_id));
  if (extra)
    for (auto it = extra->begin(); it != extra->end(); ++it) reply.insert(it.key(), it.value());
  sendDictionary(reply, type, sockfd);
}

void PLIPCMessager::sendFailMessage(const QString& message, int code, const QJsonObject* extra, uint32_t type,
                                    int sockfd) {
  QJsonObject reply = FailureTemplate();
  // A zero code or an empty message is left out of the reply rather than sent as a default value.
  if (code != 0) reply.insert("errorCode", code);
  if (!message.isEmpty()) reply.insert("errorMsg", message);
  if (extra)
    for (auto it = extra->begin(); it != extra->end(); ++it) reply.insert(it.key(), it.value());
  sendDictionary(reply, type, sockfd);
}
