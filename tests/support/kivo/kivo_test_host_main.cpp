// kivo_test_host: plays the studio's side of the communication library in its own process. It
// implements the delegate like the studio's controller (every outgoing message goes to the fake
// service and is reported as handed over at once; the callee joins from inside onAnswer on the
// engine's loop thread), drives one call scenario, and writes a JSON summary of every callback.
//
//   kivo_test_host --port P --user U --peer V --role caller|callee --out summary.json [--timeout-ms N]
//     [--service NAME] (the service name both sides of a call must share; default kivo-test)
//   kivo_test_host --port P --user U --peer V --role pusher --tone-ms N --out summary.json: joins a
//   channel of its own, hands N ms of a 1 kHz sine to the engine as the studio does (441-sample
//   stereo blocks at 44,100 Hz, in real time) and leaves. [--mute-ms A-B] mutes the local sound
//   through the engine API from ms A to ms B of the sine (the answers go to "muteAnswers").
//   kivo_test_host --port P --user U [--peer V] --role anchor|guest [--size WxH] [--fps N] [--tone-hz F]
//   [--mic] [--log file] [--rtmp url] [--bitrate kbps] [--timeout-ms N]: the studio's link-mic anchor or
//   guest with the real media engine, steered through standard input (kivo_test_host_media.cpp).
#include "KIVOEngineKit.h"
#include "fake_media_engine.h"
#include "kivo_test_host_media.h"
#include "link_frame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <json/json.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace kivo;
using namespace kivo::testsupport;

namespace {

class HostDelegate : public KivoEngineDelegate {
 public:
  explicit HostDelegate(int fd) : fd_(fd) {}

  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    cond_.notify_all();
  }
  bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, timeout, [&] {
      for (const auto& l : lines_)
        if (l.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  std::string find(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
      if (l.rfind(prefix, 0) == 0) return l;
    return std::string();
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  void onCreateChannelSuccess(const std::string& ch) override { add("onCreateChannelSuccess " + ch); }
  void onJoinChannelSuccess(const std::string& ch, int32_t) override { add("onJoinChannelSuccess " + ch); }
  void onUserJoinedChannel(const std::string& uid) override { add("onUserJoinedChannel " + uid); }
  void onUserLeftChannel(const std::string& uid, int32_t reason, const std::string&) override {
    add("onUserLeftChannel " + uid + " " + std::to_string(reason));
  }
  void onLeaveChannel(const std::string& ext) override { add("onLeaveChannel " + ext); }
  void onError(int32_t ev, int32_t code, const std::string& msg) override {
    add("onError " + std::to_string(ev) + " " + std::to_string(code) + " " + msg);
  }
  void onCall(const std::string& ch, const std::string& cid, const std::string& uid, int32_t result,
              const std::string&, const std::string&) override {
    add("onCall " + ch + " " + cid + " " + uid + " " + std::to_string(result));
  }
  void onCalled(const std::string& ch, const std::string& cid, const std::string& uid, bool video, int32_t profile,
                int32_t role, const std::string&) override {
    add("onCalled " + ch + " " + cid + " " + uid);
  }
  void onAnswer(const std::string& ch, const std::string& cid, int32_t result, const std::string&,
                const std::string&) override {
    add("onAnswer " + ch + " " + cid + " " + std::to_string(result));
    // Like the studio: join right here, on the engine's loop thread, without any library lock.
    KIVOEngineKit::getInstance()->joinChannel(ch);
  }
  void onAnswered(const std::string& ch, const std::string& cid, const std::string& uid, int32_t result,
                  int32_t role, const std::string&) override {
    add("onAnswered " + ch + " " + cid + " " + uid + " " + std::to_string(result));
    if (result == 1) {
      std::map<std::string, KivoEngineKitVideoLayoutItem> layout;
      layout["a"] = {0, 0, 0, 500, 1000};
      layout["b"] = {500, 0, 1, 500, 1000};
      KIVOEngineKit::getInstance()->setVideoLayout(layout);
    }
  }
  void onKicked(const std::string& ch, const std::string& uid, const std::string&) override {
    add("onKicked " + ch + " " + uid);
  }
  void onKick(const std::string& ch, const std::string& uid, int32_t code, const std::string&,
              const std::string&) override {
    add("onKick " + ch + " " + uid + " " + std::to_string(code));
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
  // A frame of the host's own to the service (the same writer lock as the signalling).
  void sendToService(const LinkFrame& frame) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    WriteLinkFrame(fd_, frame);
  }

 private:
  const int fd_;
  std::mutex writeMutex_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> lines_;
};

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  return fd;
}

// An I420 frame whose frame number is written into its first 16x16 luma blocks (one bit each).
std::vector<uint8_t> SyntheticFrame(int w, int h, uint32_t number) {
  std::vector<uint8_t> frame(static_cast<size_t>(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2)), 128);
  for (int bit = 0; bit < 16 && (bit + 1) * 16 <= w; ++bit) {
    const uint8_t v = (number >> bit) & 1 ? 235 : 16;
    for (int y = 0; y < 16 && y < h; ++y)
      for (int x = 0; x < 16; ++x) frame[static_cast<size_t>(y * w + bit * 16 + x)] = v;
  }
  return frame;
}

void PushMedia(KIVOEngineKit* kit) {
  const int w = 320, h = 240;
  for (uint32_t n = 0; n < 5; ++n) {
    auto frame = SyntheticFrame(w, h, n);
    const uint8_t* planes[3] = {frame.data(), frame.data() + w * h, frame.data() + w * h + (w / 2) * (h / 2)};
    kit->sendFakeVideoFrame(w, h, planes);
    int16_t sine[441];
    for (int i = 0; i < 441; ++i) sine[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 441 * i / 44100.0));
    kit->sendFakeAudioFrame(sine, 441, 2, 1, 44100, 0);
  }
}

// The studio's mixed sound: 10-ms stereo blocks at 44,100 Hz, handed over as they are produced.
// With muteFromMs < unmuteAtMs, the local sound is muted through the engine API before the block
// of muteFromMs and unmuted before that of unmuteAtMs; the API's answers go to answers.
void PushTone(KIVOEngineKit* kit, int lengthMs, int muteFromMs = -1, int unmuteAtMs = -1,
              std::vector<bool>* answers = nullptr) {
  std::vector<int16_t> block(441 * 2);
  uint64_t t = 0;
  auto next = std::chrono::steady_clock::now();
  for (int b = 0; b < lengthMs / 10; ++b) {
    if (muteFromMs >= 0 && muteFromMs < unmuteAtMs && (b * 10 == muteFromMs || b * 10 == unmuteAtMs)) {
      const bool answer = kit->muteLocalAudioStream(b * 10 == muteFromMs);
      if (answers) answers->push_back(answer);
    }
    for (int i = 0; i < 441; ++i, ++t) {
      const auto v = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(t) / 44100.0));
      block[2 * i] = block[2 * i + 1] = v;
    }
    kit->sendFakeAudioFrame(block.data(), 441, 4, 2, 44100, 0);
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  int timeoutMs = 15000;
  std::string user, peer, role, out;
  std::string media = "real";
  std::string service = "kivo-test";
  int toneMs = 0;
  int muteFromMs = -1, unmuteAtMs = -1;
  std::vector<bool> muteAnswers;
  MediaHostConfig mediaConfig;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--size") std::sscanf(argv[i + 1], "%dx%d", &mediaConfig.width, &mediaConfig.height);
    if (k == "--fps") mediaConfig.fps = std::atoi(argv[i + 1]);
    if (k == "--tone-hz") mediaConfig.toneHz = std::atof(argv[i + 1]);
    if (k == "--mic") mediaConfig.externalAudio = std::strcmp(argv[i + 1], "1") != 0;
    if (k == "--log") mediaConfig.logPath = argv[i + 1];
    if (k == "--rtmp") mediaConfig.rtmpUrl = argv[i + 1];
    if (k == "--bitrate") mediaConfig.broadcastBitrate = std::atoi(argv[i + 1]);
    if (k == "--port") port = std::atoi(argv[i + 1]);
    if (k == "--user") user = argv[i + 1];
    if (k == "--peer") peer = argv[i + 1];
    if (k == "--role") role = argv[i + 1];
    if (k == "--out") out = argv[i + 1];
    if (k == "--timeout-ms") timeoutMs = std::atoi(argv[i + 1]);
    if (k == "--media") media = argv[i + 1];
    if (k == "--tone-ms") toneMs = std::atoi(argv[i + 1]);
    if (k == "--mute-ms") std::sscanf(argv[i + 1], "%d-%d", &muteFromMs, &unmuteAtMs);
    if (k == "--service") service = argv[i + 1];
  }
  if (role == "anchor" || role == "guest") {
    if (port <= 0 || user.empty() || mediaConfig.fps <= 0 || mediaConfig.width < 256 || mediaConfig.height < 16) {
      std::cerr << "kivo_test_host: the media roles want --port, --user, a size of at least 256x16 and --fps\n";
      return 2;
    }
    const int fd = Connect(port);
    if (fd < 0) {
      std::cerr << "kivo_test_host: cannot connect to 127.0.0.1:" << port << "\n";
      return 1;
    }
    mediaConfig.role = role;
    mediaConfig.user = user;
    mediaConfig.peer = peer;
    mediaConfig.timeoutMs = timeoutMs;
    return RunMediaHost(fd, mediaConfig);
  }
  if (port <= 0 || user.empty() || peer.empty() || (role != "caller" && role != "callee" && role != "pusher") || out.empty() ||
      (media != "real" && media != "fake")) {
    std::cerr << "usage: kivo_test_host --port P --user U --peer V --role caller|callee|pusher --out file"
                 " [--media real|fake] [--tone-ms N]\n";
    return 2;
  }
  const int fd = Connect(port);
  if (fd < 0) {
    std::cerr << "kivo_test_host: cannot connect to 127.0.0.1:" << port << "\n";
    return 1;
  }
  // The real media engine unless the run asks for the scripted one.
  if (media == "fake") {
    FakeMediaEngineScript script;
    script.autoNegotiate = true;
    FakeMediaEngine::Install(script);
  }

  KIVOEngineKit* kit = KIVOEngineKit::getInstance();
  auto delegate = std::make_shared<HostDelegate>(fd);
  WriteLinkFrame(fd, LinkFrame{"hello", user, "", "", ""});
  std::thread reader([fd, kit, delegate] {
    LinkFrame frame;
    while (ReadLinkFrame(fd, frame)) {
      if (frame.command == "push") kit->onRecvSignalingMessage(std::vector<uint8_t>(frame.bytes.begin(), frame.bytes.end()));
      if (frame.command == "mediaReady") delegate->add("mediaReady " + frame.bytes);
    }
  });

  KIVOEngineKitOptions options;
  options.serviceName = service;
  options.userId = user;
  options.appKey = "ak";
  options.deviceId = "dev-" + user;
  options.isExternalAudio = true;
  const auto wait = std::chrono::milliseconds(timeoutMs);
  std::string failure;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok && failure.empty()) failure = what;
    return ok;
  };

  if (expect(kit->sharedEngineWithOption(options, delegate), "start")) {
    if (role == "pusher") {
      kit->createChannel("biz-e2e-audio");
      const std::string channel = kit->channelID();
      if (expect(!channel.empty(), "createChannel") && expect(kit->joinChannel(channel), "join") &&
          expect(delegate->waitFor("onJoinChannelSuccess", wait), "onJoinChannelSuccess")) {
        // The media server's keys may come a moment after ICE: the tone starts once it can hear.
        delegate->sendToService(LinkFrame{"waitMedia", user, "", "", ""});
        expect(delegate->waitFor("mediaReady 1", wait), "mediaReady");
        PushTone(kit, toneMs, muteFromMs, unmuteAtMs, &muteAnswers);
        kit->leaveChannel("done");
        expect(delegate->waitFor("onLeaveChannel done", wait), "onLeaveChannel");
      }
    } else if (role == "caller") {
      kit->createChannel("biz-e2e");
      const std::string channel = kit->channelID();
      if (expect(!channel.empty(), "createChannel") && expect(kit->joinChannel(channel), "join") &&
          expect(delegate->waitFor("onJoinChannelSuccess", wait), "onJoinChannelSuccess")) {
        PushMedia(kit);
        kit->call(channel, peer, "e2e");
        if (expect(delegate->waitFor("onAnswered " + channel, wait), "onAnswered") &&
            expect(delegate->waitFor("onUserJoinedChannel " + peer, wait), "peer joined")) {
          kit->kick(channel, peer, "");
          expect(delegate->waitFor("onKick " + channel, wait), "onKick");
          kit->leaveChannel("done");
          expect(delegate->waitFor("onLeaveChannel done", wait), "onLeaveChannel");
        }
      }
    } else {
      if (expect(delegate->waitFor("onCalled ", wait), "onCalled")) {
        std::string ch, callId, caller;
        {
          std::istringstream in(delegate->find("onCalled "));
          std::string word;
          in >> word >> ch >> callId >> caller;
        }
        kit->answer(ch, callId, caller, 1, "");
        if (expect(delegate->waitFor("onAnswer ", wait), "onAnswer") &&
            expect(delegate->waitFor("onJoinChannelSuccess " + ch, wait), "onJoinChannelSuccess") &&
            expect(delegate->waitFor("onKicked " + ch, wait), "onKicked")) {
          PushMedia(kit);
          kit->leaveChannel("kicked");
          expect(delegate->waitFor("onLeaveChannel kicked", wait), "onLeaveChannel");
        }
      }
    }
  }
  kit->destroy();
  ::shutdown(fd, SHUT_RDWR);
  reader.join();
  ::close(fd);

  Json::Value summary;
  summary["user"] = user;
  summary["role"] = role;
  summary["ok"] = failure.empty();
  summary["failure"] = failure;
  for (const auto& l : delegate->lines()) summary["callbacks"].append(l);
  for (bool answer : muteAnswers) summary["muteAnswers"].append(answer);
  Json::StreamWriterBuilder b;
  std::ofstream(out) << Json::writeString(b, summary) << "\n";
  if (media == "fake") FakeMediaEngine::Uninstall();
  return failure.empty() ? 0 : 3;
}
