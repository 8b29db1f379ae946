// Connecting side of the helper messenger, one shared client per helper role.
// Thread use: connect() on one thread (the helper's main thread); everything
// of PLIPCMessager as documented there.
#pragma once

#include <memory>
#include <string>

#include "PLIPCMessager.h"
#include "PLSocketFileIdentity.h"

class PLIPCMessagerClient : public PLIPCMessager {
 public:
  // Shared clients, created on first use and kept until exit.
  static const std::shared_ptr<PLIPCMessagerClient>& clientForVoreDrive();
  static const std::shared_ptr<PLIPCMessagerClient>& clientForPBHelper();
  static const std::shared_ptr<PLIPCMessagerClient>& clientForFinderSync();

  // Use std::make_shared (the reader threads hold the client weakly).
  PLIPCMessagerClient(std::string sock_name, std::string queue_name);

  // Connects unless already connected to the same socket file. Returns true
  // when connected and the peer was accepted; a rejected peer leaves the
  // client unconnected and returns false. A successful reconnect shuts the
  // previous connection down.
  bool connect();
  bool isHostRunning() const;

 private:
  PLSocketFileIdentity last_socket_identity_;  // lastSocketCreationDate
};
