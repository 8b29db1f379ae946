/*
 * Connects a helper to the main application's socket and hands the connection to the messenger
 * base. connect() compares the socket file's identity with the one recorded at the last successful
 * connect, so an unchanged file with a live connection is left alone while a recreated file leads
 * to a new socket. The base validates the peer and starts its reader. exchangeRemote then makes
 * the new connection the default target, the old one is shut down, and a greeting frame follows.
 * Each of the three role clients is built once through make_shared and never destroyed.
 */
#include "PLIPCMessagerClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "PLIPCConnection.h"
#include "pllog/pllog.h"

namespace {
constexpr const char* kTag = "PL-IPC";
}

// The shared_ptr lives on the heap and is never deleted, so the client outlives static destruction
// at exit. The same holds for the two roles below.
const std::shared_ptr<PLIPCMessagerClient>& PLIPCMessagerClient::clientForVoreDrive() {
  static const auto* host = new std::shared_ptr<PLIPCMessagerClient>(
      std::make_shared<PLIPCMessagerClient>("pellum-dd", "com.orvane.pellum-dd"));
  return *host;
}

const std::shared_ptr<PLIPCMessagerClient>& PLIPCMessagerClient::clientForPBHelper() {
  static const auto* host = new std::shared_ptr<PLIPCMessagerClient>(
      std::make_shared<PLIPCMessagerClient>("pellum-pb", "com.orvane.pellum-pb"));
  return *host;
}

const std::shared_ptr<PLIPCMessagerClient>& PLIPCMessagerClient::clientForFinderSync() {
  static const auto* host = new std::shared_ptr<PLIPCMessagerClient>(
      std::make_shared<PLIPCMessagerClient>("pellum-fss", "com.orvane.pellum-fss"));
  return *host;
}

PLIPCMessagerClient::PLIPCMessagerClient(std::string sock_name, std::string queue_name)
    : PLIPCMessager(std::move(sock_name), std::move(queue_name), "PLIPCMessagerClient") {}

bool PLIPCMessagerClient::isHostRunning() const { return access(socketPath().c_str(), F_OK) == 0; }

bool PLIPCMessagerClient::connect() {
  const std::string path = socketPath();
  const PLSocketFileIdentity identity = PLSocketFileIdentity::of(path);
  // A missing socket file never matches, since equality needs both identities to exist, so a
  // vanished host always leads to a fresh attempt.
  if (identity == last_socket_identity_ && isConnected()) {
    PLLogInfo(kTag, "%s Already connected!", identifier().c_str());
    return true;
  }
  PLLogInfo(kTag, "%s start re-connecting", identifier().c_str());

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int err = errno;
    PLLogError(kTag, "%s socket error", identifier().c_str());
    setIsConnected(false);
    PLLogError(kTag, "%s Can not create socket! %s", identifier().c_str(), std::strerror(err));
    return false;
  }
  struct sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // Paths are cut at 103 bytes, as the main application expects.
  std::strncpy(addr.sun_path, path.c_str(), 103);
  // The zeroed address keeps sun_path terminated after the copy. The length counts the path and
  // its terminator: a 20-byte path gives offsetof(sun_path) + 21.
  const socklen_t addr_len = socklen_t(offsetof(struct sockaddr_un, sun_path) + std::strlen(addr.sun_path) + 1);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<struct sockaddr*>(&addr), addr_len);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    close(fd);
    setIsConnected(false);
    PLLogError(kTag, "%s Can not create socket! %s", identifier().c_str(), std::strerror(err));
    return false;
  }
  PLLogInfo("PLIPC", "Connect OK!");

  auto connection = std::make_shared<PLIPCConnection>(fd);
  if (!handleConnection(connection)) {
    // The descriptor is closed: never send the greeting or keep its number.
    setIsConnected(false);
    // Clearing the recorded identity makes the next connect() try again even when the socket file
    // is unchanged.
    last_socket_identity_ = PLSocketFileIdentity();
    return false;
  }
  // The new connection becomes the target before the old one is shut down, so two-argument sends
  // switch over at once.
  std::shared_ptr<PLIPCConnection> previous = exchangeRemote(connection);
  if (previous) previous->shutdown();
  setIsConnected(true);
  // The identity is recorded only after the peer was accepted, so a rejected peer is tried again
  // on the next call.
  last_socket_identity_ = identity;
  // The greeting is addressed by descriptor, so it goes to this new connection.
  sendDictionary(QJsonObject{{"HELLO", 1}}, PLIPCMessagePING, fd);
  return true;
}
