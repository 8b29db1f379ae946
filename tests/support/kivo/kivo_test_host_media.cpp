// kivo_test_host's anchor and guest roles: the studio's two link-mic processes with the real media
// engine. The host pushes pictures (the frame index in the luma blocks) and a tone (441-sample
// stereo blocks at 44,100 Hz) in real time, records what it receives, and is steered through its
// standard input; every callback it reports goes to standard output as one line
// "ev <callback> <args>", the library's log lines to the file --log.
//
// Commands (one a line): "report" (prints "report <json>"), "timing" (prints "timing <json>": the
// receive and push times of the indices), "reset" (forgets what was received),
// "kick", "leave", "quit". The anchor calls its peer once it joined and sets the two-tile layout
// when the call is answered; the guest answers 1, joins from inside onAnswer, leaves when it is
// kicked and quits once it left the channel or lost the connection.
#include "kivo_test_host_media.h"

#include "KIVOEngineKit.h"
#include "kivo_audio_path.h"
#include "kivo_audio_receive_buffer.h"
#include "kivo_media_engine_impl.h"
#include "kivo_native_engine_impl.h"
#include "link_frame.h"
#include "video_pattern.h"
#include "webrtc_answerer.h"

#include <gst/gst.h>
#include <json/json.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo::testsupport {
namespace {

double CpuSecondsOf(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::shared_ptr<KivoMediaEngineImpl> MediaEngine() {
  auto* native = dynamic_cast<KivoNativeEngineImpl*>(KivoConference_getInstance());
  if (!native) return nullptr;
  return std::dynamic_pointer_cast<KivoMediaEngineImpl>(native->mediaEngineForTests());
}

class MediaHost : public KivoEngineDelegate {
 public:
  MediaHost(int fd, const MediaHostConfig& config) : fd_(fd), config_(config) {
    if (!config_.logPath.empty()) log_.open(config_.logPath);
  }

  // Standard output, one line at a time (several threads report).
  void emit(const std::string& line) {
    std::lock_guard<std::mutex> lock(outMutex_);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  void event(const std::string& line) {
    emit("ev " + line);
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(line);
    cond_.notify_all();
  }
  bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, timeout, [&] {
      for (const auto& l : events_)
        if (l.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  void post(const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(command);
    cond_.notify_all();
  }
  // The next command (from standard input or from a callback), or "" when the wait ended.
  std::string nextCommand(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cond_.wait_for(lock, timeout, [&] { return !commands_.empty(); })) return "";
    std::string c = commands_.front();
    commands_.pop_front();
    return c;
  }

  void onCreateChannelSuccess(const std::string& ch) override { event("onCreateChannelSuccess " + ch); }
  void onJoinChannelSuccess(const std::string& ch, int32_t) override {
    event("onJoinChannelSuccess " + ch);
    post("joined " + ch);
  }
  void onUserJoinedChannel(const std::string& uid) override { event("onUserJoinedChannel " + uid); }
  void onUserLeftChannel(const std::string& uid, int32_t reason, const std::string&) override {
    event("onUserLeftChannel " + uid + " " + std::to_string(reason));
  }
  void onLeaveChannel(const std::string& ext) override {
    event("onLeaveChannel " + ext);
    post("left");
  }
  void onError(int32_t ev, int32_t code, const std::string& msg) override {
    event("onError " + std::to_string(ev) + " " + std::to_string(code) + " " + msg);
  }
  void onConnectionInterrupted() override { event("onConnectionInterrupted"); }
  void onConnectionLost() override {
    event("onConnectionLost");
    post("lost");
  }
  void onChannelIdUpdated(const std::string& ch) override { event("onChannelIdUpdated " + ch); }
  void onCall(const std::string& ch, const std::string& cid, const std::string& uid, int32_t result,
              const std::string&, const std::string&) override {
    event("onCall " + ch + " " + cid + " " + uid + " " + std::to_string(result));
  }
  void onCalled(const std::string& ch, const std::string& cid, const std::string& uid, bool, int32_t, int32_t,
                const std::string&) override {
    event("onCalled " + ch + " " + cid + " " + uid);
    post("answer " + ch + " " + cid + " " + uid);
  }
  void onAnswer(const std::string& ch, const std::string& cid, int32_t result, const std::string&,
                const std::string&) override {
    event("onAnswer " + ch + " " + cid + " " + std::to_string(result));
    // As the studio: the join right here, on the engine's loop thread, without a library lock.
    KIVOEngineKit::getInstance()->joinChannel(ch);
  }
  void onAnswered(const std::string& ch, const std::string& cid, const std::string& uid, int32_t result, int32_t,
                  const std::string&) override {
    event("onAnswered " + ch + " " + cid + " " + uid + " " + std::to_string(result));
    if (result == 1) {
      // The studio's two tiles on its 1280x720 canvas: its own picture whole, the guest's small.
      std::map<std::string, KivoEngineKitVideoLayoutItem> layout;
      layout[config_.user] = {0, 0, 0, 1000, 1000};
      layout[uid] = {725, 495, 1, 250, 333};
      KIVOEngineKit::getInstance()->setVideoLayout(layout);
    }
  }
  void onKicked(const std::string& ch, const std::string& uid, const std::string&) override {
    event("onKicked " + ch + " " + uid);
    post("leave");
  }
  void onKick(const std::string& ch, const std::string& uid, int32_t code, const std::string&,
              const std::string&) override {
    event("onKick " + ch + " " + uid + " " + std::to_string(code));
  }
  void onKivoStats(const KIVOEngineKitStatsInfo&) override {
    if (stats_.fetch_add(1) == 0) event("onKivoStats");
  }
  void onFirstRemoteVideoFrame(int32_t w, int32_t h, int32_t) override {
    event("onFirstRemoteVideoFrame " + std::to_string(w) + "x" + std::to_string(h));
  }
  void onRecvRemoteVideoData(int32_t, int32_t width, int32_t height, const uint8_t* const* planes, uint32_t length,
                             int32_t) override {
    const int64_t now = MonotonicUs();
    const uint8_t* y = planes ? planes[0] : nullptr;
    if (!y || length < static_cast<uint32_t>(width * height)) return;
    const int64_t index = ReadIndex(y, width, width, height);
    std::lock_guard<std::mutex> lock(recvMutex_);
    received_.push_back({index, width, height, now});
  }
  void onKivoLog(const std::string& line) override {
    std::lock_guard<std::mutex> lock(logMutex_);
    if (log_) log_ << line << "\n";
    // The receive stream's own line when pictures were lost on the way (a gap in the RTP numbering).
    if (line.find("KivoVideoReceiveStream pictures lost") != std::string::npos) ++videoLosses_;
    if (line.find("no microphone") != std::string::npos && !noMicReported_) {
      noMicReported_ = true;
      emit("ev log-no-microphone");
    }
  }
  void onSendingSignalingMessage(const std::string& cmd, const KivoSignalingParams& param,
                                 KivoSignalingSuccess onSuccess, KivoSignalingError) override {
    LinkFrame frame{cmd, param.channelId, param.requestId, param.fansId,
                    std::string(param.data.begin(), param.data.end())};
    {
      std::lock_guard<std::mutex> lock(writeMutex_);
      WriteLinkFrame(fd_, frame);
    }
    onSuccess(param);
  }

  // The playout's left channel (48 kHz), for the tone of the far end.
  void onPlayout(const int16_t* samples, size_t count) {
    std::lock_guard<std::mutex> lock(recvMutex_);
    for (size_t i = 0; i < count; ++i) pcm_.push_back(samples[2 * i]);
    const size_t keep = 48000 * 30;
    if (pcm_.size() > keep + 48000) pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<long>(pcm_.size() - keep));
  }

  struct Received {
    int64_t index;
    int width, height;
    int64_t atUs;
  };

  void reset() {
    const uint64_t concealed = concealedFrames();
    std::lock_guard<std::mutex> lock(recvMutex_);
    received_.clear();
    pcm_.clear();
    concealedAtReset_ = concealed;
    videoLosses_ = 0;
  }
  // Frames the receive buffer concealed (lost and not rebuilt in time) since the peer
  // connection began.
  static uint64_t concealedFrames() {
    auto media = MediaEngine();
    KivoAudioPath* audio = media ? media->audioPath() : nullptr;
    auto buffer = audio ? audio->receiveBuffer() : nullptr;
    return buffer ? buffer->counters().concealedFrames : 0;
  }
  Json::Value report(uint64_t framesSent) {
    std::vector<Received> got;
    std::vector<int16_t> pcm;
    {
      std::lock_guard<std::mutex> lock(recvMutex_);
      got = received_;
      pcm = pcm_;
    }
    Json::Value r;
    r["framesSent"] = static_cast<Json::UInt64>(framesSent);
    r["framesReceived"] = static_cast<Json::UInt64>(got.size());
    r["stats"] = static_cast<Json::UInt64>(stats_.load());
    r["videoLosses"] = static_cast<Json::UInt64>(videoLosses_.load());
    Json::Value indices(Json::arrayValue);
    bool inOrder = true;
    int64_t last = -1;
    for (const auto& f : got) {
      indices.append(static_cast<Json::Int64>(f.index));
      if (f.index <= last) inOrder = false;
      last = f.index;
    }
    r["indices"] = indices;
    r["inOrder"] = inOrder;
    if (!got.empty()) {
      r["width"] = got.back().width;
      r["height"] = got.back().height;
      bool sameSize = true;
      for (const auto& f : got) sameSize = sameSize && f.width == got.back().width && f.height == got.back().height;
      r["sameSize"] = sameSize;
    }
    r["audioSeconds"] = static_cast<double>(pcm.size()) / 48000.0;
    if (pcm.size() >= 48000) {
      r["toneHz"] = DominantFrequency(pcm.data() + pcm.size() - 48000, 48000, 48000);
      // Gaps: 10-ms blocks far quieter than the tone, after its first loud block.
      double sumRms = 0;
      std::vector<double> rms;
      for (size_t b = 0; b + 480 <= pcm.size(); b += 480) {
        double s = 0;
        for (size_t i = 0; i < 480; ++i) s += double(pcm[b + i]) * pcm[b + i];
        rms.push_back(std::sqrt(s / 480));
        sumRms += rms.back();
      }
      const double mean = rms.empty() ? 0 : sumRms / static_cast<double>(rms.size());
      size_t first = 0;
      while (first < rms.size() && rms[first] < mean / 2) ++first;
      int gaps = 0;
      for (size_t b = first; b < rms.size(); ++b)
        if (rms[b] < mean / 10) ++gaps;
      r["toneBlocks"] = static_cast<Json::UInt64>(rms.size() - first);
      r["toneGaps"] = gaps;
      r["toneRms"] = mean;
    }
    if (auto media = MediaEngine()) {
      if (auto fec = media->audioFlexfecForTests()) {
        const auto c = fec->counters();
        r["fecRebuilt"] = static_cast<Json::UInt64>(c.rebuilt);
        r["fecSent"] = static_cast<Json::UInt64>(c.fecSent);
        r["fecReceived"] = static_cast<Json::UInt64>(c.fecReceived);
      }
      // Where the own pictures went (for a report of a call without pictures).
      r["videoFramesSentByEngine"] = static_cast<Json::UInt64>(media->videoFramesSentForTests());
      auto track = media->localVideoTrackForTests();
      r["localTrackSinks"] = track ? static_cast<Json::Int64>(track->sinkCount()) : -1;
      if (GstElement* webrtc = media->webrtcForTests()) {
        Json::Value types(Json::arrayValue);
        for (const auto& t : SelectedLocalCandidateTypes(webrtc)) types.append(t);
        r["selectedLocalCandidates"] = types;
        gst_object_unref(webrtc);
      }
    }
    {
      uint64_t since;
      {
        std::lock_guard<std::mutex> lock(recvMutex_);
        since = concealedAtReset_;
      }
      const uint64_t now = concealedFrames();
      r["concealedFrames"] = static_cast<Json::UInt64>(now >= since ? now - since : now);
    }
    r["cpuSeconds"] = CpuSecondsOf(CLOCK_PROCESS_CPUTIME_ID);
    return r;
  }

  // The benchmark's view: when each index was received (monotonic microseconds) since the last
  // reset, the push time of each index this host sent, and the process's CPU time.
  Json::Value timing(const std::vector<int64_t>& sendTimesUs, uint64_t framesSent) {
    Json::Value t;
    Json::Value recv(Json::arrayValue), sent(Json::arrayValue);
    {
      std::lock_guard<std::mutex> lock(recvMutex_);
      for (const auto& f : received_) {
        Json::Value pair(Json::arrayValue);
        pair.append(static_cast<Json::Int64>(f.index));
        pair.append(static_cast<Json::Int64>(f.atUs));
        recv.append(pair);
      }
    }
    for (size_t i = 0; i < sendTimesUs.size() && i < framesSent; ++i) sent.append(static_cast<Json::Int64>(sendTimesUs[i]));
    t["recv"] = recv;
    t["sent"] = sent;
    t["cpuSeconds"] = CpuSecondsOf(CLOCK_PROCESS_CPUTIME_ID);
    return t;
  }

  void sendToService(const LinkFrame& frame) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    WriteLinkFrame(fd_, frame);
  }

 private:
  const int fd_;
  const MediaHostConfig config_;
  std::mutex outMutex_;
  std::mutex writeMutex_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> events_;
  std::deque<std::string> commands_;
  std::atomic<uint64_t> stats_{0};
  std::atomic<uint64_t> videoLosses_{0};  // since the last reset
  std::mutex recvMutex_;
  std::vector<Received> received_;
  std::vector<int16_t> pcm_;
  uint64_t concealedAtReset_ = 0;  // guarded by recvMutex_
  std::mutex logMutex_;
  std::ofstream log_;
  bool noMicReported_ = false;
};

// Pictures and sound pushed in real time from threads of their own, as the studio's outputs do.
class Pusher {
 public:
  Pusher(KIVOEngineKit* kit, const MediaHostConfig& config) : kit_(kit), config_(config) {}
  ~Pusher() { stop(); }

  void start() {
    running_ = true;
    // Pre-generated picture; only the index blocks change from frame to frame.
    base_ = IndexedI420(config_.width, config_.height, 0);
    sendTimesUs_.assign(static_cast<size_t>(config_.fps) * 600, 0);
    video_ = std::thread([this] { runVideo(); });
    if (config_.externalAudio) audio_ = std::thread([this] { runAudio(); });
  }
  void stop() {
    running_ = false;
    if (video_.joinable()) video_.join();
    if (audio_.joinable()) audio_.join();
  }
  uint64_t framesSent() const { return frames_.load(); }
  std::vector<int64_t> sendTimes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sendTimesUs_;
  }

 private:
  void runVideo() {
    const int w = config_.width, h = config_.height;
    std::vector<uint8_t> frame = base_;
    const auto period = std::chrono::microseconds(1000000 / config_.fps);
    auto next = std::chrono::steady_clock::now();
    for (uint32_t n = 0; running_; ++n) {
      for (int bit = 0; bit < 16; ++bit) {
        const uint8_t v = (n >> bit) & 1 ? 235 : 16;
        for (int y = 0; y < 16; ++y) std::memset(frame.data() + static_cast<size_t>(y) * w + bit * 16, v, 16);
      }
      const uint8_t* planes[3] = {frame.data(), frame.data() + w * h, frame.data() + w * h + (w / 2) * (h / 2)};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (n < sendTimesUs_.size()) sendTimesUs_[n] = MonotonicUs();
      }
      kit_->sendFakeVideoFrame(w, h, planes);
      frames_ = n + 1;
      next += period;
      std::this_thread::sleep_until(next);
    }
  }
  void runAudio() {
    std::vector<int16_t> block(441 * 2);
    uint64_t t = 0;
    auto next = std::chrono::steady_clock::now();
    while (running_) {
      for (int i = 0; i < 441; ++i, ++t) {
        const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * config_.toneHz * static_cast<double>(t) / 44100.0));
        block[2 * i] = block[2 * i + 1] = v;
      }
      kit_->sendFakeAudioFrame(block.data(), 441, 4, 2, 44100, 0);
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  }

  KIVOEngineKit* kit_;
  const MediaHostConfig config_;
  std::atomic<bool> running_{false};
  std::vector<uint8_t> base_;
  std::thread video_, audio_;
  std::atomic<uint64_t> frames_{0};
  std::mutex mutex_;
  std::vector<int64_t> sendTimesUs_;
};

}  // namespace

int RunMediaHost(int fd, const MediaHostConfig& config) {
  const bool anchor = config.role == "anchor";
  KIVOEngineKit* kit = KIVOEngineKit::getInstance();
  auto host = std::make_shared<MediaHost>(fd, config);
  WriteLinkFrame(fd, LinkFrame{"hello", config.user, "", "", ""});
  std::thread reader([fd, kit, host] {
    LinkFrame frame;
    while (ReadLinkFrame(fd, frame)) {
      if (frame.command == "push")
        kit->onRecvSignalingMessage(std::vector<uint8_t>(frame.bytes.begin(), frame.bytes.end()));
      if (frame.command == "mediaReady") host->event("mediaReady " + frame.bytes);
    }
    host->post("service-gone");
  });
  std::thread input([host] {
    std::string line;
    while (std::getline(std::cin, line)) host->post(line);
    host->post("quit");
  });
  input.detach();  // blocked in a read of standard input until the process ends

  KIVOEngineKitOptions options;
  options.serviceName = "kivo-test";
  options.userId = config.user;
  options.appKey = "ak";
  options.deviceId = "dev-" + config.user;
  options.isExternalAudio = config.externalAudio;
  int status = 0;
  if (!kit->sharedEngineWithOption(options, host)) {
    host->event("start-failed");
    status = 1;
  }
  Pusher pusher(kit, config);
  if (status == 0) {
    kit->setBroadcastRole(anchor ? 0 : 1);
    kit->setAVCaptureCallbackSwitch(1, 0, true, true);
    kit->setChannelProfile(0, true);
    if (anchor) {
      KivoEngineKitBroadcastConfig broadcast;
      broadcast.rtmpUrl = config.rtmpUrl;
      broadcast.bitrate = config.broadcastBitrate;
      kit->setBroadcastConfig(broadcast);
    }
    kit->setVideoProfile(anchor ? 9 : 11, false, 1);
    if (auto media = MediaEngine())
      if (KivoAudioPath* audio = media->audioPath())
        audio->setPlayoutTapForTests([host](const int16_t* s, size_t n) { host->onPlayout(s, n); });
    pusher.start();
    if (anchor) {
      kit->createChannel("biz-e2e-media");
      kit->joinChannel(kit->channelID());
    }
  }
  bool called = false;
  bool leaving = false;
  const auto overall = std::chrono::steady_clock::now() + std::chrono::milliseconds(config.timeoutMs);
  while (status == 0) {
    const std::string command = host->nextCommand(std::chrono::milliseconds(200));
    if (std::chrono::steady_clock::now() > overall) {
      host->event("timeout");
      status = 3;
      break;
    }
    if (command.empty()) continue;
    if (command == "quit") break;
    if (command == "service-gone") {
      if (leaving) break;
      continue;
    }
    if (command.rfind("joined ", 0) == 0) {
      // The playout exists per peer connection: the tap is set again for a new one.
      if (auto media = MediaEngine())
        if (KivoAudioPath* audio = media->audioPath())
          audio->setPlayoutTapForTests([host](const int16_t* s, size_t n) { host->onPlayout(s, n); });
      if (anchor && !called && !config.peer.empty()) {
        called = true;
        kit->call(command.substr(7), config.peer, "e2e");
      }
    } else if (command.rfind("answer ", 0) == 0) {
      char ch[256] = {0}, cid[256] = {0}, uid[256] = {0};
      if (std::sscanf(command.c_str(), "answer %255s %255s %255s", ch, cid, uid) == 3) kit->answer(ch, cid, uid, 1, "");
    } else if (command == "report") {
      host->emit("report " + [&] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        return Json::writeString(b, host->report(pusher.framesSent()));
      }());
    } else if (command == "timing") {
      Json::StreamWriterBuilder b;
      b["indentation"] = "";
      host->emit("timing " + Json::writeString(b, host->timing(pusher.sendTimes(), pusher.framesSent())));
    } else if (command == "reset") {
      host->reset();
      host->emit("ev reset");
    } else if (command == "kick") {
      kit->kick(kit->channelID(), config.peer, "");
    } else if (command == "leave") {
      leaving = true;
      kit->leaveChannel(anchor ? "done" : "kicked");
    } else if (command == "left" || command == "lost") {
      // The guest quits once it left the channel or lost the connection, as the studio's does.
      if (!anchor) break;
    }
  }
  pusher.stop();
  if (auto media = MediaEngine())
    if (KivoAudioPath* audio = media->audioPath()) audio->setPlayoutTapForTests(nullptr);
  kit->destroy();
  ::shutdown(fd, SHUT_RDWR);
  reader.join();
  ::close(fd);
  host->emit("ev exit " + std::to_string(status));
  return status;
}

}  // namespace kivo::testsupport
