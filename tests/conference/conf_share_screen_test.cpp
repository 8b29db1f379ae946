// The screen-share bar and the screen-share layout under a real X server
// (1440 x 900) with the real pointer, the conference manager, the scripted
// conference library and the fake host in-process. One process a case.
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTranslator>

#include <QScreen>

#include <rapidjson/document.h>

#include <obs/util/base.h>

#include "CConfShareScreenBar.h"
#include "CConfShareScreenViews.h"
#include "CConfView.h"
#include "CConfViewColumn.h"
#include "ConfLayoutUtil.h"
#include "PLImageStatusButton.h"
#include "PLRenderLayoutView.h"
#include "conf_windows_fixture.h"
#include "platform.h"
#include "task_pool.h"
#include "ui_CConfShareScreenBar.h"

namespace conf_windows_test {
namespace {

using hostlink_test::CountLog;

// The form texts of one of our locale files, as the studio's translator
// gives them (a key the file lacks gives no text).
class LocaleFileTranslator : public QTranslator {
 public:
  // Keeps lines of the form key="text", with the key before the first =" and the text up to the
  // last quote; for A="B", eq is 1 and end is 4, giving "B". Lines with no =" or no closing quote
  // are skipped, and a later line with the same key replaces the earlier one.
  explicit LocaleFileTranslator(const std::string& path) {
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find("=\"");
      const size_t end = line.rfind('"');
      if (eq == std::string::npos || end <= eq + 1) continue;
      texts_[line.substr(0, eq)] = QString::fromStdString(line.substr(eq + 2, end - eq - 2));
    }
  }
  // Overridden because no .qm data is loaded, which the base class would count as empty.
  bool isEmpty() const override { return false; }
  // Looks up by source text alone, ignoring context, disambiguation and count; a null or unknown
  // source gives a null QString.
  QString translate(const char*, const char* source, const char*, int) const override {
    auto it = source ? texts_.find(source) : texts_.end();
    return it == texts_.end() ? QString() : it->second;
  }
  // The locale test requires more than 100 keys, so a missing or wrong file fails there.
  size_t size() const { return texts_.size(); }

 private:
  std::map<std::string, QString> texts_;
};

class ConfShareScreenTest : public ConfWindowsTest {
 protected:
  // The fixture's own teardown runs first, then the bar and the layout window are destroyed.
  void TearDown() override {
    ConfWindowsTest::TearDown();
    bar.reset();
    views.reset();
  }

  // The library's calls of `op` in order, each as "name=value;..." of its
  // arguments.
  std::vector<std::string> LibraryCalls(const std::vector<std::string>& ops) {
    // Keeps trace lines that parse as objects of kind "call" whose op is in ops, and appends each
    // integer argument as " name=value"; other arguments are dropped, so a Publish with source 2
    // gives "Publish source=2" and an UnPublish with none gives "UnPublish".
    std::vector<std::string> out;
    for (const auto& line : quorel_control::TraceLines(mgr->ClientForTesting())) {
      rapidjson::Document d;
      d.Parse(line.c_str());
      if (d.HasParseError() || !d.IsObject() || std::string(d["kind"].GetString()) != "call") continue;
      const std::string op = d["op"].GetString();
      if (std::find(ops.begin(), ops.end(), op) == ops.end()) continue;
      std::string text = op;
      auto it = d.FindMember("args");
      if (it != d.MemberEnd() && it->value.IsObject())
        for (auto& m : it->value.GetObject())
          if (m.value.IsInt64()) text += std::string(" ") + m.name.GetString() + "=" + std::to_string(m.value.GetInt64());
      out.push_back(text);
    }
    return out;
  }

  // The colour in the middle of a tile's picture.
  static QRgb Centre(QWidget* video) {
    // A tile under 4 px either way gives 0, which matches none of the test colours, so a waiting
    // caller just keeps waiting.
    if (!video || video->width() < 4 || video->height() < 4) return 0;
    return At(Grab(video), video->width() / 2, video->height() / 2);
  }

  // Held by the fixture so that TearDown destroys them even when an ASSERT ends a test early.
  std::unique_ptr<CConfShareScreenBar> bar;
  std::unique_ptr<CConfShareScreenViews> views;
};

TEST_F(ConfShareScreenTest, BarSitsTopCentreTucksAndComesBack) {
  // Set before Start so the bar's delayed tuck check uses the shortened time.
  task_pool::SetTimeScaleForTesting(0.02);  // the 3 s tuck check: 60 ms
  Start();
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), 1440);
  bar = std::make_unique<CConfShareScreenBar>(nullptr);
  auto* ui = bar->Form();
  EXPECT_TRUE(ui->labelTime->text().isEmpty());
  EXPECT_TRUE(bar->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(IsAlwaysOnTop(bar.get()));
  EXPECT_EQ(bar->size(), QSize(275, 42));
  ASSERT_TRUE(bar->Movie()->isValid());
  EXPECT_GT(bar->Movie()->frameCount(), 1);
  // The animation does not run until the bar is shown.
  EXPECT_NE(bar->Movie()->state(), QMovie::Running);

  // Shown with the pointer elsewhere: top centre, then tucked.
  ASSERT_TRUE(pointer.ok());
  pointer.MoveTo(QPoint(700, 600));
  // Waits until the pointer move has reached Qt, since the tuck check reads the pointer position.
  ASSERT_TRUE(RunLoopUntil([&] { return QCursor::pos() == QPoint(700, 600); }, kWait));
  bar->show();
  // (1440 - 275) / 2 = 582.5, kept as 582, at the top edge.
  EXPECT_EQ(bar->pos(), QPoint(582, 0));
  EXPECT_EQ(bar->Movie()->state(), QMovie::Running);
  // Tucked at y -39, the 42-px bar leaves 42 - 39 = 3 rows on screen; the loop waits because the
  // tuck check runs after its delay.
  ASSERT_TRUE(RunLoopUntil([&] { return bar->pos() == QPoint(582, -39); }, kWait)) << bar->pos().y();
  EXPECT_EQ(CountLog("CConfShareScreenBar, tuck check: tucked", LOG_INFO), 1);
  EXPECT_TRUE(bar->isVisible());

  // The pointer onto the three rows left visible: back at once; leaving
  // tucks it again.
  pointer.MoveTo(QPoint(700, 1));
  ASSERT_TRUE(RunLoopUntil([&] { return bar->pos() == QPoint(582, 0); }, kWait));
  pointer.MoveTo(QPoint(700, 600));
  ASSERT_TRUE(RunLoopUntil([&] { return bar->pos() == QPoint(582, -39); }, kWait));
  // The log count adds up over the test, so the second tuck makes 2.
  EXPECT_EQ(CountLog("CConfShareScreenBar, tuck check: tucked", LOG_INFO), 2);

  // Hidden: the animation stops. Shown again under the pointer: it stays.
  bar->hide();
  EXPECT_NE(bar->Movie()->state(), QMovie::Running);
  // y 20 lies inside the untucked bar (rows 0 to 41), so the tuck check finds the pointer over it.
  pointer.MoveTo(QPoint(700, 20));
  ASSERT_TRUE(RunLoopUntil([&] { return QCursor::pos() == QPoint(700, 20); }, kWait));
  bar->show();
  EXPECT_EQ(bar->pos(), QPoint(582, 0));
  ASSERT_TRUE(RunLoopUntil(
      [&] { return CountLog("CConfShareScreenBar, tuck check: pointer over the bar", LOG_INFO) >= 1; }, kWait));
  EXPECT_EQ(bar->pos(), QPoint(582, 0));
  EXPECT_EQ(bar->Movie()->state(), QMovie::Running);

  bar->UpdateSessionTime("01:02:03");
  EXPECT_EQ(ui->labelTime->text(), "01:02:03");
  // The end button has room for its whole text.
  EXPECT_GE(ui->btnEnd->width(), ui->btnEnd->sizeHint().width());
  EXPECT_GE(ui->btnEnd->width(), 72);
  EXPECT_TRUE(IsAlwaysOnTop(bar.get()));
}

TEST_F(ConfShareScreenTest, BarFitsItsTextsInBothLocales) {
  Start();
  // The locale files are found through the source tree, and the test fails rather than skips if
  // the variable is unset.
  const char* source = getenv("PELLUM_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  for (const char* locale : {"en-US", "zh-CN"}) {
    LocaleFileTranslator translator(std::string(source) + "/data/studio/locale/" + locale + ".ini");
    ASSERT_GT(translator.size(), 100u) << locale;
    // The translator is installed only while the bar is built, so the checks below cover texts set
    // at construction.
    QCoreApplication::installTranslator(&translator);
    CConfShareScreenBar shown(nullptr);
    QCoreApplication::removeTranslator(&translator);
    auto* ui = shown.Form();
    EXPECT_FALSE(ui->labelSharing->text().isEmpty()) << locale;
    EXPECT_FALSE(ui->btnEnd->text().isEmpty()) << locale;
    EXPECT_TRUE(ui->labelTime->text().isEmpty()) << locale;
    EXPECT_EQ(shown.windowTitle(), translator.translate(nullptr, "HoverTips", nullptr, -1)) << locale;
    shown.show();
    shown.UpdateSessionTime("12:34:56");
    ASSERT_TRUE(RunLoopUntil([&] { return shown.isVisible(); }, kWait));
    ActivateLayoutsDown(ui->btnEnd);
    // Size and place are the same in both locales, so the longer texts must fit inside the fixed
    // 275 x 42.
    EXPECT_EQ(shown.size(), QSize(275, 42)) << locale;
    EXPECT_EQ(shown.pos(), QPoint(582, 0)) << locale;
    for (QWidget* w : std::vector<QWidget*>{ui->labelSharing, ui->labelTime, ui->btnEnd})
      EXPECT_GE(w->width(), w->sizeHint().width()) << locale << " " << w->objectName().toStdString();
  }
}

TEST_F(ConfShareScreenTest, EndButtonStopsTheOwnShare) {
  Start();
  ASSERT_TRUE(fake_host.SendFrame(100, kJoin));
  // Waits for the 800 reply to the join and for the first Publish before sharing.
  ASSERT_TRUE(RunLoopUntil([&] { return !Frames(800).empty(); }, kWait));
  ASSERT_TRUE(RunLoopUntil([&] { return LibraryCalls({"Publish"}).size() == 1; }, kWait));
  mgr->ShareScreen(true);
  ASSERT_TRUE(mgr->IsSharingScreen());
  bar = std::make_unique<CConfShareScreenBar>(nullptr);
  ASSERT_TRUE(ShowActive(bar.get()));
  bar->Form()->btnEnd->click();
  EXPECT_FALSE(mgr->IsSharingScreen());
  // The join gives Publish source=2; sharing swaps it for source 1; the end button swaps back to
  // source 2, for five calls in all.
  EXPECT_EQ(LibraryCalls({"Publish", "UnPublish"}),
            (std::vector<std::string>{"Publish source=2", "UnPublish", "Publish source=1", "UnPublish",
                                      "Publish source=2"}));
  // The main window is told to uncheck its share button.
  EXPECT_EQ(main_window.Last("SetScreenShareBtnChecked"), "SetScreenShareBtnChecked:0");
}

TEST_F(ConfShareScreenTest, LayoutWindowPlacesItsTileAndSizesItsVideo) {
  Start();
  // The factory returns the base interface; a different type gives nullptr, which the next line
  // catches.
  views.reset(dynamic_cast<CConfShareScreenViews*>(CreateConfLayout(kConfViewShareScreen, nullptr)));
  ASSERT_NE(views, nullptr);
  EXPECT_EQ(views->size(), QSize(231, 130));
  EXPECT_EQ(views->minimumSize(), views->maximumSize());
  // 1440 - 231 - 30 = 1179, so the window sits 30 px from the right and top edges.
  EXPECT_EQ(views->pos(), QPoint(1179, 30));
  EXPECT_TRUE(IsAlwaysOnTop(views.get()));
  EXPECT_TRUE(views->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(views->GetPageSize(), 1);
  EXPECT_EQ(views->GetConfView(0)->Type(), ShareScreenTile);

  struct {
    int row, column, index;
  } cells[] = {{0, 0, 0}, {0, 1, -1}, {3, 0, 3}, {0, -1, -1}};
  // Only column 0 has cells, and the index is the row, so (3, 0) gives 3 even though 3 is not a
  // valid tile.
  for (const auto& c : cells) EXPECT_EQ(views->GetIndexbyRowColumn(c.row, c.column), c.index) << c.row << c.column;
  // Indexes outside the single tile give false and nullptr from every getter.
  for (int i : {-1, 1, 2}) {
    EXPECT_FALSE(views->IsValidIndex(i)) << i;
    EXPECT_EQ(views->GetViewWId(i), nullptr) << i;
    EXPECT_EQ(views->GetViewWidget(i), nullptr) << i;
    EXPECT_EQ(views->GetConfView(i), nullptr) << i;
  }
  EXPECT_TRUE(views->IsValidIndex(0));
  EXPECT_NE(views->GetViewWId(0), nullptr);
  EXPECT_EQ(views->ChangeToView(0), std::vector<int>{});
  EXPECT_EQ(views->ChangeToView(2), std::vector<int>{});
  // Only a count of one yields the tile index 0; counts of 0 and 2 yield nothing.
  EXPECT_EQ(views->ChangeToView(1), std::vector<int>{0});

  // Hidden: no size changes.
  QWidget* video = views->GetViewWidget(0);
  const QSize min_before = video->minimumSize();
  const QSize max_before = video->maximumSize();
  // While the window is hidden, a video size update changes nothing.
  views->UpdateVideoSize(0, 1280, 720);
  EXPECT_EQ(video->minimumSize(), min_before);
  EXPECT_EQ(video->maximumSize(), max_before);

  views->Attach();
  ASSERT_TRUE(RunLoopUntil([&] { return views->isVisible() && video->isVisible(); }, kWait));
  // A tile frame of the window's full 130-px height.
  views->GetConfView(0)->setFixedSize(231, 130);
  QWidget* frame = views->GetConfView(0)->ConfLayoutView();
  // Waits until the frame reaches its full height before sizing the video to it.
  ASSERT_TRUE(RunLoopUntil([&] { return frame->height() == 130; }, kWait)) << frame->height();
  views->UpdateVideoSize(0, 1280, 720);
  // 1280 x 720 is 16:9 and fills the 231 x 130 frame exactly.
  EXPECT_EQ(video->minimumSize(), QSize(231, 130));
  EXPECT_EQ(video->maximumSize(), QSize(231, 130));
  EXPECT_NE(frame->styleSheet().indexOf("icon_loading.png"), -1);
  views->UpdateVideoSize(0, 0, 720);
  // A zero width is not fitted to the frame: the video is fixed at 0 x 720 as given.
  EXPECT_EQ(video->minimumSize(), QSize(0, 720));
  EXPECT_EQ(video->maximumSize(), QSize(0, 720));
  // The column refuses (and logs) a camera mark beyond its one tile.
  views->UpdateCameraMute(3, true);
  views->UpdateCameraMute(0, true);
  EXPECT_TRUE(views->GetConfView(0)->CameraMuteLabel()->isVisibleTo(views.get()));

  // CalcViewsSize: the largest 16:9 size in the column.
  views->CalcViewsSize();
  // 231 * 9 / 16 = 129.9, cut to 129, so the tile becomes 231 x 129.
  EXPECT_EQ(views->GetConfView(0)->size(), QSize(231, 129));

  // Marks reach the tile; Detach hides the window and clears them.
  views->UpdateViewNick(0, "Ann", "u1");
  EXPECT_EQ(views->GetConfView(0)->Uid(), "u1");
  views->UpdateViewMute(0, true);
  EXPECT_EQ(CountLog("UpdateView Mute , index=0, isMute:1", LOG_INFO), 1);
  views->Detach();
  EXPECT_FALSE(views->isVisible());
  // Detach clears the tile's uid and camera mark, and logs an unmute for index 0.
  EXPECT_EQ(views->GetConfView(0)->Uid(), "");
  EXPECT_FALSE(views->GetConfView(0)->CameraMuteLabel()->isVisibleTo(views.get()));
  EXPECT_EQ(CountLog("UpdateView Mute , index=0, isMute:0", LOG_INFO), 1);
}

TEST_F(ConfShareScreenTest, LayoutWindowIsDraggedFromAnywhere) {
  Start();
  views.reset(dynamic_cast<CConfShareScreenViews*>(CreateConfLayout(kConfViewShareScreen, nullptr)));
  ASSERT_NE(views, nullptr);
  ASSERT_TRUE(pointer.ok());
  // Without a tile (nothing on the page) the window itself takes the press,
  // with the tile its overlay does; either way the window follows.
  for (int tiles : {0, 1}) {
    views->ChangeToView(tiles);
    views->Attach();
    ASSERT_TRUE(RunLoopUntil([&] { return views->isVisible(); }, kWait));
    const QPoint start = views->pos();
    const QPoint grip(tiles ? 115 : 20, tiles ? 65 : 100);
    ASSERT_TRUE(PointTo(views.get(), grip, [] { return true; }));
    pointer.Press();
    pointer.MoveTo(start + grip + QPoint(-200, 150));
    // The window must follow by the same (-200, 150) the pointer moved from the grip.
    ASSERT_TRUE(RunLoopUntil([&] { return views->pos() == start + QPoint(-200, 150); }, kWait))
        << tiles << ": " << views->pos().x() << "," << views->pos().y();
    pointer.Release();
    // Waits until the release reaches Qt before the next pass or the teardown.
    ASSERT_TRUE(RunLoopUntil([&] { return !(QGuiApplication::mouseButtons() & Qt::LeftButton); }, kWait));
  }
}

TEST_F(ConfShareScreenTest, ThroughTheManagerTheTileShowsOneMemberAtATime) {
  // The own camera draws yellow, the members red and green.
  std::string script = kScript;
  const std::string device = R"("select":true,"color":"#ff0000")";
  // Only the first occurrence is replaced, which the test takes to be the own camera device, so it
  // draws yellow instead of red.
  script.replace(script.find(device), device.size(), R"("select":true,"color":"#ffff00")");
  Start(false, script);
  // The real screen-share layout from the factory; recording doubles for
  // the other modes.
  CConferenceManager::SetLayoutFactory([this](ConfViewMode mode, QWidget* parent) -> IConfViewContainer* {
    if (mode == kConfViewShareScreen) {
      views.reset(dynamic_cast<CConfShareScreenViews*>(CreateConfLayout(mode, parent)));
      return views.get();
    }
    return mode == kConfViewGrid ? layouts[0].get() : layouts[1].get();
  });
  JoinWithMembers(/*role_of_self=*/0);  // me, u1, u2 joined; u3 called
  ASSERT_EQ(mgr->GetJoinedUids(), (std::vector<std::string>{"me", "u1", "u2"}));
  mgr->ChangeConfViewMode(kConfViewShareScreen, "");
  ASSERT_NE(views, nullptr);
  ASSERT_TRUE(RunLoopUntil([&] { return views->isVisible(); }, kWait));
  EXPECT_EQ(mgr->GetPageSize(), 1);

  const std::map<std::string, QRgb> colour{{"me", qRgb(255, 255, 0)}, {"u1", qRgb(255, 0, 0)}, {"u2", qRgb(0, 255, 0)}};
  std::string why;
  // Waits until the page is exactly {uid} and the tile's centre has that member's colour; why
  // keeps the last page head and colour for the failure message.
  auto shows = [&](const std::string& uid) {
    return RunLoopUntil(
        [&] {
          const std::vector<std::string> page = mgr->GetCurPageListSnapshot();
          const QRgb seen = Centre(views->GetViewWidget(0));
          why = (page.empty() ? std::string("-") : page[0]) + " " + QColor(seen).name().toStdString();
          return page == std::vector<std::string>{uid} && seen == colour.at(uid);
        },
        kWait);
  };
  // The tile starts on u1, not on the own picture.
  ASSERT_TRUE(shows("u1")) << why;
  EXPECT_EQ(mgr->GetViewIndex("u1"), 0);
  // The tile's switch button moves on to the next member, then round to the
  // own picture.
  PLImageStatusButton* next = views->GetConfView(0)->Overlay()->controlBtn();
  ASSERT_NE(next, nullptr);
  // Each click moves to the next joined member: u1, then u2, then round to me.
  next->click();
  ASSERT_TRUE(shows("u2")) << why;
  next->click();
  ASSERT_TRUE(shows("me")) << why;

  // Leaving the mode hides the window.
  mgr->ChangeConfViewMode(kConfViewSpeaker, "");
  // Switching to speaker mode hides the share window.
  EXPECT_FALSE(views->isVisible());
}

}  // namespace
}  // namespace conf_windows_test
