/*
 * Keeps one process-wide client whose proxy targets the host's one-way server. sendMsg checks the
 * connection and then sends without reading any reply.
 */
#include "RpcClientManager.h"

#include <chrono>

#include <obs/util/base.h>

#include "KJTransientRootProxy.h"

const char kOneWayServerName[] = "server{3A6A1CDB-83E9-45E2-9F1A-AC92046DA342}";

namespace {
constexpr std::chrono::milliseconds kRequestTimeout{2000};
constexpr std::chrono::milliseconds kReplyTimeout{2000};
}  // namespace

RpcClientManager* RpcClientManager::oneWayInstance() {
  // The lambda runs once, so the proxy exists before any caller gets the pointer.
  static RpcClientManager* instance = [] {
    auto* manager = new RpcClientManager();  // lives until the process ends
    manager->initRootProxy(kOneWayServerName);
    return manager;
  }();
  return instance;
}

RpcClientManager::RpcClientManager() = default;
RpcClientManager::~RpcClientManager() = default;

void RpcClientManager::initRootProxy(const std::string& server_name) {
  root_proxy_ = std::make_unique<KJTransientRootProxy>(server_name, kRequestTimeout, kReplyTimeout);
}

bool RpcClientManager::sendMsg(int cmd, const std::string& text) {
  if (!root_proxy_)
    return false;
  // Both timeouts, 2000 ms each, are applied again before every send.
  root_proxy_->setRequestTimeout(kRequestTimeout, kReplyTimeout);
  if (!root_proxy_->isConnected()) {
    blog(LOG_WARNING, "Try proxyForPluginForProtocol failed");
    return false;
  }
  root_proxy_->sendMsgToServer(cmd, text);
  return true;
}
