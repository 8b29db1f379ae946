// The built live-only program: it maps its own frameless dark window, opens
// one host link, ends with the host's exit order (11), and knows no
// conference run mode.
#include "sorvi_live_process_fixture.h"

namespace {

TEST_F(SorviLiveProcessTest, MapsItsDarkFramelessWindowAndEndsOnTheHostsExitOrder) {
  pellum::test::FakeHost host;
  ASSERT_TRUE(host.Start(0));
  auto p = Start({"--type=live", "--channel=t", "--live-mode=0"}, host.port());
  ASSERT_TRUE(host.WaitForClient(limit_.Left())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, limit_.Left())) << Log();
  EXPECT_NE(std::string::npos, Log().find("Sorvi-live 1.0.0-live (linux)"));

  XConnection x;
  ASSERT_NE(nullptr, x.get());
  MappedWindow window;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& w : x.MappedWindowsOf(p->pid()))
          if (w.width >= 1080 && w.height >= 586) window = w;
        return window.id != 0;
      },
      limit_.Left()))
      << Shell("xwininfo -root -tree");
  EXPECT_TRUE(window.frameless);
  // xwininfo sees the same window and size.
  char id[32];
  snprintf(id, sizeof(id), "0x%lx", static_cast<unsigned long>(window.id));
  const std::string info = Shell(std::string("xwininfo -id ") + id);
  EXPECT_NE(std::string::npos, info.find("Map State: IsViewable")) << info;

  // The title strip (#2C2D2F) above the black central background: a point of
  // the title strip clear of its buttons and label, and the central widget's
  // 1-px line between the title strip and the action bar and its 2-px left
  // margin.
  const unsigned long title = 0x2C2D2F, black = 0x000000;
  EXPECT_TRUE(WaitUntil([&] { return x.RootPixel(window.x + 70, window.y + 4) == title; }, limit_.Left()))
      << std::hex << x.RootPixel(window.x + 70, window.y + 4);
  EXPECT_EQ(black, x.RootPixel(window.x + window.width / 2, window.y + 37));
  EXPECT_EQ(black, x.RootPixel(window.x + 0, window.y + 200));

  EXPECT_EQ(1u, host.ConnectionCount());
  // Host notifications 0-19 only: the conference range is nobody's here.
  ASSERT_TRUE(host.SendFrame(100, R"({"confId":"c"})"));
  EXPECT_TRUE(WaitUntil([&] { return Log().find("dispatch msg not handle 100") != std::string::npos; }, limit_.Left()))
      << Log();
  ASSERT_TRUE(host.SendFrame(11, "{}"));
  ASSERT_TRUE(p->Wait(limit_.Left())) << p->Report();
  EXPECT_EQ(0, p->exit_code());
  EXPECT_EQ(1u, host.ConnectionCount());
}

TEST_F(SorviLiveProcessTest, KnowsNoConferenceMode) {
  pellum::test::FakeHost host;
  ASSERT_TRUE(host.Start(0));
  auto p = Start({"--type=conference", "--channel=t"}, host.port());
  ASSERT_TRUE(p->Wait(limit_.Left())) << p->Report();
  EXPECT_EQ(0, p->exit_code());
  XConnection x;
  EXPECT_TRUE(x.MappedWindowsOf(p->pid()).empty());
  EXPECT_EQ(0u, host.ConnectionCount());
}

}  // namespace
