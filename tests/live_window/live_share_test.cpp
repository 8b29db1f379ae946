// The main window's share button, its first-use guides, the window's move
// handling and the push-failure notice, in the test's own process with the
// fake host and nginx on an ephemeral port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <obs.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ErrorNotifyDialog.h"
#include "HoverTipsWidget.h"
#include "HoverRemoteWidget.h"
#include "HoverToastWidget.h"
#include "RemoteWindowGeometry.h"
#include "LiveWindowHarness.h"
#include "OBSApp.h"
#include "live_road_helpers.h"
#include "obs/base/task_pool.h"
#include "platform.h"
#include "obsplugins_outputs/nginx_rtmp_server.h"
#include "support/test_loop.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// Reads the in-memory global setting that records whether the share-and-start guide has been seen;
// GlobalIniOnDisk checks the saved copy instead.
bool GuideKey() { return config_get_bool(::App()->GlobalConfig(), "BasicWindow", "ShareStartGuide"); }

// The global configuration as written to disk.
std::string GlobalIniOnDisk() {
  // Walks Root() recursively and returns the text of the first file named global.ini it meets;
  // with none it returns an empty string, so a later find on it simply fails.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Root()))
    if (entry.path().filename() == "global.ini") {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
  return {};
}

// Horizontal place is the button's global centre minus two thirds of the tip's width minus 40;
// vertical is the button's global top plus dy. Example: button at global (100, 50), width 60, tip
// width 150, dy 30 gives x = 100 + 30 - 100 - 40 = -10 and y = 80.
QPoint ExpectedGuideAt(QWidget* button, QWidget* tip, int dy) {
  const QPoint g = button->mapToGlobal(QPoint(0, 0));
  return QPoint(g.x() + button->width() / 2 - (2 * tip->width()) / 3 - 40, g.y() + dy);
}

// Restores, activates and waits until the native window is exposed, because the guides refuse to
// show on a minimised window and are placed from on-screen coordinates.
void ShowWindow() {
  OBSBasic* main = Window();
  main->showNormal();
  main->activateWindow();
  ASSERT_TRUE(WaitFor([main] { return main->isVisible() && main->windowHandle() && main->windowHandle()->isExposed(); }));
}

// Only visible dialogs count, so a closed notice that still awaits deletion is not counted.
int OpenNotices() {
  int n = 0;
  for (QWidget* w : QApplication::allWidgets())
    if (qobject_cast<ErrorNotifyDialog*>(w) && w->isVisible()) ++n;
  return n;
}

// ---- Guides and the window's move -------------------------------------------------

TEST(LiveShareGuides, PlacedBelowTheirButtonsAndHiddenByAMove) {
  ShowWindow();
  OBSBasic* main = Window();
  // The guide must not have been marked seen yet, or ShowShareAndStartGuide shows nothing.
  ASSERT_FALSE(GuideKey());
  ASSERT_TRUE(Form()->shareLiveBtn->isVisible());

  main->ShowShareAndStartGuide();
  HoverTipsWidget* guide = main->ShareStartGuide();
  ASSERT_NE(nullptr, guide);
  ASSERT_TRUE(WaitFor([guide] { return guide->isVisible(); }));
  // The share guide is a parentless top-level widget of type 4, placed 30 px below the share
  // button's top.
  EXPECT_EQ(4, guide->Type());
  EXPECT_EQ(nullptr, guide->parentWidget());
  EXPECT_EQ(ExpectedGuideAt(Form()->shareLiveBtn, guide, 30), guide->pos());

  main->ShowStartBtnTips();
  HoverTipsWidget* start = main->StartButtonTips();
  ASSERT_NE(nullptr, start);
  // The start tips are of type 0 and a child of the main window, placed 6 px below the start
  // button's bottom edge.
  EXPECT_EQ(0, start->Type());
  EXPECT_EQ(main, start->parentWidget());
  EXPECT_TRUE(start->isVisible());
  EXPECT_EQ(ExpectedGuideAt(Form()->startStreamBtn, start, Form()->startStreamBtn->height() + 6), start->pos());

  // A toast and the remote window are opened too, so that one move can be checked against all of
  // them.
  main->ShowToast("moving");
  ASSERT_TRUE(main->Toast() && main->Toast()->isVisible());

  main->ShowLinkliveWnd();
  HoverRemoteWidget* remote = main->RemoteWindow();
  ASSERT_NE(nullptr, remote);

  // Moving the window hides the guides and the toast and places the remote window at the preview's corner.
  main->move(main->pos() + QPoint(40, 30));
  // The move is handled through events, so the hiding is awaited rather than checked at once.
  ASSERT_TRUE(WaitFor([&] { return !guide->isVisible() && !start->isVisible() && !main->Toast()->isVisible(); }));
  // Recomputes after the move: the preview's geometry is relative to its parent, so its top-left
  // is mapped through the parent to global coordinates before remote_window::Place is asked for
  // the spot.
  const auto remoteAt = [&] {
    QWidget* preview = Form()->previewWidget;
    QRect global = preview->geometry();
    global.moveTopLeft(preview->parentWidget()->mapToGlobal(global.topLeft()));
    return remote_window::Place(global, remote->size(), false, false);
  };
  // Place returns an optional; it must find a spot here, or the next comparison has nothing to
  // match.
  ASSERT_TRUE(remoteAt().has_value());
  EXPECT_TRUE(WaitFor([&] { return remote->pos() == *remoteAt(); }));
  // Closed so that the later tests in this process start without a remote window.
  main->CloseLinkliveWnd();

  // Hidden share button or a minimised window: no guide.
  Form()->shareLiveBtn->hide();
  // The guide stays hidden while the share button is hidden or the window is minimised, and
  // showing it again after a restore still leaves the seen key unset.
  main->ShowShareAndStartGuide();
  EXPECT_FALSE(guide->isVisible());
  Form()->shareLiveBtn->show();
  main->showMinimized();
  ASSERT_TRUE(WaitFor([main] { return main->isMinimized(); }));
  main->ShowShareAndStartGuide();
  EXPECT_FALSE(guide->isVisible());
  ShowWindow();
  main->ShowShareAndStartGuide();
  EXPECT_TRUE(guide->isVisible());
  EXPECT_FALSE(GuideKey());
}

// ---- Small operations the status bar and other windows call ------------------------

obs_sceneitem_t* AddItem(const char* id, const char* name) {
  // The auto-release wrapper drops this function's own reference to the source at scope end, and
  // the scene item returned by obs_scene_add is what the test keeps.
  OBSSourceAutoRelease source = obs_source_create(id, name, nullptr, nullptr);
  return obs_scene_add(Window()->GetCurrentScene(), source);
}

TEST(LiveSmallOps, VisibleVideoSourceAndSceneDisplayName) {
  OBSBasic* main = Window();
  OBSScene scene = main->GetCurrentScene();
  ASSERT_TRUE(scene);
  // Items are collected first and removed afterwards, so the scene is not changed while it is
  // being enumerated.
  std::vector<obs_sceneitem_t*> items;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        static_cast<std::vector<obs_sceneitem_t*>*>(param)->push_back(item);
        return true;
      },
      &items);
  for (obs_sceneitem_t* item : items) obs_sceneitem_remove(item);
  AddItem("coreaudio_input_capture", "small ops mic");
  AddItem("coreaudio_output_capture", "small ops system sound");
  // Microphone and system-sound sources alone do not count as video.
  EXPECT_FALSE(main->HasVisibleVideoSource());
  obs_sceneitem_t* camera = AddItem("av_capture_input", "small ops camera");
  ASSERT_NE(nullptr, camera);
  // The camera item is hidden, yet the expectation is true: what the check needs is a video source
  // in the scene, not a visible item.
  obs_sceneitem_set_visible(camera, false);
  EXPECT_TRUE(main->HasVisibleVideoSource());

  // The tab's text under the scene's name, also after a rename; "" for an unknown name.
  const QString name = QString::fromUtf8(obs_source_get_name(obs_scene_get_source(scene)));
  const int tab = Form()->sceneTabBar->currentIndex();
  ASSERT_GE(tab, 0);
  EXPECT_EQ(Form()->sceneTabBar->tabText(tab), main->SceneName2DisplayName(name));
  obs_source_set_name(obs_scene_get_source(scene), "small ops renamed");
  // The tab text follows the rename through a signal, so it is awaited.
  ASSERT_TRUE(WaitFor([&] { return Form()->sceneTabBar->tabText(tab) == "small ops renamed"; }));
  EXPECT_EQ("small ops renamed", main->SceneName2DisplayName("small ops renamed"));
  // The old name no longer belongs to any scene, so it maps to the empty string like an unknown
  // name.
  EXPECT_EQ("", main->SceneName2DisplayName(name));
  EXPECT_EQ("", main->SceneName2DisplayName("no such scene"));
}

// ---- Share button ---------------------------------------------------------------------

TEST(LiveShareButton, StartAndShareBeforeTheLiveThenShareAtTheCursor) {
  ShowWindow();
  // Frames can only be sent once the window's host link is connected.
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  OBSBasic* main = Window();
  // Frame 0 carries the live's meta information; waiting for its cid confirms the window has
  // parsed it.
  ASSERT_TRUE(Host().SendFrame(0, R"({"cid":"c1","title":"T","coverUrl":"u","uid":"u1","liveType":0,)"
                                  R"("orgId":7,"recordSeenLevel":3})"));
  ASSERT_TRUE(WaitFor([main] { return main->GetLiveMetaInfo().cid == "c1"; }));
  main->ShowShareAndStartGuide();
  ASSERT_TRUE(main->ShareStartGuide() && main->ShareStartGuide()->isVisible());

  // Before the live is confirmed, the share button sends one 511 carrying the meta information and
  // no 503.
  Form()->shareLiveBtn->click();
  ASSERT_TRUE(WaitFor([] { return Count(511) == 1; }));
  EXPECT_EQ(R"({"cid":"c1","title":"T","coverUrl":"u","isLandscape":1,"recordSeenLevel":3,"orgId":0,)"
            R"("liveType":0,"startByPreview":0,"shareToCids":[]})",
            Payloads(511)[0]);
  EXPECT_EQ(0u, Count(503));
  EXPECT_FALSE(main->ShareStartGuide()->isVisible());
  // The click marks the guide as seen both in memory and in the global.ini written to disk.
  EXPECT_TRUE(GuideKey());
  EXPECT_NE(std::string::npos, GlobalIniOnDisk().find("ShareStartGuide=true"));
  // Once seen, never again.
  main->ShowShareAndStartGuide();
  EXPECT_FALSE(main->ShareStartGuide()->isVisible());

  // After notification 1: 503 with the cursor's place.
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  // Start(0) lets nginx take an ephemeral port, and Url() builds addresses on that port.
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  // Frame 1 with status 1 confirms the live's creation and hands over its push address on the
  // local nginx.
  ASSERT_TRUE(Host().SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":")" + nginx.Url("live") +
                                      R"(/K","status":1,"liveType":0,"orgId":7})"));
  ASSERT_TRUE(WaitFor([main] { return main->LiveCreateConfirmed(); }));
  QCursor::setPos(300, 200);
  // Moving the cursor takes effect asynchronously on the platform, so its position is awaited
  // before the click.
  ASSERT_TRUE(WaitFor([] { return QCursor::pos() == QPoint(300, 200); }));
  // After confirmation the same button sends 503 with the cursor's global position, and the 511
  // count stays at one.
  Form()->shareLiveBtn->click();
  ASSERT_TRUE(WaitFor([] { return Count(503) == 1; }));
  EXPECT_EQ(R"({"x":300,"y":200})", Payloads(503)[0]);
  EXPECT_EQ(1u, Count(511));
  EXPECT_TRUE(GuideKey());
  // The confirmed live pushes to nginx; its error log is printed if streaming never starts.
  ASSERT_TRUE(WaitFor([] { return Streaming(); })) << nginx.ErrorLog();

  // The status bar's frame-drop report: one 510 "framedrop" with the live's cid and uuid.
  const size_t reports = Count(510);
  main->DoFrameDropQmReport(16.5);
  ASSERT_TRUE(WaitFor([reports] {
    for (size_t i = reports; i < Payloads(510).size(); ++i)
      if (Payloads(510)[i].find("framedrop") != std::string::npos) return true;
    return false;
  }));
  // The last frame-drop payload is kept; its fields appear with escaped quotes because the report
  // is JSON carried as a string inside the payload.
  std::string drop;
  for (const std::string& p : Payloads(510))
    if (p.find("framedrop") != std::string::npos) drop = p;
  EXPECT_NE(std::string::npos, drop.find(R"(\"cid\":\"c1\")")) << drop;
  EXPECT_NE(std::string::npos, drop.find(R"(\"live_uuid\":\"L1\")")) << drop;
  EXPECT_NE(std::string::npos, drop.find("16.5")) << drop;
  // Stopped so that later tests in this process start with no live running.
  main->StopStreaming();
  ASSERT_TRUE(WaitFor([] { return !Streaming(); }));
}

// Its own process: a broken host link stays broken.
TEST(LiveShareBroken, BrokenLinkOnlyExplains) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  OBSBasic* main = Window();
  // The key is reset so the test can show that the click below leaves it unset.
  config_set_bool(::App()->GlobalConfig(), "BasicWindow", "ShareStartGuide", false);
  // From here on the window treats the host link as broken.
  main->OnChannelError();
  const size_t before511 = Count(511), before503 = Count(503);
  ASSERT_TRUE(Form()->shareLiveBtn->isEnabled());
  BoxAnswer box;
  // The next message box is answered with "Yes" and its text is recorded in box.
  AnswerNextBox(main->GetString("Yes"), &box);
  Form()->shareLiveBtn->click();
  ASSERT_TRUE(box.answered);
  EXPECT_EQ(main->GetString("Sorvi.ShareAfterChannelErr"), box.text);
  EXPECT_FALSE(GuideKey());
  // Nothing went out: a later frame from the studio is the first one after.
  ASSERT_TRUE(Host().SendFrame(19, R"({"count":2})"));
  ASSERT_TRUE(WaitFor([main] { return main->ShareLiveCount() == 2; }));
  EXPECT_EQ(before511, Count(511));
  EXPECT_EQ(before503, Count(503));
}

// ---- Push-failure notice ----------------------------------------------------------------

void FailOnce(const std::string& url) {
  OBSBasic* main = Window();
  int stops = 0;
  // Counts only the stop notifications of the streaming state; a start adds nothing.
  QMetaObject::Connection c =
      QObject::connect(main, &OBSBasic::StreamingStateChanged, [&stops](bool on) { stops += on ? 0 : 1; });
  main->SetPushUrl(url);
  main->StartStreaming();
  ASSERT_TRUE(WaitFor([&] { return stops == 1; }, 20s));
  // Disconnected before returning, because the lambda refers to the local stops that goes away
  // with this call.
  QObject::disconnect(c);
}

TEST(LivePushNotice, OneNoticePerFailureWhileNoneIsOpen) {
  ShowWindow();
  OBSBasic* main = Window();
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));

  struct Case {
    const char* name;
    std::string url;
  };
  // Two ways a push fails: nginx refuses an unknown application, or nothing listens on a free
  // loopback port.
  const Case cases[] = {
      {"nginx refuses the application (-3)", nginx.Url("nosuchapp") + "/K"},
      {"nothing listens (-2)", "rtmp://127.0.0.1:" + std::to_string(outputs_test::FreeLoopbackPort()) + "/live/K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailOnce(c.url);
    // The notice is created some time after the failure, so its appearance is awaited.
    ASSERT_TRUE(WaitFor([main] { return main->TransmissionFailedNotice() != nullptr; }));
    ErrorNotifyDialog* notice = main->TransmissionFailedNotice();
    ASSERT_TRUE(WaitFor([notice] { return notice->isVisible(); }));
    EXPECT_EQ(main, notice->parentWidget());
    EXPECT_EQ(Qt::WindowModal, notice->windowModality());
    EXPECT_EQ(main->GetString("Sorvi.Title.TransError"), notice->findChild<QLabel*>("title")->text());
    EXPECT_EQ(main->GetString("Sorvi.ErorrInfoPushStream"), notice->findChild<QLabel*>("info")->text());
    // The notice's copy text is HTML; ParseHtmlContent flattens it to four domain lines, each
    // ending in a newline.
    QString lines;
    for (const char* key :
         {"Sorvi.ErrorNotifyDomain1", "Sorvi.ErrorNotifyDomain2", "Sorvi.ErrorNotifyDomain3", "Sorvi.ErrorNotifyDomain4"})
      lines += main->GetString(key) + "\n";
    EXPECT_EQ(lines, ParseHtmlContent(notice->CopyText()));
    EXPECT_EQ(1, OpenNotices());

    // Other posted UI tasks keep running while it is open.
    bool timerRan = false, poolTaskRan = false;
    QTimer::singleShot(0, [&timerRan] { timerRan = true; });
    task_pool::PostDelayedUITask(base::Closure([&poolTaskRan] { poolTaskRan = true; }),
                                 base::TimeDelta::FromMilliseconds(1));
    ASSERT_TRUE(WaitFor([&] { return timerRan && poolTaskRan; }));

    // A second failure while it is open opens none.
    FailOnce(c.url);
    EXPECT_EQ(1, OpenNotices());
    EXPECT_EQ(notice, main->TransmissionFailedNotice());

    // QPointer turns null once the dialog is deleted; sending the deferred-delete events runs any
    // pending deleteLater at once, so the deletion can be checked here.
    QPointer<ErrorNotifyDialog> gone(notice);
    notice->findChild<QPushButton*>("okBtn")->click();
    ASSERT_TRUE(WaitFor([&] { return main->TransmissionFailedNotice() == nullptr; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(gone);
  }
}

TEST(LivePushNotice, NoneAfterOneSuccessfulSend) {
  OBSBasic* main = Window();
  // A directory of its own keeps this server's files apart from the other test's nginx.
  const std::string dir = Root() + "/nginx2";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  main->SetPushUrl(nginx.Url("live") + "/K");
  main->StartStreaming();
  // Waits until the window records one successful send before the stop.
  ASSERT_TRUE(WaitFor([main] { return main->RtmpSucceededBefore(); }, 20s)) << nginx.ErrorLog();
  main->StopStreaming();
  ASSERT_TRUE(WaitFor([] { return !Streaming(); }));

  // After that success a failing push opens no notice at all.
  FailOnce(nginx.Url("nosuchapp") + "/K");
  // The posted notice task ran before the stop was handled.
  EXPECT_EQ(nullptr, main->TransmissionFailedNotice());
  EXPECT_EQ(0, OpenNotices());
}

// The host's exit order while a notice is open deletes the window and the
// notice with it; nothing refers to them afterwards.
TEST(LivePushNoticeExit, HostExitWhileTheNoticeIsOpen) {
  // The observer is installed before the exit frame, so the forced exit request goes to
  // NoteExitRequest.
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ShowWindow();
  // QPointer lets the test see the window's deletion without touching a deleted object.
  QPointer<OBSBasic> main = Window();
  FailOnce("rtmp://127.0.0.1:" + std::to_string(outputs_test::FreeLoopbackPort()) + "/live/K");
  ASSERT_TRUE(WaitFor([&] { return main->TransmissionFailedNotice() && main->TransmissionFailedNotice()->isVisible(); }));
  QPointer<ErrorNotifyDialog> notice = main->TransmissionFailedNotice();
  // Frame 11 with an empty payload is the host's exit order.
  ASSERT_TRUE(Host().SendFrame(11, ""));
  ASSERT_TRUE(WaitFor([&] { return !main; }));
  EXPECT_FALSE(notice);
  // Later UI work runs on.
  bool ran = false;
  // The event loop must still run queued work once the window and notice are gone.
  QTimer::singleShot(0, [&ran] { ran = true; });
  EXPECT_TRUE(WaitFor([&] { return ran; }));
}

}  // namespace
