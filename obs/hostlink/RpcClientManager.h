// The one-way client to the host's registered server. Thread: any (the
// studio calls it on "ipc_worker"); the proxy serialises calls.
#pragma once

#include <memory>
#include <string>

class KJTransientRootProxy;

// The registered name of the host's one-way server.
extern const char kOneWayServerName[];

class RpcClientManager {
 public:
  static RpcClientManager* oneWayInstance();

  RpcClientManager();
  ~RpcClientManager();
  RpcClientManager(const RpcClientManager&) = delete;
  RpcClientManager& operator=(const RpcClientManager&) = delete;

  void initRootProxy(const std::string& server_name);
  // False (with a warning) when the server cannot be reached; true once the
  // call was made, whatever became of it.
  bool sendMsg(int cmd, const std::string& text);

 private:
  std::unique_ptr<KJTransientRootProxy> root_proxy_;
};
