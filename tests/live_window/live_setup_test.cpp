// The live set-up of the main window for one switch set (the CTest test
// passes the switches): what the constructor hides and shows, and what the
// end of start-up sets. Expectations follow from the switches present.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <QDesktopServices>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <cstdlib>
#include <string>

#include "LiveWindowHarness.h"
#include "OBSApp.h"
#include "base/command_line.h"
#include "hostlink/SorviSdk.h"
#include "obs/base/switches.h"
#include "switch-decode.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;

QString Text(const char* key) { return QString::fromUtf8(pellum::live_test::App()->GetString(key)); }

int LiveType() {
  const std::string text = switches::GetSwitchValue("live-type");
  char* end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  return (text.empty() || *end) ? -1 : static_cast<int>(v);
}

TEST(LiveSetupTest, ButtonsFollowTheSwitches) {
  Ui_OBSBasic* f = Form();
  ASSERT_NE(nullptr, f);
  const int liveType = LiveType();
  const bool large = Has("large-live"), fans = Has("as-fans"), autoStart = Has("auto-start");
  const bool typeHides = liveType == 1 || liveType == 2;

  EXPECT_EQ(typeHides || large || fans, f->shareLiveBtn->isHidden());
  EXPECT_EQ(typeHides || large, f->msgBtn->isHidden());
  EXPECT_EQ(typeHides || large || fans, f->goHelpBtn->isHidden());
  EXPECT_EQ((large && autoStart) || fans, f->startStreamBtn->isHidden());
  EXPECT_EQ(fans, f->volCtrlBtn->isHidden());
  if (large) {
    EXPECT_EQ(Text("Sorvi.LargeLiveStartStream"), f->startStreamBtn->text());
    EXPECT_EQ(Text("Sorvi.LargeLiveStartStream"), f->startStreamBtn->toolTip());
    EXPECT_EQ(Text("Sorvi.LargeLiveStopStream"), f->stopStreamBtn->toolTip());
  }
  if (fans)
    EXPECT_EQ(Text("Sorvi.StopLinkBtn"), f->stopStreamBtn->text());
  else if (large)
    EXPECT_EQ(Text("Sorvi.LargeLiveStopStream"), f->stopStreamBtn->text());
  // Shown only as the session proceeds.
  for (QWidget* w : {f->pauseStreamBtn, f->restartStreamBtn, f->stopStreamBtn, f->switchSceneBtn})
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
  for (QWidget* w : std::initializer_list<QWidget*>{f->modeSwitch, f->titleWidget})
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
  // The mode entered at start shows the tab row (professional, not for a
  // guest) or the camera row (camera).
  const int mode = Window()->GetLiveMode();
  EXPECT_EQ(!(mode == LIVE_MODE_PROFESSIONAL && !fans), f->sceneTabbarWidget->isHidden());
  EXPECT_EQ(mode != LIVE_MODE_CAMERA, f->cameraDevices->isHidden());

  // The screen mode shows its picture label in the preview's place.
  EXPECT_EQ(Window()->GetLiveMode() != LIVE_MODE_SCREEN, f->screenLabel->isHidden());

  const bool standAlone = Has("stand-alone");
  EXPECT_TRUE(f->menubar->isHidden());
  EXPECT_EQ(standAlone, !f->menubar->actions().isEmpty());
  EXPECT_EQ(!standAlone, f->pushbt_main_set->isHidden());
  EXPECT_EQ(!Has("obs-scene"), f->obsSceneControl->isHidden());
  EXPECT_EQ(!fans, Window()->isVisible());

  QLayout* row = f->sorviSource->layout();
  ASSERT_NE(nullptr, row);
  EXPECT_EQ(25, row->spacing());
  EXPECT_EQ(QMargins(16, 1, 16, 1), row->contentsMargins());

  QProgressBar* level = Window()->findChild<QProgressBar*>("vol_progress");
  ASSERT_NE(nullptr, level);
  EXPECT_EQ(f->volCtrlBtn, level->parentWidget());
  // The first mode change unmutes the last microphone, which shows the level.
  if (mode == LIVE_MODE_NONE) EXPECT_TRUE(level->isHidden());
  EXPECT_EQ(Qt::Vertical, level->orientation());
  ASSERT_NE(nullptr, f->volCtrlBtn->layout());
  EXPECT_EQ(QMargins(21, 6, 21, 29), f->volCtrlBtn->layout()->contentsMargins());
  EXPECT_TRUE(f->sceneTabBar->tabsClosable());
  EXPECT_TRUE(f->sceneTabBar->isMovable());
  EXPECT_FALSE(f->sceneTabBar->drawBase());
  EXPECT_FALSE(f->sceneTabBar->expanding());
}

TEST(LiveSetupTest, StartUpEndsWithSizePushAddressTitleAndMode) {
  OBSBasic* w = Window();
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(QSize(800, 566), w->size());
  EXPECT_EQ(QPoint(Has("large-live") ? 320 : 199, 167), w->pos());

  const std::string rtmp = DecodeSwitchValue(switches::GetSwitchValue("rtmp_url"));
  if (!rtmp.empty()) EXPECT_EQ(rtmp, sorvi_sdk::get_rtmp_url());

  if (Has("large-live") && Has("title")) {
    const QString full = QString::fromStdString(DecodeSwitchValue(switches::GetSwitchValue("title")));
    QLabel* label = Form()->liveTitle;
    const QString elided = QFontMetrics(label->font()).elidedText(full, Qt::ElideRight, label->maximumWidth());
    EXPECT_EQ(elided, label->text());
    if (full.size() > 100) {
      EXPECT_NE(full, label->text());
      EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
      EXPECT_TRUE(full.startsWith(label->text().chopped(1)));
    }
  }

  int expected = LIVE_MODE_NONE;
  if (Has("live-mode")) {
    const std::string mode = switches::GetSwitchValue("live-mode");
    expected = mode == "0" ? LIVE_MODE_CAMERA : mode == "2" ? LIVE_MODE_PROFESSIONAL : LIVE_MODE_SCREEN;
  }
  EXPECT_EQ(expected, w->GetLiveMode());

  EXPECT_TRUE(Form()->selectBlackMagic->isHidden());  // no capture-card source type here
  EXPECT_FALSE(OBSBasic::IsSourceAvailable("decklink-input"));
  EXPECT_TRUE(OBSBasic::IsSourceAvailable("image_source"));
  EXPECT_FALSE(OBSBasic::IsSourceAvailable("Image_Source"));
  EXPECT_FALSE(OBSBasic::IsSourceAvailable("scene"));
}

TEST(LiveSetupTest, ChannelOpensOneHostLinkAndNoChannelNone) {
  const bool channel = !switches::GetSwitchValue("channel").empty();
  if (channel) {
    ASSERT_TRUE(WaitFor([] { return Host().ConnectionCount() >= 1; }));
    WaitFor([] { return Host().ConnectionCount() > 1; }, std::chrono::milliseconds(500));
    EXPECT_EQ(1u, Host().ConnectionCount());
  } else if (Has("auto-start")) {
    // The first mode change presses the start button: the live starts with no
    // push address and fails; its notices are closed as they come, so no
    // modal run holds the test's loop.
    auto* closer = new QTimer(qApp);
    QObject::connect(closer, &QTimer::timeout, [] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      if (auto* box = qobject_cast<QMessageBox*>(modal); box && !box->buttons().isEmpty())
        box->buttons().first()->click();
      else
        modal->close();
    });
    closer->start(20);
    ASSERT_TRUE(WaitFor([] { return !Window()->StreamingActive(); }));
    // The click event goes out as at every press; nothing else does.
    ASSERT_TRUE(WaitFor([] { return Host().FrameCount() > 0; }));
    for (const auto& frame : Host().Frames()) EXPECT_EQ(508u, frame.command) << frame.payload;
  } else {
    // Nothing else in the set-up may open the link.
    EXPECT_FALSE(WaitFor([] { return Host().ConnectionCount() > 0; }, std::chrono::seconds(2)));
  }
}

class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }

 public:
  std::vector<QUrl> opened;
};

TEST(LiveSetupTest, HelpButtonOpensTheHelpPage) {
  // With these switches there is no help button (ButtonsFollowTheSwitches checks which hide it).
  if (Form()->goHelpBtn->isHidden()) return;
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "Open");
  Form()->goHelpBtn->click();
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(1u, catcher.opened.size());
  EXPECT_EQ(QUrl(OBSBasic::kHelpPageUrl), catcher.opened[0]);
}

}  // namespace

#include "live_setup_test.moc"
