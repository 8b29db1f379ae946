// sorvi-live's live set-up and the controls around its preview, in the test's
// own process (the live harness built with SORVI_LIVE_BUILD): the set-up by
// switches, the preview overlay, the push-device switch, the source buttons
// and the more menu, noise suppression, the pop-ups, the frameless window,
// the share button and the new-user guide. One CTest run per switch set
// (see CMakeLists.txt); each suite name says which run it belongs to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QListWidget>
#include <QWidgetAction>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <obs.hpp>
#include <util/config-file.h>

#include "CPreviewControlsWidget.h"
#include "HoverMixerWidget.h"
#include "PreviewHost.h"
#include "log_tap.h"
#include "HoverNetworkWidget.h"
#include "HoverTipsExWidget.h"
#include "HoverTipsWidget.h"
#include "HoverToastWidget.h"
#include "HoverVolumeWidget.h"
#include "LiveWindowHarness.h"
#include "OBSApp.h"
#include "OBSBasicPreview.h"
#include "platform.h"
#include "hostlink/SorviSdk.h"
#include "obsplugins_outputs/nginx_rtmp_server.h"
#include "obs/base/task_pool.h"
#include "sorvi_live_click_points.h"
#include "support/XTestPointer.h"
#include "window_share/CWindowsSelectorDialog.h"
#include "X11TestWindows.h"
#include "X11Stacking.h"
#include "support/test_loop.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// Looks the key up through the application's GetString and converts the UTF-8 result. Texts are
// then compared in whatever locale the current run loads, not against fixed strings.
QString Text(const char* key) { return QString::fromUtf8(pellum::live_test::App()->GetString(key)); }
// The main window's preview-controls overlay. Tests reach its named children through
// OverlayForm(), below, rather than through layouts.
CPreviewControlsWidget* Overlay() { return Window()->PreviewControls(); }
// The overlay's generated form. It exposes the child widgets by object name, so tests can hide,
// show, move and inspect them directly.
Ui_LivePreviewControls* OverlayForm() { return Overlay()->Form(); }

using sorvi_live_test::LogTap;

// showNormal first undoes any minimised or maximised state an earlier test left behind. Raising
// and activating then give tests that read real geometry, focus or X input a window on top.
void ShowWindow() {
  Window()->showNormal();
  Window()->raise();
  // Focus goes only to a mapped window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
  Window()->activateWindow();
}

// Every source of the current scene's rows with this type id.
int CountInScene(const char* id) {
  // A capture-less lambda is the only callback the C enumeration accepts, so the type id and the
  // counter travel together in a pair through the void pointer. Rows are counted, not distinct
  // sources: the same source added twice counts 2.
  int n = 0;
  std::pair<const char*, int*> query(id, &n);
  obs_scene_enum_items(
      Window()->GetCurrentScene(),
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        auto* pair = static_cast<std::pair<const char*, int*>*>(param);
        if (strcmp(obs_source_get_id(obs_sceneitem_get_source(item)), pair->first) == 0) ++*pair->second;
        // Returning true keeps obs_scene_enum_items walking the rest of the scene.
        return true;
      },
      &query);
  return n;
}

void RemoveAll(const char* id) {
  // Items are collected first and removed only after the enumeration has finished, so the scene's
  // list is never changed while obs_scene_enum_items is walking it.
  std::vector<OBSSceneItem> items;
  std::pair<const char*, std::vector<OBSSceneItem>*> query(id, &items);
  obs_scene_enum_items(
      Window()->GetCurrentScene(),
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        auto* pair = static_cast<std::pair<const char*, std::vector<OBSSceneItem>*>*>(param);
        if (strcmp(obs_source_get_id(obs_sceneitem_get_source(item)), pair->first) == 0)
          pair->second->emplace_back(item);
        return true;
      },
      &query);
  // Every row of the type goes, including repeated rows of one source.
  for (auto& item : items) obs_sceneitem_remove(item);
}

// Closes the modal window that the next step opens, once it is up.
void CloseModalWhenShown() {
  // singleShot(0) defers the wait to the event loop that the blocking call runs. The caller must
  // call this before the step that opens the modal. If none appears within 10 s, nothing is
  // closed.
  QTimer::singleShot(0, [] {
    pellum::test::RunLoopUntil([] { return QApplication::activeModalWidget() != nullptr; }, 10s);
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
}

// ---- 1. Set-up by switches -----------------------------------------------------------

TEST(LiveSetupDefault, ThisComputerStateAndTheWindowSetUp) {
  // Default run: pushing from this computer. The local source buttons and their labels are shown;
  // the other-device controls, the stand-alone menu and scene controls, and the share button stay
  // hidden.
  Ui_OBSBasic* f = Form();
  for (QWidget* w : std::initializer_list<QWidget*>{f->cameraBtn, f->screenShareBtn, f->moreActionBtn, f->labelCamera,
                                                    f->labelShareScreen, f->labelMore})
    EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
  for (QWidget* w : std::initializer_list<QWidget*>{f->scanCodeBtn, f->streamAddressBtn, f->labelScanCode,
                                                    f->labelStreamAddress, f->switchPushDeviceBtn,
                                                    f->labelSwitchPushDevice, f->menubar, f->obsSceneControl,
                                                    f->sorviSource, f->sceneWidget, f->shareBtn})
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
  // The menu bar is hidden and also holds no actions, so no shortcut can reach a stand-alone menu
  // entry.
  EXPECT_TRUE(f->menubar->actions().isEmpty());  // no stand-alone: cleared
  EXPECT_EQ(592, Window()->minimumHeight());
  EXPECT_TRUE(Window()->PushFromThisComputer());
  // Each button's whole text is one icon-font character, and its font has a fixed pixel size. The
  // loop checks both, so a changed icon or size names the button in the trace.
  struct Glyph {
    QPushButton* button;
    ushort glyph;
    int size;
  };
  for (const Glyph& g : {Glyph{f->cameraBtn, 0xE628, 20}, Glyph{f->screenShareBtn, 0xE62A, 20},
                         Glyph{f->moreActionBtn, 0xE62C, 20},
                         Glyph{f->scanCodeBtn, 0xE626, 20}, Glyph{f->streamAddressBtn, 0xE629, 20},
                         Glyph{f->switchPushDeviceBtn, 0xE63A, 20}, Glyph{f->voice_btn, 0xE633, 16},
                         Glyph{f->add_scene_icon, 0xEAF3, 12}}) {
    SCOPED_TRACE(g.button->objectName().toStdString());
    EXPECT_EQ(QString(QChar(g.glyph)), g.button->text());
    EXPECT_EQ(g.size, g.button->font().pixelSize());
  }
  // The voice level meter lives inside the voice button: a vertical bar without its percentage
  // text.
  QProgressBar* level = Window()->VoiceLevelBar();
  ASSERT_NE(nullptr, level);
  EXPECT_EQ(f->voice_btn, level->parentWidget());
  EXPECT_EQ(Qt::Vertical, level->orientation());
  EXPECT_FALSE(level->isTextVisible());
  // The overlay's elements for a live that is not public.
  for (QWidget* w : std::initializer_list<QWidget*>{OverlayForm()->labelRefreshIcon, OverlayForm()->labelRefreshTips,
                                                    OverlayForm()->labelPushIcon, OverlayForm()->labelPushTips})
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
  // The live-duration getter hands out the form's own label_time, not a copy or another label.
  EXPECT_EQ(OverlayForm()->label_time, Overlay()->GetLiveDurationLabel());
}

// The application theme is light (#f5f6f8 behind every widget without its own
// rule); no part of the dark window shows it.
TEST(LiveSetupDefault, DarkWindowShowsNoLightThemeBackground) {
  ShowWindow();
  // Converted to RGB32 so pixel() returns 0xffRRGGBB, which matches qRgb's opaque value exactly,
  // whatever format grab produced.
  const QImage shot = Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb light = qRgb(0xf5, 0xf6, 0xf8);
  int count = 0;
  QPoint first(-1, -1);
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixel(x, y) == light && count++ == 0) first = QPoint(x, y);
  // childAt names the deepest widget at the first light pixel, which points at the widget whose
  // style lets the theme through.
  QWidget* where = first.x() >= 0 ? Window()->childAt(first) : nullptr;
  EXPECT_EQ(0, count) << "first at " << first.x() << "," << first.y() << " in "
                      << (where ? where->objectName().toStdString() : std::string("-"));
}

TEST(LiveSetupDefault, OneAudioCheckTaskPerProcess) {
  // AudioCheckStarts is a process-wide counter, so exactly one start proves no later set-up began
  // a second task.
  EXPECT_EQ(1, OBSBasic::AudioCheckStarts());
  // Runs keep coming (time-scaled), all through the one task.
  const int before = OBSBasic::AudioCheckTicks();
  // Two more ticks within 20 s show the one task is still running, not only that it was started
  // once.
  ASSERT_TRUE(WaitFor([&] { return OBSBasic::AudioCheckTicks() >= before + 2; }, 20s));
  EXPECT_EQ(1, OBSBasic::AudioCheckStarts());
}

// ---- 2. Overlay ----------------------------------------------------------------------

TEST(LiveOverlay, SetControlVisibleActsOnItsElementAndSevenOnNothing) {
  // The array order is the index SetControlVisible takes: 0 is widget_tips, through to 6 for
  // volumeBtn. Reordering the array breaks the index check.
  Ui_LivePreviewControls* o = OverlayForm();
  QWidget* elements[] = {o->widget_tips,      o->beautify_container, o->labelPushIcon, o->labelPushTips,
                         o->labelRefreshIcon, o->labelRefreshTips,   o->volumeBtn};
  // Each element's visibility is saved so the last loop can restore the shared overlay for the
  // tests after this one.
  std::vector<bool> before;
  for (QWidget* w : elements) before.push_back(!w->isHidden());
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    Overlay()->SetControlVisible(i, false);
    EXPECT_TRUE(elements[i]->isHidden());
    Overlay()->SetControlVisible(i, true);
    EXPECT_FALSE(elements[i]->isHidden());
  }
  std::vector<bool> shown;
  for (QWidget* w : elements) shown.push_back(!w->isHidden());
  // Indices just past both ends (7 and -1) must leave all seven elements exactly as the loop above
  // left them.
  Overlay()->SetControlVisible(7, false);
  Overlay()->SetControlVisible(-1, false);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(shown[i], !elements[i]->isHidden());
  for (int i = 0; i < 7; ++i) Overlay()->SetControlVisible(i, before[size_t(i)]);
}

TEST(LiveOverlay, ForwardedPressHitsTheFirstVisibleElementOnly) {
  ShowWindow();
  // A parentless overlay of the test's own is a separate top-level window, so forwarded presses
  // here do not touch the main window's overlay.
  CPreviewControlsWidget overlay(nullptr);
  overlay.setGeometry(200, 150, 800, 450);
  overlay.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
  Ui_LivePreviewControls* o = overlay.Form();
  o->volumeBtn->show();
  o->beautify_container->show();
  // Running the loop once lets the layout place the newly shown elements before their geometry is
  // read.
  pellum::test::RunLoopFor(0ms);
  // The volume button laid over the beautify box (out of the row's layout,
  // which would put it back).
  o->widget_beautify->layout()->removeWidget(o->volumeBtn);
  o->volumeBtn->setGeometry(o->beautify_container->geometry());
  QSignalSpy beautify(&overlay, &CPreviewControlsWidget::BeautifyRequested);
  QSignalSpy toggle(&overlay, &CPreviewControlsWidget::ToggleMsgPanelRequested);
  // Inside both (the volume button keeps its fixed 44 x 32).
  const QPoint centre = o->beautify_container->mapToGlobal(QPoint(10, 10));
  // OnPreviewCtrlMouseEvent works from the real cursor, not the event's position: the events below
  // carry QPointF(). So the cursor is moved and the test waits until X reports it there.
  QCursor::setPos(centre);
  ASSERT_TRUE(WaitFor([&] { return QCursor::pos() == centre; }, 5s));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // Where both elements overlap, beautify takes the press and the volume popup does not open, so
  // one press reaches one element.
  overlay.OnPreviewCtrlMouseEvent(&press);
  EXPECT_EQ(1, beautify.count());
  EXPECT_TRUE(overlay.VolumeWidget()->isHidden());
  // Releases, double-clicks and a null event do nothing.
  overlay.OnPreviewCtrlMouseEvent(&release);
  overlay.OnPreviewCtrlMouseEvent(&twice);
  overlay.OnPreviewCtrlMouseEvent(nullptr);
  EXPECT_EQ(1, beautify.count());
  EXPECT_TRUE(overlay.VolumeWidget()->isHidden());
  // Beautify hidden: the volume button under it answers.
  const QRect box = o->beautify_container->geometry();
  o->beautify_container->hide();
  pellum::test::RunLoopFor(0ms);
  // The saved rectangle is applied again after the relayout that hiding beautify runs, so the same
  // cursor point now falls only on the volume button.
  o->volumeBtn->setGeometry(box);
  HoverVolumeWidget* popup = overlay.VolumeWidget();
  // Parking the popup at (0, 0) makes a changed position proof that the press opened it.
  popup->move(0, 0);
  overlay.OnPreviewCtrlMouseEvent(&press);
  EXPECT_EQ(1, beautify.count());
  // Shown above the cursor (it may hide again at once when it does not get
  // the activation).
  EXPECT_EQ(QPoint(centre.x() - popup->width() / 2 - 3, centre.y() - popup->height() - 20), popup->pos())
      << o->volumeBtn->isVisible() << " " << o->volumeBtn->geometry().x() << "," << o->volumeBtn->geometry().y()
      << " box " << box.x() << "," << box.y() << " cursor " << overlay.mapFromGlobal(QCursor::pos()).x() << ","
      << overlay.mapFromGlobal(QCursor::pos()).y() << " wb " << o->widget_beautify->y();
  // Hidden again so the next case starts with the popup closed.
  overlay.VolumeWidget()->hide();
  // Both hidden: nothing.
  o->volumeBtn->hide();
  popup->move(0, 0);
  overlay.OnPreviewCtrlMouseEvent(&press);
  // The popup still at (0, 0) shows the press opened nothing.
  EXPECT_EQ(QPoint(0, 0), popup->pos());
  EXPECT_EQ(1, beautify.count());
  EXPECT_EQ(0, toggle.count());
  EXPECT_TRUE(overlay.VolumeWidget()->isHidden());
}

TEST(LiveOverlay, TipLineStaysCentredAtEveryWidth) {
  CPreviewControlsWidget overlay(nullptr);
  Ui_LivePreviewControls* o = overlay.Form();
  // Odd widths (301, 1279) check that integer halving still centres. At width 301 with a 200-px
  // label, x = (301 − 200) / 2 = 50.
  for (int w : {300, 301, 555, 800, 1279, 1600}) {
    SCOPED_TRACE(w);
    overlay.resize(w, 400);
    pellum::test::RunLoopFor(0ms);
    // The label's y is fixed at 12. Its shadow copy sits 2 px right and 2 px down, so the two move
    // together at every width.
    const int x = (w - o->label_tips->width()) / 2;
    EXPECT_EQ(QPoint(x, 12), o->label_tips->pos());
    EXPECT_EQ(QPoint(x + 2, 14), o->label_tips_shadow->pos());
  }
}

TEST(LiveOverlay, StreamingStopPutsThePauseTextIntoBothLines) {
  CPreviewControlsWidget overlay(nullptr);
  Ui_LivePreviewControls* o = overlay.Form();
  // Before any stream, the tip line holds the preview tip.
  EXPECT_EQ(Text("Sorvi.PreviewTips"), o->label_tips->text());
  // Starting a stream swaps the tip box for the status row.
  overlay.OnStreamingStart();
  EXPECT_FALSE(o->widget_status->isHidden());
  EXPECT_TRUE(o->widget_tips->isHidden());
  overlay.OnStreamingStop();
  EXPECT_TRUE(o->widget_status->isHidden());
  EXPECT_FALSE(o->widget_tips->isHidden());
  EXPECT_EQ(Text("Sorvi.PauseTips"), o->label_tips->text());
  // The shadow label copies the main label's text, so the two lines never show different words.
  EXPECT_EQ(o->label_tips->text(), o->label_tips_shadow->text());
}

// The on-air animation beside the live duration: a real picture with more
// than one frame that loops, played only while streaming.
TEST(LiveOverlay, LiveAnimationIsAValidLoopingMovieThatPlaysWhileStreaming) {
  CPreviewControlsWidget overlay(nullptr);
  QLabel* icon = overlay.Form()->label_status_icon;
  QMovie* movie = icon->movie();
  ASSERT_NE(movie, nullptr);
  // The movie is loaded from the Qt resource system, so the file is always present in the build.
  EXPECT_EQ(QStringLiteral(":/res/images/new/living.gif"), movie->fileName());
  ASSERT_TRUE(movie->isValid());
  EXPECT_GT(movie->frameCount(), 1);
  EXPECT_EQ(-1, movie->loopCount());  // for ever
  // The movie is scaled to the label's size, so frames fill the icon without the label resizing.
  EXPECT_EQ(icon->size(), movie->scaledSize());
  EXPECT_EQ(QMovie::NotRunning, movie->state());

  // The frames are different pictures, not one picture repeated.
  {
    // A separate QMovie on the same file steps through frames without moving the overlay's movie
    // or changing its state.
    QMovie copy(movie->fileName());
    std::vector<QImage> frames;
    while (copy.jumpToNextFrame()) {
      frames.push_back(copy.currentImage().convertToFormat(QImage::Format_ARGB32));
      // The break ends the walk after exactly one pass, since the file loops and the walk should
      // not depend on jumpToNextFrame ever stopping.
      if (int(frames.size()) == copy.frameCount()) break;
    }
    ASSERT_EQ(movie->frameCount(), int(frames.size()));
    for (const QImage& f : frames) EXPECT_EQ(QSize(24, 24), f.size());
    // The first frame differs from the middle one, which rules out a single picture stored as many
    // frames.
    EXPECT_NE(frames.front(), frames[frames.size() / 2]);
  }

  overlay.OnStreamingStart();
  EXPECT_EQ(QMovie::Running, movie->state());
  const int first = movie->currentFrameNumber();
  QSignalSpy changes(movie, &QMovie::frameChanged);
  // At least two frameChanged signals and a frame number other than the starting one prove the
  // movie is really advancing.
  ASSERT_TRUE(WaitFor([&] { return changes.count() >= 2 && movie->currentFrameNumber() != first; }));
  EXPECT_FALSE(icon->movie()->currentPixmap().isNull());
  // Stopping the stream stops the movie, so no frames are decoded while idle.
  overlay.OnStreamingStop();
  EXPECT_EQ(QMovie::NotRunning, movie->state());
}

TEST(LiveOverlay, SetTopWindowShowsAHiddenOverlayFirst) {
  CPreviewControlsWidget overlay(nullptr);
  overlay.hide();
  // SetTopWindow shows a hidden overlay whichever way it is called; only the top-window flag
  // follows the argument.
  overlay.SetTopWindow(true);
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_TRUE(overlay.IsTopWindow());
  overlay.hide();
  overlay.SetTopWindow(false);
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_FALSE(overlay.IsTopWindow());
}

TEST(LiveOverlay, RemovingANeverRegisteredWidgetShowsTheOverlay) {
  ShowWindow();
  Overlay()->hide();
  // The stranger was never registered as a top-level control. Removing it still runs the show
  // step, so the overlay comes back.
  QWidget stranger;
  Window()->RemoveTopLevelControl(&stranger);
  EXPECT_TRUE(Overlay()->isVisible());
}

TEST(LiveOverlay, VolumePopupSitsAboveTheCursor) {
  CPreviewControlsWidget overlay(nullptr);
  // The cursor is set directly; the popup is placed from the cursor, not from the volume button's
  // position.
  const QPoint cursor(700, 500);
  QCursor::setPos(cursor);
  ASSERT_TRUE(WaitFor([&] { return QCursor::pos() == cursor; }, 5s));
  overlay.on_volumeBtn_clicked();
  HoverVolumeWidget* popup = overlay.VolumeWidget();
  ASSERT_TRUE(WaitFor([&] { return popup->isVisible(); }, 5s));
  // With the cursor at (700, 500) and a popup 60 by 100, the popup lands at (667, 380).
  EXPECT_EQ(QPoint(cursor.x() - popup->width() / 2 - 3, cursor.y() - popup->height() - 20), popup->pos());
  popup->hide();
}

// A real click lands on the preview through the click-through overlay; the
// main window's filter hands it back to the overlay, which toggles the panel.
TEST(LiveOverlay, RealClickPassesThroughAndComesBackToTheOverlay) {
  ShowWindow();
  // AdjustPreviewControls puts the overlay on top, at the preview widget's global origin and with
  // its size. The two asserts below check that placement.
  Window()->AdjustPreviewControls();
  ASSERT_TRUE(WaitFor([] { return Overlay()->isVisible() && Overlay()->IsTopWindow(); }, 5s));
  ASSERT_EQ(Overlay()->size(), Form()->previewWidget->size());
  ASSERT_EQ(Overlay()->pos(), Form()->previewWidget->mapToGlobal(QPoint(0, 0)));
  QPushButton* tab = OverlayForm()->hide_msg_btn;
  ASSERT_TRUE(tab->isVisible());
  // The panel's current state is recorded, so the test works whichever way earlier tests left it.
  const bool panelShown = Form()->msgWidget->isVisible();
  const QPoint at = tab->mapToGlobal(tab->rect().center());
  // The overlay covers the preview there.
  ASSERT_TRUE(Form()->preview->rect().contains(Form()->preview->mapFromGlobal(at)));
  // A real X click goes through the click-through overlay to the preview below. The main window's
  // filter hands it back to the overlay, which toggles the panel.
  FakeLeftClick(at);
  ASSERT_TRUE(WaitFor([&] { return Form()->msgWidget->isVisible() != panelShown; }, 5s));
  // The tab's icon character flips with the panel's state.
  EXPECT_EQ(QString(QChar(panelShown ? 0xE638 : 0xE637)), tab->text());
  // Calling the toggle directly restores the starting state, and the icon flips back with it.
  Window()->ToggleShowMsgPanel();
  EXPECT_EQ(panelShown, Form()->msgWidget->isVisible());
  EXPECT_EQ(QString(QChar(panelShown ? 0xE637 : 0xE638)), tab->text());
}

// The application's state: inactive takes the overlay off the top level but
// keeps it shown over the main window; active and a focus-in put it back on
// top, over the preview.
TEST(LiveOverlay, ApplicationStateAndFocusMoveTheOverlay) {
  ShowWindow();
  Window()->AdjustPreviewControls();
  ASSERT_TRUE(WaitFor([] { return Overlay()->IsTopWindow(); }, 5s));
  Window()->OnApplicationInactive();
  EXPECT_TRUE(Overlay()->isVisible());
  // IsAlwaysOnTop reads the overlay's window state, so this checks that the overlay left the top
  // level without being hidden.
  EXPECT_FALSE(IsAlwaysOnTop(Overlay()));
  Window()->OnApplicationActive();
  EXPECT_TRUE(WaitFor([] { return Overlay()->IsTopWindow(); }, 5s));
  // A focus-in places it again after the window moved.
  Window()->OnApplicationInactive();
  // The move handler puts the overlay back on top. Hence the second inactive call below, before
  // the focus-in check.
  Window()->move(Window()->pos() + QPoint(7, 5));
  ASSERT_TRUE(WaitFor([] { return Overlay()->IsTopWindow(); }, 5s));  // the move handler
  Window()->OnApplicationInactive();
  // A synthetic FocusIn sent straight to the window, without a real focus change, is enough to
  // place the overlay.
  QFocusEvent focus(QEvent::FocusIn);
  QApplication::sendEvent(Window(), &focus);
  EXPECT_TRUE(Overlay()->IsTopWindow());
  EXPECT_TRUE(WaitFor([] { return Overlay()->pos() == Form()->previewWidget->mapToGlobal(QPoint(0, 0)); }, 5s));
  // Minimised: nothing is placed.
  Window()->OnApplicationInactive();
  Window()->showMinimized();
  ASSERT_TRUE(WaitFor([] { return Window()->isMinimized(); }, 5s));
  // While minimised, AdjustPreviewControls places nothing, so the overlay stays off the top level.
  Window()->AdjustPreviewControls();
  EXPECT_FALSE(IsAlwaysOnTop(Overlay()));
  // Restored for the tests that follow.
  Window()->showNormal();
}

// ---- 3 and 4. Source buttons, more menu, noise suppression, pop-ups --------------------

TEST(LiveSources, CameraButtonFollowsTheCamerasLeft) {
  // Starting from no camera rows in the scene makes the first check independent of earlier tests.
  RemoveAll("av_capture_input");
  ASSERT_TRUE(WaitFor([] { return CountInScene("av_capture_input") == 0; }));
  pellum::test::RunLoopFor(0ms);
  EXPECT_TRUE(Window()->HasRemainingCameras());
  Window()->UpdateCameraBtnStatus();
  EXPECT_TRUE(Form()->cameraBtn->isEnabled());
  // Two distinct camera sources. The auto-release wrappers drop the test's references at scope
  // end; the scene holds its own while the sources are in it.
  OBSSourceAutoRelease a = obs_source_create("av_capture_input", "live-test-camera-a", nullptr, nullptr);
  OBSSourceAutoRelease b = obs_source_create("av_capture_input", "live-test-camera-b", nullptr, nullptr);
  obs_scene_add(Window()->GetCurrentScene(), a);
  ASSERT_TRUE(WaitFor([] { return Form()->sources->count() > 0 && CountInScene("av_capture_input") == 1; }));
  pellum::test::RunLoopFor(0ms);
  Window()->UpdateCameraBtnStatus();
  EXPECT_TRUE(Form()->cameraBtn->isEnabled());
  // The same camera twice counts once.
  obs_scene_add(Window()->GetCurrentScene(), a);
  ASSERT_TRUE(WaitFor([] { return CountInScene("av_capture_input") == 2; }));
  pellum::test::RunLoopFor(0ms);
  EXPECT_TRUE(Window()->HasRemainingCameras());
  // With a and b both in the scene, no camera is left in this run's device list, and the button is
  // disabled.
  obs_scene_add(Window()->GetCurrentScene(), b);
  ASSERT_TRUE(WaitFor([] { return CountInScene("av_capture_input") == 3; }));
  ASSERT_TRUE(WaitFor([] { return !Window()->HasRemainingCameras(); }));
  Window()->UpdateCameraBtnStatus();
  EXPECT_FALSE(Form()->cameraBtn->isEnabled());
  // Once every camera row is gone a camera is available again, so later tests find the button
  // enabled.
  RemoveAll("av_capture_input");
  ASSERT_TRUE(WaitFor([] { return Window()->HasRemainingCameras(); }));

  // No devices listed (fake mode off on a machine without cameras): disabled.
  bool videoDevices = false;
  // A prefix test with rfind(..., 0) finds device nodes such as video0. The check below runs only
  // on a machine without them.
  for (const auto& entry : std::filesystem::directory_iterator("/dev"))
    if (entry.path().filename().string().rfind("video", 0) == 0) videoDevices = true;
  if (!videoDevices) {
    // The switch is read at each call, so turning it off makes the device list empty. It is set
    // back to 1 so later tests in the process keep the fake devices.
    setenv("SORVI_FAKE_DEVICES", "0", 1);
    EXPECT_FALSE(Window()->HasRemainingCameras());
    Window()->UpdateCameraBtnStatus();
    EXPECT_FALSE(Form()->cameraBtn->isEnabled());
    setenv("SORVI_FAKE_DEVICES", "1", 1);
    Window()->UpdateCameraBtnStatus();
    EXPECT_TRUE(Form()->cameraBtn->isEnabled());
  }
}

// The live source menu: the three transforms, the four order entries, remove
// and properties; none for the audio captures. Editing in the preview is
// allowed with two video items or more.
TEST(LiveSources, SourceMenuAndPreviewEditing) {
  // Starting with no image rows makes the video count below start from what the other sources
  // give.
  RemoveAll("image_source");
  OBSSourceAutoRelease a = obs_source_create("image_source", "live-test-menu-a", nullptr, nullptr);
  OBSSourceAutoRelease b = obs_source_create("image_source", "live-test-menu-b", nullptr, nullptr);
  obs_scene_add(Window()->GetCurrentScene(), a);
  ASSERT_TRUE(WaitFor([] { return CountInScene("image_source") == 1; }));
  pellum::test::RunLoopFor(0ms);
  QListWidgetItem* row = nullptr;
  QListWidgetItem* mic = nullptr;
  for (int i = 0; i < Form()->sources->count(); ++i) {
    // SceneRowItem maps a list row to its scene item. Rows without one get an empty id, so the
    // strcmp calls stay defined.
    OBSSceneItem item = SceneRowItem(Form()->sources->item(i));
    const char* id = item ? obs_source_get_id(obs_sceneitem_get_source(item)) : "";
    if (strcmp(id, "image_source") == 0) row = Form()->sources->item(i);
    if (strcmp(id, "coreaudio_input_capture") == 0) mic = Form()->sources->item(i);
  }
  ASSERT_NE(nullptr, row);
  // The menu is owned by the caller; nullptr means the row gets no menu.
  std::unique_ptr<QMenu> menu(Window()->BuildSourcePopupMenu(row));
  ASSERT_NE(nullptr, menu);
  QStringList texts;
  // Separators become "-" so the whole menu, order included, compares as one list.
  for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QString("-") : action->text());
  const QStringList expected = {Text("Basic.MainMenu.Edit.Transform.Original"),
                                Text("Basic.MainMenu.Edit.Transform.FitToScreen2"),
                                Text("Basic.MainMenu.Edit.Transform.CenterToScreen"),
                                "-",
                                Form()->actionMoveUp->text(),
                                Form()->actionMoveDown->text(),
                                Form()->actionMoveToTop->text(),
                                Form()->actionMoveToBottom->text(),
                                "-",
                                Text("Remove"),
                                Text("Properties")};
  EXPECT_EQ(expected, texts);
  // Only checked when the run's scene has a microphone row: audio captures get no menu at all.
  if (mic) {
    std::unique_ptr<QMenu> none(Window()->BuildSourcePopupMenu(mic));
    EXPECT_EQ(nullptr, none);
  }
  auto* preview = qobject_cast<OBSBasicPreview*>(Form()->preview);
  ASSERT_NE(nullptr, preview);
  // Setting the current scene again refreshes the preview's rule for whether editing is allowed.
  Window()->SetCurrentScene(obs_scene_get_source(Window()->GetCurrentScene()), false);
  const int videos = Window()->GetInputVideoCount();
  // Editing is allowed only with more than one video input, so the expectation follows the count
  // the scene has now.
  EXPECT_EQ(videos > 1, preview->IsAllowModify());
  obs_scene_add(Window()->GetCurrentScene(), b);
  ASSERT_TRUE(WaitFor([] { return CountInScene("image_source") == 2; }));
  // The video count follows the new row on its own schedule, so the test waits for it before
  // setting the scene again.
  ASSERT_TRUE(WaitFor([&] { return Window()->GetInputVideoCount() == videos + 1; }));
  Window()->SetCurrentScene(obs_scene_get_source(Window()->GetCurrentScene()), false);
  EXPECT_TRUE(preview->IsAllowModify());
  RemoveAll("image_source");
}

TEST(LiveSources, MoreMenuEntriesAndWhatTheyAdd) {
  QMenu* menu = Window()->MoreActionMenu();
  ASSERT_NE(nullptr, menu);
  // The menu is the button's own, so a click on the button opens it.
  EXPECT_EQ(menu, Form()->moreActionBtn->menu());
  const QList<QAction*> actions = menu->actions();
  // Three entry rows and a separator at index 1.
  ASSERT_EQ(4, actions.size());
  EXPECT_TRUE(actions[1]->isSeparator());
  // Each entry row is a QWidgetAction whose widget is exactly 32 px high and holds two labels
  // found by object name: the icon character and the localised text.
  struct Entry {
    int index;
    ushort glyph;
    const char* text;
  };
  for (const Entry& e : {Entry{0, 0xE62D, "Sorvi.MoreAction.MultiScene"}, Entry{2, 0xE627, "Sorvi.MoreAction.PlayVideo"},
                         Entry{3, 0xE625, "Sorvi.MoreAction.AddPicture"}}) {
    auto* action = qobject_cast<QWidgetAction*>(actions[e.index]);
    ASSERT_NE(nullptr, action);
    QWidget* row = action->defaultWidget();
    EXPECT_EQ(32, row->maximumHeight());
    EXPECT_EQ(32, row->minimumHeight());
    EXPECT_EQ(QString(QChar(e.glyph)), row->findChild<QLabel*>("moreMenuGlyph")->text());
    EXPECT_EQ(Text(e.text), row->findChild<QLabel*>("moreMenuText")->text());
  }
  // The window keeps a pointer to the multi-scene row's text label; it must be the very label
  // shown in the menu.
  EXPECT_EQ(Window()->MultiSceneMenuLabel(),
            static_cast<QWidgetAction*>(actions[0])->defaultWidget()->findChild<QLabel*>("moreMenuText"));

  struct Add {
    int index;
    const char* key;
    const char* type;
  };
  // Each add entry adds one source of its type, sends a usage event with its key to the host, and
  // opens the new source's properties.
  for (const Add& add : {Add{2, "im_sorvi_add_video_action", "ffmpeg_source"},
                         Add{3, "im_sorvi_add_image_action", "image_source"}}) {
    SCOPED_TRACE(add.type);
    const int before = CountInScene(add.type);
    // Only host frames received after this point are searched, so events from earlier tests cannot
    // match.
    const size_t frames = Host().Frames().size();
    // The new source's properties window opens (modal); the test closes it.
    bool properties = false;
    // Posted before trigger because the properties window can block inside trigger. QPointer reads
    // null if the window is deleted while the loop waits.
    QTimer::singleShot(0, [&] {
      QPointer<QWidget> window;
      pellum::test::RunLoopUntil(
          [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
              if (w->isVisible() && w->inherits("OBSBasicProperties")) window = w;
            return window != nullptr;
          },
          10s);
      properties = window != nullptr;
      if (window) window->close();
    });
    actions[add.index]->trigger();
    ASSERT_TRUE(WaitFor([&] { return CountInScene(add.type) == before + 1; }));
    // The payload must be exactly this JSON, with an empty go_key, in a frame with command 508.
    const std::string expected = std::string(R"({"gm_key":")") + add.key + R"(","go_key":""})";
    ASSERT_TRUE(WaitFor([&] {
      const auto all = Host().Frames();
      for (size_t i = frames; i < all.size(); ++i)
        if (all[i].command == 508 && all[i].payload == expected) return true;
      return false;
    }));
    // On failure the message lists the classes of all visible top-level windows, to show what
    // opened instead of the properties window.
    EXPECT_TRUE(WaitFor([&] { return properties; })) << [] {
      std::string names;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) names += std::string(w->metaObject()->className()) + " ";
      return names;
    }();
    RemoveAll(add.type);
  }
}

TEST(LiveSources, NewMicrophonesGetExactlyOneNoiseFilter) {
  // Counts only noise suppression filters on a source; the filter enumeration callback returns
  // nothing.
  auto filters = [](obs_source_t* source) {
    int n = 0;
    obs_source_enum_filters(
        source,
        [](obs_source_t*, obs_source_t* filter, void* param) {
          if (strcmp(obs_source_get_id(filter), "noise_suppress_filter") == 0) ++*static_cast<int*>(param);
        },
        &n);
    return n;
  };
  OBSSceneAutoRelease scene = obs_scene_create("live-test-noise");
  // A scene of the test's own receives the input audio sources. Each microphone added there should
  // come with one filter already.
  sorvi_sdk::check_add_input_audio_sources_to_scene(OBSScene(scene.Get()), true);
  std::vector<OBSSource> mics;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        obs_source_t* source = obs_sceneitem_get_source(item);
        if (strcmp(obs_source_get_id(source), "coreaudio_input_capture") == 0)
          static_cast<std::vector<OBSSource>*>(param)->emplace_back(source);
        return true;
      },
      &mics);
  ASSERT_FALSE(mics.empty());
  for (const OBSSource& mic : mics) {
    EXPECT_EQ(1, filters(mic));
    // A second call keeps the one filter.
    Window()->CreateNoiseSuppressionFilter(mic);
    EXPECT_EQ(1, filters(mic));
  }
  OBSSourceAutoRelease image = obs_source_create("image_source", "live-test-noise-image", nullptr, nullptr);
  // A non-audio source gets no filter at all.
  Window()->CreateNoiseSuppressionFilter(OBSSource(image.Get()));
  EXPECT_EQ(0, filters(image));
  // Every row goes first, then the scene's own source is removed; the auto-release wrapper drops
  // the test's reference.
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void*) {
        obs_sceneitem_remove(item);
        return true;
      },
      nullptr);
  obs_source_remove(obs_scene_get_source(scene));
}

TEST(LiveSources, MixerAndNetworkPopupsWhereTheFormulasPutThem) {
  ShowWindow();
  Ui_OBSBasic* f = Form();
  f->voice_btn->show();
  Window()->on_voice_btn_clicked();
  HoverMixerWidget* mixer = Window()->HoverMixer();
  ASSERT_NE(nullptr, mixer);
  ASSERT_TRUE(WaitFor([&] { return mixer->isVisible(); }, 5s));
  // The voice button's position summed up its parent chain and the window's position.
  const QPoint p = f->voice_btn->pos() + f->statusWidget->pos() + f->centralwidget->pos() + Window()->pos();
  // For example, p at (200, 600) with a 32-px button: y = 600 − 16 + 10 = 594. A mixer 101 px high
  // then sits at y 594 − 6 − 100 = 488.
  const int x = p.x() + mixer->width() / 2, y = p.y() - f->voice_btn->height() / 2 + 10;
  // ShowAt centres the mixer on x above y.
  // HoverMixerWidget::ShowAt: centred on x, its bottom 6 px above y.
  EXPECT_EQ(x - mixer->width() / 2, mixer->x());
  EXPECT_EQ(y - 6 - (mixer->height() - 1), mixer->y());
  mixer->hide();

  const QPoint cursor(600, 600);
  QCursor::setPos(cursor);
  ASSERT_TRUE(WaitFor([&] { return QCursor::pos() == cursor; }, 5s));
  Window()->on_network_icon_label_clicked();
  HoverNetworkWidget* network = Window()->NetworkWidget();
  ASSERT_TRUE(WaitFor([&] { return network->isVisible(); }, 5s));
  // With the cursor at (600, 600) and a 32-px button, ny = 584. A network popup 80 px high then
  // sits at y 584 − 80 − 5 = 499, its left edge at the cursor's x.
  const int nx = cursor.x() + network->width() / 2, ny = cursor.y() - f->voice_btn->height() / 2;
  EXPECT_EQ(nx - network->width() / 2, network->x());
  EXPECT_EQ(ny - network->height() - 5, network->y());
  network->hide();
}

// The next window picker: select the row of `id` (row 0 is the whole screen)
// and accept, or reject.
struct PickerAnswer {
  // Set from the poll; it is true only when the picker appeared and the overlay was hidden at that
  // moment.
  bool answered = false;
  QPointer<QTimer> poll;
  // QPointer reads null after the poll's own deleteLater has run. So this deletes only a timer
  // still polling because no picker came.
  ~PickerAnswer() { delete poll.data(); }
};

// Polls every 20 ms for a visible modal picker. It must be called before
// on_screenShareBtn_clicked, which blocks while the picker runs. The first hit stops the poll, so
// the picker is answered once.
void AnswerPicker(PickerAnswer* answer, int64_t id, bool accept, int row = -1) {
  auto* poll = new QTimer(qApp);
  answer->poll = poll;
  QObject::connect(poll, &QTimer::timeout, [poll, answer, id, accept, row] {
    auto* picker = qobject_cast<CWindowsSelectorDialog*>(QApplication::activeModalWidget());
    if (!picker || !picker->isVisible()) return;
    poll->stop();
    // The overlay stays hidden while the picker runs.
    answer->answered = Overlay()->isHidden();
    if (accept) {
      auto* list = picker->findChild<QListWidget*>("window_list");
      // A row of 0 or more wins; otherwise the row whose user data holds the window id is chosen.
      for (int i = 0; list && i < list->count(); ++i)
        if (i == row || (row < 0 && int64_t(list->item(i)->data(Qt::UserRole).toULongLong()) == id))
          list->setCurrentRow(i);
      // Accepting goes through the real OK button, so the dialog's own accept path runs.
      picker->findChild<QPushButton*>("okBtn")->click();
    } else {
      picker->reject();
    }
    poll->deleteLater();
  });
  poll->start(20);
}

TEST(LiveSources, ScreenShareOfAWindowTheScreenAndNothing) {
  ShowWindow();
  // Two programs: the second one's window starts above the first one's.
  X11TestWindows windows, other;
  ASSERT_TRUE(windows.Start({"class=AppB,title=beta,color=ff0000,size=200x150,pos=100,100"}));
  ASSERT_TRUE(other.Start({"class=AppC,title=gamma,color=00ff00,size=200x150,pos=150,150"}));
  // The position in the X stacking order, bottom first; -1 when the window is not listed.
  auto index = [](int64_t id) {
    const auto order = x11_test::StackingOrder();
    for (size_t i = 0; i < order.size(); ++i)
      if (int64_t(order[i]) == id) return int(i);
    return -1;
  };
  x11_test::SyncX();
  ASSERT_LT(index(windows.Id(0)), index(other.Id(0)));
  RemoveAll("window_capture");
  RemoveAll("display_capture");
  // The main window is raised so the picker starts from it, above both test windows.
  Window()->raise();
  x11_test::SyncX();
  {
    PickerAnswer answer;
    AnswerPicker(&answer, windows.Id(0), true);
    Window()->on_screenShareBtn_clicked();
    ASSERT_TRUE(answer.answered);
  }
  // The overlay hidden for the picker is shown again once the picker closes.
  EXPECT_TRUE(Overlay()->isVisible());
  ASSERT_EQ(1, CountInScene("window_capture"));
  // The capture just added is the current scene item.
  OBSSceneItem item = Window()->GetCurrentSceneItem();
  ASSERT_TRUE(item);
  {
    OBSDataAutoRelease settings = obs_source_get_settings(obs_sceneitem_get_source(item));
    // The capture's settings name the chosen window by id, title and class.
    EXPECT_EQ(windows.Id(0), obs_data_get_int(settings, "window"));
    EXPECT_STREQ("beta", obs_data_get_string(settings, "window_name"));
    EXPECT_STREQ("AppB", obs_data_get_string(settings, "owner_name"));
  }
  // Its owner came to the front: above the other program's window, which
  // was on top of it.
  EXPECT_TRUE(WaitFor([&] {
    x11_test::SyncX();
    return index(windows.Id(0)) > index(other.Id(0));
  }));

  {
    PickerAnswer answer;
    // Row 0 is chosen directly; the id is ignored when a row is given.
    AnswerPicker(&answer, 0, true, 0);
    Window()->on_screenShareBtn_clicked();
    ASSERT_TRUE(answer.answered);
  }
  EXPECT_EQ(1, CountInScene("display_capture"));

  // Rejecting the picker must add neither kind of capture.
  const int windowsBefore = CountInScene("window_capture"), screensBefore = CountInScene("display_capture");
  {
    PickerAnswer answer;
    AnswerPicker(&answer, 0, false);
    Window()->on_screenShareBtn_clicked();
    ASSERT_TRUE(answer.answered);
  }
  EXPECT_EQ(windowsBefore, CountInScene("window_capture"));
  EXPECT_EQ(screensBefore, CountInScene("display_capture"));
  EXPECT_TRUE(Overlay()->isVisible());
  // Both capture kinds are removed so later tests start without them.
  RemoveAll("window_capture");
  RemoveAll("display_capture");
}

// ---- 5. Frameless window -------------------------------------------------------------

TEST(LiveFrame, HeightForWidth) {
  EXPECT_TRUE(Window()->hasHeightForWidth());
  // Matches (9 × width − 356) / 16 with integer division: 1280 gives 11164 / 16 = 697, and 30
  // gives −86 / 16 = −5, truncated toward zero.
  EXPECT_EQ(697, Window()->heightForWidth(1280));
  EXPECT_EQ(-5, Window()->heightForWidth(30));
  EXPECT_EQ((9 * 800 - 356) / 16, Window()->heightForWidth(800));
}

TEST(LiveFrame, CursorFollowsTheEdges) {
  ShowWindow();
  const int minW = Window()->minimumWidth();
  // 100 px over the minimum width, so both side edges sit away from the size limit.
  Window()->setGeometry(100, 80, minW + 100, 640);
  ASSERT_TRUE(WaitFor([&] { return Window()->size() == QSize(minW + 100, 640); }, 5s));
  const int w = Window()->width(), h = Window()->height();
  // A press that ended outside the window stays until the next release.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(400, 300), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  // The release clears a press left over from earlier input, so the moves below read as hovering.
  QApplication::sendEvent(Window(), &release);
  struct Case {
    QPoint at;
    Qt::CursorShape shape;
  };
  // Near the left and right edges only the resize cursor shows from some depth below the top. (1,
  // 20) and (w − 1, 36) give the arrow; bottom corners give the diagonal shapes.
  for (const Case& c : {Case{{1, 20}, Qt::ArrowCursor}, Case{{1, 200}, Qt::SizeHorCursor},
                        Case{{w - 2, 200}, Qt::SizeHorCursor}, Case{{1, h - 1}, Qt::SizeBDiagCursor},
                        Case{{w - 1, h - 2}, Qt::SizeFDiagCursor}, Case{{400, h - 1}, Qt::SizeVerCursor},
                        Case{{400, 300}, Qt::ArrowCursor}, Case{{w - 1, 36}, Qt::ArrowCursor}}) {
    SCOPED_TRACE(std::to_string(c.at.x()) + "," + std::to_string(c.at.y()));
    // Synthetic moves sent straight to the window, without real X input, with local and global
    // positions that agree.
    QMouseEvent move(QEvent::MouseMove, c.at, Window()->mapToGlobal(c.at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Window(), &move);
    EXPECT_EQ(c.shape, Window()->cursor().shape())
        << Window()->WindowDragState().pressed << Window()->hasMouseTracking() << Window()->WindowDragState().nearLeft;
  }
  QEvent leave(QEvent::Leave);
  // Leaving the window resets the cursor to the arrow.
  QApplication::sendEvent(Window(), &leave);
  EXPECT_EQ(Qt::ArrowCursor, Window()->cursor().shape());
}

// Real X input: drags near the edges resize, a drag in the title strip moves,
// a drag of a maximised window's title strip restores it.
TEST(LiveFrame, RealDragsResizeMoveAndRestore) {
  ShowWindow();
  const int W = Window()->minimumWidth() + 100;
  Window()->setGeometry(100, 80, W, 640);
  ASSERT_TRUE(WaitFor([&] { return Window()->geometry() == QRect(100, 80, W, 640); }, 5s));
  // Real X input on the test's own connection; each step waits for the
  // window to have taken the one before it.
  auto drag = [](QPoint from, QPoint to) {
    FakePointerMotion(from);
    ASSERT_TRUE(WaitFor([&] { return QCursor::pos() == from; }, 5s));
    FakeLeftButton(true);
    ASSERT_TRUE(WaitFor([] { return Window()->WindowDragState().pressed; }, 5s));
    for (int i = 1; i <= 5; ++i) {
      // The integer multiply before the divide keeps steps exact when the distance is a multiple
      // of 5.
      const QPoint at = from + (to - from) * i / 5;
      const QRect before = Window()->geometry();
      const bool wasMaximized = Window()->isMaximized();
      FakePointerMotion(at);
      // Every step resizes, moves or restores the window (without a window
      // manager a maximised window keeps its geometry).
      ASSERT_TRUE(WaitFor([&] { return Window()->geometry() != before || Window()->isMaximized() != wasMaximized; },
                          5s))
          << "step " << i;
    }
    // The release must end the drag state, or the next case would start inside a drag.
    FakeLeftButton(false);
    ASSERT_TRUE(WaitFor([] { return !Window()->WindowDragState().pressed; }, 5s));
  };
  struct Case {
    const char* name;
    QPoint from;  // in window coordinates
    QPoint by;
    QRect expected;
  };
  // Each case starts from the geometry the one before it left. "left edge" moves x from 100 to 90
  // and widens by 10; "title strip" then moves the window by (30, 20).
  const Case cases[] = {
      {"right edge", {W - 1 - 2, 300}, {10, 0}, QRect(100, 80, W + 10, 640)},
      // Beside the comment panel's header: the embedded panel leaves the
      // motion to the window and stays where it is.
      {"right edge by the comment panel's header", {W + 10 - 1 - 2, 80}, {-10, 0}, QRect(100, 80, W, 640)},
      {"left edge", {1, 300}, {-10, 0}, QRect(90, 80, W + 10, 640)},
      {"bottom edge", {400, 640 - 1 - 1}, {0, 10}, QRect(90, 80, W + 10, 650)},
      {"title strip", {400, 10}, {30, 20}, QRect(120, 100, W + 10, 650)},
  };
  HoverMsgWidget* panel = Window()->HoverMessages();
  ASSERT_NE(nullptr, panel);
  ASSERT_TRUE(panel->isVisible());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Window coordinates map to global ones at the current geometry, which is the previous case's
    // result.
    const QPoint from = Window()->mapToGlobal(c.from);
    drag(from, from + c.by);
    EXPECT_TRUE(WaitFor([&] { return Window()->geometry() == c.expected; }, 5s))
        << Window()->geometry().x() << "," << Window()->geometry().y() << " " << Window()->width() << "x"
        << Window()->height();
    // Set exactly, so an off-by-one from the drag does not carry into the next case.
    Window()->setGeometry(c.expected);
    // The embedded comment panel keeps its place at its parent's origin through every resize and
    // move.
    EXPECT_EQ(QPoint(0, 0), panel->pos());
  }
  Window()->showMaximized();
  ASSERT_TRUE(WaitFor([] { return Window()->isMaximized(); }, 5s));
  const QPoint title = Window()->mapToGlobal(QPoint(400, 10));
  // A drag of the maximised window's title strip restores it. Each step's wait accepts the change
  // of maximised state.
  drag(title, title + QPoint(40, 40));
  EXPECT_TRUE(WaitFor([] { return !Window()->isMaximized(); }, 5s));
  EXPECT_FALSE(Window()->WindowDragState().pressed);
}

// ---- 7. Share button and its toast -----------------------------------------------------

TEST(LiveShare, PlayAddressReachesTheClipboardWholeAndTheToastSitsBelowTheTop) {
  ShowWindow();
  // Non-ASCII path and query characters check that the clipboard gets the address whole, with
  // nothing escaped or cut off.
  const std::string url = "https://play.example/直播/房间?名=测试&x=1";
  // The play address arrives in a host frame with command 0; the window reads it asynchronously.
  ASSERT_TRUE(Host().SendFrame(
      0, std::string(R"({"cid":"c-1","liveUuid":"u-1","title":"t","H5PlayUrl":")") + url + R"("})"));
  ASSERT_TRUE(WaitFor([&] {
    // The click is repeated inside the wait, since clicks before the frame has been handled find
    // no address to copy.
    Window()->on_shareBtn_clicked();
    return QGuiApplication::clipboard()->text() == QString::fromStdString(url);
  }));
  // The test's own clipboard on the same X server.
  EXPECT_EQ(QString::fromUtf8(url.c_str()), QGuiApplication::clipboard()->text(QClipboard::Clipboard));
  HoverToastWidget* toast = Window()->SuccessToast();
  ASSERT_NE(nullptr, toast);
  ASSERT_TRUE(WaitFor([&] { return toast->isVisible(); }, 5s));
  const QRect frame = Window()->geometry();
  // Centred in the window frame. A frame at x 100, 1000 wide, and a 200-px toast put the toast at
  // x 500.
  EXPECT_EQ(frame.x() + (frame.width() - toast->width()) / 2, toast->x());
  EXPECT_EQ(frame.y() + 25, toast->y());

  // In screen mode: centred on the default screen at y 50.
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  ASSERT_EQ(LIVE_MODE_SCREEN, Window()->GetCurLiveMode());
  toast->hide();
  Window()->on_shareBtn_clicked();
  ASSERT_TRUE(WaitFor([&] { return toast->isVisible(); }, 5s));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(QPoint((screen.width() - toast->width()) / 2, 50), toast->pos());
  // Camera mode and a normal window again for the tests after this one.
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  Window()->showNormal();
}

// ---- Last in the default run: process-wide state ---------------------------------------

TEST(LiveZProcess, SecondMainWindowAddsNoAudioCheckTask) {
  OBSBasic* main = Window();
  // The runs recorded so far; the wait below needs two more.
  const size_t seen = main->AudioCheckRuns().size();
  IPreviewHost* host = PreviewHost();
  ASSERT_NE(nullptr, host);
  // A second main window built while the first exists must not start another audio check.
  auto* second = new OBSBasic();
  EXPECT_EQ(1, OBSBasic::AudioCheckStarts());
  // The first window's preview keeps its host (its drawing runs on the
  // graphics thread meanwhile), also once the second has gone.
  EXPECT_EQ(host, PreviewHost());
  // Deleting the second window must leave the first window's preview host in place.
  delete second;
  EXPECT_EQ(host, PreviewHost());
  // The runs go on, all on the application's main window.
  ASSERT_TRUE(WaitFor([&] { return main->AudioCheckRuns().size() >= seen + 2; }, 20s));
  EXPECT_EQ(1, OBSBasic::AudioCheckStarts());
}

// Posted work (the overlay placement after the panel toggle, the guide after
// a mode change) reaches the window only while it exists. Deletes the window:
// the last test of its run.
TEST(LiveZProcess, ZPostedTasksDoNothingOnceTheWindowIsGone) {
  config_set_bool(pellum::live_test::App()->GlobalConfig(), "BasicWindow", "ProfessionStartTips2", true);
  ShowWindow();
  // The tip windows in the process (the window deletes its own when it goes).
  const auto tipWindows = [] {
    // Counts every widget of either tip class in the process, not only those of the current
    // window.
    int n = 0;
    for (QWidget* widget : QApplication::allWidgets())
      n += qobject_cast<HoverTipsExWidget*>(widget) != nullptr || qobject_cast<HoverTipsWidget*>(widget) != nullptr;
    return n;
  };
  // Runs the UI loop until a task posted now with a longer delay than the posted work's has run.
  const auto untilThePostedWorkRan = [] {
    bool later = false;
    // The flag lives on this lambda's stack. WaitFor returns once the 700 ms task has run, which
    // comes after any work posted with a shorter delay.
    task_pool::PostDelayedUITask(base::Closure([&later] { later = true; }), base::TimeDelta::FromMilliseconds(700));
    return WaitFor([&] { return later; });
  };
  LogTap log;
  // On the window, a mode change brings the guide.
  const int other = Window()->GetCurLiveMode() == LIVE_MODE_CAMERA ? LIVE_MODE_PROFESSIONAL : LIVE_MODE_CAMERA;
  Window()->ChangeLiveMode(other);
  ASSERT_TRUE(untilThePostedWorkRan());
  ASSERT_EQ(1, log.Count("new-user guide: step 1"));
  ASSERT_GT(tipWindows(), 0);

  // The same work posted, then the window goes before it comes due.
  Window()->ToggleShowMsgPanel();
  Window()->ChangeLiveMode(other == LIVE_MODE_CAMERA ? LIVE_MODE_PROFESSIONAL : LIVE_MODE_CAMERA);
  // The harness tracks the deletion: Window() returns null from now on.
  delete Window();
  ASSERT_EQ(nullptr, Window());
  // Deferred deletions run now, so tip windows the window scheduled for deletion are gone before
  // the count.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const int left = tipWindows();
  ASSERT_TRUE(untilThePostedWorkRan());
  // Still exactly the one step from before the deletion.
  EXPECT_EQ(1, log.Count("new-user guide: step")) << "the guide came for the deleted window";
  EXPECT_EQ(left, tipWindows()) << "posted work made tips for the deleted window";
}

TEST(LiveZProcess, BeautifyFilterIgnoresEverythingOnceAContainerIsGone) {
  CPreviewControlsWidget overlay(nullptr);
  QWidget* box = overlay.Form()->beautify_container;
  QSignalSpy beautify(&overlay, &CPreviewControlsWidget::BeautifyRequested);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // A press on the container goes through the beautify filter and emits the request.
  QApplication::sendEvent(box, &press);
  EXPECT_EQ(1, beautify.count());
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(box, &enter);
  // Entering the container gives the pointing-hand cursor.
  EXPECT_EQ(Qt::PointingHandCursor, box->cursor().shape());
  EXPECT_FALSE(CPreviewControlsWidget::BeautifyFilterRetired());
  // A synthetic Destroy event retires the filter through a process-wide flag, read by every
  // overlay.
  QEvent destroyed(QEvent::Destroy);
  QApplication::sendEvent(box, &destroyed);
  EXPECT_TRUE(CPreviewControlsWidget::BeautifyFilterRetired());
  // From now on, in every overlay of the process.
  QApplication::sendEvent(box, &press);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(box, &leave);
  EXPECT_EQ(1, beautify.count());
  EXPECT_EQ(Qt::PointingHandCursor, box->cursor().shape());
}

// ---- Public live (live-type 2): another device -----------------------------------------

// Runs first in its process: the window still has its start-up size.
TEST(LiveSetupPublic, ClickPointsAreTheRealWidgets) {
  using namespace sorvi_live_click;
  ShowWindow();
  // The centre of w's rectangle, mapped into the coordinates of `in`.
  const auto centre = [](QWidget* w, QWidget* in) { return w->mapTo(in, w->rect().center()); };
  // The click-point constants must equal the real widgets' centres at the start-up size.
  EXPECT_EQ(QSize(kWindowWidth, kWindowHeight), Window()->size());
  EXPECT_EQ(QPoint(kScanCodeX, kScanCodeY), centre(Form()->scanCodeBtn, Window()));
  EXPECT_EQ(QPoint(kStreamAddressX, kStreamAddressY), centre(Form()->streamAddressBtn, Window()));
  QPoint copy;
  QSize size;
  // While the stream-address window is open, its size and the OK button's centre are read, then
  // the window is closed.
  QTimer::singleShot(0, [&] {
    pellum::test::RunLoopUntil([] { return QApplication::activeModalWidget() != nullptr; }, 10s);
    if (QWidget* modal = QApplication::activeModalWidget()) {
      size = modal->size();
      if (auto* ok = modal->findChild<QPushButton*>("okBtn")) copy = centre(ok, modal);
      modal->close();
    }
  });
  Form()->streamAddressBtn->click();
  // The window's size, and the copy button's centre matching the click-point constant.
  EXPECT_EQ(QSize(418, 183), size);
  EXPECT_EQ(QPoint(kCopyX, kCopyY), copy);
}

TEST(LiveSetupPublic, StartsOnAnotherDeviceAndAClickReturns) {
  Ui_OBSBasic* f = Form();
  // Public-live run: the live starts pushing from another device.
  EXPECT_FALSE(Window()->PushFromThisComputer());
  for (QWidget* w : std::initializer_list<QWidget*>{f->scanCodeBtn, f->streamAddressBtn, f->labelScanCode,
                                                    f->labelStreamAddress, f->switchPushDeviceBtn,
                                                    f->labelSwitchPushDevice, f->shareBtn})
    EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
  for (QWidget* w : std::initializer_list<QWidget*>{f->cameraBtn, f->screenShareBtn, f->moreActionBtn, f->labelCamera,
                                                    f->labelShareScreen, f->labelMore, f->voice_btn, f->label_6,
                                                    f->msgBtn, f->shareLiveBtn, f->labelShareLive})
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
  // The switch label carries the Self text while pushing from another device and the Other text
  // once switched.
  EXPECT_EQ(Text("Sorvi.PushDevice.Self"), f->labelSwitchPushDevice->text());
  Ui_LivePreviewControls* o = OverlayForm();
  // Set-up: tips box and refresh hidden; then the switch: beautify hidden,
  // volume shown, push picture shown, push tip hidden.
  EXPECT_TRUE(o->widget_tips->isHidden());
  EXPECT_TRUE(o->labelRefreshIcon->isHidden());
  EXPECT_TRUE(o->labelRefreshTips->isHidden());
  EXPECT_TRUE(o->beautify_container->isHidden());
  EXPECT_FALSE(o->volumeBtn->isHidden());
  EXPECT_FALSE(o->labelPushIcon->isHidden());
  EXPECT_TRUE(o->labelPushTips->isHidden());

  ShowWindow();
  LogTap log;
  // A synthetic click on the switch moves the push to this computer.
  QTest::mouseClick(f->switchPushDeviceBtn, Qt::LeftButton);
  EXPECT_TRUE(Window()->PushFromThisComputer());
  EXPECT_EQ(Text("Sorvi.PushDevice.Other"), f->labelSwitchPushDevice->text());
  for (QWidget* w : std::initializer_list<QWidget*>{f->scanCodeBtn, f->streamAddressBtn, f->labelScanCode,
                                                    f->labelStreamAddress})
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
  // The local source buttons and the voice controls come back.
  for (QWidget* w : std::initializer_list<QWidget*>{f->cameraBtn, f->screenShareBtn, f->moreActionBtn, f->voice_btn,
                                                    f->label_6})
    EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
  EXPECT_FALSE(o->beautify_container->isHidden());
  EXPECT_TRUE(o->volumeBtn->isHidden());
  // Both monitors stopped, the camera layout set up once.
  EXPECT_FALSE(Window()->ExternalPushMonitorRunning());
  EXPECT_FALSE(Window()->RefreshMonitorRunning());
  // The log counts prove the camera layout was set up once and the external-push path did not run.
  EXPECT_EQ(1, log.Count("internal push: camera layout set up"));
  EXPECT_EQ(0, log.Count("external push: no play address, the scene shows nothing"));
  // And back to another device: the external push prepared once (no play
  // address yet) and both monitors running.
  QTest::mouseClick(f->switchPushDeviceBtn, Qt::LeftButton);
  EXPECT_FALSE(Window()->PushFromThisComputer());
  EXPECT_EQ(1, log.Count("external push: no play address, the scene shows nothing"));
  EXPECT_TRUE(Window()->ExternalPushMonitorRunning());
  EXPECT_TRUE(Window()->RefreshMonitorRunning());
  EXPECT_EQ(1, log.Count("internal push: camera layout set up"));
}

// An empty address and title are passed on unchanged: the windows open and
// show nothing. Each click is a usage event for the host.
TEST(LiveSetupPublic, ScanCodeAndStreamAddressWindowsOpenModallyAndRegister) {
  ShowWindow();
  struct Button {
    QPushButton* button;
    const char* event;
  };
  // Each button opens its own modal window and sends its usage event key.
  for (const Button& b : {Button{Form()->scanCodeBtn, "im_sorvi_scan_code_action"},
                          Button{Form()->streamAddressBtn, "im_sorvi_get_stream_address_action"}}) {
    QPushButton* button = b.button;
    SCOPED_TRACE(button->objectName().toStdString());
    const size_t frames = Host().Frames().size();
    size_t registered = 0;
    QString name;
    QTimer::singleShot(0, [&] {
      pellum::test::RunLoopUntil([] { return QApplication::activeModalWidget() != nullptr; }, 10s);
      // Read while the modal is open: exactly one top-level control is registered, and none once
      // it has closed.
      registered = Window()->TopLevelControlCount();
      if (QWidget* modal = QApplication::activeModalWidget()) {
        name = QString::fromLatin1(modal->metaObject()->className());
        modal->close();
      }
    });
    button->click();
    EXPECT_EQ(1u, registered);
    EXPECT_EQ(0u, Window()->TopLevelControlCount());
    EXPECT_TRUE(name == "ScanCodeWindow" || name == "StreamAddressWindow") << name.toStdString();
    // The frame payload has the same shape as the more-menu events, with this button's key.
    const std::string expected = std::string(R"({"gm_key":")") + b.event + R"(","go_key":""})";
    std::vector<std::string> events;
    EXPECT_TRUE(WaitFor([&] {
      const auto all = Host().Frames();
      events.clear();
      for (size_t i = frames; i < all.size(); ++i)
        if (all[i].command == 508) events.push_back(all[i].payload);
      return !events.empty();
    }));
    // Exactly one usage frame per click, no duplicate.
    EXPECT_EQ(std::vector<std::string>{expected}, events);
  }
}

// ---- Large live, guest, locale -----------------------------------------------------------

TEST(LiveSetupLarge, StartButtonByAutoStartWithTheLargeLiveTexts) {
  // The start button is hidden exactly when the run has the auto-start switch.
  EXPECT_EQ(Has("auto-start"), Form()->startStreamBtn->isHidden());
  EXPECT_EQ(Text("Sorvi.LargeLiveStartStream"), Form()->startStreamBtn->text());
  EXPECT_EQ(Text("Sorvi.LargeLiveStartStream"), Form()->startStreamBtn->toolTip());
  EXPECT_EQ(Text("Sorvi.LargeLiveStopStream"), Form()->stopStreamBtn->text());
  EXPECT_TRUE(Form()->msgBtn->isHidden());
  EXPECT_TRUE(Form()->shareLiveBtn->isHidden());
}

TEST(LiveSetupFans, WindowHiddenAndTheStopButtonEndsTheLink) {
  // The guest run never shows its window.
  EXPECT_FALSE(Window()->isVisible());
  // The overlay is created hidden, and nothing showed it.
  ASSERT_NE(nullptr, Overlay());
  EXPECT_TRUE(Overlay()->isHidden());
  // In the guest run the stop button ends the link, and the stream and scene controls stay hidden.
  EXPECT_EQ(Text("Sorvi.StopLinkBtn"), Form()->stopStreamBtn->text());
  for (QWidget* w : std::initializer_list<QWidget*>{Form()->switchSceneBtn, Form()->startStreamBtn,
                                                    Form()->restartStreamBtn, Form()->pauseStreamBtn,
                                                    Form()->shareLiveBtn, Form()->voice_btn})
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
}

TEST(LiveSetupLocale, OnlyTheShareLabelsStyleChanges) {
  // Only the English locale gives the share label its own style; other locales leave it empty.
  const bool english = Has("locale");
  EXPECT_EQ(english ? QString("font-size:9px;color: #7AFFFFFF;") : QString(), Form()->labelShareLive->styleSheet());
}

// ---- 6. New-user guide (ProfessionStartTips2 left true) ---------------------------------

QPushButton* TipButton(const char* name) { return Window()->GuideTips()->findChild<QPushButton*>(name); }

TEST(LiveGuide, StepsNextCloseAndKnown) {
  ShowWindow();
  config_t* global = pellum::live_test::App()->GlobalConfig();
  // The run starts with the guide key true, so the start-up mode change shows the guide.
  ASSERT_TRUE(config_get_bool(global, "BasicWindow", "ProfessionStartTips2"));
  // The start-up mode change (camera) brought step 1.
  ASSERT_TRUE(WaitFor([] { return Window()->GuideTips() && Window()->GuideTips()->isVisible(); }));
  HoverTipsExWidget* tip = Window()->GuideTips();
  // The page label's text; it is empty on step 4.
  auto page = [&] { return tip->findChild<QLabel*>("pageLabel")->text(); };
  EXPECT_EQ("1/3", page());
  const QPoint share = Form()->screenShareBtn->mapToGlobal(QPoint(0, 0));
  EXPECT_TRUE(WaitFor([&] {
    // Below the screen-share button: 12 px left of it, 29 px under its bottom (25 + 4).
    return tip->pos() == QPoint(share.x() - 12, share.y() + Form()->screenShareBtn->height() + 25 + 4);
  }));
  TipButton("nextAction")->click();
  ASSERT_TRUE(WaitFor([&] { return tip->isVisible() && page() == "2/3"; }));
  // Close on step 2: step 4 under the help button, no page text.
  TipButton("closeBtn")->click();
  ASSERT_TRUE(WaitFor([&] { return tip->isVisible() && page().isEmpty(); }));
  const QPoint help = Form()->goHelpBtn->mapToGlobal(QPoint(0, 0));
  EXPECT_TRUE(WaitFor([&] {
    // Right-aligned 42 px past the help button's left edge, 2 px above its bottom plus 4.
    return tip->pos() == QPoint(help.x() + 42 - tip->width(), help.y() + Form()->goHelpBtn->height() - 2 + 4);
  }));
  // Closing step 4 leaves the key true.
  TipButton("closeBtn")->click();
  EXPECT_FALSE(tip->isVisible());
  EXPECT_TRUE(config_get_bool(global, "BasicWindow", "ProfessionStartTips2"));

  // A later mode change brings it back; next, next, next to step 4, then Known.
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  ASSERT_TRUE(WaitFor([&] { return tip->isVisible() && page() == "1/3"; }));
  for (const char* want : {"2/3", "3/3", ""}) {
    TipButton("nextAction")->click();
    ASSERT_TRUE(WaitFor([&] { return tip->isVisible() && page() == want; })) << want;
  }
  // Next on step 4 acts as Known and sets the key false.
  TipButton("nextAction")->click();
  EXPECT_FALSE(config_get_bool(global, "BasicWindow", "ProfessionStartTips2"));
  ASSERT_TRUE(WaitFor([&] { return !tip->isVisible(); }));
  // Known for good: a later change shows nothing.
  LogTap log;
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  // The log line proves the change was handled before the guide count is read.
  ASSERT_TRUE(WaitFor([&] { return log.Count("live mode changed to 0") == 1; }));
  pellum::test::RunLoopFor(std::chrono::milliseconds(0));
  EXPECT_EQ(0, log.Count("new-user guide"));
  // The key is set back to true for the other guide tests in this run.
  config_set_bool(global, "BasicWindow", "ProfessionStartTips2", true);
}

// The guest process (as-fans) never shows the guide.
TEST(LiveGuideFans, NoGuideForTheGuest) {
  LogTap log;
  // Two changes ending on camera; either could have posted the guide.
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  ASSERT_TRUE(WaitFor([&] { return log.Count("live mode changed to 0") == 1; }));
  // A task posted after the guide's delay runs after it would have.
  bool later = false;
  // Runs after the guide's delay, so a posted guide would already have logged.
  task_pool::PostDelayedUITask(base::Closure([&later] { later = true; }), base::TimeDelta::FromMilliseconds(700));
  ASSERT_TRUE(WaitFor([&] { return later; }));
  EXPECT_EQ(0, log.Count("new-user guide"));
  EXPECT_EQ(nullptr, Window()->GuideTips());
}

// A running stream: no guide after a mode change.
TEST(LiveGuideStream, NoGuideWhileStreaming) {
  ShowWindow();
  // The start-up change (camera, idle) brought step 1: put it away.
  ASSERT_TRUE(WaitFor([] { return Window()->GuideTips() && Window()->GuideTips()->isVisible(); }));
  Window()->GuideTips()->hide();
  // A local RTMP server under the run's root gives the stream a real target.
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  Window()->SetPushUrl(nginx.Url("live") + "/guide");
  Form()->startStreamBtn->click();
  // On failure the server's error log is printed.
  ASSERT_TRUE(WaitFor([] { return Window()->StreamingActive(); }, 20s)) << nginx.ErrorLog();
  LogTap log;
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  ASSERT_TRUE(WaitFor([&] { return log.Count("live mode changed to 2") == 1; }));
  bool later = false;
  task_pool::PostDelayedUITask(base::Closure([&later] { later = true; }), base::TimeDelta::FromMilliseconds(700));
  ASSERT_TRUE(WaitFor([&] { return later; }));
  EXPECT_EQ(0, log.Count("new-user guide"));
  // The guide hidden at the start stays hidden through the change.
  EXPECT_FALSE(Window()->GuideTips()->isVisible());
}

TEST(LiveGuide, ScreenModeShowsNoGuide) {
  ShowWindow();
  LogTap log;
  // Any guide left from start-up is hidden so only the screen-mode change is checked.
  if (Window()->GuideTips()) Window()->GuideTips()->hide();
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  ASSERT_TRUE(WaitFor([&] { return log.Count("live mode changed to 1") == 1; }));
  EXPECT_EQ(0, log.Count("new-user guide"));
}

}  // namespace
