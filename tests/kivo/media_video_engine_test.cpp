// The media engine's video path against the media server's answerer through the coturn fixture:
// the offered codec, host frames out as H.264, the partner's pictures back as I420 bytes, key
// frames on PLI, local media operations, and a second call on the same engine.
#include "kivo_local_media.h"
#include "kivo_log.h"
#include "kivo_media_engine_impl.h"
#include "recording_sinks.h"
#include "video_pattern.h"
#include "webrtc_answerer.h"
#include "test_time_scale.h"
#include "turn_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

KivoTurnServer Turn() { return SharedTurn(); }

bool IntactLuma(const uint8_t* y, int w, int h) {
  // A missing slice leaves a band of rows far from the pattern; coding noise is small on average.
  for (int row = 16; row < h; row += 3) {
    int error = 0, n = 0;
    for (int x = 0; x < w; x += 3, ++n) error += std::abs(int(y[row * w + x]) - (60 + (x + row) % 120));
    if (error > 30 * n) return false;
  }
  return true;
}

// The larger of the U and V planes' mean errors against the sent pattern. Coding noise varies
// from picture to picture (the sender's rate control is still settling in the first pictures);
// a misplaced or swapped plane is off by 30 to 60 in every picture.
double ChromaError(const uint8_t* data, int w, int h) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const uint8_t* u = data + w * h;
  const uint8_t* v = u + cw * ch;
  double du = 0, dv = 0;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      du += std::abs(int(u[y * cw + x]) - int(PatternU(x, y)));
      dv += std::abs(int(v[y * cw + x]) - int(PatternV(x, y)));
    }
  return std::max(du, dv) / (cw * ch);
}

class VideoHandler : public KivoMediaEngineHandler {
 public:
  struct HandUp {
    KivoSdpInfo sdp;
    std::vector<KivoCandidateInfo> candidates;
  };
  struct Remote {
    int width, height, rotation;
    uint32_t length;
    std::vector<uint8_t> bytes;
  };
  void onLocalSdpCandidatesReady(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& candidates,
                                 int32_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    handUps.push_back({sdp, candidates});
    cond.notify_all();
  }
  void OnIceConnectionChange(int32_t state) override {
    std::lock_guard<std::mutex> lock(mutex);
    states.push_back(state);
    cond.notify_all();
  }
  void onFirstRemoteVideoFrame(int32_t w, int32_t h) override {
    std::lock_guard<std::mutex> lock(mutex);
    firstRemote.emplace_back(w, h);
  }
  void onRecvRemoteVideoData(int32_t type, int32_t w, int32_t h, const uint8_t* data, uint32_t length,
                             int32_t rotation) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++remoteFrames;
    remoteType = type;
    lastWidth = w;
    lastHeight = h;
    // Until the first whole key frame, pictures may miss the slices sent before the path was up:
    // a picture counts when its luma pattern is intact.
    if (w == wantWidth && IntactLuma(data, w, h)) {
      last = {w, h, rotation, length, std::vector<uint8_t>(data, data + length)};
      ++wanted;
      bestChromaError = std::min(bestChromaError, ChromaError(data, w, h));
    }
    cond.notify_all();
  }
  void onAudioFrameProcess(int32_t type, int16_t*, int32_t, int32_t, bool) override {
    std::lock_guard<std::mutex> lock(mutex);
    processed.push_back(type);
  }
  bool waitForHandUps(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, Scaled(10s), [&] { return handUps.size() >= n; });
  }
  bool waitForConnected(size_t calls) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, Scaled(10s), [&] { return std::count(states.begin(), states.end(), 2) >= int(calls); });
  }
  bool waitForWanted(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, 15s, [&] { return wanted >= n; });
  }
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<HandUp> handUps;
  std::vector<int> states;
  std::vector<std::pair<int, int>> firstRemote;
  std::vector<int> processed;
  int remoteFrames = 0, remoteType = 0, wanted = 0, wantWidth = 0, lastWidth = 0, lastHeight = 0;
  double bestChromaError = 1e9;
  Remote last{};
};

class CountingView : public KivoVideoView {
 public:
  void setSize(int32_t, int32_t) override { ++sizes; }
  void renderFrame(int32_t, int32_t, const uint8_t*, const uint8_t*, const uint8_t*) override { ++rendered; }
  std::atomic<int> sizes{0}, rendered{0};
};

KivoPeerConnectionConfig Config() {
  KivoPeerConnectionConfig c;
  c.turnServers = {Turn()};
  c.startBitrate = 1500000;
  c.minBitrate = 300000;
  c.maxBitrate = 3000000;
  c.fps = 30;
  return c;
}

struct Engine {
  explicit Engine(int width = 1280, int height = 720, int captureType = 1) {
    engine = std::make_unique<KivoMediaEngineImpl>();
    engine->registerHandler(&handler);
    EXPECT_EQ(engine->init(true), 0);
    engine->setChannelProfile(0, true);
    engine->setVideoProfile(width, height, 30, captureType);
  }
  ~Engine() {
    engine->unRegisterHandler();
    engine.reset();
  }
  // One call: peer connection, offer, the answerer's answer, ICE connected on both sides.
  bool call(WebRtcAnswerer& answerer) {
    const size_t n = handler.handUps.size();
    if (!engine->createPeerConnection(Config())) return false;
    engine->createOffer();
    if (!handler.waitForHandUps(n + 1)) return false;
    const VideoHandler::HandUp up = handler.handUps.back();
    KivoSdpInfo answer;
    std::vector<KivoCandidateInfo> candidates;
    if (!answerer.answer(up.sdp.sdp, up.candidates, &answer, &candidates)) return false;
    engine->setRemoteSdpCandidates(answer, candidates);
    ++calls;
    return handler.waitForConnected(calls) && answerer.waitForIceState(2, Scaled(10s));
  }
  VideoHandler handler;
  std::unique_ptr<KivoMediaEngineImpl> engine;
  size_t calls = 0;
};

// Pushes host frames at a frame rate from a thread of its own (a live source).
class HostPusher {
 public:
  HostPusher(KivoMediaEngine* engine, int width, int height, int fps, uint32_t count, uint32_t first = 0)
      : thread_([=] {
          auto next = std::chrono::steady_clock::now();
          for (uint32_t i = 0; i < count && !stop_; ++i) {
            const std::vector<uint8_t> f = IndexedI420(width, height, first + i);
            const int cw = (width + 1) / 2, ch = (height + 1) / 2;
            {
              std::lock_guard<std::mutex> lock(timesMutex_);
              times_.push_back(std::chrono::steady_clock::now());
            }
            engine->sendFakeVideoFramePreprocessed(width, height, f.data(), f.data() + width * height,
                                                   f.data() + width * height + cw * ch);
            ++pushed_;
            next += std::chrono::microseconds(1000000 / fps);
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~HostPusher() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  void stop() { stop_ = true; }
  uint32_t pushed() const { return pushed_.load(); }
  // The median distance of two pushes, in 90 kHz units.
  uint32_t medianStep90k() {
    std::lock_guard<std::mutex> lock(timesMutex_);
    std::vector<int64_t> steps;
    for (size_t i = 1; i < times_.size(); ++i)
      steps.push_back(std::chrono::duration_cast<std::chrono::microseconds>(times_[i] - times_[i - 1]).count());
    if (steps.empty()) return 0;
    std::sort(steps.begin(), steps.end());
    return static_cast<uint32_t>(steps[steps.size() / 2] * 90 / 1000);
  }

 private:
  std::mutex timesMutex_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> pushed_{0};
  std::thread thread_;
};

std::string VideoSection(const std::string& sdp) {
  const size_t at = sdp.find("m=video");
  if (at == std::string::npos) return "";
  const size_t end = sdp.find("\nm=", at);
  return sdp.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(MediaVideoEngine, OfferNamesH264AloneWithTheCatalogParameters) {
  Engine e;
  ASSERT_TRUE(e.engine->createPeerConnection(Config()));
  e.engine->createOffer();
  ASSERT_TRUE(e.handler.waitForHandUps(1));
  const std::string video = VideoSection(e.handler.handUps[0].sdp.sdp);
  ASSERT_FALSE(video.empty());
  EXPECT_NE(video.find("a=rtpmap:96 H264/90000"), std::string::npos) << video;
  EXPECT_NE(video.find("a=fmtp:96 profile-level-id=640c1f;level-asymmetry-allowed=1\r\n"), std::string::npos)
      << video;
  EXPECT_EQ(video.find("packetization-mode"), std::string::npos);
  std::istringstream lines(video);
  std::string line, mline;
  std::getline(lines, mline);
  int rtpmaps = 0;
  while (std::getline(lines, line))
    if (line.rfind("a=rtpmap:", 0) == 0) ++rtpmaps;
  EXPECT_EQ(rtpmaps, 1) << video;
  EXPECT_NE(mline.find("UDP/TLS/RTP/SAVPF 96"), std::string::npos) << mline;
}

TEST(MediaVideoEngine, HostFramesReachTheAnswererAndAPliGivesAnIdr) {
  RecordingSinks sinks(KIVO_INFO);
  // The pushed count when the PLI reaches the send stream: the IDR must be one of the next
  // three pictures (the answerer's jitter buffer delays what it sees, not what was sent).
  // The line hook is set before the engine exists: its threads log from the start.
  std::atomic<HostPusher*> running{nullptr};
  std::atomic<int64_t> pushedAtPli{-1};
  sinks.onLine = [&](const std::string& line) {
    HostPusher* p = running.load();
    if (p && line.find("KivoVideoSendStream key frame requested by the far end") != std::string::npos)
      pushedAtPli = p->pushed();
  };
  Engine e;
  ASSERT_EQ(e.engine->startPreview(), 0);
  WebRtcAnswerer answerer({{Turn()}});
  ASSERT_TRUE(e.call(answerer));
  HostPusher pusher(e.engine.get(), 1280, 720, 30, 150);
  running = &pusher;
  AnswererVideoReceiver& received = answerer.videoReceiver();
  ASSERT_TRUE(received.waitForFrames(60, Scaled(15s)));
  received.requestKeyFrame();
  pusher.join();
  running = nullptr;
  ASSERT_TRUE(received.waitForFrames(140, Scaled(10s))) << received.frames().size();
  const auto frames = received.frames();
  ASSERT_GE(pushedAtPli.load(), 60);
  int64_t idrIndex = -1;
  for (const auto& f : frames)
    if (f.idr && f.index >= pushedAtPli.load() - 1 && idrIndex < 0) idrIndex = f.index;
  EXPECT_GE(idrIndex, pushedAtPli.load() - 1);
  EXPECT_LE(idrIndex, pushedAtPli.load() + 2) << "PLI after " << pushedAtPli.load() << " frames";
  int64_t previous = -1;
  for (const auto& f : frames) {
    EXPECT_EQ(f.width, 1280);
    EXPECT_EQ(f.height, 720);
    EXPECT_GT(f.index, previous);
    previous = f.index;
  }
  // RTP time stamps follow the capture times: the stamps' steps are the pushes' steps (at 30
  // pushes a second about 3000; a loaded machine spaces the pushes and the stamps alike, and a
  // pusher that fell behind catches up with shorter steps, so the pace itself is not checked).
  const auto stamps = received.rtpTimestamps();
  ASSERT_GE(stamps.size(), 140u);
  std::vector<uint32_t> steps;
  for (size_t i = 1; i < stamps.size(); ++i) steps.push_back(stamps[i] - stamps[i - 1]);
  std::sort(steps.begin(), steps.end());
  const uint32_t median = steps[steps.size() / 2];
  const uint32_t pushedMedian = pusher.medianStep90k();
  EXPECT_NEAR(double(median), double(pushedMedian), 0.1 * pushedMedian);
}

TEST(MediaVideoEngine, RemoteFramesReachTheHandlerAsPackedI420) {
  struct Case {
    int width, height;
  } cases[] = {{640, 360}, {641, 361}};
  for (const Case& c : cases) {
    Engine e;
    CountingView view;
    e.handler.wantWidth = c.width;
    EXPECT_EQ(e.engine->setAVCaptureCallbackSwitch(1, 0, true, true), 0);
    e.engine->setRemoteView(&view);
    WebRtcAnswerer answerer({{Turn()}});
    answerer.sendVideo(c.width, c.height, 30);
    ASSERT_TRUE(e.call(answerer));
    ASSERT_TRUE(e.handler.waitForWanted(10)) << c.width << ": " << e.handler.wanted << " intact of "
                                             << e.handler.remoteFrames << " pictures (the last "
                                             << e.handler.lastWidth << "x" << e.handler.lastHeight
                                             << "), the answerer sent "
                                             << answerer.videoSender()->framesPushed();
    std::lock_guard<std::mutex> lock(e.handler.mutex);
    const VideoHandler::Remote& r = e.handler.last;
    EXPECT_EQ(e.handler.remoteType, 1);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.rotation, 0);
    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    EXPECT_EQ(r.length, uint32_t(c.width * c.height + 2 * cw * ch));
    if (c.width == 640) {
      EXPECT_EQ(r.length, 345600u);
    }
    ASSERT_EQ(r.bytes.size(), r.length);
    EXPECT_EQ(e.handler.firstRemote.size(), 1u);
    EXPECT_EQ(view.rendered.load(), 0);
    EXPECT_GE(ReadIndex(r.bytes.data(), c.width, c.width, c.height), 0);
    // Chroma as sent: lossy, so the best of the intact pictures is judged.
    EXPECT_LT(e.handler.bestChromaError, 10.0) << c.width;
  }
}

TEST(MediaVideoEngine, MutedLocalVideoSendsBlackFrames) {
  Engine e(640, 360);
  EXPECT_FALSE(e.engine->muteLocalVideoStream(true));  // no track yet: 0
  WebRtcAnswerer answerer({{Turn()}});
  ASSERT_TRUE(e.call(answerer));
  ASSERT_NE(e.engine->localVideoTrackForTests(), nullptr);
  EXPECT_FALSE(e.engine->localVideoTrackForTests()->enabled());
  HostPusher pusher(e.engine.get(), 640, 360, 30, 40);
  ASSERT_TRUE(answerer.videoReceiver().waitForFrames(10, 15s));
  pusher.join();
  for (const auto& f : answerer.videoReceiver().frames()) {
    EXPECT_NEAR(f.lumaMean, 16, 3);
    EXPECT_EQ(f.index, 0);
  }
  EXPECT_TRUE(e.engine->muteLocalVideoStream(false));
}

TEST(MediaVideoEngine, LocalMediaOperations) {
  RecordingSinks sinks(KIVO_INFO);
  Engine e(640, 360);
  EXPECT_EQ(e.engine->startPreview(), 0);
  EXPECT_EQ(e.engine->startPreview(), 0);
  EXPECT_EQ(sinks.linesWith("[KivoMediaEngine] already done").size(), 1u);
  CountingView local;
  e.engine->setLocalView(&local);
  EXPECT_FALSE(e.engine->swapScreen());  // one view only
  // Host audio without an external audio input is dropped silently.
  int16_t block[441] = {};
  e.engine->sendFakeAudioFrame(block, 441, 2, 1, 44100, 0);
  // The media-process callback: types 3 and 4 reach the handler, 2 does not.
  int16_t samples[480] = {};
  for (int type : {2, 3, 4}) e.engine->Process(0, type, samples, 480, 48000, false);
  EXPECT_EQ(e.handler.processed, (std::vector<int>{3, 4}));
  // Host frames reach the local view once the stream is built.
  const std::vector<uint8_t> f = IndexedI420(640, 360, 3);
  e.engine->sendFakeVideoFramePreprocessed(640, 360, f.data(), f.data() + 640 * 360,
                                           f.data() + 640 * 360 + 320 * 180);
  EXPECT_EQ(local.rendered.load(), 1);
  EXPECT_EQ(local.sizes.load(), 1);
  e.engine->stopPreview();
  e.engine->sendFakeVideoFramePreprocessed(640, 360, f.data(), f.data() + 640 * 360,
                                           f.data() + 640 * 360 + 320 * 180);
  EXPECT_EQ(local.rendered.load(), 1);
  EXPECT_EQ(sinks.linesWith("[KivoMediaEngine] destroy local stream").size(), 1u);
}

TEST(MediaVideoEngine, CameraTypeWithoutACameraGoesOnWithoutLocalVideo) {
  RecordingSinks sinks(KIVO_INFO);
  Engine e(640, 360, 0);
  e.engine->setCameraDeviceId("/dev/no-such-camera");
  WebRtcAnswerer answerer({{Turn()}});
  ASSERT_TRUE(e.call(answerer));
  EXPECT_EQ(e.engine->localVideoTrackForTests(), nullptr);
  EXPECT_FALSE(sinks.linesWith("KivoCapture::KivoCapture no camera").empty());
  EXPECT_FALSE(e.engine->switchCamera());
}

TEST(MediaVideoEngine, ASecondCallOnTheSameEngineCarriesHostFramesToo) {
  Engine e(640, 360);
  for (int round = 0; round < 2; ++round) {
    WebRtcAnswerer answerer({{Turn()}});
    ASSERT_TRUE(e.call(answerer)) << "call " << round;
    HostPusher pusher(e.engine.get(), 640, 360, 30, 300, 1000u * round);
    ASSERT_TRUE(answerer.videoReceiver().waitForFrames(20, 15s)) << "call " << round;
    pusher.stop();
    pusher.join();
    const auto frames = answerer.videoReceiver().frames();
    EXPECT_GE(frames.back().index, 1000 * round);
    e.engine->closePeerConnection();
  }
}

// A view that keeps the size of every picture it draws.
class SizeView : public KivoVideoView {
 public:
  // The last picture was drawn under the lock (on a streaming thread that has ended since).
  ~SizeView() override { std::lock_guard<std::mutex> lock(mutex_); }
  void renderFrame(int32_t w, int32_t h, const uint8_t*, const uint8_t*, const uint8_t*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_.emplace_back(w, h);
    cond_.notify_all();
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_.size();
  }
  // Waits for n pictures of w x h drawn after the first `from` pictures.
  bool waitFor(size_t from, int w, int h, int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, 15s, [&] {
      int seen = 0;
      for (size_t i = from; i < sizes_.size(); ++i) seen += sizes_[i] == std::make_pair(w, h);
      return seen >= n;
    });
  }
  // The sizes drawn after the first `from` pictures, each once, in order of their first picture.
  std::vector<std::pair<int, int>> sizesFrom(size_t from) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<int, int>> out;
    for (size_t i = from; i < sizes_.size(); ++i)
      if (std::find(out.begin(), out.end(), sizes_[i]) == out.end()) out.push_back(sizes_[i]);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::pair<int, int>> sizes_;
};

// With both views set and both tracks present, a swap exchanges what the views show (each then
// shows the other side) and a second swap restores the first arrangement. The host sends
// 640x360 and the answerer 320x240, so a view's picture size tells whose picture it draws.
TEST(MediaVideoEngine, SwapScreenWithBothViewsExchangesThem) {
  RecordingSinks sinks(KIVO_INFO);
  SizeView localView, remoteView;  // outlive the engine, which draws into them until it ends
  Engine e(640, 360);
  e.engine->setLocalView(&localView);
  e.engine->setRemoteView(&remoteView);
  WebRtcAnswerer answerer({{Turn()}});
  answerer.sendVideo(320, 240, 30);
  ASSERT_TRUE(e.call(answerer));
  HostPusher pusher(e.engine.get(), 640, 360, 30, 3000);
  const std::pair<int, int> host{640, 360}, partner{320, 240};
  ASSERT_TRUE(localView.waitFor(0, 640, 360, 5));
  ASSERT_TRUE(remoteView.waitFor(0, 320, 240, 5));
  EXPECT_EQ(localView.sizesFrom(0), (std::vector<std::pair<int, int>>{host}));
  EXPECT_EQ(remoteView.sizesFrom(0), (std::vector<std::pair<int, int>>{partner}));
  for (int swap = 1; swap <= 2; ++swap) {
    EXPECT_TRUE(e.engine->swapScreen()) << swap;
    // The tracks deliver under the lock the sink changes take: every picture drawn after the
    // swap returned is the other side's.
    const size_t localFrom = localView.count(), remoteFrom = remoteView.count();
    const auto& localNow = swap == 1 ? partner : host;
    const auto& remoteNow = swap == 1 ? host : partner;
    ASSERT_TRUE(localView.waitFor(localFrom, localNow.first, localNow.second, 5)) << swap;
    ASSERT_TRUE(remoteView.waitFor(remoteFrom, remoteNow.first, remoteNow.second, 5)) << swap;
    EXPECT_EQ(localView.sizesFrom(localFrom), (std::vector<std::pair<int, int>>{localNow})) << swap;
    EXPECT_EQ(remoteView.sizesFrom(remoteFrom), (std::vector<std::pair<int, int>>{remoteNow})) << swap;
  }
  pusher.stop();
  pusher.join();
  EXPECT_EQ(sinks.linesWith("[KivoMediaEngine] swapScreen").size(), 2u);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(MediaVideoEngine, AnsweringPicksTheOffersMatchingH264Entry) {
  RecordingSinks sinks(KIVO_INFO);
  Engine a, b;
  ASSERT_TRUE(a.engine->createPeerConnection(Config()));
  a.engine->createOffer();
  ASSERT_TRUE(a.handler.waitForHandUps(1));
  VideoHandler::HandUp offer = a.handler.handUps[0];
  // A far end that lists Constrained Baseline first and Constrained High at level 4.2 on 102.
  std::string sdp = offer.sdp.sdp;
  sdp = Replace(sdp, "UDP/TLS/RTP/SAVPF 96", "UDP/TLS/RTP/SAVPF 100 102");
  sdp = Replace(sdp, "a=rtpmap:96 H264/90000", "a=rtpmap:100 H264/90000\r\na=rtpmap:102 H264/90000");
  sdp = Replace(sdp, "a=fmtp:96 profile-level-id=640c1f;level-asymmetry-allowed=1",
                "a=fmtp:100 profile-level-id=42e01f;level-asymmetry-allowed=1;packetization-mode=1\r\n"
                "a=fmtp:102 profile-level-id=640c2a;level-asymmetry-allowed=1");
  for (const char* fb : {"nack pli", "ccm fir", "transport-cc"})
    sdp = Replace(sdp, std::string("a=rtcp-fb:96 ") + fb, std::string("a=rtcp-fb:102 ") + fb);
  ASSERT_NE(sdp.find("a=fmtp:102 profile-level-id=640c2a"), std::string::npos);
  offer.sdp.sdp = sdp;
  ASSERT_TRUE(b.engine->createPeerConnection(Config()));
  sinks.clear();
  b.engine->setRemoteSdpCandidates(offer.sdp, offer.candidates);
  ASSERT_TRUE(b.handler.waitForHandUps(1));
  const std::string video = VideoSection(b.handler.handUps[0].sdp.sdp);
  EXPECT_FALSE(b.handler.handUps[0].sdp.isOffer);
  EXPECT_NE(video.find("UDP/TLS/RTP/SAVPF 102"), std::string::npos) << video;
  EXPECT_NE(video.find("a=rtpmap:102 H264/90000"), std::string::npos) << video;
  EXPECT_NE(video.find("profile-level-id=640c2a"), std::string::npos) << video;
  EXPECT_EQ(video.find("a=rtpmap:100"), std::string::npos) << video;
  EXPECT_EQ(video.find("level-asymmetry-allowed=1;level-asymmetry-allowed"), std::string::npos) << video;
  EXPECT_EQ(sinks.linesWith("FindMatchingCodec, h264 profile not matched").size(), 1u);
  EXPECT_EQ(sinks.linesWith("FindMatchingCodec, find matching codec done").size(), 1u);
}

}  // namespace
