// The floating mixer of the live-session window: placement by the volume
// button, by ShowAt near the screen's right edge and by its top-left corner,
// hiding when another window is activated, one row per audio source. And the
// X events of the studio's windows all reach Qt while libobs draws.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include <obs.h>

#include "HoverMixerWidget.h"
#include "OBSQTDisplay.h"
#include "LiveWindowHarness.h"
#include "VolControlCustom.h"
#include "ui_HoverMixer.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;

HoverMixerWidget* Mixer() { return Window()->HoverMixer(); }

TEST(LiveMixerTest, CreatedHiddenWithItsForm) {
  HoverMixerWidget* mixer = Mixer();
  ASSERT_NE(nullptr, mixer);
  EXPECT_TRUE(mixer->isHidden());
  EXPECT_EQ(nullptr, mixer->parentWidget());
  EXPECT_TRUE(mixer->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(QSize(264, 276), mixer->size());
  EXPECT_TRUE(mixer->Form()->audioMixerBtn->isHidden());
  EXPECT_EQ(5, mixer->ListLayout()->spacing());
  EXPECT_EQ("AudioWidget", mixer->windowTitle().toStdString());
  EXPECT_EQ(Qt::StrongFocus, mixer->focusPolicy());
  EXPECT_EQ(240, mixer->Form()->scrollArea->minimumWidth());
  EXPECT_TRUE(mixer->Form()->scrollArea->widgetResizable());
}

TEST(LiveMixerTest, OneRowPerAudioSourceOfTheScene) {
  OBSScene scene = Window()->GetCurrentScene();
  ASSERT_TRUE(scene);
  int audio = 0;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        if (obs_source_get_output_flags(obs_sceneitem_get_source(item)) & OBS_SOURCE_AUDIO) ++*static_cast<int*>(param);
        return true;
      },
      &audio);
  ASSERT_GT(audio, 0);
  auto rows = [] {
    int n = 0;
    QLayout* list = Mixer()->ListLayout();
    for (int i = 0; i < list->count(); ++i)
      if (qobject_cast<VolControlCustom*>(list->itemAt(i)->widget())) ++n;
    return n;
  };
  EXPECT_TRUE(WaitFor([&] { return rows() == audio; })) << rows() << " rows for " << audio << " sources";
}

TEST(LiveMixerTest, VolumeButtonShowsItAboveTheCursor) {
  QPushButton* button = Form()->volCtrlBtn;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
  QCursor::setPos(700, 600);
  ASSERT_TRUE(WaitFor([] { return QCursor::pos() == QPoint(700, 600); }));
  QTest::mousePress(button, Qt::LeftButton);
  QTest::mouseRelease(button, Qt::LeftButton);
  HoverMixerWidget* mixer = Mixer();
  ASSERT_TRUE(mixer->isVisible());
  EXPECT_EQ(700 - mixer->width() / 2, mixer->x());
  EXPECT_EQ(600 - button->height() / 2 - 6, mixer->geometry().bottom());
  mixer->hide();
}

TEST(LiveMixerTest, ShowAtKeepsItInsideTheScreen) {
  HoverMixerWidget* mixer = Mixer();
  mixer->ShowAt(1430, 500);
  EXPECT_EQ(QPoint(1174, 219), mixer->pos());
  // Half of it would lie left of the screen: it moves in to the edge.
  mixer->ShowAt(100, 500);
  EXPECT_EQ(0, mixer->x());
  mixer->hide();
  Window()->ShowHoverVolWidget(100, 40);
  EXPECT_TRUE(mixer->isVisible());
  EXPECT_EQ(QPoint(100, 40), mixer->pos());
  mixer->hide();
}

TEST(LiveMixerTest, HidesWhenAnotherWindowIsActivated) {
  HoverMixerWidget* mixer = Mixer();
  mixer->ShowAt(700, 600);
  ASSERT_TRUE(QTest::qWaitForWindowActive(mixer));
  QWidget other;
  other.setGeometry(10, 10, 100, 100);
  other.show();
  other.activateWindow();
  EXPECT_TRUE(WaitFor([&] { return !mixer->isVisible(); }));
  // Shown again, it stays while it is the active window.
  mixer->ShowAt(700, 600);
  ASSERT_TRUE(QTest::qWaitForWindowActive(mixer));
  EXPECT_TRUE(mixer->isVisible());
  mixer->hide();
}

TEST(LiveMixerTest, MixerButtonOpensTheAdvancedAudioProperties) {
  auto advanced = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("OBSBasicAdvAudio") && w->isVisible()) return w;
    return static_cast<QWidget*>(nullptr);
  };
  ASSERT_EQ(nullptr, advanced());
  Mixer()->Form()->audioMixerBtn->click();  // hidden: only a caller that shows it reaches this
  QWidget* window = advanced();
  ASSERT_NE(nullptr, window);
  window->close();
  EXPECT_TRUE(WaitFor([&] { return advanced() == nullptr; }));
}

TEST(LiveWindowHandlersTest, BringToTopRestoresAMinimisedWindowAndHideTipsWithoutTips) {
  OBSBasic* main = Window();
  main->showMinimized();
  main->BringToTop();
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(main->windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(main->windowState() & Qt::WindowActive);
  // No tip was shown yet: the hide helpers find nothing to hide.
  main->HideMultiMicTips();
  main->HideNoMicHintTipsInMain();
  main->HideStartBtnTips();
  EXPECT_FALSE(main->IsStartBtnTipsVisible());
}

// Counts the PropertyNotify events Qt hands its native event filters for one
// property of one window.
class PropertyNotifyCounter : public QAbstractNativeEventFilter {
 public:
  PropertyNotifyCounter(xcb_window_t window, xcb_atom_t atom) : window(window), atom(atom) {
    qApp->installNativeEventFilter(this);
  }
  ~PropertyNotifyCounter() override { qApp->removeNativeEventFilter(this); }
  bool nativeEventFilter(const QByteArray&, void* message, long*) override {
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
    if (notify->window == window && notify->atom == atom) ++count;
    return false;
  }
  int count = 0;

 private:
  xcb_window_t window;
  xcb_atom_t atom;
};

// libobs empties the event queue of its X connection each time it presents a
// frame. Another client changes a property of a studio window many times while
// two displays draw (the main window's preview and one more): Qt must see
// every change.
TEST(LiveWindowXEventsTest, EveryEventReachesQtWhileDisplaysDraw) {
  QWidget top;
  top.resize(320, 180);
  auto* display = new OBSQTDisplay(&top);
  display->resize(320, 180);
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  ASSERT_TRUE(WaitFor([&] { return display->GetDisplay() != nullptr; }));
  std::atomic<int> draws{0};
  auto draw = [](void* param, uint32_t, uint32_t) { ++*static_cast<std::atomic<int>*>(param); };
  obs_display_add_draw_callback(display->GetDisplay(), draw, &draws);
  ASSERT_TRUE(WaitFor([&] { return draws.load() > 2; }));

  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(0, xcb_connection_has_error(other));
  const char name[] = "PELLUM_TEST_TICK";
  xcb_intern_atom_reply_t* interned =
      xcb_intern_atom_reply(other, xcb_intern_atom(other, 0, sizeof(name) - 1, name), nullptr);
  ASSERT_NE(nullptr, interned);
  const xcb_atom_t atom = interned->atom;
  free(interned);
  const auto window = static_cast<xcb_window_t>(top.winId());
  PropertyNotifyCounter counter(window, atom);

  // Changes go out in rounds until there are enough and several frames were
  // presented while they arrived.
  const int drawsBefore = draws.load();
  uint32_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((sent < 20000 || draws.load() < drawsBefore + 3) && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 1000; ++i, ++sent)
      xcb_change_property(other, XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_CARDINAL, 32, 1, &sent);
    xcb_flush(other);
    QCoreApplication::processEvents();
  }
  ASSERT_GE(draws.load(), drawsBefore + 3) << "the displays did not draw";
  free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));  // all applied
  EXPECT_TRUE(WaitFor([&] { return counter.count >= int(sent); }, std::chrono::seconds(30)))
      << counter.count << " of " << sent << " property changes reached Qt";
  EXPECT_EQ(int(sent), counter.count);
  obs_display_remove_draw_callback(display->GetDisplay(), draw, &draws);
  xcb_disconnect(other);
}

}  // namespace
