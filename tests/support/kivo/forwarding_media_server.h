// The fake media server's forwarding core: one ForwardingPeer per user, and what each user sends
// goes out to the other users of its channel (H.264 and Opus, re-sent with each receiving peer's
// own SSRCs; FlexFEC made anew per receiving peer where its user asked for it). A key-frame
// request of a receiver reaches the senders of its channel, a user whose peer connection
// comes up gets a key frame from each of them, and a sender is asked for a key frame at its first
// video packet.
// Threads: answer, addRemoteCandidate and remove from the service's reader threads; forwarding
// runs on the peers' streaming threads; the readers from any thread.
#pragma once

#include "forwarding_peer.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::testsupport {

class ForwardingMediaServer {
 public:
  struct Options {
    std::vector<KivoTurnServer> turnServers;
    // Drops every n-th Opus packet sent to each user (after the FlexFEC step; 0: none).
    int dropAudioEvery = 0;
    // Loses the first key frame on its way to each user.
    bool dropFirstKeyFrame = false;
  };

  explicit ForwardingMediaServer(Options options) : options_(std::move(options)) {}
  ForwardingMediaServer(const ForwardingMediaServer&) = delete;
  ForwardingMediaServer& operator=(const ForwardingMediaServer&) = delete;
  ForwardingMediaServer(ForwardingMediaServer&&) = delete;
  ForwardingMediaServer& operator=(ForwardingMediaServer&&) = delete;
  ~ForwardingMediaServer();

  // Answers the user's offer in the channel (a peer of the user's from before is closed first).
  bool answer(const std::string& channelId, const std::string& userId, const std::string& offerSdp,
              const std::vector<KivoCandidateInfo>& offerCandidates, KivoSdpInfo* answer,
              std::vector<KivoCandidateInfo>* candidates);
  void addRemoteCandidate(const std::string& userId, const KivoCandidateInfo& candidate);
  // Closes the user's peer (its counters are kept).
  void remove(const std::string& userId);
  void removeAll();
  bool waitForPeerConnected(const std::string& userId, std::chrono::milliseconds timeout);

  // The user's peer's counters (the last peer's once removed; zeros for an unknown user).
  ForwardingPeer::Counters counters(const std::string& userId);
  // Key frames of the user's video that went on to at least one other user.
  uint64_t keyFramesForwarded(const std::string& userId);
  // The FlexFEC of the user's current peer (null without one).
  std::shared_ptr<kivo::KivoAudioFlexfec> flexfec(const std::string& userId);

 private:
  struct Entry {
    std::string channelId;
    std::shared_ptr<ForwardingPeer> peer;
  };
  std::vector<std::shared_ptr<ForwardingPeer>> others(const std::string& userId);
  std::shared_ptr<ForwardingPeer> take(const std::string& userId);
  std::shared_ptr<ForwardingPeer> find(const std::string& userId);

  const Options options_;
  std::mutex mutex_;
  std::map<std::string, Entry> peers_;
  std::map<std::string, ForwardingPeer::Counters> lastCounters_;
  std::map<std::string, uint64_t> keyFramesForwarded_;
};

}  // namespace kivo::testsupport
