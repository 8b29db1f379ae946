// The floating mixer of the live-session window: placement by the volume
// button, by ShowAt near the screen's right edge and by its top-left corner,
// hiding when another window is activated, one row per audio source.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <obs.h>

#include "HoverMixerWidget.h"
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

TEST(LiveMixerTest, ShowAtKeepsItInsideTheScreensRightEdge) {
  HoverMixerWidget* mixer = Mixer();
  mixer->ShowAt(1430, 500);
  EXPECT_EQ(QPoint(1174, 219), mixer->pos());
  mixer->ShowAt(100, 500);  // the left edge is not guarded
  EXPECT_EQ(100 - 132, mixer->x());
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

}  // namespace
