// The built live-only program in a public live: the host's live meta info
// brings one comment list request (816) whose comments reach the panel; the
// live-stopped notification with counts maps the 528 x 305 summary, and its
// Done button (clicked through the X server) ends the process.

// Qt before Xlib, whose macros clash with Qt names.
#include "support/XTestPointer.h"

#include "sorvi_live_process_fixture.h"

namespace {

using SorviLivePublicProcessTest = SorviLiveProcessTest;

// Where the summary's Done button sits in the 528 x 305 dialog (its fixed
// form geometry); sorvi_live_dialogs_tests checks the real widget against it.
constexpr int kDoneCentreX = 478;
constexpr int kDoneCentreY = 279;

TEST_F(SorviLivePublicProcessTest, CommentsArriveAndTheSummaryEndsTheStudio) {
  pellum::test::FakeHost host;
  ASSERT_TRUE(host.Start(0));
  host.SetRequestHandler(816, 813, [](const std::string&) {
    return pellum::test::FakeHostReply{
        0, R"({"msgs":[{"mid":"101","display_name":"Ann","msg":"hello"},{"mid":"102","display_name":"Bo","msg":"hi"}]})",
        ""};
  });
  auto p = Start({"--type=live", "--channel=t", "--live-type=2", "--live-mode=0"}, host.port());
  ASSERT_TRUE(host.WaitForClient(limit_.Left())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, limit_.Left())) << Log();

  ASSERT_TRUE(host.SendFrame(0, R"({"cid":"c","liveUuid":"u-1","title":"T","uid":"a"})"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string log = Log();
        return log.find("HoverMsgWidget::AddMessage mid=101") != std::string::npos &&
               log.find("HoverMsgWidget::AddMessage mid=102") != std::string::npos;
      },
      limit_.Left()))
      << Log();
  size_t lists = 0;
  std::string payload;
  for (const auto& f : host.Frames())
    if (f.command == 816) {
      ++lists;
      payload = f.payload;
    }
  EXPECT_EQ(lists, 1u);
  EXPECT_NE(payload.find(R"({\"live_uuid\":\"u-1\",\"date_time\":\"\",\"count\":100,\"sort_type\":3})"),
            std::string::npos)
      << payload;

  ASSERT_TRUE(host.SendFrame(4, R"({"pv":12,"uv":5,"likes_count":3})"));
  XConnection x;
  ASSERT_NE(nullptr, x.get());
  MappedWindow finish;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& w : x.MappedWindowsOf(p->pid()))
          if (w.width == 528 && w.height == 305) finish = w;
        return finish.id != 0;
      },
      limit_.Left()))
      << Shell("xwininfo -root -tree") << Log();
  char id[32];
  snprintf(id, sizeof(id), "0x%lx", static_cast<unsigned long>(finish.id));
  const std::string info = Shell(std::string("xwininfo -id ") + id);
  EXPECT_NE(std::string::npos, info.find("Map State: IsViewable")) << info;
  EXPECT_NE(std::string::npos, Log().find("FinishInfoWindow pv=12 uv=5 likes=3")) << Log();

  FakeLeftClick(QPoint(finish.x + kDoneCentreX, finish.y + kDoneCentreY));
  ASSERT_TRUE(p->Wait(limit_.Left())) << p->Report();
  EXPECT_EQ(0, p->term_signal());
  EXPECT_EQ(0, p->exit_code());
}

}  // namespace
