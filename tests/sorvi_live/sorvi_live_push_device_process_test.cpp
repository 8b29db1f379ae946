// The built live-only program in a public live starts pushing from another
// device: real clicks open the scan-code window (request 815 with the landing
// page address, the host's picture file deleted, Escape closes it) and the
// stream-address window (its copy button puts the input address on the
// clipboard). The push key never reaches the log.

// Qt before Xlib, whose macros clash with Qt names.
#include <QClipboard>
#include <QGuiApplication>

#include "support/XTestPointer.h"

#include <fstream>

#include <QImage>

#include "sorvi_live_click_points.h"
#include "sorvi_live_process_fixture.h"

namespace {

using SorviLivePushDeviceProcessTest = SorviLiveProcessTest;
using namespace sorvi_live_click;

MappedWindow FindWindow(const XConnection& x, pid_t pid, int w, int h) {
  for (const auto& m : x.MappedWindowsOf(pid))
    if (m.width == w && m.height == h) return m;
  return MappedWindow{};
}

TEST_F(SorviLivePushDeviceProcessTest, ScanCodeAndStreamAddressFromRealClicks) {
  // No first-use tip or guide over the window.
  fs::create_directories(home_ + "/.config/brisko");
  std::ofstream(home_ + "/.config/brisko/global.ini")
      << "[BasicWindow]\nProfessionStartTips2=false\nFirstSwitchSenceTip=false\n";
  const char* tmp = getenv("TMPDIR");
  const std::string png = std::string(tmp && *tmp ? tmp : "/tmp") + "/sorvi-live-qr-" + std::to_string(getpid()) + ".png";
  QImage(64, 64, QImage::Format_RGB32).save(QString::fromStdString(png));
  ASSERT_TRUE(fs::exists(png));

  pellum::test::FakeHost host;
  ASSERT_TRUE(host.Start(0));
  host.SetRequestHandler(815, 813, [png](const std::string&) {
    return pellum::test::FakeHostReply{0, R"({"qrcode_file_path":")" + png + R"("})", ""};
  });
  auto p = Start({"--type=live", "--channel=t", "--live-type=2", "--live-mode=0"}, host.port());
  ASSERT_TRUE(host.WaitForClient(limit_.Left())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, limit_.Left())) << Log();
  EXPECT_NE(std::string::npos, Log().find("push device: another device")) << Log();

  const std::string input = "rtmp://127.0.0.1:1935/live/in?key=s3cr3t";
  ASSERT_TRUE(host.SendFrame(0, R"({"cid":"c","liveUuid":"u-1","title":"Live & 1","uid":"a","inputStreamUrl":")" +
                                    input + R"("})"));
  // The meta info taken: a public live then asks for the comments (816).
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& f : host.Frames())
          if (f.command == 816) return true;
        return false;
      },
      limit_.Left()))
      << Log();

  XConnection x;
  ASSERT_NE(nullptr, x.get());
  MappedWindow main;
  ASSERT_TRUE(WaitUntil([&] { return (main = FindWindow(x, p->pid(), kWindowWidth, kWindowHeight)).id != 0; },
                        limit_.Left()))
      << Shell("xwininfo -root -tree");

  // The scan-code window: 815 with the page address, the picture shown and
  // its file deleted, Escape closes it.
  FakeLeftClick(QPoint(main.x + kScanCodeX, main.y + kScanCodeY));
  MappedWindow scan;
  ASSERT_TRUE(WaitUntil([&] { return (scan = FindWindow(x, p->pid(), 420, 280)).id != 0; }, limit_.Left()))
      << Shell("xwininfo -root -tree") << Log();
  std::string request;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& f : host.Frames())
          if (f.command == 815) request = f.payload;
        return !request.empty();
      },
      limit_.Left()));
  const std::string page = std::string(SORVI_QR_PAGE_BASE_FOR_TESTS) +
                           "/page/live_stream?pushUrl=rtmp%3A%2F%2F127%2E0%2E0%2E1%3A1935%2Flive%2Fin%3Fkey%3Ds3cr3t"
                           "&title=Live+%26+1";
  EXPECT_NE(std::string::npos, request.find(R"(\"text\":\")" + page + R"(\")")) << request;
  EXPECT_NE(std::string::npos, request.find(R"(\"width\":160)")) << request;
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(png); }, limit_.Left()));
  ASSERT_TRUE(WaitUntil([&] { return x.HasFocus(FindWindow(x, p->pid(), 420, 280).id); }, limit_.Left()));
  FakeKeyTap(0xff1b);  // Escape
  EXPECT_TRUE(WaitUntil([&] { return FindWindow(x, p->pid(), 420, 280).id == 0; }, limit_.Left()));

  // The stream-address window: its copy button fills the clipboard.
  QGuiApplication::clipboard()->clear();
  FakeLeftClick(QPoint(main.x + kStreamAddressX, main.y + kStreamAddressY));
  MappedWindow address;
  ASSERT_TRUE(WaitUntil([&] { return (address = FindWindow(x, p->pid(), 418, 183)).id != 0; }, limit_.Left()))
      << Shell("xwininfo -root -tree") << Log();
  FakeLeftClick(QPoint(address.x + kCopyX, address.y + kCopyY));
  EXPECT_TRUE(WaitUntil(
      [&] {
        QCoreApplication::processEvents();
        return QGuiApplication::clipboard()->text() == QString::fromStdString(input);
      },
      limit_.Left()))
      << QGuiApplication::clipboard()->text().toStdString();

  EXPECT_EQ(std::string::npos, Log().find("s3cr3t"));
  host.SendFrame(11, "{}");
  EXPECT_TRUE(p->Wait(limit_.Left())) << p->Report();
}

}  // namespace
