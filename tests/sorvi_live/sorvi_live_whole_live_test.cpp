// One whole public live with the built live-only program: the fake host
// describes the live, lists comments, answers the start (513 → 18), hands over
// a local nginx's address (500 → 1) and ends the live (4). The other device
// publishes to nginx's live/play; the studio shows it through its external
// push source and pushes it on to live/anchor, which nginx records. The
// summary's Done button, clicked through the X server, ends the studio.

// Qt before Xlib, whose macros clash with Qt names.
#include "support/XTestPointer.h"
#include "support/driver_rect.h"
#include "support/test_limits.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media_probe.h"
#include "nginx_rtmp_server.h"
#include "sorvi_live_process_fixture.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using SorviLiveWholeLiveTest = SorviLiveProcessTest;

// The summary's Done button in the 528 x 305 dialog (its fixed form
// geometry; sorvi_live_dialogs_tests checks the real widget against it).
constexpr int kDoneCentreX = 478;
constexpr int kDoneCentreY = 279;

// ffmpeg -re publishing a picture of one colour and a tone: the other device.
class Publisher {
 public:
  Publisher(std::string url, std::string colour) : url_(std::move(url)), colour_(std::move(colour)) {}
  ~Publisher() { Stop(); }
  bool Start() {
    const std::string source = "color=c=" + colour_ + ":s=640x360:r=30";
    pid_ = fork();
    if (pid_ == 0) {
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i", source.c_str(), "-f",
             "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-c:v", "libx264", "-preset", "ultrafast", "-tune",
             "zerolatency", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "flv", url_.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid_ > 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string url_, colour_;
  pid_t pid_ = -1;
};

// The centre colour ("r,g,b") of each picture of the recording from
// `seconds` on (0: from the start), at most `count` pictures (0: all).
std::vector<std::string> CentreColours(const std::string& path, double seconds = 0, int count = 0) {
  std::string command = "ffmpeg -nostdin -v error";
  if (seconds > 0) command += " -ss " + std::to_string(seconds);
  command += " -i '" + path + "'";
  if (count > 0) command += " -frames:v " + std::to_string(count);
  command += " -vf scale=64:36 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  std::vector<std::string> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  unsigned char frame[64 * 36 * 3];
  while (fread(frame, 1, sizeof(frame), pipe) == sizeof(frame)) {
    const unsigned char* px = frame + (18 * 64 + 32) * 3;
    out.push_back(std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]));
  }
  pclose(pipe);
  return out;
}

// The centre colour of every picture, by index, wherever it changes: for a
// failure's message.
std::string ColourTimeline(const std::vector<std::string>& colours) {
  std::string out;
  for (size_t i = 0; i < colours.size(); ++i)
    if (i == 0 || colours[i] != colours[i - 1]) out += " #" + std::to_string(i) + "=" + colours[i];
  return out + " (" + std::to_string(colours.size()) + " pictures)";
}

// Real keyboard and pointer input through the X server (XTest).
void TypeText(const std::string& text, bool returnAfter) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  for (char c : text) {
    const KeySym sym = c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str());
    const KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
  }
  if (returnAfter) {
    const KeyCode code = XKeysymToKeycode(d, XK_Return);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
  }
  XFlush(d);
  XCloseDisplay(d);
}

void MovePointer(QPoint to) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  XTestFakeMotionEvent(d, -1, to.x(), to.y(), CurrentTime);
  XFlush(d);
  XCloseDisplay(d);
}

using pellum::test::RectCentre;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

size_t CountOf(const std::vector<pellum::test::FakeHostFrame>& frames, uint32_t command) {
  size_t n = 0;
  for (const auto& f : frames) n += f.command == command ? 1 : 0;
  return n;
}

TEST_F(SorviLiveWholeLiveTest, PublicLiveFromTheOtherDeviceToTheSummary) {
  // No first-use tip or guide over the window.
  fs::create_directories(home_ + "/.config/brisko");
  {
    std::ofstream ini(home_ + "/.config/brisko/global.ini");
    ini << "[BasicWindow]\nFirstSwitchSenceTip=false\nProfessionStartTips=false\nProfessionStartTips2=false\n";
  }
  const std::string nginxDir = home_ + "/nginx";
  fs::create_directories(nginxDir);
  outputs_test::NginxRtmpServer nginx(nginxDir);
  ASSERT_TRUE(nginx.Start(0)) << nginx.ErrorLog();
  // Blue: the fake camera's own picture is red, so blue can only have come
  // from the other device.
  const std::string play = nginx.Url("live") + "/play";
  Publisher device(play, "blue");
  ASSERT_TRUE(device.Start());

  pellum::test::FakeHost host;
  ASSERT_TRUE(host.Start(0));
  host.SetRequestHandler(816, 813, [](const std::string&) {
    return pellum::test::FakeHostReply{
        0, R"({"msgs":[{"mid":"101","display_name":"Ann","msg":"hello"},{"mid":"102","display_name":"Bo","msg":"hi"}]})",
        ""};
  });
  host.SetRequestHandler(817, 813, [](const std::string&) {
    return pellum::test::FakeHostReply{0, R"({"comment_id":"9001","display_name":"Anchor"})", ""};
  });
  host.SetRequestHandler(818, 813, [](const std::string&) { return pellum::test::FakeHostReply{0, "{}", ""}; });
  // The scan-code picture the host answers 815 with: the studio shows it and
  // deletes the file.
  const char* tmp = getenv("TMPDIR");
  const std::string png =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/sorvi-whole-live-qr-" + std::to_string(getpid()) + ".png";
  QImage(64, 64, QImage::Format_RGB32).save(QString::fromStdString(png));
  ASSERT_TRUE(fs::exists(png));
  host.SetRequestHandler(815, 813, [png](const std::string&) {
    return pellum::test::FakeHostReply{0, R"({"qrcode_file_path":")" + png + R"("})", ""};
  });

  // One bound for the whole live, each step waiting for the effect of the one
  // before it: only a fault, never a slow machine, uses it up. It ends before
  // CTest's time-out (300 s, at the same scale).
  const pellum::test::Deadline deadline(240s);
  auto Left = [&] { return deadline.Left(); };
  std::map<std::string, std::string> env{
      {"SORVI_TEST_ACTIONS",
       "await-rect:scanCodeBtn,await-rect:sendEdit,await-rect:row@Anchor,await-rect:more@Anchor,"
       "await-rect:menu:Remove"}};
  // The studio's own timers at the same scale: its watchdog for the other
  // device's stream must not rebuild a media source that a slowed program is
  // still opening.
  if (pellum::test::TimeScale() > 1)
    env["SORVI_TASK_POOL_TIME_SCALE"] = std::to_string(pellum::test::TimeScale());
  auto p = Start({"--type=live", "--channel=t", "--live-type=2", "--live-mode=0", "--auto-start"}, host.port(), env);
  ASSERT_TRUE(host.WaitForClient(Left())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, Left())) << Log();
  // A public live: the live set-up's own push-device switch went to the other
  // device.
  EXPECT_NE(std::string::npos, Log().find("push device: another device")) << Log();
  ASSERT_TRUE(host.SendFrame(0, R"({"liveUuid":"u-1","cid":"c-1","title":"Whole live","liveType":2,"playUrl":")" +
                                    play + R"(","inputStreamUrl":")" + nginx.Url("live") +
                                    R"(/in?key=in-secret","H5PlayUrl":"https://example.invalid/h5/u-1"})"));

  // The start: the button's BI event and 513 (auto-start), the host's yes.
  ASSERT_TRUE(host.WaitForCommand(513, Left())) << Log();
  ASSERT_TRUE(host.SendFrame(18, R"({"answer":0,"cids":[]})"));
  ASSERT_TRUE(host.WaitForCommand(500, Left())) << Log();
  ASSERT_TRUE(host.SendFrame(1, R"({"cid":"c-1","liveUuid":"u-1","liveUrl":")" + nginx.Url("live") +
                                    R"(/anchor?key=push-secret","status":1,"liveType":2})"));
  auto started = host.WaitForCommand(518, Left());
  ASSERT_TRUE(started) << Log();
  // The other device's stream plays in the studio (the watchdog rebuilt the
  // media source once the play address was known).
  ASSERT_TRUE(WaitUntil([&] { return Log().find("external push: the stream arrives") != std::string::npos; }, Left()))
      << Log();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto frames = host.Frames();
        return CountOf(frames, 816) == 1;
      },
      Left()));

  // On air: the scan-code window from a real click on its button; its
  // picture file is deleted; Escape closes it.
  XConnection x;
  ASSERT_NE(nullptr, x.get());
  QPoint scanAt;
  ASSERT_TRUE(WaitUntil([&] { return RectCentre(Log(), "scanCodeBtn", &scanAt); }, Left())) << Log();
  FakeLeftClick(scanAt);
  auto scanWindow = [&] {
    for (const auto& w : x.MappedWindowsOf(p->pid()))
      if (w.width == 420 && w.height == 280) return w.id;
    return decltype(MappedWindow().id)(0);
  };
  ASSERT_TRUE(WaitUntil([&] { return scanWindow() != 0; }, Left())) << Log();
  ASSERT_TRUE(host.WaitForCommand(815, Left())) << Log();
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(png); }, Left()));
  ASSERT_TRUE(WaitUntil([&] { return x.HasFocus(scanWindow()); }, Left()));
  FakeKeyTap(0xff1b);  // Escape
  ASSERT_TRUE(WaitUntil([&] { return scanWindow() == 0; }, Left())) << Log();

  // On air: a comment typed and sent with Return, then removed through its
  // more button's menu, all with real input.
  QPoint at;
  // Where the input sits once the listed comments have laid the panel out.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string log = Log();
        const size_t listed = log.find("HoverMsgWidget::AddMessage after add, count=2");
        return listed != std::string::npos && RectCentre(log, "sendEdit", &at, listed);
      },
      Left()))
      << Log();
  FakeLeftClick(at);
  ASSERT_TRUE(WaitUntil([&] { return Log().find("test action: await-rect:menu:Remove") != std::string::npos; }, Left()));
  TypeText("nice live", true);
  auto sent = host.WaitForCommand(817, Left());
  ASSERT_TRUE(sent) << Log();
  EXPECT_NE(std::string::npos, sent->payload.find("nice live")) << sent->payload;
  ASSERT_TRUE(WaitUntil([&] { return RectCentre(Log(), "row@Anchor", &at); }, Left())) << Log();
  MovePointer(at);
  ASSERT_TRUE(WaitUntil([&] { return RectCentre(Log(), "more@Anchor", &at); }, Left())) << Log();
  FakeLeftClick(at);
  ASSERT_TRUE(WaitUntil([&] { return RectCentre(Log(), "menu:Remove", &at); }, Left())) << Log();
  FakeLeftClick(at);
  ASSERT_TRUE(host.WaitForCommand(818, Left())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("DeleteComment takeItem mid=9001") != std::string::npos; }, Left()))
      << Log();

  // The host ends the live once the recording holds 10 s of pictures (the
  // stream's own time: on a loaded machine the encoder skips frames and that
  // time runs behind the clock).
  const std::string recording = nginx.RecordingPath("anchor");
  ASSERT_TRUE(WaitUntil([&] { return outputs_test::RecordedVideoSeconds(recording) >= 10.0; }, Left()))
      << outputs_test::RecordedVideoSeconds(recording);
  ASSERT_TRUE(host.SendFrame(4, R"({"pv":12,"uv":5,"likes_count":3})"));
  MappedWindow finish;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& w : x.MappedWindowsOf(p->pid()))
          if (w.width == 528 && w.height == 305) finish = w;
        return finish.id != 0;
      },
      Left()))
      << Log();
  // The summary holds the studio until it is closed: the click on Done is
  // what ends it.
  FakeLeftClick(QPoint(finish.x + kDoneCentreX, finish.y + kDoneCentreY));
  ASSERT_TRUE(p->Wait(Left())) << p->Report();
  EXPECT_EQ(0, p->term_signal());
  EXPECT_EQ(0, p->exit_code());
  device.Stop();
  nginx.Stop();

  // The host's frame log: each request once, in envelopes numbered from 0.
  const auto frames = host.Frames();
  for (uint32_t command : {816u, 513u, 500u, 815u, 817u, 818u}) EXPECT_EQ(1u, CountOf(frames, command)) << command;
  // Every start of the push tells the host (518): the first, and one after
  // each audio desync a loaded machine brings (the push starts again).
  const std::string pushLog = Log();
  EXPECT_GE(CountOf(frames, 518), 1u);
  EXPECT_EQ(Count(pushLog, "Streaming started.\n"), CountOf(frames, 518)) << pushLog;
  // The requests' envelopes count from 0 in the order sent.
  int expectedSeq = 0;
  for (const auto& f : frames) {
    if (f.command < 815 || f.command > 818) continue;
    EXPECT_NE(std::string::npos, f.payload.find("\"seq_id\":" + std::to_string(expectedSeq))) << f.payload;
    ++expectedSeq;
  }
  EXPECT_EQ(4, expectedSeq);
  for (const auto& f : frames) {
    if (f.command != 818) continue;
    EXPECT_NE(std::string::npos, f.payload.find("9001")) << f.payload;
  }
  size_t startClicks = 0;
  for (const auto& f : frames)
    if (f.command == 508 && f.payload.find("im_sorvi_start_btn") != std::string::npos) ++startClicks;
  EXPECT_EQ(1u, startClicks);

  // The recording: H.264 and AAC for at least 9 s; its last second shows the
  // other device's blue.
  const outputs_test::MediaProbe probe = outputs_test::ProbeMedia(recording);
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ("h264", probe.video_codec);
  EXPECT_EQ("aac", probe.audio_codec);
  EXPECT_GE(probe.duration, 9.0);
  const auto last = CentreColours(recording, probe.duration - 0.8, 1);
  ASSERT_EQ(1u, last.size());
  int rgb[3] = {0, 0, 0};
  ASSERT_EQ(3, std::sscanf(last[0].c_str(), "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]));
  const bool blue = rgb[0] < 80 && rgb[1] < 80 && rgb[2] > 180;
  EXPECT_TRUE(blue) << last[0] << " at " << probe.duration - 0.8 << " s; the whole recording (" << probe.duration
                    << " s): " << ColourTimeline(CentreColours(recording)) << "\n"
                    << Log();

  const std::string log = Log();
  // The stream told to stop at the end of the live has ended before the
  // studio clears its scenes: what it still sends is the live, never an
  // emptied canvas.
  const size_t streamEnded = log.find("Output 'adv_stream': Total frames output");
  ASSERT_NE(std::string::npos, streamEnded) << log;
  EXPECT_LT(streamEnded, log.rfind("All scene data cleared")) << log;
  EXPECT_EQ(std::string::npos, log.find("in-secret"));
  EXPECT_EQ(std::string::npos, log.find("push-secret"));
  EXPECT_EQ(std::string::npos, log.find("can not find context"));
}

}  // namespace
