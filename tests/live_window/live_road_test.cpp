// The user's road of one plain-push live, in the test's own process: the host
// (fake host) describes the live, the user starts it, the host answers with
// the countdown and then the push address of a local nginx, the user pauses,
// restarts and stops it (the host first refuses the stop), and the host's
// "stopped" ends the push and asks the studio to quit. The buttons are checked
// against the live's state table at every step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <obs.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "HoverTimerWidget.h"
#include "LiveWindowHarness.h"
#include "live_road_helpers.h"
#include "obsplugins_outputs/nginx_rtmp_server.h"
#include "platform.h"
#include "support/test_loop.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

TEST(LiveRoadTest, HostDrivenStartPauseRestartStopAndEnd) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  OBSBasic* main = Window();
  ASSERT_NE(nullptr, main);
  const QString Yes = main->GetString("Yes");
  const QString Ok = main->GetString("ok");

  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));

  EXPECT_EQ("S---", Buttons());

  // 0: the live's meta info and its title.
  ASSERT_TRUE(Host().SendFrame(0,
                               R"({"cid":"c1","title":"Road","uid":"u1","token":"tok-SECRET","liveType":0,)"
                               R"("orgId":7,"recordSeenLevel":1})"));
  ASSERT_TRUE(WaitFor([] { return Form()->liveTitle->text() == "Road"; }));
  EXPECT_EQ("c1", main->GetLiveMetaInfo().cid);
  EXPECT_EQ(7, main->GetLiveMetaInfo().orgId);

  // Start: 508, then 513; the host is asked, the button waits.
  Form()->startStreamBtn->click();
  EXPECT_EQ("s---", Buttons());
  ASSERT_TRUE(WaitFor([] { return Count(513) == 1; }));
  ASSERT_EQ(1u, Count(508));
  EXPECT_EQ(R"({"gm_key":"im_sorvi_start_btn","go_key":""})", Payloads(508)[0]);
  EXPECT_EQ("", Payloads(513)[0]);
  // A second click while the host is asked: the button is disabled.
  Form()->startStreamBtn->click();
  ASSERT_TRUE(Host().SendFrame(19, R"({"count":1})"));
  ASSERT_TRUE(WaitFor([] { return Window()->ShareLiveCount() == 1; }));
  EXPECT_EQ(1u, Count(513));

  // 18 answer 0: the countdown, then 500 with the live's meta info.
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(Host().SendFrame(18, R"({"answer":0,"cids":[]})"));
  ASSERT_TRUE(WaitFor([] { return Count(500) == 1; }, 6s));
  // Three one-second ticks came first: a loaded machine may stretch them,
  // never shorten them; the countdown's own timer holds the period.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 2500ms);
  ASSERT_NE(nullptr, main->LiveCountdown());
  EXPECT_EQ(1000, main->LiveCountdown()->Timer()->interval());
  EXPECT_FALSE(main->LiveCountdown()->Timer()->isActive());
  EXPECT_EQ(R"({"cid":"c1","title":"Road","coverUrl":"","isLandscape":1,"recordSeenLevel":1,"orgId":7,)"
            R"("liveType":0,"startByPreview":0,"shareToCids":[]})",
            Payloads(500)[0]);
  EXPECT_EQ("s---", Buttons());

  // 1: the push address; the stream output starts and the host hears 518.
  const std::string url = nginx.Url("live") + "/KEY-SECRET";
  ASSERT_TRUE(Host().SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":")" + url +
                                      R"(","status":1,"liveType":0,"orgId":7})"));
  ASSERT_TRUE(WaitFor([] { return Streaming() && Count(518) == 1 && Form()->pauseStreamBtn->isVisible(); }))
      << nginx.ErrorLog();
  EXPECT_TRUE(main->LiveCreateConfirmed());
  EXPECT_EQ("L1", main->GetLiveMetaInfo().liveUuid);
  EXPECT_EQ("-S-S", Buttons());

  // Pause, yes: the output stops, restart and stop offered, the host not told.
  BoxAnswer pause;
  AnswerNextBox(Yes, &pause);
  Form()->pauseStreamBtn->click();
  ASSERT_TRUE(pause.answered);
  EXPECT_EQ(main->GetString("ConfirmPause.Text"), pause.text);
  EXPECT_EQ("-s-S", Buttons());
  ASSERT_TRUE(WaitFor([] { return !Streaming() && Form()->restartStreamBtn->isVisible(); }));
  EXPECT_EQ("--SS", Buttons());
  EXPECT_EQ(0u, Count(501));
  EXPECT_TRUE(main->LivePaused());

  // Restart: the button waits until the output has started again.
  Form()->restartStreamBtn->click();
  EXPECT_EQ("--sS", Buttons());
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); }));
  EXPECT_EQ("-S-S", Buttons());
  EXPECT_FALSE(main->LivePaused());

  // Stop, yes: 508 and 501; the push goes on until the host answers.
  BoxAnswer stop;
  AnswerNextBox(Yes, &stop);
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(stop.answered);
  // The button's report (508) and the stop (501) go out on paths of their
  // own: either may reach the host first.
  ASSERT_TRUE(WaitFor([] { return Count(501) == 1 && Payloads(508).back().find("im_sorvi_stop_btn") != std::string::npos; }));
  EXPECT_EQ(R"({"gm_key":"im_sorvi_stop_btn","go_key":""})", Payloads(508).back());
  EXPECT_EQ(R"({"cid":"c1","liveUuid":"L1","liveType":0,"orgId":7})", Payloads(501)[0]);
  EXPECT_EQ("-S-s", Buttons());
  EXPECT_TRUE(Streaming());

  // 5: the host refuses; its reason is shown as typed, the stop offered again.
  BoxAnswer refused;
  AnswerNextBox(Ok, &refused);
  ASSERT_TRUE(Host().SendFrame(5, R"({"cid":"c1","liveUuid":"L1","reason":"<b>r</b>","liveType":0,"orgId":7})"));
  ASSERT_TRUE(WaitFor([&] { return refused.answered; }));
  EXPECT_EQ(main->GetString("Sorvi.LiveStopFailed").arg("<b>r</b>"), refused.text);
  EXPECT_EQ(Qt::PlainText, refused.format);
  EXPECT_EQ("-S-S", Buttons());
  EXPECT_TRUE(Streaming());

  // Stop again, then 4: the output stops and the studio asks to quit.
  BoxAnswer again;
  AnswerNextBox(Yes, &again);
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(WaitFor([] { return Count(501) == 2; }));
  EXPECT_EQ(0, g_exitRequests);
  ASSERT_TRUE(Host().SendFrame(4, "{}"));
  ASSERT_TRUE(WaitFor([] { return !Streaming() && g_exitRequests == 1; }));
  EXPECT_EQ("S---", Buttons());
  nginx.Stop();
  SetForceExitObserverForTesting(nullptr);
}

}  // namespace
