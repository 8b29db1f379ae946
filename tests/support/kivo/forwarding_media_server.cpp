#include "forwarding_media_server.h"

#include <gst/rtp/gstrtpbuffer.h>

#include <atomic>

namespace kivo::testsupport {

namespace {

// True when the H.264 RTP packet begins a key frame: it carries (or, fragmented, starts) an IDR
// slice whose first macroblock is 0 (Exp-Golomb 0 is the single bit 1).
bool StartsKeyFrame(GstBuffer* rtp) {
  GstRTPBuffer map = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(rtp, GST_MAP_READ, &map)) return false;
  const auto* p = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&map));
  const size_t n = gst_rtp_buffer_get_payload_len(&map);
  bool key = false;
  if (p && n >= 2) {
    const int type = p[0] & 0x1f;
    if (type == 5) {
      key = (p[1] & 0x80) != 0;
    } else if (type == 28 && n >= 3) {  // FU-A: its start fragment
      key = (p[1] & 0x80) != 0 && (p[1] & 0x1f) == 5 && (p[2] & 0x80) != 0;
    } else if (type == 24) {  // STAP-A: sizes and units
      for (size_t i = 1; i + 2 < n && !key;) {
        const size_t size = (size_t(p[i]) << 8) | p[i + 1];
        i += 2;
        if (size >= 2 && i + size <= n) key = (p[i] & 0x1f) == 5 && (p[i + 1] & 0x80) != 0;
        i += size;
      }
    }
  }
  gst_rtp_buffer_unmap(&map);
  return key;
}

}  // namespace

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
  // A sender's first pictures are encoded before its peer connection is up and never arrive:
  // as a forwarding server does, we ask a new sender for a key frame at its first video packet,
  // so the users already waiting get a picture they can decode.
  auto videoStarted = std::make_shared<std::atomic<bool>>(false);
  auto peer = std::make_shared<ForwardingPeer>(
      options,
      [this, userId, videoStarted](ForwardedKind kind, GstBuffer* rtp) {
        if (kind == ForwardedKind::kVideo && !videoStarted->exchange(true))
          if (auto self = find(userId)) self->requestKeyFrame();
        const auto receivers = others(userId);
        for (const auto& other : receivers) other->send(kind, rtp);
        if (kind == ForwardedKind::kVideo && !receivers.empty() && StartsKeyFrame(rtp)) {
          std::lock_guard<std::mutex> lock(mutex_);
          ++keyFramesForwarded_[userId];
        }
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

std::shared_ptr<ForwardingPeer> ForwardingMediaServer::find(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = peers_.find(userId);
  return it == peers_.end() ? nullptr : it->second.peer;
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

uint64_t ForwardingMediaServer::keyFramesForwarded(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = keyFramesForwarded_.find(userId);
  return it == keyFramesForwarded_.end() ? 0 : it->second;
}

std::shared_ptr<kivo::KivoAudioFlexfec> ForwardingMediaServer::flexfec(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = peers_.find(userId);
  return it == peers_.end() ? nullptr : it->second.peer->flexfec();
}

}  // namespace kivo::testsupport
