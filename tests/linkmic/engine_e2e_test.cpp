// The anchor's link-mic road with the communication library itself: the main
// window in this process (live window harness) drives the library through the
// controller; its signalling leaves as command 504 to the fake host, which a
// relay here carries to the fake signalling service, and the service's pushes
// come back as notification 12. The media server's answerer connects through
// the coturn fixture; the guest is a kivo_test_host process (callee).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>

#include <obs.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "HoverRemoteWidget.h"
#include "HoverToastWidget.h"
#include "KivoController.h"
#include "KivoMgr.h"
#include "LiveWindowHarness.h"
#include "base/base64.h"
#include "base/json_reader.h"
#include "base/values.h"
#include "child_process.h"
#include "fake_signaling_service.h"
#include "link_frame.h"
#include "live_window/live_road_helpers.h"
#include "platform.h"
#include "support/fake_main_app/TempDir.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The host application's part: 504 from the studio to the service, the
// service's pushes to the studio as 12.
class Relay {
 public:
  bool Start(uint16_t servicePort, const std::string& user) {
    fd_ = Connect(servicePort);
    if (fd_ < 0) return false;
    WriteLinkFrame(fd_, LinkFrame{"hello", user, "", "", ""});
    toService_ = std::thread([this] { ToService(); });
    fromService_ = std::thread([this] { FromService(); });
    return true;
  }
  void Stop() {
    stopping_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (toService_.joinable()) toService_.join();
    if (fromService_.joinable()) fromService_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  ~Relay() { Stop(); }
  size_t Relayed() const { return relayed_.load(); }
  size_t Pushed() const { return pushed_.load(); }

 private:
  void ToService() {
    size_t next = 0;
    while (!stopping_) {
      const auto frames = Host().Frames();
      for (; next < frames.size(); next++) {
        if (frames[next].command != 504) continue;
        auto root = base::JSONReader::Read(frames[next].payload);
        const base::DictionaryValue* dict = nullptr;
        if (!root || !root->GetAsDictionary(&dict)) continue;
        std::string command, channelId, seqId, data, bytes;
        dict->GetString("command", &command);
        dict->GetString("channelId", &channelId);
        dict->GetString("seqId", &seqId);
        dict->GetString("base64Data", &data);
        if (!data.empty() && !base::Base64Decode(data, &bytes)) continue;
        WriteLinkFrame(fd_, LinkFrame{command, channelId, seqId, "", bytes});
        relayed_++;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  void FromService() {
    LinkFrame frame;
    while (ReadLinkFrame(fd_, frame)) {
      if (frame.command != "push") continue;
      Host().SendFrame(12, R"({"base64Data":")" + base::Base64Encode(frame.bytes) + R"("})");
      pushed_++;
    }
  }

  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> relayed_{0}, pushed_{0};
  std::thread toService_, fromService_;
};

bool HasUsage(const char* point, const char* fragment) {
  for (const auto& p : Payloads(510))
    if (p.find(point) != std::string::npos && p.find(fragment) != std::string::npos) return true;
  return false;
}

TEST(LinkMicEngineRoad, TheAnchorJoinsCallsKicksAndStopsWithTheLibrary) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  const char* buildDir = std::getenv("PELLUM_BUILD_DIR");
  ASSERT_NE(nullptr, buildDir);

  FakeSignalingService service;
  ASSERT_TRUE(service.start());
  Relay relay;
  ASSERT_TRUE(relay.Start(service.port(), "userA"));
  ASSERT_TRUE(service.waitForUser("userA", 10s));
  const pellum::test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string summary = dir / "guest.json";
  const pid_t guest = Spawn({std::string(buildDir) + "/bin/kivo_test_host", "--port", std::to_string(service.port()),
                             "--user", "userB", "--peer", "userA", "--role", "callee", "--out", summary,
                             "--timeout-ms", "40000", "--media", "real",
                             // The studio's service: a call across services is not delivered.
                             "--service", "vorevore_live"});
  ASSERT_GT(guest, 0);
  ASSERT_TRUE(service.waitForUser("userB", 10s));

  // The host's live: the anchor's start creates and joins a channel in the library.
  ASSERT_TRUE(Host().SendFrame(0, R"({"cid":"c1","title":"Mic","uid":"userA","liveType":0,"orgId":7})"));
  ASSERT_TRUE(WaitFor([] { return Window()->GetLiveMetaInfo().uid == "userA"; }));
  ASSERT_TRUE(Host().SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":"rtmp://127.0.0.1:1/live/k","status":1})"));
  // The library's join (its event thread) shows the live through LinkMicStart.
  ASSERT_TRUE(WaitFor([] { return Window()->LinkMicActive(); }, 30s))
      << "relayed " << relay.Relayed() << " pushed " << relay.Pushed();
  EXPECT_EQ("-S-S", Buttons());
  const std::string channel = KivoController::sharedInstance()->channelId();
  EXPECT_FALSE(channel.empty());
  ASSERT_TRUE(WaitFor([] { return HasUsage("linkmic_connect", R"(\"retcode\":0)"); }));

  // The call: the guest answers; the anchor's state follows the library's onAnswered.
  KivoMgr::instance()->StartCall("userB", "", "");
  ASSERT_TRUE(WaitFor([] { return KivoMgr::instance()->GetLinkMicStatus() == LinkMicStatus::InCall; }, 30s));
  ASSERT_NE(nullptr, Window()->RemoteWindow());
  EXPECT_TRUE(Window()->RemoteWindow()->IsVaild());
  ASSERT_TRUE(WaitFor([] { return HasUsage("linkmic_call", R"(\"retcode\":0)"); }));

  // Ending the call kicks the guest; the library's confirmation closes the remote view.
  KivoMgr::instance()->StopLinkMic(false);
  ASSERT_TRUE(WaitFor([] { return !Window()->RemoteWindow()->IsVaild(); }, 30s));
  // The kicked guest leaves the channel: the anchor's notice that the guest ended the call.
  ASSERT_TRUE(WaitFor([] {
    return Window()->Toast() &&
           Window()->Toast()->ToastLabel()->text() == Window()->GetString("Sorvi.ToastLinkMicCancelbyFans");
  }, 30s));
  EXPECT_EQ(LinkMicStatus::Ended, KivoMgr::instance()->GetLinkMicStatus());
  EXPECT_EQ(0, WaitUntil(guest, std::chrono::steady_clock::now() + 40s));

  // The live's end: channel left, engine destroyed, output stopped, the studio ends.
  const int exits = g_exitRequests;
  Window()->StopLinkMic();
  EXPECT_EQ(exits + 1, g_exitRequests);
  relay.Stop();
  service.stop();
}

}  // namespace
