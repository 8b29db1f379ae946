#include "forwarding_media_server.h"

namespace kivo::testsupport {

ForwardingMediaServer::~ForwardingMediaServer() { removeAll(); }

std::vector<std::shared_ptr<ForwardingPeer>> ForwardingMediaServer::others(const std::string& userId) {
  std::vector<std::shared_ptr<ForwardingPeer>> out;
  std::lock_guard<std::mutex> lock(mutex_);
  auto me = peers_.find(userId);
  if (me == peers_.end()) return out;
  for (const auto& [user, entry] : peers_)
    if (user != userId && entry.channelId == me->second.channelId) out.push_back(entry.peer);
  return out;
}

bool ForwardingMediaServer::answer(const std::string& channelId, const std::string& userId,
                                   const std::string& offerSdp, const std::vector<KivoCandidateInfo>& offerCandidates,
                                   KivoSdpInfo* answer, std::vector<KivoCandidateInfo>* candidates) {
  remove(userId);
  ForwardingPeer::Options options;
  options.turnServers = options_.turnServers;
  options.dropSentAudioEvery = options_.dropAudioEvery;
  options.dropFirstSentKeyFrame = options_.dropFirstKeyFrame;
  // The callbacks find the peers by user: a peer closed meanwhile is simply not found.
  auto peer = std::make_shared<ForwardingPeer>(
      options,
      [this, userId](ForwardedKind kind, GstBuffer* rtp) {
        for (const auto& other : others(userId)) other->send(kind, rtp);
      },
      [this, userId] {
        for (const auto& other : others(userId)) other->requestKeyFrame();
      },
      [this, userId] {
        for (const auto& other : others(userId)) other->requestKeyFrame();
      });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    peers_[userId] = Entry{channelId, peer};
  }
  if (peer->answer(offerSdp, offerCandidates, answer, candidates)) return true;
  remove(userId);
  return false;
}

void ForwardingMediaServer::addRemoteCandidate(const std::string& userId, const KivoCandidateInfo& candidate) {
  std::shared_ptr<ForwardingPeer> peer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = peers_.find(userId);
    if (it != peers_.end()) peer = it->second.peer;
  }
  if (peer) peer->addRemoteCandidate(candidate);
}

std::shared_ptr<ForwardingPeer> ForwardingMediaServer::take(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = peers_.find(userId);
  if (it == peers_.end()) return nullptr;
  auto peer = std::move(it->second.peer);
  peers_.erase(it);
  return peer;
}

void ForwardingMediaServer::remove(const std::string& userId) {
  auto peer = take(userId);
  if (!peer) return;
  // Closed here: a streaming thread of another peer may still hold it a moment, and then finds
  // it closed.
  peer->close();
  std::lock_guard<std::mutex> lock(mutex_);
  lastCounters_[userId] = peer->counters();
}

void ForwardingMediaServer::removeAll() {
  std::vector<std::string> users;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [user, entry] : peers_) users.push_back(user);
  }
  for (const auto& u : users) remove(u);
}

bool ForwardingMediaServer::waitForPeerConnected(const std::string& userId, std::chrono::milliseconds timeout) {
  std::shared_ptr<ForwardingPeer> peer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = peers_.find(userId);
    if (it != peers_.end()) peer = it->second.peer;
  }
  return peer && peer->waitForPeerConnected(timeout);
}

ForwardingPeer::Counters ForwardingMediaServer::counters(const std::string& userId) {
  std::shared_ptr<ForwardingPeer> peer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = peers_.find(userId);
    if (it != peers_.end()) {
      peer = it->second.peer;
    } else {
      auto last = lastCounters_.find(userId);
      return last == lastCounters_.end() ? ForwardingPeer::Counters{} : last->second;
    }
  }
  return peer->counters();
}

std::shared_ptr<kivo::KivoAudioFlexfec> ForwardingMediaServer::flexfec(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = peers_.find(userId);
  return it == peers_.end() ? nullptr : it->second.peer->flexfec();
}

}  // namespace kivo::testsupport
