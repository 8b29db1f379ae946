// The screen mode's hover bar in the test's own process: its geometry per
// switch set, its status and buttons against the main window's state, its
// tips, and the bar's stop road with the fake host and nginx.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <obs.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FloatMainMenuWindow.h"
#include "FloatingWindows.h"
#include "HoverBarWidget.h"
#include "HoverMixerWidget.h"
#include "HoverTipsWidget.h"
#include "LiveWindowHarness.h"
#include "LookCheck.h"
#include "OBSApp.h"
#include "SelectLiveMode.h"
#include "live_road_helpers.h"
#include "obs/base/switches.h"
#include "obsplugins_outputs/nginx_rtmp_server.h"
#include "platform.h"
#include "support/test_loop.h"
#include "ui_HoverBar.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

constexpr int kScreenMode = 1;

QString T(const char* key) { return Window()->GetString(key); }

HoverBarWidget* Bar() {
  Window()->ChangeLiveMode(kScreenMode);
  return Window()->EnsureHoverBar();
}

bool SameIcon(const QPushButton* button, const char* path) {
  return button->icon().pixmap(20, 20).toImage() == QIcon(path).pixmap(20, 20).toImage();
}

bool SamePixmap(const QLabel* label, const char* path) {
  const QPixmap* p = label->pixmap();
  return p && !p->isNull() && p->toImage() == QPixmap(path).toImage();
}

template <typename T>
bool Gone(const QPointer<T>& p) {
  return WaitFor([&p] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !p;
  });
}

bool NoPixmap(const QLabel* label) { return !label->pixmap() || label->pixmap()->isNull(); }

void MuteMicrophones(bool muted) {
  obs_scene_enum_items(
      Window()->GetCurrentScene(),
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        obs_source_t* source = obs_sceneitem_get_source(item);
        if (strcmp(obs_source_get_id(source), "coreaudio_input_capture") == 0)
          obs_source_set_muted(source, *static_cast<bool*>(param));
        return true;
      },
      &muted);
}

void SetGuideKey(bool seen) { config_set_bool(::App()->GlobalConfig(), "BasicWindow", "ShareStartGuide", seen); }

// ---- Geometry per switch set --------------------------------------------------------------

TEST(HoverBarLayout, SizeButtonsAndPlace) {
  HoverBarWidget* bar = Bar();
  Ui_HoverBar* ui = bar->Form();
  const bool large = Has("large-live"), autoStart = Has("auto-start"), fans = Has("as-fans");
  const std::string liveType = Has("live-type") ? "1" : "";
  const bool narrow = large || !liveType.empty();

  EXPECT_EQ("HoverBar", bar->objectName());
  EXPECT_EQ(34, bar->height());
  EXPECT_EQ(34, bar->minimumHeight());
  EXPECT_EQ(34, bar->maximumHeight());

  EXPECT_EQ(narrow, ui->msgBtn->isHidden());
  EXPECT_EQ(narrow || fans, ui->shareLive->isHidden());
  EXPECT_EQ(large && autoStart, ui->startStopBtn->isHidden());
  EXPECT_EQ(fans, ui->micBtn->isHidden());

  if (large) {
    bar->UpdateStatus();
    EXPECT_EQ(T("Sorvi.LargeLiveStartStream"), ui->startStopBtn->text());
    EXPECT_EQ(T("Sorvi.NotStreaming"), ui->shareScreenStatus->text());
  }
  if (fans) {
    EXPECT_EQ(nullptr, bar->LevelBar());
    // The constructor's "Sorvi.StopLinkBtn" is already refreshed away: the
    // screen mode entered at start shows the bar, which refreshes it.
    bar->UpdateStatus();
    EXPECT_EQ(T("Sorvi.StartStream"), ui->startStopBtn->text());
  } else {
    QProgressBar* level = bar->LevelBar();
    ASSERT_NE(nullptr, level);
    EXPECT_EQ("vol_progress", level->objectName());
    EXPECT_EQ(Qt::Vertical, level->orientation());
    EXPECT_FALSE(level->isTextVisible());
    EXPECT_EQ(ui->micBtn, level->parentWidget());
    QLayout* layout = ui->micBtn->layout();
    ASSERT_NE(nullptr, layout);
    EXPECT_EQ("vol_progress_layout", layout->objectName());
    // At the form's width of 70; a button widened for its text widens the
    // right margin only, the bar keeps its 4 pixels and its place.
    const int grown = ui->micBtn->minimumWidth() - 70;
    const QMargins expected = switches::GetSwitchValue(switches::kLocale) == "en-US"
                                  ? QMargins(18, 7, 48 + grown, 12)
                                  : QMargins(17, 7, 49 + grown, 12);
    EXPECT_EQ(expected, layout->contentsMargins());
  }

  bar->ShowTopCenter();
  FloatMainMenuWindow* window = HoverWindow();
  ASSERT_NE(nullptr, window);
  ASSERT_TRUE(WaitFor([window] { return window->isVisible(); }));
  EXPECT_TRUE(window->isAncestorOf(bar));
  // The form's widths are the least; a text that needs more room (English,
  // or a CJK font wider than the form's) widens its button and the bar.
  // Either way every label is whole.
  for (const pellum::look::CutText& cut : pellum::look::CutTexts(bar))
    ADD_FAILURE() << cut.widget << " '" << cut.text << "' is cut: needs " << cut.needed.width() << " px, has "
                  << cut.room.width();
  if (!narrow) EXPECT_GE(bar->width(), 662);
  EXPECT_GE(ui->faceBtn->width(), 70);
  const int width = bar->width();
  EXPECT_EQ(QPoint((1439 - (width - 1)) / 2, 0), bar->mapToGlobal(QPoint(0, 0)));

  bar->HideTopCenter();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(ZoomWindow() && ZoomWindow()->isVisible());
}

// ---- Status and the small operations ----------------------------------------------------

TEST(HoverBarState, StatusTimeTickAndLevel) {
  HoverBarWidget* bar = Bar();
  Ui_HoverBar* ui = bar->Form();
  OBSBasic* main = Window();
  bar->UpdateStatus();
  EXPECT_EQ(T("Sorvi.StartStream"), ui->startStopBtn->text());
  EXPECT_EQ(HoverBarWidget::kStartStyle, ui->startStopBtn->styleSheet());
  EXPECT_EQ(T("Sorvi.NotStreaming"), ui->shareScreenStatus->text());
  EXPECT_EQ(HoverBarWidget::kIdleStatusStyle, ui->shareScreenStatus->styleSheet());
  EXPECT_TRUE(SamePixmap(ui->streamActive, ":/res/images/graydot.png"));

  // The status bar's forwards: the time only in the screen mode.
  main->SetSessionTimeString("01:02:03");
  EXPECT_EQ("01:02:03", ui->liveTime->text());
  main->ChangeLiveMode(0);
  main->SetSessionTimeString("04:05:06");
  EXPECT_EQ("01:02:03", ui->liveTime->text());
  main->ChangeLiveMode(kScreenMode);
  main->SetHoverbarActiveTick(true);
  EXPECT_TRUE(SamePixmap(ui->streamActive, ":/res/images/reddot.png"));
  main->SetHoverbarActiveTick(false);
  EXPECT_TRUE(NoPixmap(ui->streamActive));

  // The level only while the bar is visible.
  bar->HideTopCenter();
  bar->hide();
  bar->UpdateProgressBar(70);
  EXPECT_EQ(0, bar->LevelBar()->value());
  bar->ShowTopCenter();
  ASSERT_TRUE(WaitFor([bar] { return bar->isVisible(); }));
  bar->UpdateProgressBar(70);
  EXPECT_EQ(70, bar->LevelBar()->value());

  // The microphone state follows the main window's (its audio status refresh).
  MuteMicrophones(true);
  main->UpdateAudioStatus();
  EXPECT_FALSE(bar->HasMic());
  EXPECT_TRUE(SameIcon(ui->micBtn, ":/res/images/bar_mic_disable.png"));
  EXPECT_TRUE(bar->LevelBar()->isHidden());
  MuteMicrophones(false);
  main->UpdateAudioStatus();
  EXPECT_EQ(main->HasInputAudioActive(), bar->HasMic());
  EXPECT_TRUE(bar->HasMic());
  EXPECT_TRUE(SameIcon(ui->micBtn, ":/res/images/bar_mic_enable.png"));
  EXPECT_FALSE(bar->LevelBar()->isHidden());

  // Share count on both share buttons.
  main->HandleShareLiveCountChange(12);
  EXPECT_EQ(T("Sorvi.LiveShare") + "(12)", ui->shareLive->text());
  EXPECT_EQ("font-size: 12px;", ui->shareLive->styleSheet());
  main->HandleShareLiveCountChange(0);
  EXPECT_EQ(T("Sorvi.LiveShare"), ui->shareLive->text());
  bar->HideTopCenter();
}

TEST(HoverBarState, ButtonsMixerPanelModeAndTipsByPress) {
  HoverBarWidget* bar = Bar();
  Ui_HoverBar* ui = bar->Form();
  OBSBasic* main = Window();
  main->showNormal();
  bar->ShowTopCenter();
  ASSERT_TRUE(WaitFor([bar] { return bar->isVisible() && HoverWindow()->isVisible(); }));

  // Microphone: the mixer 2 px below the button's bottom-left corner.
  ui->micBtn->click();
  ASSERT_TRUE(WaitFor([main] { return main->HoverMixer() && main->HoverMixer()->isVisible(); }));
  const QPoint corner = bar->mapToGlobal(ui->micBtn->geometry().bottomLeft());
  EXPECT_EQ(corner + QPoint(0, 2), main->HoverMixer()->pos());
  main->HoverMixer()->hide();

  // Comments: the panel toggles and the icon follows (the panel's glue
  // refreshes the bar's button).
  const auto panelIcon = [main] {
    return main->IsMsgPanelVisible() ? ":/res/images/bar_msg_open.png" : ":/res/images/bar_msg.png";
  };
  const bool before = main->IsMsgPanelVisible();
  ui->msgBtn->click();
  ASSERT_TRUE(WaitFor([&] { return main->IsMsgPanelVisible() != before; }));
  EXPECT_TRUE(SameIcon(ui->msgBtn, panelIcon()));
  ui->msgBtn->click();
  ASSERT_TRUE(WaitFor([&] { return main->IsMsgPanelVisible() == before; }));
  EXPECT_TRUE(SameIcon(ui->msgBtn, panelIcon()));
  // A comment while the panel is hidden marks the bar's button; opening the
  // panel clears the mark.
  main->HideHoverMsgWnd();
  EXPECT_TRUE(SameIcon(ui->msgBtn, ":/res/images/bar_msg.png"));
  main->SetGotNewConvMsg(R"([{"mid":"bar-1","type":0,"display_name":"A","msg":"x"}])");
  EXPECT_TRUE(SameIcon(ui->msgBtn, ":/res/images/bar_msg_new.png"));
  main->ShowHoverMsgWnd();
  EXPECT_TRUE(SameIcon(ui->msgBtn, ":/res/images/bar_msg_open.png"));
  if (!before) main->HideHoverMsgWnd();

  // Mode: window-modal on the visible main window, a window of its own while it is minimised.
  ui->changeMode->click();
  SelectLiveMode* picker = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (picker = main->findChild<SelectLiveMode*>()) && picker->isVisible(); }));
  EXPECT_EQ(Qt::WindowModal, picker->windowModality());
  EXPECT_TRUE(picker->windowFlags() & Qt::FramelessWindowHint);
  QPointer<SelectLiveMode> first(picker);
  picker->close();
  ASSERT_TRUE(Gone(first));
  main->showMinimized();
  ASSERT_TRUE(WaitFor([main] { return main->isMinimized(); }));
  ui->changeMode->click();
  SelectLiveMode* own = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if ((own = qobject_cast<SelectLiveMode*>(w)) && own->isVisible()) return true;
    return false;
  }));
  EXPECT_EQ(nullptr, own->parentWidget());
  QPointer<SelectLiveMode> second(own);
  own->close();
  ASSERT_TRUE(Gone(second));
  main->showNormal();

  // The main window's mode button opens the same picker, frameless on the window.
  Form()->switchModeBtn->click();
  ASSERT_TRUE(WaitFor([&] { return (picker = main->findChild<SelectLiveMode*>()) && picker->isVisible(); }));
  EXPECT_TRUE(picker->windowFlags() & Qt::FramelessWindowHint);
  QPointer<SelectLiveMode> third(picker);
  picker->close();
  ASSERT_TRUE(Gone(third));

  // A press on any bar button hides the bar's no-microphone tip.
  for (QPushButton* button : {ui->faceBtn, ui->micBtn, ui->msgBtn, ui->shareLive, ui->startStopBtn, ui->changeMode}) {
    SCOPED_TRACE(button->objectName().toStdString());
    bar->ShowNoMicTips();
    ASSERT_TRUE(bar->IsNoMicTipsVisible());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-50, -50), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &release);  // released outside: no click
    EXPECT_FALSE(bar->IsNoMicTipsVisible());
  }
  bar->HideTopCenter();
}

TEST(HoverBarState, TipsAfterShowTopCenter) {
  HoverBarWidget* bar = Bar();
  Ui_HoverBar* ui = bar->Form();
  SetGuideKey(false);
  MuteMicrophones(true);
  bar->ShowTopCenter();
  ASSERT_TRUE(WaitFor([bar] { return bar->IsNoMicTipsVisible() && bar->IsShareAndStartGuideVisisable(); }));
  HoverTipsWidget* tip = bar->NoMicTips();
  EXPECT_EQ(2, tip->Type());
  EXPECT_EQ(bar, tip->parentWidget());
  const QPoint mic = ui->micBtn->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(QPoint(mic.x() + ui->micBtn->width() / 2 - (2 * tip->width()) / 3 - 53, mic.y() + 32), tip->pos());
  HoverTipsWidget* guide = bar->ShareGuide();
  EXPECT_EQ(4, guide->Type());
  EXPECT_EQ(nullptr, guide->parentWidget());
  const QPoint share = ui->shareLive->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(QPoint(share.x() + ui->shareLive->width() / 2 - (2 * guide->width()) / 3 - 40, share.y() + 30),
            guide->pos());
  EXPECT_TRUE(Window()->IsShareScreenModeGuideVisiable());

  // The main window's hide-everything also hides the bar's guide.
  Window()->HideShareAndStartGuide(false);
  EXPECT_FALSE(bar->IsShareAndStartGuideVisisable());
  EXPECT_FALSE(Window()->IsShareScreenModeGuideVisiable());
  // The floating window's hook (the main window's HideNoMicHintTips) hides the bar's tip.
  Window()->HideNoMicHintTips();
  EXPECT_FALSE(bar->IsNoMicTipsVisible());

  // Not placed (the button maps to y 0): no tip.
  HoverWindow()->move(HoverWindow()->x(), -ui->micBtn->mapTo(HoverWindow(), QPoint(0, 0)).y());
  ASSERT_TRUE(WaitFor([&] { return ui->micBtn->mapToGlobal(QPoint(0, 0)).y() == 0; }));
  bar->ShowNoMicTips();
  EXPECT_FALSE(bar->IsNoMicTipsVisible());

  // Hidden bar: no guide; a seen guide: never again.
  bar->HideTopCenter();
  bar->hide();
  bar->ShowShareAndStartGuide();
  EXPECT_FALSE(bar->IsShareAndStartGuideVisisable());
  SetGuideKey(true);
  ASSERT_FALSE(bar->IsNoMicTipsVisible());
  bar->ShowTopCenter();
  // The tip and the guide are decided in the same delayed task: once the tip shows, the guide was refused.
  ASSERT_TRUE(WaitFor([&] { return bar->IsNoMicTipsVisible(); }));
  EXPECT_FALSE(bar->IsShareAndStartGuideVisisable());
  MuteMicrophones(false);
  bar->HideNoMicTips();
  bar->HideTopCenter();
}

// The main window's resize moves what the guides point at: the bar's guide
// goes too, and is not stored as seen.
TEST(HoverBarState, WindowResizeHidesTheBarsGuide) {
  HoverBarWidget* bar = Bar();
  SetGuideKey(false);
  bar->ShowTopCenter();
  ASSERT_TRUE(WaitFor([bar] { return bar->IsShareAndStartGuideVisisable(); }));
  const QSize before = Window()->size();
  Window()->resize(before + QSize(40, 20));
  ASSERT_TRUE(WaitFor([before] { return Window()->size() != before; }));
  EXPECT_TRUE(WaitFor([bar] { return !bar->IsShareAndStartGuideVisisable(); }));
  EXPECT_FALSE(config_get_bool(::App()->GlobalConfig(), "BasicWindow", "ShareStartGuide"));
  Window()->resize(before);
  bar->HideTopCenter();
}

// The bar's share button: the main window's share, guides hidden, the key stored.
TEST(HoverBarState, ShareButtonSharesAndHidesTheGuides) {
  HoverBarWidget* bar = Bar();
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  SetGuideKey(false);
  bar->ShowTopCenter();
  ASSERT_TRUE(WaitFor([bar] { return bar->IsShareAndStartGuideVisisable(); }));
  const size_t before = Count(511);
  bar->Form()->shareLive->click();
  ASSERT_TRUE(WaitFor([before] { return Count(511) == before + 1; }));
  EXPECT_FALSE(bar->IsShareAndStartGuideVisisable());
  EXPECT_TRUE(config_get_bool(::App()->GlobalConfig(), "BasicWindow", "ShareStartGuide"));
  bar->HideTopCenter();
}

// ---- The bar's start and stop with the host and nginx -------------------------------------

TEST(HoverBarRoad, StartStatusPauseRestartAndStop) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  HoverBarWidget* bar = Bar();
  Ui_HoverBar* ui = bar->Form();
  OBSBasic* main = Window();

  // Nothing runs: the bar's stop asks the host at once.
  const size_t stops = Count(501);
  main->HoverStopLive();
  ASSERT_TRUE(WaitFor([stops] { return Count(501) == stops + 1; }));
  EXPECT_FALSE(Form()->stopStreamBtn->isEnabled());
  Form()->stopStreamBtn->setEnabled(true);

  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  ASSERT_TRUE(Host().SendFrame(0, R"({"cid":"c1","title":"Bar","uid":"u1","liveType":0,"orgId":7,"recordSeenLevel":1})"));
  ASSERT_TRUE(WaitFor([main] { return main->GetLiveMetaInfo().cid == "c1"; }));

  // Start from the bar: the main window's start (508, 513).
  const size_t asked = Count(513);
  ui->startStopBtn->click();
  ASSERT_TRUE(WaitFor([asked] { return Count(513) == asked + 1; }));
  ASSERT_TRUE(Host().SendFrame(18, R"({"answer":0,"cids":[]})"));
  ASSERT_TRUE(WaitFor([] { return Count(500) == 1; }, 6s));
  ASSERT_TRUE(Host().SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":")" + nginx.Url("live") +
                                      R"(/K","status":1,"liveType":0,"orgId":7})"));
  ASSERT_TRUE(WaitFor([ui] { return Streaming() && ui->startStopBtn->text() == T("Sorvi.StopStream"); }))
      << nginx.ErrorLog();
  EXPECT_EQ(HoverBarWidget::kStopStyle, ui->startStopBtn->styleSheet());
  EXPECT_EQ(T("Sorvi.InStreaming"), ui->shareScreenStatus->text());
  EXPECT_EQ(HoverBarWidget::kLiveStatusStyle, ui->shareScreenStatus->styleSheet());
  EXPECT_TRUE(SamePixmap(ui->streamActive, ":/res/images/reddot.png"));

  // Pause from the main window: the bar offers the restart, and its click restarts (no new 513).
  BoxAnswer pause;
  AnswerNextBox(main->GetString("Yes"), &pause);
  Form()->pauseStreamBtn->click();
  ASSERT_TRUE(pause.answered);
  ASSERT_TRUE(WaitFor([ui] { return !Streaming() && ui->startStopBtn->text() == T("Sorvi.ReStartStream"); }))
      << ui->startStopBtn->text().toStdString() << " streaming " << Streaming();
  EXPECT_EQ(HoverBarWidget::kStartStyle, ui->startStopBtn->styleSheet());
  const size_t creates = Count(513);
  ui->startStopBtn->click();
  ASSERT_TRUE(WaitFor([ui] { return Streaming() && ui->startStopBtn->text() == T("Sorvi.StopStream"); }));
  EXPECT_EQ(creates, Count(513));

  // Stop from the bar: a question; yes → 508 and 501, the main window's stop disabled.
  const size_t before501 = Count(501), before508 = Count(508);
  BoxAnswer stop;
  AnswerNextBox(main->GetString("Yes"), &stop);
  ui->startStopBtn->click();
  ASSERT_TRUE(stop.answered);
  EXPECT_EQ(main->GetString("ConfirmStop.Text"), stop.text);
  // 508 goes out through the messenger's worker (behind what it still has
  // queued), 501 from the UI thread: either may reach the host first.
  ASSERT_TRUE(WaitFor([before501] { return Count(501) == before501 + 1; }));
  ASSERT_TRUE(WaitFor([before508] { return Count(508) == before508 + 1; }));
  EXPECT_EQ(R"({"gm_key":"im_sorvi_stop_btn","go_key":""})", Payloads(508).back());
  EXPECT_EQ(R"({"cid":"c1","liveUuid":"L1","liveType":0,"orgId":7})", Payloads(501).back());
  EXPECT_FALSE(Form()->stopStreamBtn->isEnabled());
  main->StopStreaming();
  ASSERT_TRUE(WaitFor([] { return !Streaming(); }));
}

// --stand-alone: the bar's stop ends the push without a question and without 501.
TEST(HoverBarStandAlone, StopsWithoutAQuestion) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  HoverBarWidget* bar = Bar();
  OBSBasic* main = Window();
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  main->SetPushUrl(nginx.Url("live") + "/K");
  main->StartStreaming();
  ASSERT_TRUE(WaitFor([] { return Streaming(); })) << nginx.ErrorLog();
  ASSERT_TRUE(WaitFor([bar] { return bar->Form()->startStopBtn->text() == T("Sorvi.StopStream"); }));
  const size_t before508 = Count(508);
  bar->Form()->startStopBtn->click();  // a question would block here
  ASSERT_TRUE(WaitFor([] { return !Streaming(); }));
  ASSERT_TRUE(WaitFor([before508] { return Count(508) == before508 + 1; }));
  EXPECT_EQ(R"({"gm_key":"im_sorvi_stop_btn","go_key":""})", Payloads(508).back());
  EXPECT_EQ(0u, Count(501));
}

// A broken host link: the question of the broken link; yes ends the live as the host's 4 would.
TEST(HoverBarBrokenLink, AsksAndEndsTheLive) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  Bar();
  OBSBasic* main = Window();
  main->OnChannelError();
  BoxAnswer answer;
  AnswerNextBox(main->GetString("Yes"), &answer);
  main->HoverStopLive();
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(main->GetString("Sorvi.CloseAfterChannelErr"), answer.text);
  ASSERT_TRUE(WaitFor([] { return g_exitRequests == 1; }));
  EXPECT_EQ(0u, Count(501));
}

// --as-fans: the bar's button does nothing without an active link-mic output.
TEST(HoverBarFans, ClickWithoutACallDoesNothing) {
  HoverBarWidget* bar = Bar();
  bar->UpdateStatus();
  bar->Form()->startStopBtn->click();
  EXPECT_EQ(nullptr, QApplication::activeModalWidget());
  EXPECT_EQ(T("Sorvi.StartStream"), bar->Form()->startStopBtn->text());
  bar->ShowNoMicTips();
  EXPECT_FALSE(bar->IsNoMicTipsVisible());
  // Nor the main window's share guide for a guest.
  Window()->showNormal();
  Window()->ShowShareAndStartGuide();
  EXPECT_EQ(nullptr, Window()->ShareStartGuide());
}

}  // namespace
