/*
 * Plays a signalling service on a loopback TCP socket: start binds and launches an accept thread,
 * which starts one reader thread per connection, and each reader passes decoded link frames to
 * handle. A "hello" frame binds the connection to a user id and "waitMedia" is answered directly;
 * other frames are zlib-inflated JSON envelopes whose "api" picks a reply to the sender and, for
 * most, a notice pushed to another user or to the channel's other members. push finds the user's
 * connection, stamps a service sequence id, compresses, and writes under that connection's write
 * mutex. mutex_ guards users, memberships and recorded requests and feeds cond_ for the wait
 * helpers, while answerersMutex_ separately guards the per-user answerers and their kept audio.
 */
#include "fake_signaling_service.h"

#include "mf_zlib_utils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::testsupport {
namespace {

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  // An empty indentation makes each pushed message a single compact line.
  b["indentation"] = "";
  return Json::writeString(b, v);
}

bool Parse(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errs;
  // Only a parse yielding a JSON object counts; arrays or scalars fail, so handle drops them.
  return r->parse(text.data(), text.data() + text.size(), &out, &errs) && out.isObject();
}

}  // namespace

// stop() runs its teardown once, so destruction after an explicit stop does nothing more.
FakeSignalingService::~FakeSignalingService() { stop(); }

bool FakeSignalingService::start(uint16_t port) {
  // Created here rather than in enableForwarding so it picks up the TURN servers and drop settings
  // set before start; a second start keeps the existing one.
  if (forwardingWanted_ && !forwarding_)
    forwarding_ = std::make_unique<ForwardingMediaServer>(
        ForwardingMediaServer::Options{turnServers_, forwardingDropAudioEvery_, forwardingDropFirstKeyFrame_});
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  int one = 1;
  // Lets a fixed port be bound again while earlier connections on it linger in TIME_WAIT.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t len = sizeof addr;
  // With port 0 the kernel picks the port; reading it back makes port() report the one actually
  // bound.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

void FakeSignalingService::stop() {
  // exchange lets only the first caller tear down; later calls return at once.
  if (stopping_.exchange(true)) return;
  // Shutting the listener down wakes the blocked accept4 so the accept thread sees stopping_ and
  // exits; the descriptor is closed only after the join, so accept4 never runs on a closed
  // descriptor.
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  std::vector<std::thread> readers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Shutting each client socket makes its ReadLinkFrame fail, ending that reader's loop so the
    // joins below return.
    for (auto& c : clients_) ::shutdown(c->fd, SHUT_RDWR);
    // Readers are joined with mutex_ released, since handle takes mutex_ on their threads.
    readers.swap(readers_);
  }
  for (auto& t : readers) t.join();
  {
    std::lock_guard<std::mutex> lock(answerersMutex_);
    // Answerers are destroyed only after every reader has ended, so no handle call still uses one.
    answerers_.clear();
  }
  if (forwarding_) forwarding_->removeAll();
  std::lock_guard<std::mutex> lock(mutex_);
  // Descriptors are closed last, once no reader can touch them.
  for (auto& c : clients_) ::close(c->fd);
  clients_.clear();
  byUser_.clear();
}

void FakeSignalingService::acceptLoop() {
  while (!stopping_) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // EINTR retries unless stopping; any other failure, including the one stop's shutdown
      // causes, ends the loop.
      if (stopping_ || errno != EINTR) break;
      continue;
    }
    // The client is shared by clients_, byUser_ and the reader lambda, so it lives until the last
    // of them lets go.
    auto client = std::make_shared<Client>();
    client->fd = fd;
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.push_back(client);
    readers_.emplace_back([this, client] { readLoop(client); });
  }
}

void FakeSignalingService::readLoop(std::shared_ptr<Client> client) {
  // One frame is reused for every read; the loop ends when a read fails, on peer close or after
  // stop shuts the socket down.
  LinkFrame frame;
  while (ReadLinkFrame(client->fd, frame)) handle(client, frame);
}

bool FakeSignalingService::waitForUser(const std::string& userId, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // True once the user's hello has arrived, immediately if it already has; false on timeout.
  return cond_.wait_for(lock, timeout, [&] { return byUser_.count(userId) > 0; });
}

std::vector<std::string> FakeSignalingService::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void FakeSignalingService::push(const std::string& userId, Json::Value message) {
  std::shared_ptr<Client> client;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The id is taken before the lookup, so a push to an unknown user still uses up a number.
    message["seqId"] = "svc" + std::to_string(++seq_);
    auto it = byUser_.find(userId);
    // Pushes to a user that has sent no hello are dropped silently.
    if (it == byUser_.end()) return;
    client = it->second;
  }
  // Compression and the write happen outside mutex_, holding only the target's writeMutex, so
  // frames to one socket never interleave while other users' pushes proceed.
  const std::string text = Compact(message);
  auto compressed = MFZLibUtils::dataUseZLibCompressWithData(reinterpret_cast<const uint8_t*>(text.data()),
                                                             text.size());
  LinkFrame frame;
  frame.command = "push";
  // If compression yields nothing, the plain JSON text is sent instead.
  frame.bytes = compressed ? std::string(compressed->begin(), compressed->end()) : text;
  std::lock_guard<std::mutex> lock(client->writeMutex);
  WriteLinkFrame(client->fd, frame);
}

void FakeSignalingService::pushToOthers(const std::string& channelId, const std::string& except,
                                        const Json::Value& message) {
  std::set<std::string> members;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Members are copied under the lock and pushed after it, since push takes mutex_ itself;
    // operator[] makes an unknown channel an empty set.
    members = members_[channelId];
  }
  for (const auto& m : members)
    if (m != except) push(m, message);
}

void FakeSignalingService::handle(const std::shared_ptr<Client>& client, const LinkFrame& frame) {
  if (frame.command == "hello") {
    std::lock_guard<std::mutex> lock(mutex_);
    // In a hello the frame's channelId carries the user id; a second hello for the same user
    // redirects pushes to the newer connection.
    client->userId = frame.channelId;
    byUser_[client->userId] = client;
    cond_.notify_all();
    return;
  }
  if (frame.command == "waitMedia") {
    // Test hosts only: answered with "mediaReady" once this user's media server side has its
    // media keys (ICE and DTLS connected), bounded.
    WebRtcAnswerer* answerer = nullptr;
    {
      std::lock_guard<std::mutex> lock(answerersMutex_);
      auto it = answerers_.find(client->userId);
      if (it != answerers_.end()) answerer = it->second.get();
    }
    // The answerer is only erased by this client's own leave, which this reader thread handles.
    const bool ready = forwarding_ ? forwarding_->waitForPeerConnected(client->userId, std::chrono::seconds(10))
                                   : answerer && answerer->waitForPeerConnected(std::chrono::seconds(10));
    // With no forwarding server and no answerer for the user, the reply is "0" at once without
    // waiting.
    LinkFrame reply;
    reply.command = "mediaReady";
    reply.bytes = ready ? "1" : "0";
    // The reply is raw bytes, not compressed JSON as push sends.
    std::lock_guard<std::mutex> lock(client->writeMutex);
    WriteLinkFrame(client->fd, reply);
    return;
  }
  auto inflated = MFZLibUtils::dataUseZLibDecompressWithData(reinterpret_cast<const uint8_t*>(frame.bytes.data()),
                                                             frame.bytes.size());
  Json::Value env;
  // Frames that do not inflate or are not JSON objects get no reply and are not recorded in
  // received_.
  if (!inflated || !Parse(std::string(inflated->begin(), inflated->end()), env)) return;
  const std::string api = env["api"].asString();
  const Json::Value data = env["data"];
  const std::string channelId = data["channelId"].asString();
  const std::string me = client->userId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before dispatch, so even an api this switch ignores appears in received().
    received_.push_back(me + " " + api);
  }

  if (api == "joinChannel") {
    bool refused = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      refused = refusedJoins_.count(me) > 0;
    }
    if (refused) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is kept even when refused, so joinRequest() and pushRestart() still find it
        // although no membership is made.
        joinRequests_[me] = data;
        cond_.notify_all();
      }
      Json::Value reply;
      reply["api"] = "joinChannel";
      reply["errorCode"] = 403;
      reply["errorMsg"] = "join refused";
      reply["data"]["channelId"] = channelId;
      push(me, reply);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The joiner joins members_ before the notice, so pushToOthers must name it as the
      // exception.
      members_[channelId].insert(me);
      joinRequests_[me] = data;
      cond_.notify_all();
    }
    Json::Value reply;
    reply["api"] = "joinChannel";
    reply["errorCode"] = 0;
    reply["data"]["channelId"] = channelId;
    reply["data"]["channelConfig"]["outerBizId"] = data["outerBizId"];
    for (const auto& server : turnServers_) {
      Json::Value turn;
      turn["address"] = server.address;
      turn["username"] = server.username;
      turn["password"] = server.password;
      reply["data"]["turnServers"].append(turn);
    }
    Json::Value& dc = reply["data"]["dynamicConfig"];
    dc["startBitrate"] = "800000";
    dc["minBitrate"] = "300000";
    dc["maxBitrate"] = "1500000";
    dc["dapt"] = "0";
    // Extra entries override defaults of the same key, e.g. setDynamicConfig("maxBitrate",
    // "2000000") replaces "1500000".
    for (const auto& [key, value] : extraConfig_) dc[key] = value;
    push(me, reply);
    Json::Value joined;
    joined["api"] = "peerJoinedChannel";
    joined["data"]["channelId"] = channelId;
    joined["data"]["userInfo"]["userId"] = me;
    // Only members already in the channel hear of the joiner; the joiner gets no notice about
    // them.
    pushToOthers(channelId, me, joined);
  } else if (api == "leaveChannel") {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      members_[channelId].erase(me);
    }
    std::unique_ptr<WebRtcAnswerer> leaving;
    {
      std::lock_guard<std::mutex> lock(answerersMutex_);
      auto it = answerers_.find(me);
      if (it != answerers_.end()) {
        // The answerer is taken out under the lock and waited on without it, so other users'
        // candidates and waitMedia are not held up during a wait of up to three seconds.
        leaving = std::move(it->second);
        answerers_.erase(it);
      }
    }
    if (leaving) {
      // The user's last packets are still on their way when the leave arrives: what the media
      // server heard is taken once its audio has ended.
      if (leaving->receivedAudio().samples > 0)
        leaving->waitForAudioToEnd(std::chrono::milliseconds(400), std::chrono::seconds(3));
      const auto heard = leaving->receivedAudio();
      std::lock_guard<std::mutex> lock(answerersMutex_);
      // Stored even when no samples arrived, so receivedAudio() then returns true with an empty
      // result.
      receivedAudio_[me] = heard;
    }
    Json::Value reply;
    reply["api"] = "leaveChannel";
    reply["errorCode"] = 0;
    reply["data"]["channelId"] = channelId;
    reply["data"]["ext"] = data["ext"];
    push(me, reply);
    Json::Value left;
    left["api"] = "peerLeftChannel";
    left["data"]["channelId"] = channelId;
    left["data"]["userInfo"]["userId"] = me;
    left["data"]["userStatus"] = 3;
    pushToOthers(channelId, me, left);
    // The user's forwarding peer is closed after the replies: its close may
    // take seconds (TURN and DTLS teardown), which a leave must not wait for.
    if (forwarding_) forwarding_->remove(me);
  } else if (api == "call") {
    const std::string callee = data["calleeUserInfo"]["userId"].asString();
    std::string callId;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Ids count per service: the first call gets "call-1", the next "call-2".
      callId = "call-" + std::to_string(++callSeq_);
    }
    Json::Value reply;
    reply["api"] = "call";
    reply["errorCode"] = 0;
    reply["data"]["channelId"] = channelId;
    reply["data"]["callId"] = callId;
    reply["data"]["calleeUserInfo"] = data["calleeUserInfo"];
    push(me, reply);
    Json::Value called;
    called["api"] = "called";
    called["serviceName"] = env["serviceName"];
    // The callee gets the caller's whole request data plus the new callId.
    called["data"] = data;
    called["data"]["callId"] = callId;
    push(callee, called);
  } else if (api == "answer") {
    Json::Value reply;
    reply["api"] = "answer";
    reply["errorCode"] = 0;
    reply["data"]["channelId"] = channelId;
    reply["data"]["callId"] = data["callId"];
    reply["data"]["ext"] = data["ext"];
    push(me, reply);
    Json::Value answered;
    answered["api"] = "answered";
    answered["data"]["channelId"] = channelId;
    answered["data"]["callId"] = data["callId"];
    answered["data"]["calleeUserInfo"] = data["calleeUserInfo"];
    answered["data"]["callResult"] = data["callResult"];
    answered["data"]["ext"] = data["ext"];
    // The answered notice goes to the caller named in the request, not to a stored call record.
    push(data["callerUserInfo"]["userId"].asString(), answered);
  } else if (api == "kick" || api == "cancelCall") {
    const bool kick = api == "kick";
    // The notice goes to kickUserInfo for a kick and to calleeUserInfo for a cancellation.
    const Json::Value target = kick ? data["kickUserInfo"] : data["calleeUserInfo"];
    Json::Value reply;
    reply["api"] = api;
    reply["errorCode"] = 0;
    reply["data"] = data;
    push(me, reply);
    Json::Value notice;
    notice["api"] = kick ? "kicked" : "canceledCall";
    notice["data"] = data;
    // The sender is written in as caller whatever the request said.
    notice["data"]["callerUserInfo"]["userId"] = me;
    push(target["userId"].asString(), notice);
  } else if (api == "sdpCandidate") {
    // The media server answers the user's offer with a webrtcbin of its own on the same TURN
    // servers, and names the answer's candidates with it.
    const std::string offer = data["sdpInfo"]["sdp"].asString();
    // An offer with no media line takes the canned path and is not added to descriptions_.
    if (offer.find("\nm=") == std::string::npos) {
      // A scripted media engine's offer is no real description: the canned answer of old.
      Json::Value answer;
      answer["api"] = "sdpCandidate";
      answer["data"]["channelId"] = channelId;
      answer["data"]["sdpInfo"]["sdp"] = "v=0\r\no=- 2 2 IN IP4 127.0.0.1\r\ns=media-server\r\n";
      answer["data"]["sdpInfo"]["type"] = "answer";
      Json::Value cand;
      cand["id"] = "0";
      cand["label"] = 0;
      cand["candidate"] = "candidate:9 1 udp 1 127.0.0.1 49170 typ relay";
      answer["data"]["candidateList"].append(cand);
      push(me, answer);
      return;
    }
    std::vector<KivoCandidateInfo> offered;
    for (const auto& c : data["candidateList"])
      offered.push_back({c["id"].asString(), c["label"].asInt(), c["candidate"].asString()});
    {
      std::lock_guard<std::mutex> lock(mutex_);
      descriptions_.push_back(offer);
    }
    if (forwarding_) {
      KivoSdpInfo answerInfo;
      std::vector<KivoCandidateInfo> candidates;
      // On failure the user gets no reply at all.
      if (!forwarding_->answer(channelId, me, offer, offered, &answerInfo, &candidates)) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        descriptions_.push_back(answerInfo.sdp);
      }
      push(me, SdpCandidateCommand(channelId, answerInfo, candidates));
      return;
    }
    auto answerer = std::make_unique<WebRtcAnswerer>(WebRtcAnswerer::Options{turnServers_});
    answerer->startSendingAudio();
    KivoSdpInfo answerInfo;
    std::vector<KivoCandidateInfo> candidates;
    // On failure the new answerer is destroyed unstored, and any earlier answerer for the user
    // stays.
    if (!answerer->answer(offer, offered, &answerInfo, &candidates)) return;
    {
      std::lock_guard<std::mutex> lock(answerersMutex_);
      // Assigning replaces and destroys any earlier answerer of this user.
      answerers_[me] = std::move(answerer);
    }
    Json::Value answer = SdpCandidateCommand(channelId, answerInfo, candidates);
    push(me, answer);
  } else if (api == "setVideoLayout") {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the latest layout is kept; the notify wakes waitForVideoLayout.
    layouts_[me] = data;
    cond_.notify_all();
  } else if (api == "candidate") {
    const Json::Value& info = data["candidateInfo"];
    if (forwarding_) {
      forwarding_->addRemoteCandidate(me, {info["id"].asString(), info["label"].asInt(), info["candidate"].asString()});
      return;
    }
    std::lock_guard<std::mutex> lock(answerersMutex_);
    // A candidate arriving before this user's answerer exists is dropped.
    auto it = answerers_.find(me);
    if (it != answerers_.end())
      it->second->addRemoteCandidate({info["id"].asString(), info["label"].asInt(), info["candidate"].asString()});
  }
}

std::vector<std::string> FakeSignalingService::descriptions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return descriptions_;
}

Json::Value FakeSignalingService::joinRequest(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = joinRequests_.find(userId);
  // An absent user yields a null Json::Value.
  return it == joinRequests_.end() ? Json::Value() : it->second;
}

Json::Value FakeSignalingService::videoLayout(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = layouts_.find(userId);
  return it == layouts_.end() ? Json::Value() : it->second;
}

bool FakeSignalingService::waitForVideoLayout(const std::string& userId, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cond_.wait_for(lock, timeout, [&] { return layouts_.count(userId) > 0; });
}

bool FakeSignalingService::pushRestart(const std::string& userId) {
  std::string channelId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = joinRequests_.find(userId);
    if (it == joinRequests_.end()) return false;
    // The channel comes from the user's last join request, refused ones included.
    channelId = it->second["channelId"].asString();
  }
  Json::Value restart;
  restart["api"] = "restart";
  restart["data"]["channelId"] = channelId;
  push(userId, restart);
  return true;
}

// Filled only by a leave that found an answerer, so in forwarding mode this stays false.
bool FakeSignalingService::receivedAudio(const std::string& userId, WebRtcAnswerer::ReceivedAudio* audio) {
  std::lock_guard<std::mutex> lock(answerersMutex_);
  auto it = receivedAudio_.find(userId);
  if (it == receivedAudio_.end()) return false;
  *audio = it->second;
  return true;
}

}  // namespace kivo::testsupport
