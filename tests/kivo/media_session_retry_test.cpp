// The signalling service's "restart" command through the engine API with the real media engine:
// the broadcasting host's session is retried (leave, a new channel, a join) on the same media
// engine, and its pictures reach the media server in the new channel's call too. The test plays
// the host's signalling link and the service; the media server is the answerer on the coturn
// fixture.
#include "KIVOEngineKit.h"
#include "kivo_manager.h"
#include "kivo_log.h"
#include "mf_zlib_utils.h"
#include "recording_delegate.h"
#include "video_pattern.h"
#include "webrtc_answerer.h"
#include "turn_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {


KIVOEngineKitOptions Options() {
  KIVOEngineKitOptions o = KIVOEngineKitOptions::defaultOptions();
  o.serviceName = "svc";
  o.userId = "u1";
  o.appKey = "ak";
  o.deviceId = "dev-u1";
  return o;
}

std::string Text(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// The service's side of the host's link: leaves are answered at once (the engine waits for that
// reply), joins and offers are served in order by the test's own thread.
class Service {
 public:
  explicit Service(KIVOEngineKit* kit, RecordingDelegate& delegate) : kit_(kit) {
    delegate.onHandedOut = [this](const HandedOut& h) {
      const std::string api = h.json["api"].asString();
      if (api == "leaveChannel") {
        Json::Value reply;
        reply["api"] = "leaveChannel";
        reply["errorCode"] = 0;
        reply["data"]["channelId"] = h.json["data"]["channelId"];
        reply["data"]["ext"] = h.json["data"]["ext"];
        deliver(reply);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(h.json);
      cond_.notify_all();
    };
  }
  void deliver(Json::Value envelope) {
    envelope["seqId"] = "srv" + std::to_string(++seq_);
    const std::string text = Text(envelope);
    kit_->onRecvSignalingMessage(std::vector<uint8_t>(text.begin(), text.end()));
  }
  // The next handed-out envelope with this api (bounded wait).
  bool next(const std::string& api, Json::Value* out, std::chrono::milliseconds timeout = 15s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, timeout, [&] {
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)["api"].asString() == api) {
          *out = *it;
          pending_.erase(it);
          return true;
        }
      }
      return false;
    });
  }
  // Serves one join: the reply names the coturn fixture, the offer is answered by a new media
  // server answerer. Returns the channel id, empty on failure.
  std::string serveJoin(std::unique_ptr<WebRtcAnswerer>* answerer) {
    Json::Value join;
    if (!next("joinChannel", &join)) return "";
    const std::string id = join["data"]["channelId"].asString();
    Json::Value r;
    r["api"] = "joinChannel";
    r["errorCode"] = 0;
    r["data"]["channelId"] = id;
    r["data"]["channelConfig"]["outerBizId"] = "biz";
    Json::Value turn;
    const KivoTurnServer shared = SharedTurn();
    turn["address"] = shared.address;
    turn["username"] = shared.username;
    turn["password"] = shared.password;
    r["data"]["turnServers"].append(turn);
    r["data"]["dynamicConfig"]["dapt"] = "1";  // no TURN probe
    deliver(r);
    Json::Value offer;
    if (!next("sdpCandidate", &offer)) return "";
    const Json::Value& data = offer["data"];
    if (data["channelId"].asString() != id || data["candidateList"].empty()) return "";
    *answerer = std::make_unique<WebRtcAnswerer>(WebRtcAnswerer::Options{{SharedTurn()}});
    KivoSdpInfo answer;
    std::vector<KivoCandidateInfo> candidates;
    const Json::Value& c = data["candidateList"][0];
    if (!(*answerer)->answer(data["sdpInfo"]["sdp"].asString(),
                             {{c["id"].asString(), c["label"].asInt(), c["candidate"].asString()}}, &answer,
                             &candidates))
      return "";
    deliver(SdpCandidateCommand(id, answer, candidates));
    return id;
  }

 private:
  KIVOEngineKit* kit_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<Json::Value> pending_;
  int seq_ = 0;
};

// The host's pictures at 20 a second (a live source) from a thread of its own, each with its
// running index in the luma blocks the answerer reads.
class Pictures {
 public:
  explicit Pictures(KIVOEngineKit* kit)
      : thread_([this, kit] {
          auto next = std::chrono::steady_clock::now();
          for (uint32_t i = 0; !stop_; ++i) {
            const std::vector<uint8_t> f = IndexedI420(kWidth, kHeight, i);
            const uint8_t* planes[3] = {f.data(), f.data() + kWidth * kHeight,
                                        f.data() + kWidth * kHeight * 5 / 4};
            kit->sendFakeVideoFrame(kWidth, kHeight, planes);
            pushed_ = i + 1;
            next += 50ms;
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~Pictures() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint32_t pushed() const { return pushed_.load(); }
  static constexpr int kWidth = 640, kHeight = 360;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> pushed_{0};
  std::thread thread_;
};

// The engine's log lines the host received that contain the text.
size_t LogLines(RecordingDelegate& delegate, const std::string& text) {
  size_t n = 0;
  for (const auto& e : delegate.events())
    if (e.rfind("onKivoLog ", 0) == 0 && e.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace

// Runs its task when it goes out of scope.
class SessionEnd {
 public:
  explicit SessionEnd(std::function<void()> end) : end_(std::move(end)) {}
  ~SessionEnd() { end_(); }
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

 private:
  std::function<void()> end_;
};

TEST(MediaSessionRetry, TheServersRestartCarriesThePicturesIntoTheNewChannel) {
  KIVOEngineKit* kit = KIVOEngineKit::getInstance();
  auto delegate = std::make_shared<RecordingDelegate>();
  delegate->recordLogLines = true;
  Service service(kit, *delegate);
  // The session also ends when a failed assertion ends the test early: the
  // engine's threads (its probers' workers among them) are joined when the
  // engine goes, which must come before the program exits. (A second destroy
  // does nothing.)
  std::unique_ptr<Pictures> pictures;
  const SessionEnd sessionEnd([&] {
    if (pictures) pictures->stop();
    kit->destroy();
  });
  ASSERT_TRUE(kit->sharedEngineWithOption(Options(), delegate));
  EXPECT_EQ(LogLines(*delegate, "[KivoMediaEngine] create media-engine"), 1u);
  ASSERT_TRUE(kit->setVideoProfile(3, false, 1));  // 640x360, host frames
  KivoEngineKitBroadcastConfig broadcast;
  broadcast.rtmpUrl = "rtmp://127.0.0.1/live/x";
  broadcast.bitrate = 1000;
  ASSERT_TRUE(kit->setBroadcastConfig(broadcast));  // a broadcasting host retries its session
  pictures = std::make_unique<Pictures>(kit);

  // The first call: pictures reach the media server.
  ASSERT_TRUE(kit->createChannel("biz"));
  const std::string first = kit->channelID();
  ASSERT_TRUE(kit->joinChannel(first));
  std::unique_ptr<WebRtcAnswerer> firstServer;
  ASSERT_EQ(service.serveJoin(&firstServer), first);
  ASSERT_TRUE(delegate->waitFor("onJoinChannelSuccess " + first, 15s));
  ASSERT_TRUE(firstServer->videoReceiver().waitForFrames(10, 15s));

  // The service restarts the session: the engine leaves, makes a new channel and joins it.
  const uint32_t atRestart = pictures->pushed();
  Json::Value restart;
  restart["api"] = "restart";
  restart["data"]["channelId"] = first;
  service.deliver(restart);
  Json::Value leave;
  ASSERT_TRUE(service.next("leaveChannel", &leave));
  EXPECT_EQ(leave["data"]["channelId"].asString(), first);
  ASSERT_TRUE(delegate->waitFor("onChannelIdUpdated ", 15s));
  std::unique_ptr<WebRtcAnswerer> secondServer;
  const std::string second = service.serveJoin(&secondServer);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_EQ(delegate->count("onChannelIdUpdated " + second), 1u);
  EXPECT_EQ(kit->channelID(), first);  // the host adopts the new id; the facade keeps its own
  ASSERT_TRUE(delegate->waitFor("onJoinChannelSuccess " + second, 15s));

  // The second call carries the pictures pushed after the restart, from the same media engine.
  ASSERT_TRUE(secondServer->videoReceiver().waitForFrames(10, 15s));
  const auto frames = secondServer->videoReceiver().frames();
  EXPECT_EQ(frames.back().width, Pictures::kWidth);
  EXPECT_EQ(frames.back().height, Pictures::kHeight);
  std::string seen;
  for (const auto& f : frames)
    seen += std::to_string(f.index) + (f.idr ? "k" : "") + "/" + std::to_string(int(f.lumaMean)) + " ";
  EXPECT_GT(frames.back().index, int64_t(atRestart)) << "frames (index[k=IDR]/luma mean): " << seen;
  EXPECT_EQ(LogLines(*delegate, "[KivoMediaEngine] create media-engine"), 1u);
  // One retry, and the new join's success ended the series.
  EXPECT_EQ(LogLines(*delegate, "retryKivoSession: m_kivoRetryCount=1"), 1u);
  EXPECT_EQ(KivoManager_current()->kivoRetryCount(), 0);
  EXPECT_EQ(delegate->count("onLeaveChannel"), 0u);  // a retry's leave is not the host's
  EXPECT_EQ(delegate->count("onError"), 0u);
  pictures->stop();
  kit->destroy();
}
