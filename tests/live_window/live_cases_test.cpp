// Cases of the live road, one switch set per CTest test (the suites are
// chosen with --gtest_filter): the host's notices without a push, the broken
// host link, the local push, a resumed live, the guest of a link-mic call.
// Within a suite the tests run in order on the one window of the process.
#include <gtest/gtest.h>

#include <atomic>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <obs-additions.h>
#include <obs.h>
#include <util/bmem.h>
#include <util/base.h>
#include <util/config-file.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <functional>
#include <utility>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "HoverMsgWidget.h"
#include "HoverRemoteWidget.h"
#include "HoverTimerWidget.h"
#include "HoverToastWidget.h"
#include "support/linkmic/RecordingHostLinkMic.h"
#include "support/log_tap.h"
#include "OBSApp.h"
#include "hostlink/LivePushConfigMgr.h"
#include "LiveWindowHarness.h"
#include "live_road_helpers.h"
#include "obsplugins_outputs/nginx_rtmp_server.h"
#include "obs/base/task_pool.h"
#include "base/bind.h"
#include "platform.h"
#include "support/test_loop.h"
#include "ui_HoverMsg.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

std::string Anchor() {
  char* text = obs_get_anchor();
  std::string out = text ? text : "";
  bfree(text);
  return out;
}

QString T(const char* key) { return Window()->GetString(key); }

// The link-mic facade as the live session reaches it (a recording double).
pellum::test::RecordingHostLinkMic* Kivo() {
  static pellum::test::RecordingHostLinkMic linkMic;
  if (HostLinkMic() != &linkMic) SetHostLinkMic(&linkMic);
  return &linkMic;
}

// ---- No push: notices of the host (--channel=t --live-mode=0) ---------------------

TEST(LiveHostNotices, MetaInfoTitleAndAnchor) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_TRUE(Host().SendFrame(0, R"({"cid":"c1","title":"<b>T</b>","uid":"u1","liveType":0,"orgId":7})"));
  ASSERT_TRUE(WaitFor([] { return Window()->GetLiveMetaInfo().cid == "c1"; }));
  EXPECT_EQ("<b>T</b>", Form()->liveTitle->text());
  EXPECT_EQ(Qt::PlainText, Form()->liveTitle->textFormat());
  EXPECT_EQ("dTE=", Anchor());

  // The second record replaces the first; without a title the label keeps its text.
  ASSERT_TRUE(Host().SendFrame(0, R"({"cid":"c2","orgId":"x"})"));
  ASSERT_TRUE(WaitFor([] { return Window()->GetLiveMetaInfo().cid == "c2"; }));
  EXPECT_EQ("<b>T</b>", Form()->liveTitle->text());
  EXPECT_EQ("", Window()->GetLiveMetaInfo().title);
  EXPECT_EQ(-1, Window()->GetLiveMetaInfo().orgId);
  EXPECT_EQ(-1, Window()->GetLiveMetaInfo().liveType);
  EXPECT_EQ("", Anchor());

  // Not JSON: every field back to its default.
  ASSERT_TRUE(Host().SendFrame(0, "not json"));
  ASSERT_TRUE(WaitFor([] { return Window()->GetLiveMetaInfo().cid.empty(); }));
  ASSERT_TRUE(Host().SendFrame(0, R"({"cid":"c1","title":"Road","liveType":0,"orgId":7,"liveUuid":"L0"})"));
  ASSERT_TRUE(WaitFor([] { return Form()->liveTitle->text() == "Road"; }));
}

TEST(LiveHostNotices, CreateFailuresEnableStartAgain) {
  struct Case {
    const char* name;
    uint32_t command;
    const char* payload;
  };
  const Case cases[] = {
      {"create failed", 2, "{}"},
      {"created without an address", 1, R"({"cid":"c1","liveUuid":"L1","liveUrl":"","status":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form()->startStreamBtn->setEnabled(false);
    BoxAnswer notice;
    AnswerNextBox(T("ok"), &notice);
    ASSERT_TRUE(Host().SendFrame(c.command, c.payload));
    ASSERT_TRUE(WaitFor([&] { return notice.answered; }));
    EXPECT_EQ(T("Sorvi.LiveCreateFailed"), notice.text);
    EXPECT_EQ(Qt::PlainText, notice.format);
    EXPECT_EQ("S---", Buttons());
    EXPECT_FALSE(Streaming());
  }
  EXPECT_TRUE(Window()->LiveCreateConfirmed());
  EXPECT_EQ("L1", Window()->GetLiveMetaInfo().liveUuid);
}

// A push address that is not RTMP is refused before anything is opened.
TEST(LiveHostNotices, FileAddressWritesNothing) {
  const std::string target = Root() + "/pushed";
  Form()->startStreamBtn->setEnabled(false);
  // An answering authority: the fake host's own port.
  const std::string url = "file://127.0.0.1:" + std::to_string(Host().port()) + target;
  ASSERT_TRUE(Host().SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":")" + url + R"(","status":1})"));
  ASSERT_TRUE(WaitFor([] { return Form()->startStreamBtn->isEnabled(); }));
  EXPECT_FALSE(Streaming());
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(target + "/KEY"));
}

TEST(LiveHostNotices, PauseWithoutOutputAsksNothingStopWithoutOutputAsksTheHostAtOnce) {
  Host().ClearFrames();
  BoxAnswer none;
  AnswerNextBox(T("No"), &none);
  Window()->on_pauseStreamBtn_clicked();
  EXPECT_FALSE(none.answered);
  EXPECT_FALSE(Window()->LivePaused());

  Form()->stopStreamBtn->show();
  Form()->stopStreamBtn->click();
  EXPECT_FALSE(none.answered);
  ASSERT_TRUE(WaitFor([] { return Count(501) == 1; }));
  EXPECT_EQ(R"({"cid":"c1","liveUuid":"L1","liveType":0,"orgId":7})", Payloads(501)[0]);
  EXPECT_FALSE(Form()->stopStreamBtn->isEnabled());
  EXPECT_EQ(0, g_exitRequests);

  BoxAnswer refused;
  AnswerNextBox(T("ok"), &refused);
  ASSERT_TRUE(Host().SendFrame(5, R"({"reason":"<img src=x>"})"));
  ASSERT_TRUE(WaitFor([&] { return refused.answered; }));
  EXPECT_EQ(T("Sorvi.LiveStopFailed").arg("<img src=x>"), refused.text);
  EXPECT_EQ(Qt::PlainText, refused.format);
  EXPECT_TRUE(Form()->stopStreamBtn->isEnabled());
}

TEST(LiveHostNotices, BringToTopShowsRaisesAndActivates) {
  Window()->showMinimized();
  ASSERT_TRUE(WaitFor([] { return Window()->isMinimized(); }));
  ASSERT_TRUE(Host().SendFrame(6, ""));
  ASSERT_TRUE(WaitFor([] { return !Window()->isMinimized() && Window()->isVisible(); }));
  EXPECT_TRUE(Window()->windowState() & Qt::WindowActive || Window()->isActiveWindow());
}

TEST(LiveHostNotices, ShareCountOnTheShareButton) {
  const QString label = T("Sorvi.LiveShare");
  const std::pair<int, QString> cases[] = {{9, label + "(9)"}, {10, label + "(10)"}, {0, label}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Host().SendFrame(19, "{\"count\":" + std::to_string(c.first) + "}"));
    ASSERT_TRUE(WaitFor([&] { return Window()->ShareLiveCount() == c.first; }));
    EXPECT_EQ(c.second, Form()->shareLiveBtn->text());
  }
}

TEST(LiveHostNotices, LinkMicErrorsShowTheirToastsBelowTheWindowTop) {
  pellum::test::LogTap& log = pellum::test::LogTap::Start();
  const std::pair<const char*, const char*> cases[] = {
      {"leaveChannel", "Sorvi.ToastLinkMicLeaveChannelError"},
      {"call", "Sorvi.ToastLinkMicCallError"},
      {"cancelCall", "Sorvi.ToastLinkMicCancelCallError"},
      {"kick", "Sorvi.ToastLinkMicKickError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ASSERT_TRUE(Host().SendFrame(17, std::string(R"({"code":"1","scene":")") + c.first + R"(","errMsg":"e"})"));
    ASSERT_TRUE(WaitFor([&] { return Window()->Toast() && Window()->Toast()->ToastLabel()->text() == T(c.second); }));
    HoverToastWidget* toast = Window()->Toast();
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(nullptr, toast->parentWidget());
    // Centred on the window (to the pixel of an odd difference), 25 px below its top.
    const QRect frame = Window()->geometry();
    EXPECT_LE(std::abs(toast->geometry().center().x() - frame.center().x()), 1);
    EXPECT_EQ(frame.y() + 25, toast->y());
  }
  // Another case of letters is another scene: no toast, no fall-back.
  ASSERT_TRUE(Host().SendFrame(17, R"({"code":"1","scene":"JoinChannel","errMsg":"e"})"));
  ASSERT_TRUE(Host().SendFrame(19, R"({"count":3})"));
  ASSERT_TRUE(WaitFor([] { return Window()->ShareLiveCount() == 3; }));
  EXPECT_EQ(T("Sorvi.ToastLinkMicKickError"), Window()->Toast()->ToastLabel()->text());
  EXPECT_FALSE(log.Has("KivoMgr: stop live"));
  EXPECT_FALSE(Has("degrade"));
}

TEST(LiveHostNotices, StartAndShareQuestion) {
  Host().ClearFrames();
  struct Case {
    const char* button;
    uint32_t expected;
  };
  // Accepted: 512 at once; closed: the countdown, then 500.
  const Case cases[] = {{"okBtn", 512}, {"closeBtn", 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    bool seen = false;
    int height = 0;
    QString info;
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      QWidget* dialog = Window()->StartShareDialog();
      if (!dialog || !dialog->isVisible()) return;
      seen = true;
      height = dialog->height();
      info = dialog->findChild<QLabel*>("info")->text();
      poll->deleteLater();
      poll->stop();
      dialog->findChild<QPushButton*>(c.button)->click();
    });
    poll->start(10);
    ASSERT_TRUE(Host().SendFrame(18, R"({"answer":1,"cids":["a","b","c"]})"));
    ASSERT_TRUE(WaitFor([&] { return Count(c.expected) == 1; }, 6s));
    EXPECT_TRUE(seen);
    EXPECT_EQ(213, height);
    EXPECT_EQ(T("Sorvi.StartStream.Confirm").arg(3), info);
  }
  EXPECT_EQ("", Payloads(512)[0]);
}

TEST(LiveHostNotices, CreatedLiveIgnoredWhileTheWindowIsBeingDestroyed) {
  OBSBasic::SetDestoryingForTesting(true);
  ASSERT_TRUE(Host().SendFrame(1, R"({"liveUuid":"late","liveUrl":"rtmp://127.0.0.1:1/live/k"})"));
  BoxAnswer notice;
  AnswerNextBox(T("ok"), &notice);
  ASSERT_TRUE(Host().SendFrame(2, ""));
  ASSERT_TRUE(WaitFor([&] { return notice.answered; }));
  OBSBasic::SetDestoryingForTesting(false);
  EXPECT_NE("late", Window()->GetLiveMetaInfo().liveUuid);
  EXPECT_FALSE(Streaming());
}

// The countdown: centred on the screen while the window is not the active
// one, over the preview area while it is.
TEST(LiveHostNotices, CountdownCentredOnTheScreenOrOverThePreview) {
  OBSBasic* main = Window();
  const size_t creates = Count(500);
  main->hide();
  ASSERT_TRUE(WaitFor([&] { return !main->isVisible(); }));
  main->ShowLiveHoverWnd();
  HoverTimerWidget* countdown = main->LiveCountdown();
  ASSERT_NE(nullptr, countdown);
  ASSERT_EQ(QSize(160, 160), countdown->size());
  EXPECT_EQ(QPoint(640, 370), countdown->pos());  // (1440 - 160) / 2, (900 - 160) / 2
  countdown->Timer()->stop();
  countdown->hide();

  main->showNormal();
  main->raise();
  main->activateWindow();
  QApplication::setActiveWindow(main);
  ASSERT_TRUE(WaitFor([&] { return main->isVisible() && main->isActiveWindow(); }));
  main->ShowLiveHoverWnd();
  QWidget* preview = Form()->previewWidget;
  const QPoint origin = preview->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(QPoint(origin.x() + (preview->width() - 160) / 2, origin.y() + (preview->height() - 160) / 2),
            countdown->mapToGlobal(QPoint(0, 0)));
  countdown->Timer()->stop();
  countdown->hide();
  EXPECT_EQ(creates, Count(500));
}

// Last: the host's "stopped" without a push ends the studio at once.
TEST(LiveHostNotices, StoppedWithoutOutputEndsTheStudio) {
  ASSERT_EQ(0, g_exitRequests);
  ASSERT_TRUE(Host().SendFrame(4, ""));
  ASSERT_TRUE(WaitFor([] { return g_exitRequests == 1; }));
  EXPECT_FALSE(Streaming());
}

// ---- Broken host link (--channel=t) ----------------------------------------------

TEST(LiveBrokenLink, StartRefusedStopEndsLocally) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  Host().CloseClient();
  ASSERT_TRUE(WaitFor([] { return Window()->IpcChannelBroken(); }));
  const size_t before = Host().FrameCount();

  BoxAnswer refused;
  AnswerNextBox(T("Yes"), &refused);
  Form()->startStreamBtn->click();
  ASSERT_TRUE(refused.answered);
  EXPECT_EQ(T("Sorvi.ShareAfterChannelErr"), refused.text);
  EXPECT_EQ("S---", Buttons());

  // "No" keeps the live; "Yes" ends it on this side without the host.
  BoxAnswer no;
  AnswerNextBox(T("No"), &no);
  Form()->stopStreamBtn->show();
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(no.answered);
  EXPECT_EQ(T("Sorvi.CloseAfterChannelErr"), no.text);
  EXPECT_EQ(0, g_exitRequests);
  BoxAnswer yes;
  AnswerNextBox(T("Yes"), &yes);
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(yes.answered);
  EXPECT_EQ(1, g_exitRequests);
  EXPECT_EQ(before, Host().FrameCount());
}

// ---- Local push (--stand-alone --channel=p; --large-live without a channel) -----------

TEST(LiveLocalPush, StartsWithoutTheHostAndStopsOnTheQuestion) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  // With a channel the host is there and simply not asked; without one the
  // studio opens no link at start-up.
  const bool channel = Has("channel");
  if (channel) ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  Window()->SetPushUrl(nginx.Url("live") + "/local");
  // The host's push parameters: the camera modes' frame rate applies at the start.
  sorvi_sdk::LivePushConfigMgr::Instance()->Init(
      QByteArray(R"({"is_valid":true,"fps":{"default":24,"desktop":0},"bitrate":"{}"})").toBase64().toStdString());
  ASSERT_TRUE(sorvi_sdk::LivePushConfigMgr::Instance()->IsValid());
  ASSERT_EQ(25u, config_get_uint(Window()->Config(), "Video", "FPSInt"));

  Form()->startStreamBtn->click();
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); })) << nginx.ErrorLog();
  EXPECT_EQ(0u, Count(513));
  EXPECT_EQ(0u, Count(500));
  EXPECT_EQ(24u, config_get_uint(Window()->Config(), "Video", "FPSInt"));
  // A second click while the push runs does nothing.
  Window()->on_startStreamBtn_clicked();
  EXPECT_TRUE(Streaming());

  BoxAnswer no;
  AnswerNextBox(T("No"), &no);
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(no.answered);
  EXPECT_EQ(T("ConfirmStop.Text"), no.text);
  EXPECT_TRUE(Streaming());

  BoxAnswer yes;
  AnswerNextBox(T("Yes"), &yes);
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(yes.answered);
  ASSERT_TRUE(WaitFor([] { return !Streaming() && g_exitRequests == 1; }));
  // The four clicks' BI events have arrived, and nothing else was asked.
  if (channel) ASSERT_TRUE(WaitFor([] { return Count(508) == 4; }));
  EXPECT_EQ(0u, Count(501));
  EXPECT_EQ(0u, Count(513));
  EXPECT_EQ(0u, Count(500));
  nginx.Stop();
}

// ---- A live the host resumes (--channel=r) --------------------------------------------

TEST(LiveResumed, StartPushesAtOnceAndAnAudioDesyncRestartsThePush) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));

  ASSERT_TRUE(Host().SendFrame(3, R"({"cid":"c9","title":"Again","liveUuid":"L9","liveType":0,"orgId":3,)"
                                  R"("liveUrl":")" + nginx.Url("live") + R"(/resumed"})"));
  ASSERT_TRUE(WaitFor([] { return Form()->liveTitle->text() == "Again"; }));
  EXPECT_FALSE(Streaming());

  Form()->startStreamBtn->click();
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); })) << nginx.ErrorLog();
  EXPECT_EQ(0u, Count(513));
  EXPECT_EQ(1u, Count(508));

  // 1 while the push runs: no second start, the fields are stored.
  ASSERT_TRUE(Host().SendFrame(1, R"({"cid":"c9","liveUuid":"L10","liveUrl":")" + nginx.Url("live") +
                                      R"(/other","status":2})"));
  ASSERT_TRUE(WaitFor([] { return Window()->GetLiveMetaInfo().liveUuid == "L10"; }));
  EXPECT_EQ(2, Window()->GetLiveMetaInfo().status);
  EXPECT_TRUE(Streaming());

  // An audio desync restarts the push instead of ending the studio. The stop
  // and the new start can follow each other faster than a loaded machine lets
  // this test look, so the window's own state changes are recorded.
  std::vector<bool> states;
  const QMetaObject::Connection watch =
      QObject::connect(Window(), &OBSBasic::StreamingStateChanged, [&states](bool on) { states.push_back(on); });
  Window()->NotifyAudioDesyncError();
  ASSERT_TRUE(WaitFor([&] { return states.size() >= 2; })) << nginx.ErrorLog();
  QObject::disconnect(watch);
  EXPECT_EQ(states, (std::vector<bool>{false, true}));
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); })) << nginx.ErrorLog();
  EXPECT_EQ(0, g_exitRequests);

  // The host's "stopped": the push ends, then the studio.
  ASSERT_TRUE(Host().SendFrame(4, ""));
  ASSERT_TRUE(WaitFor([] { return !Streaming() && g_exitRequests == 1; }));
  nginx.Stop();
}

// ---- Guest of a link-mic call (--as-fans) -----------------------------------------------

TEST(LiveGuest, StopAsksAndEndsTheCallWithoutTheHost) {
  Kivo()->ClearRecordsForTest();
  Form()->stopStreamBtn->show();
  BoxAnswer yes;
  AnswerNextBox(T("Yes"), &yes);
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(yes.answered);
  EXPECT_EQ(T("ConfirmStopLinkMic.Text"), yes.text);
  EXPECT_EQ(1, Kivo()->StopLinkMicCount());
  EXPECT_EQ(0u, Count(501));
}

// 15, then the call is set up in time: the check after 5 s (a tenth of that
// here) leaves the studio running. A task the test posts later, and due later
// (twice the delay), runs after that check.
TEST(LiveGuest, CallSetUpInTimeKeepsTheStudio) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  pellum::test::LogTap& log = pellum::test::LogTap::Start();
  ASSERT_TRUE(Host().SendFrame(15, R"({"did":"d6","uid":"u6"})"));
  ASSERT_TRUE(WaitFor([] { return Window()->GetLiveMetaInfo().uid == "u6"; }));
  EXPECT_TRUE(log.Has("StartLinkMicAsFans"));
  Window()->SetFansCallInited();
  bool later = false;
  task_pool::PostDelayedUITask(base::Closure([&later] { later = true; }), base::TimeDelta::FromSeconds(10));
  ASSERT_TRUE(WaitFor([&] { return later; }, 5s));
  EXPECT_EQ(0, g_exitRequests);
  Window()->ResetFansCallInitedForTesting();
}

// The guest's call must be set up within 5 s (a tenth of that here) of 15.
TEST(LiveGuest, CallNotSetUpInTimeEndsTheStudio) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_TRUE(Host().SendFrame(15, R"({"did":"d7","uid":"u7"})"));
  ASSERT_TRUE(WaitFor([] { return Window()->GetLiveMetaInfo().uid == "u7"; }));
  EXPECT_EQ("d7", Window()->GetLiveMetaInfo().did);
  EXPECT_EQ(0, g_exitRequests);
  ASSERT_TRUE(WaitFor([] { return g_exitRequests == 1; }, 5s));
}

// Last: the window is gone before the check after 15 runs; the check then
// does nothing (a later task of the pool, due after it, shows it has run).
TEST(LiveGuest, WindowGoneBeforeTheCheckDoesNothing) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  QPointer<OBSBasic> main = Window();
  ASSERT_TRUE(Host().SendFrame(15, R"({"did":"d8","uid":"u8"})"));
  ASSERT_TRUE(WaitFor([&] { return main->GetLiveMetaInfo().uid == "u8"; }));
  ASSERT_TRUE(Host().SendFrame(11, ""));
  ASSERT_TRUE(WaitFor([&] { return !main; }));
  const int before = g_exitRequests;
  bool later = false;
  task_pool::PostDelayedUITask(base::Closure([&later] { later = true; }), base::TimeDelta::FromSeconds(10));
  ASSERT_TRUE(WaitFor([&] { return later; }, 5s));
  EXPECT_EQ(before, g_exitRequests);
}

}  // namespace

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// ---- The host's exit order while streaming (--channel=x) ---------------------------

std::vector<std::filesystem::path> SceneFiles() {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Root()))
    if (entry.path().extension() == ".json" && entry.path().parent_path().filename() == "scenes")
      out.push_back(entry.path());
  return out;
}

// Calls `seen` when the watched object's deferred deletion comes: after its
// close, while it and its children still exist.
class DeferredDeleteWatch : public QObject {
 public:
  DeferredDeleteWatch(QObject* watched, std::function<void()> seen) : seen_(std::move(seen)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::DeferredDelete && seen_) std::exchange(seen_, nullptr)();
    return false;
  }

 private:
  std::function<void()> seen_;
};

TEST(LiveHostExit, StopsThePushClosesWithoutAQuestionAndSavesOnceMore) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  QPointer<OBSBasic> main = Window();
  main->SetPushUrl(nginx.Url("live") + "/exit");
  main->StartStreaming();
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); })) << nginx.ErrorLog();
  main->SaveProjectNow();
  const auto files = SceneFiles();
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) std::filesystem::remove(file);

  // A remote-guest window shown for a call is no longer valid once the
  // window has closed.
  main->ShowLinkliveWnd();
  ASSERT_TRUE(main->RemoteWindow() && main->RemoteWindow()->IsVaild());
  int remoteValidAfterClose = -1;
  DeferredDeleteWatch watch(main, [&] {
    remoteValidAfterClose = main->RemoteWindow() ? int(main->RemoteWindow()->IsVaild()) : -2;
  });

  BoxAnswer none;
  AnswerNextBox(main->GetString("No"), &none);
  ASSERT_TRUE(Host().SendFrame(11, ""));
  ASSERT_TRUE(WaitFor([&] { return !main; }));
  EXPECT_TRUE(OBSBasic::IsDestorying());
  EXPECT_FALSE(none.answered);
  EXPECT_EQ(0, remoteValidAfterClose);
  // Written after the order, before the scenes were cleared: the scene is in it.
  const auto written = SceneFiles();
  ASSERT_EQ(files.size(), written.size());
  std::ifstream in(written[0]);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("\"scene\"")) << text.substr(0, 400);
  nginx.Stop();
}

}  // namespace

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// ---- A link-mic anchor (--link-mic --channel=m) ------------------------------------

bool LinkMicOutputActive() {
  obs_output_t* output = obs_get_output_by_name("adv_kivo_output");
  const bool active = output && obs_output_active(output);
  obs_output_release(output);
  return active;
}

// The created live goes through the link-mic output, not the stream output.
TEST(LiveDegrade, CreatedLiveStartsTheLinkMicOutput) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_TRUE(Host().SendFrame(0, R"({"cid":"c1","title":"Mic","uid":"u1","liveType":0,"orgId":7})"));
  ASSERT_TRUE(Host().SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":"rtmp://127.0.0.1:1/live/k","status":1})"));
  ASSERT_TRUE(WaitFor([] { return LinkMicOutputActive(); }));
  EXPECT_FALSE(Streaming());
  EXPECT_EQ("L1", Window()->GetLiveMetaInfo().liveUuid);
  // The engine's "joined" (the link-mic bridge reports it) shows the live's buttons.
  Window()->LinkMicStart();
  EXPECT_TRUE(Window()->LinkMicActive());
  EXPECT_EQ("-S-S", Buttons());
  // A second 1 while the call runs starts nothing more; the fields are stored.
  ASSERT_TRUE(Host().SendFrame(1, R"({"cid":"c1","liveUuid":"L2","liveUrl":"rtmp://127.0.0.1:1/live/k","status":2})"));
  ASSERT_TRUE(WaitFor([] { return Window()->GetLiveMetaInfo().liveUuid == "L2"; }));
  EXPECT_TRUE(LinkMicOutputActive());
  EXPECT_FALSE(Streaming());
  ASSERT_TRUE(Host().SendFrame(0, R"({"cid":"c1","title":"Mic","uid":"u1","liveUuid":"L1","liveType":0,"orgId":7})"));
  ASSERT_TRUE(WaitFor([] { return Window()->GetLiveMetaInfo().liveUuid == "L1"; }));
}

// Stop of a link-mic push: "No" sends nothing, "Yes" asks the host (501).
TEST(LiveDegrade, StopAsksAndOnlyYesAsksTheHost) {
  Kivo()->ClearRecordsForTest();
  Host().ClearFrames();
  BoxAnswer no;
  AnswerNextBox(Window()->GetString("No"), &no);
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(no.answered);
  EXPECT_EQ(Window()->GetString("ConfirmStop.Text"), no.text);
  // The click's BI event shows that everything the click sent has arrived.
  ASSERT_TRUE(WaitFor([] { return Count(508) == 1; }));
  EXPECT_EQ(0u, Count(501));
  EXPECT_EQ("-S-S", Buttons());

  BoxAnswer yes;
  AnswerNextBox(Window()->GetString("Yes"), &yes);
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(yes.answered);
  ASSERT_TRUE(WaitFor([] { return Count(501) == 1; }));
  EXPECT_EQ(R"({"cid":"c1","liveUuid":"L1","liveType":0,"orgId":7})", Payloads(501)[0]);
  EXPECT_EQ("-S-s", Buttons());
  EXPECT_TRUE(Window()->LinkMicActive());
  EXPECT_EQ(0, Kivo()->StopLinkMicCount());
  // The host refuses: stop enabled again, the call goes on.
  BoxAnswer refused;
  AnswerNextBox(Window()->GetString("ok"), &refused);
  ASSERT_TRUE(Host().SendFrame(5, R"({"reason":"busy"})"));
  ASSERT_TRUE(WaitFor([&] { return refused.answered; }));
  EXPECT_EQ("-S-S", Buttons());
}

// The host reports that the channel cannot be joined: the live falls back to
// the plain push to the address it already has, and the comment panel's
// applicant tab goes (a plain push has no applicants).
TEST(LiveDegrade, JoinFailureFallsBackToThePlainPush) {
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  Window()->SetPushUrl(nginx.Url("live") + "/degraded");
  ASSERT_FALSE(Has("degrade"));
  // The comment panel open on its applicant tab.
  if (!Window()->HoverMessages()) Window()->ShowHoverMsgWnd();
  HoverMsgWidget* panel = Window()->HoverMessages();
  ASSERT_NE(nullptr, panel);
  panel->show();
  panel->Form()->tabWidget->setCurrentWidget(panel->Form()->linkliveReqWidget);
  ASSERT_FALSE(panel->Form()->linkliveReqWidget->isHidden());
  pellum::test::LogTap& log = pellum::test::LogTap::Start();
  ASSERT_TRUE(Host().SendFrame(17, R"({"code":"1","scene":"joinChannel","errMsg":"e"})"));
  ASSERT_TRUE(WaitFor([] { return Streaming(); })) << nginx.ErrorLog();
  EXPECT_TRUE(panel->Form()->linkliveReqWidget->isHidden());
  EXPECT_TRUE(!Window()->RemoteWindow() || !Window()->RemoteWindow()->isVisible());
  EXPECT_TRUE(log.Has("start degrade living!"));
  EXPECT_TRUE(log.Has("toast: "));
  EXPECT_TRUE(Has("degrade"));
  EXPECT_TRUE(log.Has("KivoMgr: stop live"));
  EXPECT_TRUE(log.Has("KivoMgr: logout"));
  ASSERT_TRUE(WaitFor([] { return !LinkMicOutputActive(); }));
  ASSERT_NE(nullptr, Window()->Toast());
  EXPECT_EQ(Window()->GetString("Sorvi.ToastLinkMicUnusable"), Window()->Toast()->ToastLabel()->text());
  // Shown: still up, or hidden by nothing but its own timer (a push that was
  // slow to start on a loaded machine outlasts the toast's 5 s).
  EXPECT_TRUE(Window()->Toast()->isVisible() || Window()->Toast()->HidesDue() > 0);
  Window()->ForceStopStreaming();
  ASSERT_TRUE(WaitFor([] { return !Streaming(); }));
  nginx.Stop();
}

// ---- The same failure with no text for its toast (--link-mic --channel=n, the
// locale without "Sorvi.ToastLinkMicUnusable") ------------------------------------

TEST(LiveDegradeSilent, NoTextNoToastTheFallBackStillRuns) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_EQ("Sorvi.ToastLinkMicUnusable", Window()->GetString("Sorvi.ToastLinkMicUnusable"));
  ASSERT_NE("Sorvi.ToastLinkMicKickError", Window()->GetString("Sorvi.ToastLinkMicKickError"));
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  Window()->SetPushUrl(nginx.Url("live") + "/silent");
  pellum::test::LogTap& log = pellum::test::LogTap::Start();
  ASSERT_TRUE(Host().SendFrame(17, R"({"code":"1","scene":"joinChannel","errMsg":"e"})"));
  ASSERT_TRUE(WaitFor([] { return Streaming(); })) << nginx.ErrorLog();
  EXPECT_TRUE(log.Has("start degrade living!"));
  EXPECT_FALSE(log.Has("toast:"));
  EXPECT_TRUE(Has("degrade"));
  EXPECT_TRUE(log.Has("KivoMgr: stop live"));
  EXPECT_TRUE(log.Has("KivoMgr: logout"));
  EXPECT_EQ(nullptr, Window()->Toast());
  Window()->ForceStopStreaming();
  ASSERT_TRUE(WaitFor([] { return !Streaming(); }));
  nginx.Stop();
}

}  // namespace

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// ---- The host's 4, then 11, while a question is open (--channel=q) -------------------

// The host ends the live while the pause question is open: the push stops and
// the studio asks to end; the question, answered afterwards, finds no push.
TEST(LiveExitDuringQuestion, StoppedWhileThePauseQuestionIsOpen) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  Window()->SetPushUrl(nginx.Url("live") + "/q4");
  Window()->StartStreaming();
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); })) << nginx.ErrorLog();

  // The question runs its own loop: the poll sends 4 once it is up, then
  // answers "Yes" once the studio has asked to end.
  bool sent = false, answered = false;
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [&sent, &answered, poll] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (!sent) sent = Host().SendFrame(4, "");
    if (g_exitRequests != 1 || Streaming()) return;
    for (QAbstractButton* b : box->buttons())
      if (b->text() == Window()->GetString("Yes")) {
        answered = true;
        poll->stop();
        poll->deleteLater();
        b->click();
        return;
      }
  });
  poll->start(10);
  Form()->pauseStreamBtn->click();
  ASSERT_TRUE(answered);
  EXPECT_EQ(1, g_exitRequests);
  EXPECT_FALSE(Streaming());
  EXPECT_EQ(0u, Count(501));
  nginx.Stop();
  // The studio would have ended here; the next case starts a push of its own.
  Form()->pauseStreamBtn->setEnabled(true);
}

TEST(LiveExitDuringQuestion, TheOpenQuestionEndsWithTheWindow) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  QPointer<OBSBasic> main = Window();
  main->SetPushUrl(nginx.Url("live") + "/q");
  main->StartStreaming();
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); })) << nginx.ErrorLog();

  // Once the pause question is up, the host orders the exit; nobody answers.
  bool sent = false;
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [&sent, poll] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || sent) return;
    sent = Host().SendFrame(11, "");
    poll->stop();
    poll->deleteLater();
  });
  poll->start(10);
  QPointer<QPushButton> pause = Form()->pauseStreamBtn;
  pause->click();
  EXPECT_TRUE(sent);
  ASSERT_TRUE(WaitFor([&] { return !main; }));
  EXPECT_FALSE(Streaming());
  nginx.Stop();
}

}  // namespace

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// ---- After a failed join, link-mic lives are plain pushes (--link-mic --degrade) -------

TEST(LiveDegraded, CreatedLivePushesAndPausesAsAPlainPush) {
  Kivo()->ClearRecordsForTest();
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_TRUE(Host().SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":")" + nginx.Url("live") +
                                      R"(/plain","status":1})"));
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); })) << nginx.ErrorLog();

  BoxAnswer yes;
  AnswerNextBox(Window()->GetString("Yes"), &yes);
  Form()->pauseStreamBtn->click();
  ASSERT_TRUE(yes.answered);
  EXPECT_EQ(Window()->GetString("ConfirmPause.Text"), yes.text);
  ASSERT_TRUE(WaitFor([] { return !Streaming() && Form()->restartStreamBtn->isVisible(); }));
  EXPECT_EQ("--SS", Buttons());
  EXPECT_EQ(0, Kivo()->StopLinkMicCount());

  Form()->restartStreamBtn->click();
  EXPECT_EQ("--sS", Buttons());
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); }));
  EXPECT_EQ("-S-S", Buttons());
  EXPECT_FALSE(Window()->LinkMicActive());
  Window()->ForceStopStreaming();
  ASSERT_TRUE(WaitFor([] { return !Streaming(); }));
  nginx.Stop();
}

// ---- Screen mode (--live-mode=1) -----------------------------------------------------

TEST(LiveScreenMode, StartKeepsTheFrameRateWhenTheDesktopRateIsZero) {
  sorvi_sdk::LivePushConfigMgr::Instance()->Init(
      QByteArray(R"({"is_valid":true,"fps":{"default":24,"desktop":0},"bitrate":"{}"})").toBase64().toStdString());
  ASSERT_TRUE(sorvi_sdk::LivePushConfigMgr::Instance()->IsValid());
  const uint64_t before = config_get_uint(Window()->Config(), "Video", "FPSInt");
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  Form()->startStreamBtn->click();
  ASSERT_TRUE(WaitFor([] { return Count(513) == 1; }));
  EXPECT_EQ(before, config_get_uint(Window()->Config(), "Video", "FPSInt"));
}

TEST(LiveScreenMode, ToastAtTheTopOfTheScreenAndNoRaiseBy7) {
  Window()->ShowToast("screen toast");
  HoverToastWidget* toast = Window()->Toast();
  ASSERT_NE(nullptr, toast);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(50, toast->y());
  EXPECT_LE(std::abs(toast->geometry().center().x() - screen.center().x()), 1);

  Window()->showMinimized();
  ASSERT_TRUE(WaitFor([] { return Window()->isMinimized(); }));
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_TRUE(Host().SendFrame(7, ""));
  // A later notice shows that 7 was handled.
  ASSERT_TRUE(Host().SendFrame(19, R"({"count":4})"));
  ASSERT_TRUE(WaitFor([] { return Window()->ShareLiveCount() == 4; }));
  EXPECT_TRUE(Window()->isMinimized());
}

}  // namespace

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// ---- The push server goes away for good (--channel=l) ---------------------------------

// nginx is killed while the push runs; the output's reconnects fail until
// they give up (-5, connection lost): the start button is offered again and
// the studio stays open.
TEST(LiveConnectionLost, ReconnectsGiveUpAndStartIsOfferedAgain) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  // Two retries, one second apart.
  config_set_uint(Window()->Config(), "Output", "MaxRetries", 2);
  config_set_uint(Window()->Config(), "Output", "RetryDelay", 1);
  ASSERT_TRUE(Host().SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":")" + nginx.Url("live") +
                                      R"(/lost","status":1})"));
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); })) << nginx.ErrorLog();
  EXPECT_EQ("-S-S", Buttons());
  // The push has carried data: a lost connection is then told by the
  // disconnect box when the reconnects give up, not by the push-failure
  // notice (that one is only for pushes that never got through).
  ASSERT_TRUE(WaitFor([] { return Window()->RtmpSucceededBefore(); }));

  // The box runs its own loop inside the stop handler: a poll reads and
  // closes it.
  int boxes = 0;
  QString boxText;
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [&boxes, &boxText] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    boxes++;
    boxText = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  poll->start(10);

  nginx.Kill();
  const bool ended = WaitFor([] { return !Streaming() && Buttons() == "S---"; }, 60s);
  delete poll;
  ASSERT_TRUE(ended) << Buttons();
  EXPECT_EQ(1, boxes);
  EXPECT_TRUE(boxText.startsWith(Window()->GetString("Output.ConnectFail.Disconnected"))) << boxText.toStdString();
  EXPECT_EQ(nullptr, Window()->TransmissionFailedNotice());
  EXPECT_EQ(0, g_exitRequests);
  EXPECT_TRUE(Window()->isVisible());
  EXPECT_EQ(0u, Count(501));
}

}  // namespace

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// ---- The host's 4 and 11 while the start-and-share question is open (--channel=d) --

// Opens the start-and-share question (18 with answer 1). The question runs
// its own event loop inside the handler of 18, so everything done while it is
// open is done by `step`, called every 10 ms while the question is up, until
// it answers true.
void WhileShareQuestionOpen(const std::function<bool(QWidget*)>& step) {
  bool done = false;
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [&done, poll, step] {
    QWidget* dialog = Window() ? Window()->StartShareDialog() : nullptr;
    if (done || !dialog || !dialog->isVisible() || !step(dialog)) return;
    done = true;
    poll->stop();
    poll->deleteLater();
  });
  poll->start(10);
  ASSERT_TRUE(Host().SendFrame(18, R"({"answer":1,"cids":["a"]})"));
  ASSERT_TRUE(WaitFor([&] { return done; }));
}

// 4 without a push ends the studio; the question still open is then closed
// by the user: the countdown follows, nothing breaks.
TEST(LiveExitDuringShare, StoppedWhileTheQuestionIsOpen) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  bool sent = false;
  WhileShareQuestionOpen([&sent](QWidget* dialog) {
    if (!sent) sent = Host().SendFrame(4, "");
    if (g_exitRequests != 1) return false;
    dialog->findChild<QPushButton*>("closeBtn")->click();
    return true;
  });
  ASSERT_TRUE(WaitFor([] { return Window()->LiveCountdown() && Window()->LiveCountdown()->isVisible(); }));
  Window()->LiveCountdown()->Timer()->stop();
  Window()->LiveCountdown()->hide();
  EXPECT_EQ(0u, Count(512));
}

// 11 deletes the window, and the question with it, while the question runs.
TEST(LiveExitDuringShare, ExitOrderWhileTheQuestionIsOpen) {
  QPointer<OBSBasic> main = Window();
  QPointer<QWidget> question;
  WhileShareQuestionOpen([&question](QWidget* dialog) {
    question = dialog;
    return Host().SendFrame(11, "");
  });
  ASSERT_TRUE(WaitFor([&] { return !main; }));
  EXPECT_FALSE(question);
  EXPECT_EQ(0u, Count(512));
}

}  // namespace
