// The signalling service and media-server answerer, played on 127.0.0.1 for kivo_test_host
// processes: answers joins (with TURN servers and a dynamic configuration), leaves, calls,
// answers, kicks and cancellations, routes them between the users of one service, answers each
// offer as the media server would, and announces peers joining and leaving. Every push is
// zlib-compressed, as the real service sends them.
// Threads: start/stop and the readers from any thread; one reader thread per connection.
#pragma once

#include "forwarding_media_server.h"
#include "kivo_join_channel_result.h"
#include "link_frame.h"
#include "webrtc_answerer.h"
#include "turn_fixture.h"

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kivo::testsupport {

class FakeSignalingService {
 public:
  FakeSignalingService() = default;
  FakeSignalingService(const FakeSignalingService&) = delete;
  FakeSignalingService& operator=(const FakeSignalingService&) = delete;
  FakeSignalingService(FakeSignalingService&&) = delete;
  FakeSignalingService& operator=(FakeSignalingService&&) = delete;
  ~FakeSignalingService();

  // The TURN servers the join reply names and the answerers use (before start; default the
  // coturn fixture's kivo/kivo, turn_fixture.h).
  void setTurnServers(std::vector<KivoTurnServer> servers) { turnServers_ = std::move(servers); }

  // The media server forwards between the users of a channel (before start): what one user sends
  // reaches the others; dropAudioEvery > 0 drops every n-th Opus packet sent to each user;
  // dropFirstKeyFrame loses the first key frame on its way to each user (as one lost before the
  // call was up), so that only the user's own key-frame request brings pictures.
  void enableForwarding(int dropAudioEvery = 0, bool dropFirstKeyFrame = false) {
    forwardingDropAudioEvery_ = dropAudioEvery;
    forwardingDropFirstKeyFrame_ = dropFirstKeyFrame;
    forwardingWanted_ = true;
  }
  ForwardingMediaServer* forwarding() { return forwarding_.get(); }
  // Extra entries of the join reply's dynamic configuration (before start).
  void setDynamicConfig(const std::string& key, const std::string& value) { extraConfig_[key] = value; }
  // The user's joins are refused from now on (an error reply, no membership).
  void refuseJoin(const std::string& userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusedJoins_.insert(userId);
  }
  // The data of the user's last join request and last "setVideoLayout" (null before one).
  Json::Value joinRequest(const std::string& userId);
  Json::Value videoLayout(const std::string& userId);
  // Waits until the user has sent a "setVideoLayout".
  bool waitForVideoLayout(const std::string& userId, std::chrono::milliseconds timeout);
  // Every session description the service saw or made (offers of the users, answers of the
  // media server), for the secret checks.
  std::vector<std::string> descriptions();
  // The server's "restart" to the user in the channel it joined last; false when it never joined.
  bool pushRestart(const std::string& userId);

  // Listens on 127.0.0.1 (port 0: an ephemeral one). False when the socket cannot be set up.
  bool start(uint16_t port = 0);
  void stop();
  uint16_t port() const { return port_; }

  bool waitForUser(const std::string& userId, std::chrono::milliseconds timeout);
  // "user api" per received request, in arrival order.
  std::vector<std::string> received();
  // What the media server decoded of the user's audio, kept when the user left (false before).
  bool receivedAudio(const std::string& userId, WebRtcAnswerer::ReceivedAudio* audio);

 private:
  struct Client {
    int fd = -1;
    std::string userId;
    std::mutex writeMutex;
  };

  void acceptLoop();
  void readLoop(std::shared_ptr<Client> client);
  void handle(const std::shared_ptr<Client>& client, const LinkFrame& frame);
  void push(const std::string& userId, Json::Value message);
  void pushToOthers(const std::string& channelId, const std::string& except, const Json::Value& message);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::thread> readers_;
  std::vector<std::shared_ptr<Client>> clients_;
  std::map<std::string, std::shared_ptr<Client>> byUser_;
  std::map<std::string, std::set<std::string>> members_;
  std::vector<std::string> received_;
  std::vector<KivoTurnServer> turnServers_{SharedTurn()};
  std::mutex answerersMutex_;
  std::map<std::string, std::unique_ptr<WebRtcAnswerer>> answerers_;
  std::map<std::string, WebRtcAnswerer::ReceivedAudio> receivedAudio_;  // guarded by answerersMutex_
  bool forwardingWanted_ = false;
  int forwardingDropAudioEvery_ = 0;
  bool forwardingDropFirstKeyFrame_ = false;
  std::unique_ptr<ForwardingMediaServer> forwarding_;
  std::map<std::string, std::string> extraConfig_;
  std::map<std::string, Json::Value> joinRequests_;  // guarded by mutex_
  std::set<std::string> refusedJoins_;               // guarded by mutex_
  std::map<std::string, Json::Value> layouts_;       // guarded by mutex_
  std::vector<std::string> descriptions_;            // guarded by mutex_
  int seq_ = 0;
  int callSeq_ = 0;
};

}  // namespace kivo::testsupport
