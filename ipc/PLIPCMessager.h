// The helpers' messenger over a UNIX-domain stream socket served by the main
// application. Thread use: configure (handlers, inspector, flags) before the
// first connection; senders and the flag accessors may be called from any
// thread; handlers run on the reader thread of the connection that received
// the frame; stop() from any thread (it does not wait for the reader it is
// called on). Create with std::make_shared: readers hold the messenger weakly.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ICodeSignInspector.h"
#include "PLIPCMessageType.h"

class PLIPCConnection;

class PLIPCMessager : public std::enable_shared_from_this<PLIPCMessager> {
 public:
  using Handler = std::function<void(PLIPCMessager& messager, const QJsonObject& args)>;

  // initWithSockName:queue:
  PLIPCMessager(std::string sock_name, std::string queue_name);
  virtual ~PLIPCMessager();
  PLIPCMessager(const PLIPCMessager&) = delete;
  PLIPCMessager& operator=(const PLIPCMessager&) = delete;

  const std::string& sockName() const { return sock_name_; }
  const std::string& queueName() const { return queue_name_; }
  const std::string& identifier() const { return identifier_; }

  // Full path of the socket file: "<data home>/PellumMac/<sockName>" when
  // that folder is writable and the process is not sandboxed, else
  // "/var/tmp/<sockName>".
  std::string socketPath() const;

  // Validates the peer on a connected descriptor and starts its reader.
  // On rejection the descriptor is closed and false is returned.
  bool handleConnection(int fd);
  bool validateRemoteSockfd(int fd);
  // Peer process id from the socket credentials, -1 when unknown.
  pid_t peerPID(int fd);
  // Shuts down, drains without blocking and closes a rejected descriptor.
  void destorySocket(int fd);

  // Writes one frame; returns the bytes sent, negative on error.
  ssize_t sendMessage(const QByteArray& text, uint32_t type, int sockfd);
  ssize_t sendMessage(const QByteArray& text, uint32_t type);
  void sendDictionary(const QJsonObject& dictionary, uint32_t type, int sockfd);
  void sendDictionary(const QJsonObject& dictionary, uint32_t type);
  void sendSuccessDictionary(const QJsonObject* extra, uint32_t type, int sockfd);
  void sendFailMessage(const QString& message, int code, const QJsonObject* extra, uint32_t type,
                       int sockfd);
  bool launchClientApp() { return false; }

  // Ends every reader before the objects its handlers use go away: no frame
  // is dispatched once it returns, a handler in flight has finished, and no
  // new connection is taken. Handlers must not wait for the caller's thread.
  // Called from a reader (a handler), that reader is left to end by itself.
  void stop();
  bool isStopped() const { return stopped_.load(); }

  // Runs one received frame through the reader's dispatch (reader thread).
  void dispatchFrame(uint32_t type, const std::string& payload, int sockfd);

  // Handler of a message type 2..7; an empty function removes it.
  void setHandler(uint32_t type, Handler handler);
  void setCodeSignInspector(std::shared_ptr<ICodeSignInspector> inspector);
  // Team identifier the peer must carry (default: the build's constant).
  void setTeamIdentifier(std::string team_id);

  int remoteSocket() const;
  int currentSockfd() const { return current_sockfd_.load(); }
  bool isConnected() const { return is_connected_.load(); }
  void setIsConnected(bool v) { is_connected_.store(v); }
  bool appLoginStatusReady() const { return app_login_status_ready_.load(); }
  void setAppLoginStatusReady(bool v) { app_login_status_ready_.store(v); }
  bool isSandboxed() const { return is_sandboxed_.load(); }
  void setIsSandboxed(bool v) { is_sandboxed_.store(v); }

  // Seconds the reader sleeps while appLoginStatusReady is false (tests shorten it).
  void setLoginWaitInterval(double seconds) { login_wait_seconds_.store(seconds); }

 protected:
  PLIPCMessager(std::string sock_name, std::string queue_name, const char* class_name);

  // Validates the peer of `connection` and starts its reader.
  bool handleConnection(const std::shared_ptr<PLIPCConnection>& connection);
  // Makes `connection` the target of the two-argument senders; returns the previous one.
  std::shared_ptr<PLIPCConnection> exchangeRemote(std::shared_ptr<PLIPCConnection> connection);

 private:
  struct Reader {
    std::shared_ptr<PLIPCConnection> connection;
    std::shared_ptr<std::atomic<bool>> finished;
    std::thread thread;
  };
  static void ReaderLoop(std::weak_ptr<PLIPCMessager> weak, std::shared_ptr<PLIPCConnection> connection,
                         std::string identifier, std::shared_ptr<std::atomic<bool>> finished);
  // Waits up to `seconds` for stop(); true when stopped.
  bool waitForStop(double seconds);
  Handler handlerFor(uint32_t type) const;

  const std::string sock_name_;
  const std::string queue_name_;
  const std::string identifier_;

  mutable std::mutex mutex_;
  std::shared_ptr<PLIPCConnection> remote_;
  std::array<Handler, kPLIPCMessageTypeCount> handlers_;
  std::shared_ptr<ICodeSignInspector> inspector_;
  std::string team_id_;

  std::atomic<int> current_sockfd_{-1};
  std::atomic<bool> is_connected_{false};
  std::atomic<bool> app_login_status_ready_{false};
  std::atomic<bool> is_sandboxed_{false};
  std::atomic<double> login_wait_seconds_{1.0};

  std::mutex readers_mutex_;
  std::condition_variable stop_cv_;
  std::vector<Reader> readers_;
  std::atomic<bool> stopped_{false};
};

// Writability test of a folder as the helpers use it. root passes access()
// for every folder, so for root a folder also needs a write bit.
bool PLIsWritableFolder(const std::string& path);

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share.
std::string PLUserDataHome();
