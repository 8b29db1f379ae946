// The live layout's own scene editing: the source buttons and where new items
// go, the beauty switch, pull-to-push, the monitoring record and the removal
// of a just-added source. Each CTest test runs one group (gtest filter) in
// its own process with its own fake-device list file
// (SORVI_FAKE_DEVICE_LIST, written here before the first enumeration).
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDialog>
#include <QListWidget>
#include <QProgressBar>
#include <QMessageBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <obs.h>
#include <util/platform.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DailyLogStream.h"
#include "support/XTestPointer.h"
#include "LiveWindowHarness.h"
#include "MeterLevels.h"
#include "OBSApp.h"
#include "OBSTranslator.h"
#include "SourceSettings.h"
#include "frame_colours.h"
#include "live_road_helpers.h"
#include "obsplugins_outputs/nginx_rtmp_server.h"
#include "log-handler.h"
#include "paths.h"
#include "platform.h"
#include "support/log_tap.h"
#include "support/test_loop.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

QString T(const char* key) { return Window()->GetString(key); }

void WriteDevices(const std::string& text) {
  const char* path = std::getenv("SORVI_FAKE_DEVICE_LIST");
  ASSERT_NE(nullptr, path);
  std::ofstream(path, std::ios::trunc) << text;
}

std::vector<OBSSceneItem> Items(OBSScene scene) {
  std::vector<OBSSceneItem> items;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        static_cast<std::vector<OBSSceneItem>*>(param)->emplace_back(item);
        return true;
      },
      &items);
  return items;
}

std::vector<OBSSceneItem> ItemsOfType(OBSScene scene, const char* id) {
  std::vector<OBSSceneItem> out;
  for (const OBSSceneItem& item : Items(scene))
    if (strcmp(obs_source_get_id(obs_sceneitem_get_source(item)), id) == 0) out.push_back(item);
  return out;
}

// The item just added by a button: the scene's newest item (libobs keeps
// items bottom to top, a new one on top).
OBSSceneItem Newest(OBSScene scene) {
  std::vector<OBSSceneItem> items = Items(scene);
  return items.empty() ? OBSSceneItem() : items.back();
}

obs_transform_info Info(obs_sceneitem_t* item) {
  obs_transform_info info = {};
  obs_sceneitem_get_info(item, &info);
  return info;
}

// Accepts the properties dialogs a button opened (accepted: the new source stays).
// OK on every open properties window, as the user confirms a new source
// (closing it otherwise takes the new source's item out of the scene).
void AcceptPropertiesDialogs() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != "OBSBasicProperties" || !w->isVisible()) continue;
    auto* box = w->findChild<QDialogButtonBox*>();
    ASSERT_NE(nullptr, box);
    ASSERT_NE(nullptr, box->button(QDialogButtonBox::Ok));
    box->button(QDialogButtonBox::Ok)->click();
  }
}

bool NeedBeautify(obs_source_t* source) {
  OBSDataAutoRelease settings = obs_source_get_settings(source);
  return obs_data_get_bool(settings, "need_beautify");
}

// A new empty scene (apart from the audio sources every scene gets), current.
OBSScene NewScene() {
  Form()->tabAddSceneBtn->click();
  return Window()->GetCurrentScene();
}

int RowsOfSource(obs_source_t* source) {
  int n = 0;
  for (int i = 0; i < Form()->sources->count(); ++i) {
    OBSSceneItem item = Window()->GetSceneItem(Form()->sources->item(i));
    if (item && obs_sceneitem_get_source(item) == source) ++n;
  }
  return n;
}

// Selects the source list's row of `item`.
void SelectRow(obs_sceneitem_t* item) {
  for (int i = 0; i < Form()->sources->count(); ++i)
    if (Window()->GetSceneItem(Form()->sources->item(i)) == item) {
      Form()->sources->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
      return;
    }
  FAIL() << "no row for the item";
}

size_t VideoItems(OBSScene scene) {
  size_t n = 0;
  for (const OBSSceneItem& item : Items(scene)) {
    const char* id = obs_source_get_id(obs_sceneitem_get_source(item));
    if (strcmp(id, "coreaudio_input_capture") != 0 && strcmp(id, "coreaudio_output_capture") != 0) ++n;
  }
  return n;
}

std::string SourceName(obs_sceneitem_t* item) { return obs_source_get_name(obs_sceneitem_get_source(item)); }

// ---- One camera, one monitor (live_scene_one) --------------------------------

TEST(LiveSceneOne, OneCameraGivesTwoItemsOfTheFixedNameSource) {
  WriteDevices("camera|cam-0|Only Camera\n");
  OBSScene scene = NewScene();
  ASSERT_TRUE(scene);
  Form()->selectCamera->click();
  AcceptPropertiesDialogs();
  Form()->selectCamera->click();
  AcceptPropertiesDialogs();
  std::vector<OBSSceneItem> cams = ItemsOfType(scene, "av_capture_input");
  ASSERT_EQ(2u, cams.size());
  EXPECT_EQ(obs_sceneitem_get_source(cams[0]), obs_sceneitem_get_source(cams[1]));
  EXPECT_EQ(std::string(obs_source_get_display_name("av_capture_input")) + "_source", SourceName(cams[0]));
  EXPECT_EQ(OBSBasic::FixedSourceName("av_capture_input"), SourceName(cams[0]));
  EXPECT_EQ(2, RowsOfSource(obs_sceneitem_get_source(cams[0])));
}

TEST(LiveSceneOne, PlacementOfNewItemsCyclesPerScene) {
  struct obs_video_info ovi = {};
  ASSERT_TRUE(obs_get_video_info(&ovi));
  ASSERT_EQ(1280u, ovi.base_width);
  ASSERT_EQ(720u, ovi.base_height);

  OBSScene scene = NewScene();
  ASSERT_FALSE(ItemsOfType(scene, "coreaudio_input_capture").empty()) << "a microphone item belongs to every scene";
  Form()->selectPic->click();
  AcceptPropertiesDialogs();
  obs_transform_info first = Info(Newest(scene));
  EXPECT_EQ(0.0f, first.pos.x);
  EXPECT_EQ(0.0f, first.pos.y);
  EXPECT_EQ(1.0f, first.scale.x);
  EXPECT_EQ(1.0f, first.scale.y);
  EXPECT_EQ(0.0f, first.rot);
  EXPECT_EQ(5u, first.alignment);
  EXPECT_EQ(2, int(first.bounds_type));
  EXPECT_EQ(0u, first.bounds_alignment);
  EXPECT_EQ(1280.0f, first.bounds.x);
  EXPECT_EQ(720.0f, first.bounds.y);

  // A text source is never moved and does not advance the counter.
  Window()->AddSourceWithProperty("text_ft2_source", false);
  obs_transform_info text = Info(Newest(scene));
  EXPECT_STREQ("text_ft2_source", obs_source_get_id(obs_sceneitem_get_source(Newest(scene))));
  EXPECT_EQ(0, int(text.bounds_type));

  const float expected[][2] = {{0, 0}, {160, 90}, {320, 180}, {480, 270}, {640, 360}, {0, 0}};
  for (const auto& at : expected) {
    Form()->selectPic->click();
    AcceptPropertiesDialogs();
    obs_transform_info info = Info(Newest(scene));
    EXPECT_EQ(at[0], info.pos.x);
    EXPECT_EQ(at[1], info.pos.y);
    EXPECT_EQ(640.0f, info.bounds.x);
    EXPECT_EQ(360.0f, info.bounds.y);
    EXPECT_EQ(2, int(info.bounds_type));
    EXPECT_EQ(5u, info.alignment);
  }
  // The first item kept its place.
  EXPECT_EQ(1280.0f, Info(ItemsOfType(scene, "image_source").front()).bounds.x);

  // Another scene counts for itself: its second video item goes to the corner.
  OBSScene other = NewScene();
  Form()->selectPic->click();
  AcceptPropertiesDialogs();
  Form()->selectPic->click();
  AcceptPropertiesDialogs();
  Form()->selectPic->click();
  AcceptPropertiesDialogs();
  std::vector<OBSSceneItem> pics = ItemsOfType(other, "image_source");
  ASSERT_EQ(3u, pics.size());
  EXPECT_EQ(1280.0f, Info(pics[0]).bounds.x);
  EXPECT_EQ(0.0f, Info(pics[1]).pos.x);
  EXPECT_EQ(640.0f, Info(pics[1]).bounds.x);
  EXPECT_EQ(160.0f, Info(pics[2]).pos.x);
  EXPECT_EQ(90.0f, Info(pics[2]).pos.y);
}

TEST(LiveSceneOne, OneMonitorReusesTheDesktopSourceAndRefusesASecondInTheScene) {
  auto* translator = new OBSTranslator;
  qApp->installTranslator(translator);
  OBSScene scene = NewScene();
  Form()->selectMonitor->click();
  std::vector<OBSSceneItem> desktops = ItemsOfType(scene, "display_capture");
  ASSERT_EQ(1u, desktops.size());
  obs_source_t* shared = obs_sceneitem_get_source(desktops[0]);
  EXPECT_EQ(OBSBasic::FixedSourceName("display_capture"), obs_source_get_name(shared));
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->objectName() == "OBSBasicProperties" && w->isVisible()) << "no properties dialog";

  BoxAnswer refused;
  AnswerNextBox(T("ok"), &refused);
  Form()->selectMonitor->click();
  ASSERT_TRUE(refused.answered);
  EXPECT_EQ(T("Sorvi.ShareDesktopExist"), refused.text);
  EXPECT_EQ(1u, ItemsOfType(scene, "display_capture").size());

  // In another scene the shared source is added again.
  OBSScene other = NewScene();
  Form()->selectMonitor->click();
  ASSERT_EQ(1u, ItemsOfType(other, "display_capture").size());
  EXPECT_EQ(shared, obs_sceneitem_get_source(ItemsOfType(other, "display_capture")[0]));
  qApp->removeTranslator(translator);
  delete translator;
}

TEST(LiveSceneOne, UnknownTypeAddsNothing) {
  OBSScene scene = Window()->GetCurrentScene();
  const size_t before = Items(scene).size();
  Form()->selectBlackMagic->click();
  EXPECT_EQ(before, Items(scene).size());
  EXPECT_EQ(nullptr, QApplication::activeModalWidget());
}

TEST(LiveSceneOne, PullToPushRemembersANetworkStreamAndPutsItBack) {
  OBSScene scene = NewScene();
  const size_t audioItems = Items(scene).size() - VideoItems(scene);
  Form()->selectPic->click();
  AcceptPropertiesDialogs();
  Window()->AddSourceWithProperty("ffmpeg_source", false);
  OBSSceneItem media = Newest(scene);
  {
    // A change of its own, applied on the graphics thread: the media source's
    // update reads its settings object there.
    OBSDataAutoRelease s = obs_data_create();
    obs_data_set_bool(s, "is_local_file", false);
    obs_data_set_string(s, "input", "rtmp://127.0.0.1/live/pull");
    UpdateSourceSettings(obs_sceneitem_get_source(media), s);
  }

  // No selection: nothing remembered.
  Form()->sources->clearSelection();
  Window()->CheckIfPullToPush();
  EXPECT_FALSE(Window()->PullRestorePending());
  Window()->RestorePullToPush();
  EXPECT_EQ(2u, VideoItems(scene));

  // A local file: nothing remembered.
  SelectRow(ItemsOfType(scene, "image_source")[0]);
  Window()->CheckIfPullToPush();
  EXPECT_FALSE(Window()->PullRestorePending());

  SelectRow(media);
  Window()->CheckIfPullToPush();
  EXPECT_TRUE(Window()->PullRestorePending());
  EXPECT_EQ("rtmp://127.0.0.1/live/pull", Window()->PulledInputUrl());
  media = nullptr;

  Window()->RestorePullToPush();
  EXPECT_FALSE(Window()->PullRestorePending());
  EXPECT_EQ(audioItems, Items(scene).size() - VideoItems(scene));
  EXPECT_TRUE(ItemsOfType(scene, "image_source").empty());
  std::vector<OBSSceneItem> restored = ItemsOfType(scene, "ffmpeg_source");
  ASSERT_EQ(1u, restored.size());
  OBSDataAutoRelease s = obs_source_get_settings(obs_sceneitem_get_source(restored[0]));
  EXPECT_FALSE(obs_data_get_bool(s, "is_local_file"));
  EXPECT_STREQ("rtmp://127.0.0.1/live/pull", obs_data_get_string(s, "input"));
  EXPECT_EQ(1u, VideoItems(scene));
  // Once restored, a second call does nothing.
  Window()->RestorePullToPush();
  EXPECT_EQ(1u, ItemsOfType(scene, "ffmpeg_source").size());
}

TEST(LiveSceneOne, DeleteInThePreviewAsksFirst) {
  OBSScene scene = NewScene();
  Form()->selectPic->click();
  AcceptPropertiesDialogs();
  OBSSceneItem pic = ItemsOfType(scene, "image_source").at(0);
  SelectRow(pic);
  Form()->preview->setFocus();
  BoxAnswer no;
  AnswerNextBox(T("No"), &no);
  QTest::keyClick(Form()->preview, Qt::Key_Delete);
  ASSERT_TRUE(WaitFor([&] { return no.answered; }));
  EXPECT_EQ(T("ConfirmRemove.Text").replace("$1", obs_source_get_display_name("image_source")), no.text);
  EXPECT_EQ(1u, ItemsOfType(scene, "image_source").size());

  SelectRow(pic);
  BoxAnswer yes;
  AnswerNextBox(T("Yes"), &yes);
  QTest::keyClick(Form()->preview, Qt::Key_Delete);
  ASSERT_TRUE(WaitFor([&] { return yes.answered; }));
  EXPECT_TRUE(ItemsOfType(scene, "image_source").empty());
  EXPECT_EQ(0, RowsOfSource(obs_sceneitem_get_source(pic)));
}

// The question's modal loop can outlive the item (a closed properties window
// takes a new source's item out); the answer then removes nothing twice.
TEST(LiveSceneOne, AnItemThatLeavesItsSceneDuringTheDeleteQuestionIsLeftAlone) {
  OBSScene scene = NewScene();
  Form()->selectPic->click();
  AcceptPropertiesDialogs();
  OBSSceneItem pic = ItemsOfType(scene, "image_source").at(0);
  SelectRow(pic);
  Form()->preview->setFocus();
  bool answered = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll.stop();
    obs_sceneitem_remove(pic);
    for (QAbstractButton* b : box->buttons())
      if (b->text() == T("Yes")) {
        answered = true;
        b->click();
      }
  });
  poll.start(10);
  QTest::keyClick(Form()->preview, Qt::Key_Delete);
  ASSERT_TRUE(WaitFor([&] { return answered; }));
  EXPECT_TRUE(ItemsOfType(scene, "image_source").empty());
}

// ---- Two cameras (live_scene_two) -----------------------------------------------

TEST(LiveSceneTwo, TwoCamerasGiveTimeStampedSourcesWithDistinctNames) {
  WriteDevices("camera|cam-a|Camera A\ncamera|cam-b|Camera B\n");
  OBSScene scene = NewScene();
  Form()->selectCamera->click();
  AcceptPropertiesDialogs();
  Form()->selectCamera->click();
  AcceptPropertiesDialogs();
  std::vector<OBSSceneItem> cams = ItemsOfType(scene, "av_capture_input");
  ASSERT_EQ(2u, cams.size());
  const std::string first = SourceName(cams[0]), second = SourceName(cams[1]);
  EXPECT_NE(first, second);
  const std::string prefix = std::string(obs_source_get_display_name("av_capture_input")) + "_";
  EXPECT_EQ(0u, first.find(prefix));
  EXPECT_EQ(0u, second.find(prefix));
  // Within one second the second name is the first with "_2".
  if (second.size() > first.size()) EXPECT_EQ(first + "_2", second);

  // Removing by the second name removes only the second's row and item.
  Window()->RemoveSceneItemFromSource(QString::fromStdString(second));
  ASSERT_TRUE(WaitFor([&] { return ItemsOfType(scene, "av_capture_input").size() == 1; }));
  EXPECT_EQ(first, SourceName(ItemsOfType(scene, "av_capture_input")[0]));
  EXPECT_EQ(1, RowsOfSource(obs_sceneitem_get_source(cams[0])));
  EXPECT_EQ(0, RowsOfSource(obs_sceneitem_get_source(cams[1])));
}

TEST(LiveSceneTwo, TimeStampedNamesStayUniqueWithinOneSecond) {
  std::vector<OBSSourceAutoRelease> kept;
  std::set<std::string> names;
  for (int i = 0; i < 4; ++i) {
    const std::string name = OBSBasic::TimeStampedSourceName("image_source");
    EXPECT_TRUE(names.insert(name).second) << name;
    kept.emplace_back(obs_source_create("image_source", name.c_str(), nullptr, nullptr));
  }
  for (auto& s : kept) obs_source_remove(s);
}

TEST(LiveSceneTwo, BeautySwitchReachesEveryCameraAndNewOnes) {
  OBSScene a = NewScene();
  Form()->selectCamera->click();
  AcceptPropertiesDialogs();
  OBSScene b = NewScene();
  Form()->selectCamera->click();
  AcceptPropertiesDialogs();
  OBSSourceAutoRelease shared =
      obs_source_create("av_capture_input", OBSBasic::FixedSourceName("av_capture_input").c_str(), nullptr, nullptr);
  ASSERT_TRUE(shared);
  std::vector<obs_source_t*> cams{obs_sceneitem_get_source(ItemsOfType(a, "av_capture_input").at(0)),
                                  obs_sceneitem_get_source(ItemsOfType(b, "av_capture_input").at(0)), shared.Get()};
  for (obs_source_t* cam : cams) ASSERT_FALSE(NeedBeautify(cam));

  struct State {
    bool on;
    const char* tip;
    const char* image;
    const char* hover;
  };
  const State states[] = {{true, "Sorvi.CloseBeautify", ":/res/images/beautify_on.png", ":/res/images/beautify_on_hover.png"},
                          {false, "Sorvi.OpenBeautify", ":/res/images/beautify.png", ":/res/images/beautify_hover.png"}};
  for (const State& state : states) {
    Form()->beautifyBtn->click();
    EXPECT_EQ(state.on, Window()->BeautifyOn());
    for (obs_source_t* cam : cams) EXPECT_EQ(state.on, NeedBeautify(cam)) << obs_source_get_name(cam);
    EXPECT_EQ(T(state.tip), Form()->beautifyBtn->toolTip());
    const QString style = Form()->beautifyBtn->styleSheet();
    EXPECT_TRUE(style.contains(QString("border-image: url(%1);").arg(state.image))) << style.toStdString();
    EXPECT_TRUE(style.contains(QString("border-image: url(%1);").arg(state.hover))) << style.toStdString();
  }

  // A camera added while beauty is on starts with it.
  Form()->beautifyBtn->click();
  Form()->selectCamera->click();
  AcceptPropertiesDialogs();
  EXPECT_TRUE(NeedBeautify(obs_sceneitem_get_source(Newest(b))));
  Form()->beautifyBtn->click();
  obs_source_remove(shared);
}

// ---- Two RandR monitors (live_scene_two_monitors) ---------------------------------

TEST(LiveSceneMonitors, TwoMonitorsGiveTimeStampedDesktopSources) {
  // Split the X screen in two monitors before the first desktop capture.
  ASSERT_EQ(0, std::system("xrandr --setmonitor left 720/190x900/240+0+0 none && "
                           "xrandr --setmonitor right 720/190x900/240+720+0 none"));
  OBSScene scene = NewScene();
  Form()->selectMonitor->click();
  std::vector<OBSSceneItem> desktops = ItemsOfType(scene, "display_capture");
  ASSERT_EQ(1u, desktops.size());
  const std::string name = SourceName(desktops[0]);
  EXPECT_NE(OBSBasic::FixedSourceName("display_capture"), name);
  EXPECT_EQ(0u, name.find(std::string(obs_source_get_display_name("display_capture")) + "_"));
  OBSScene other = NewScene();
  Form()->selectMonitor->click();
  ASSERT_EQ(1u, ItemsOfType(other, "display_capture").size());
  EXPECT_NE(name, SourceName(ItemsOfType(other, "display_capture")[0]));
}

// ---- Monitoring record and a window gone (live_scene_window_gone) -----------------

std::vector<std::string> LogLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LiveSceneWindowGone, MonitoringRecordOnlyWhileTheWindowExistsAndPostedRemovalAfterDeletion) {
  DailyLogStream stream;
  OpenDailyLogFile(stream);
  ASSERT_TRUE(stream.IsOpen());
  const std::string logPath = GetConfigPathString((std::string("brisko/logs/") + GetCurrentLogName()).c_str());

  blog(LOG_ERROR, "boom");
  std::vector<std::string> lines = LogLines(logPath);
  size_t at = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() >= 11 && lines[i].compare(lines[i].size() - 11, 11, ":error:boom") == 0) at = i;
  ASSERT_LT(at + 1, lines.size());
  const std::string record = R"(:warning:{"success":false,"errMsg":"boom","errCode":100,"method":"sorvi.default.error"})";
  const std::string& next = lines[at + 1];
  ASSERT_GE(next.size(), record.size());
  EXPECT_EQ(record, next.substr(next.size() - record.size())) << next;

  // A removal posted by a dialog, then the window goes before it runs.
  OBSScene scene = Window()->GetCurrentScene();
  Window()->AddSourceWithProperty("image_source", false);
  OBSSceneItem pic = ItemsOfType(scene, "image_source").at(0);
  Window()->RemoveSceneItemFromSource(QString::fromStdString(SourceName(pic)));
  delete Window();
  ASSERT_EQ(nullptr, Window());
  // The task finds no window and touches nothing (the ASan build checks).
  pellum::test::RunLoopFor(100ms);

  blog(LOG_ERROR, "after the window");
  lines = LogLines(logPath);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::string::npos, lines.back().find(":error:after the window")) << lines.back();
  base_set_log_handler(nullptr, nullptr);
}

}  // namespace

// ---- Scene tabs (live_scene_tabs, live_scene_tabs_live) ----------------------------

namespace tabs {

QTabBar* Bar() { return Form()->sceneTabBar; }

QWidget* CloseButton(int index) {
  QWidget* b = Bar()->tabButton(index, QTabBar::RightSide);
  return b ? b : Bar()->tabButton(index, QTabBar::LeftSide);
}

QString DefaultName(int n) { return T("Basic.Main.DefaultSceneName.Text").replace("%1", QString::number(n)); }

std::string SceneNameOfTab(int index) {
  // Tabs carry their scene's source.
  auto* source = reinterpret_cast<obs_source_t*>(Bar()->tabData(index).value<quintptr>());
  return source ? obs_source_get_name(source) : "";
}

// Answers the next name dialog with `name` (OK).
struct NameAnswer {
  bool answered = false;
  QString proposal;
  QPointer<QTimer> poll;
  ~NameAnswer() { delete poll.data(); }
};

void AnswerNextName(const QString& name, NameAnswer* answer) {
  auto* poll = new QTimer(qApp);
  answer->poll = poll;
  QObject::connect(poll, &QTimer::timeout, [poll, name, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->inherits("NameDialog") || !modal->isVisible()) return;
    auto* edit = modal->findChild<QLineEdit*>("userText");
    if (!edit) return;
    answer->proposal = edit->text();
    edit->setText(name);
    answer->answered = true;
    poll->stop();
    poll->deleteLater();
    qobject_cast<QDialog*>(modal)->accept();
  });
  poll->start(10);
}

// Answers the next message box with its first button; keeps title and text.
struct AnyBox {
  bool answered = false;
  QString title, text;
  QPointer<QTimer> poll;
  ~AnyBox() { delete poll.data(); }
};

void AnswerAnyBox(AnyBox* answer, const QString& button = QString()) {
  auto* poll = new QTimer(qApp);
  answer->poll = poll;
  QObject::connect(poll, &QTimer::timeout, [poll, answer, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->buttons().isEmpty()) return;
    QAbstractButton* target = box->buttons().first();
    for (QAbstractButton* b : box->buttons())
      if (!button.isEmpty() && b->text() == button) target = b;
    answer->title = box->windowTitle();
    answer->text = box->text();
    answer->answered = true;
    poll->stop();
    poll->deleteLater();
    target->click();
  });
  poll->start(10);
}

void DoubleClickTab(int index) {
  QTest::mouseDClick(Bar(), Qt::LeftButton, Qt::NoModifier, Bar()->tabRect(index).center());
}

void Rename(int index, const QString& name, AnyBox* box) {
  const QString before = Bar()->tabText(index);
  NameAnswer answer;
  AnswerNextName(name, &answer);
  AnswerAnyBox(box);
  DoubleClickTab(index);
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(before, answer.proposal);
}

}  // namespace tabs

TEST(LiveSceneTabs, AddRenameAndTheFiveTabLimit) {
  using namespace tabs;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
  ASSERT_EQ(1, Bar()->count());
  EXPECT_TRUE(CloseButton(0) == nullptr || CloseButton(0)->isHidden());
  // The last scene cannot be closed.
  Window()->CloseTabSceneClicked(0);
  EXPECT_EQ(1, Bar()->count());
  EXPECT_TRUE(Bar()->styleSheet().contains("width: 100px;"));
  EXPECT_EQ(QSize(100, 40), Form()->tabArea->size());

  const int counter = Window()->SceneNameCounter();
  QTest::mouseClick(Form()->tabAddSceneBtn, Qt::LeftButton);
  ASSERT_EQ(2, Bar()->count());
  EXPECT_EQ(DefaultName(counter), Bar()->tabText(1));
  EXPECT_EQ(1, Bar()->currentIndex());
  EXPECT_EQ(DefaultName(counter).toStdString(), Window()->GetCurrentSceneName());
  EXPECT_EQ(QSize(200, 40), Form()->tabArea->size());
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(nullptr, CloseButton(i));
    EXPECT_FALSE(CloseButton(i)->isHidden());
    EXPECT_EQ(T("Basic.Main.CloseSceneTips"), CloseButton(i)->toolTip());
  }

  // Renamed to the next default name: "+" skips it.
  {
    AnyBox none;
    Rename(1, DefaultName(counter + 1), &none);
    EXPECT_FALSE(none.answered);
  }
  EXPECT_EQ(DefaultName(counter + 1), Bar()->tabText(1));
  EXPECT_EQ(DefaultName(counter).toStdString(), SceneNameOfTab(1)) << "the libobs scene keeps its name";
  QTest::mouseClick(Form()->tabAddSceneBtn, Qt::LeftButton);
  ASSERT_EQ(3, Bar()->count());
  EXPECT_EQ(DefaultName(counter + 2), Bar()->tabText(2));

  // Refusals: another tab's text, an empty name; the own name changes nothing.
  struct Case {
    QString name;
    const char* title;
  };
  const Case cases[] = {{Bar()->tabText(0), "NameExists.Title"}, {"", "NoNameEntered.Title"}, {"  ", "NoNameEntered.Title"}};
  for (const Case& c : cases) {
    AnyBox box;
    Rename(2, c.name, &box);
    ASSERT_TRUE(box.answered) << c.name.toStdString();
    EXPECT_EQ(T(c.title), box.title);
    EXPECT_EQ(DefaultName(counter + 2), Bar()->tabText(2));
  }
  {
    AnyBox none;
    Rename(2, Bar()->tabText(2), &none);
    EXPECT_FALSE(none.answered);
    EXPECT_EQ(DefaultName(counter + 2), Bar()->tabText(2));
  }

  // Five tabs hide "+"; closing one (Yes) shows it again, No keeps the tab.
  QTest::mouseClick(Form()->tabAddSceneBtn, Qt::LeftButton);
  QTest::mouseClick(Form()->tabAddSceneBtn, Qt::LeftButton);
  ASSERT_EQ(5, Bar()->count());
  EXPECT_TRUE(Form()->tabAddSceneBtn->isHidden());
  EXPECT_EQ(QSize(500, 40), Form()->tabArea->size());

  const std::string closing = SceneNameOfTab(3);
  {
    BoxAnswer no;
    AnswerNextBox(T("No"), &no);
    QTest::mouseClick(CloseButton(3), Qt::LeftButton);
    ASSERT_TRUE(no.answered);
    EXPECT_EQ(5, Bar()->count());
  }
  BoxAnswer yes;
  AnswerNextBox(T("Yes"), &yes);
  QTest::mouseClick(CloseButton(3), Qt::LeftButton);
  ASSERT_TRUE(yes.answered);
  EXPECT_EQ(T("ConfirmRemove.Text").replace("$1", QString::fromStdString(closing)), yes.text);
  ASSERT_TRUE(WaitFor([] { return Bar()->count() == 4; }));
  // The scene is removed from libobs; its name goes with its last reference,
  // which a libobs thread may still hold for a while.
  EXPECT_TRUE(WaitFor([&closing] {
    OBSSourceAutoRelease gone = obs_get_source_by_name(closing.c_str());
    return !gone || obs_source_removed(gone);
  }));
  for (int i = 0; i < Bar()->count(); ++i) EXPECT_NE(closing, SceneNameOfTab(i));
  EXPECT_FALSE(Form()->tabAddSceneBtn->isHidden());
  EXPECT_EQ(QSize(400, 40), Form()->tabArea->size());
}

TEST(LiveSceneTabs, SelectingATabMakesItsSceneCurrentEvenWithTwoTabsOfOneText) {
  using namespace tabs;
  ASSERT_GE(Bar()->count(), 2);
  // Tab 0 shows "Twin"; the libobs scene of tab 1 is renamed "Twin", and its
  // tab follows the libobs name.
  {
    AnyBox none;
    Rename(0, "Twin", &none);
  }
  int plain = -1;
  for (int i = 1; i < Bar()->count(); ++i)
    if (Bar()->tabText(i).toStdString() == SceneNameOfTab(i)) plain = i;
  ASSERT_GT(plain, 0);
  OBSSourceAutoRelease second = obs_get_source_by_name(SceneNameOfTab(plain).c_str());
  obs_source_set_name(second, "Twin");
  ASSERT_EQ("Twin", Bar()->tabText(0).toStdString());
  ASSERT_EQ("Twin", Bar()->tabText(plain).toStdString());
  for (int i = 0; i < Bar()->count(); ++i) {
    Bar()->setCurrentIndex(i);
    EXPECT_EQ(SceneNameOfTab(i), Window()->GetCurrentSceneName());
  }
}

TEST(LiveSceneTabs, ADefaultNameWithoutItsNumberStillAddsScenes) {
  using namespace tabs;
  const std::string path = Root() + "/no-number.ini";
  std::ofstream(path) << "Basic.Main.DefaultSceneName.Text=\"Plain\"\n";
  ASSERT_TRUE(text_lookup_add(pellum::live_test::App()->GetTextLookup(), path.c_str()));
  ASSERT_EQ("Plain", T("Basic.Main.DefaultSceneName.Text").toStdString());
  const int before = Bar()->count();
  Window()->on_tabAddSceneBtn_clicked();
  Window()->on_tabAddSceneBtn_clicked();
  ASSERT_EQ(before + 2, Bar()->count());
  EXPECT_TRUE(Bar()->tabText(before).startsWith("Plain "));
  EXPECT_NE(Bar()->tabText(before), Bar()->tabText(before + 1));
}

// While streaming to nginx: the on-air mark, the buttons of the selected tab,
// the refusal to close the on-air tab and pull-to-push at the stop.
OBSSource ProgramScene() {
  OBSSourceAutoRelease out = obs_get_output_source(0);
  if (out && obs_source_get_type(out) == OBS_SOURCE_TYPE_TRANSITION) {
    OBSSourceAutoRelease active = obs_transition_get_active_source(out);
    return OBSSource(active.Get());
  }
  return OBSSource(out.Get());
}

TEST(LiveSceneTabsLive, OnAirTabAndButtonsOfTheSelectedTab) {
  using namespace tabs;
  SetForceExitObserverForTesting(&NoteExitRequest);
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  Window()->SetPushUrl(nginx.Url("live") + "/tabs");

  // Three tabs; tab 0 and tab 2 show one text.
  Form()->tabAddSceneBtn->click();
  Form()->tabAddSceneBtn->click();
  ASSERT_EQ(3, Bar()->count());
  {
    AnyBox none;
    Rename(0, "Twin", &none);
  }
  OBSSourceAutoRelease third = obs_get_source_by_name(SceneNameOfTab(2).c_str());
  obs_source_set_name(third, "Twin");
  ASSERT_EQ("Twin", Bar()->tabText(2).toStdString());
  Bar()->setCurrentIndex(0);
  const std::string onAir = SceneNameOfTab(0);
  ASSERT_EQ(onAir, Window()->GetCurrentSceneName());
  // A pulled network stream selected in the scene on air.
  Window()->AddSourceWithProperty("ffmpeg_source", false);
  OBSSceneItem media = Window()->GetCurrentSceneItem();
  ASSERT_TRUE(media);
  {
    // A change of its own, applied on the graphics thread: the media source's
    // update reads its settings object there.
    OBSDataAutoRelease s = obs_data_create();
    obs_data_set_bool(s, "is_local_file", false);
    obs_data_set_string(s, "input", "rtmp://127.0.0.1/live/pull");
    UpdateSourceSettings(obs_sceneitem_get_source(media), s);
  }

  Form()->startStreamBtn->click();
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); })) << nginx.ErrorLog();
  EXPECT_FALSE(Bar()->tabIcon(0).isNull());
  EXPECT_TRUE(CloseButton(0)->isHidden());
  for (int i : {1, 2}) {
    EXPECT_TRUE(Bar()->tabIcon(i).isNull()) << i;
    EXPECT_FALSE(CloseButton(i)->isHidden()) << i;
  }

  // Another tab: the switch button instead of pause and stop; the program stays.
  for (int i : {1, 2}) {
    Bar()->setCurrentIndex(i);
    EXPECT_EQ(SceneNameOfTab(i), Window()->GetCurrentSceneName());
    EXPECT_FALSE(Form()->switchSceneBtn->isHidden());
    EXPECT_TRUE(Form()->pauseStreamBtn->isHidden());
    EXPECT_TRUE(Form()->stopStreamBtn->isHidden());
    EXPECT_EQ(onAir, obs_source_get_name(ProgramScene()));
    // The mark stays on the scene on air, not on the tab of the same text.
    EXPECT_FALSE(Bar()->tabIcon(0).isNull());
    EXPECT_TRUE(Bar()->tabIcon(2).isNull());
  }
  Bar()->setCurrentIndex(0);
  EXPECT_TRUE(Form()->switchSceneBtn->isHidden());
  EXPECT_FALSE(Form()->pauseStreamBtn->isHidden());
  EXPECT_FALSE(Form()->stopStreamBtn->isHidden());

  // The on-air tab cannot be closed.
  AnyBox refused;
  AnswerAnyBox(&refused);
  Window()->CloseTabSceneClicked(0);
  ASSERT_TRUE(refused.answered);
  EXPECT_EQ(T("ConfirmRemove.NotifyStreamingTitle"), refused.title);
  EXPECT_EQ(T("ConfirmRemove.NotifyStreamingText").replace("$1", "Twin"), refused.text);
  EXPECT_EQ(3, Bar()->count());
  EXPECT_EQ(onAir, SceneNameOfTab(0));

  // The stop remembers the selected network stream.
  SelectRow(media);
  BoxAnswer yes;
  AnswerNextBox(T("Yes"), &yes);
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(yes.answered);
  ASSERT_TRUE(WaitFor([] { return !Streaming() && g_exitRequests == 1; }));
  EXPECT_TRUE(Window()->PullRestorePending());
  EXPECT_EQ("rtmp://127.0.0.1/live/pull", Window()->PulledInputUrl());
  // Off air every tab but a single one can be closed again.
  for (int i = 0; i < Bar()->count(); ++i) {
    EXPECT_TRUE(Bar()->tabIcon(i).isNull());
    EXPECT_FALSE(CloseButton(i)->isHidden());
  }
  nginx.Stop();
}

// ---- Switch scene (live_scene_switch) ---------------------------------------------

namespace switching {

// A check for WaitFor: nginx's recording, still being written, holds at least
// `count` frames of `colour`. The file is decoded at most twice a second.
std::function<bool()> RecordingHolds(const std::string& path, Colour colour, size_t count) {
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  return [path, colour, count, last] {
    const auto now = std::chrono::steady_clock::now();
    if (now - *last < 500ms) return false;
    *last = now;
    return CountOf(FrameColours(path), colour) >= count;
  };
}

// A rectangle of one colour (0xAABBGGRR) over the whole canvas of `scene`.
void AddColour(obs_scene_t* scene, const char* name, uint32_t abgr) {
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_int(settings, "color", abgr);
  OBSSourceAutoRelease colour = obs_source_create("color_source", name, settings, nullptr);
  ASSERT_NE(nullptr, colour.Get());
  obs_scene_add(scene, colour);
}

QPoint GlobalCentre(QWidget* widget, const QRect& area) { return widget->mapToGlobal(area.center()); }

}  // namespace switching

// While the live runs, the switch button that another tab's selection shows
// puts that tab's scene on air: clicked with the real pointer, the stream
// changes colour, the on-air mark moves, and pause and stop come back.
TEST(LiveSceneSwitch, TheSwitchButtonPutsTheSelectedTabOnAir) {
  using namespace tabs;
  using namespace switching;
  SetForceExitObserverForTesting(&NoteExitRequest);
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  Window()->SetPushUrl(nginx.Url("live") + "/switch");
  Window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));

  // The professional mode shows the scene tabs. Tab 0 red, tab 1 blue (over
  // everything the mode put in the scene); the live starts on tab 0.
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  ASSERT_TRUE(WaitFor([] { return Bar()->isVisible(); }));
  ASSERT_EQ(1, Bar()->count());
  AddColour(Window()->GetCurrentScene(), "Red", 0xFF0000FF);
  Form()->tabAddSceneBtn->click();
  ASSERT_EQ(2, Bar()->count());
  ASSERT_EQ(1, Bar()->currentIndex());
  AddColour(Window()->GetCurrentScene(), "Blue", 0xFFFF0000);
  Bar()->setCurrentIndex(0);
  const std::string first = SceneNameOfTab(0), second = SceneNameOfTab(1);
  ASSERT_TRUE(WaitFor([&] { return ProgramScene() && first == obs_source_get_name(ProgramScene()); }));
  Form()->startStreamBtn->click();
  ASSERT_TRUE(WaitFor([] { return Streaming() && Form()->pauseStreamBtn->isVisible(); })) << nginx.ErrorLog();
  // Red frames reach the server first. Read in nginx's recording: a loaded
  // machine's encoder works through a backlog of earlier pictures, so neither
  // the frames drawn nor the frames handed to the output say what went out.
  const std::string recording = nginx.RecordingPath("switch");
  ASSERT_TRUE(WaitFor(RecordingHolds(recording, Colour::kRed, 10)));

  // The other tab, selected with the pointer: the switch button instead of pause and stop.
  Window()->raise();
  Window()->activateWindow();
  FakeLeftClick(GlobalCentre(Bar(), Bar()->tabRect(1)));
  ASSERT_TRUE(WaitFor([] { return Bar()->currentIndex() == 1 && Form()->switchSceneBtn->isVisible(); }))
      << "bar visible " << Bar()->isVisible() << " at " << GlobalCentre(Bar(), Bar()->tabRect(1)).x() << ","
      << GlobalCentre(Bar(), Bar()->tabRect(1)).y() << " widget there "
      << (QApplication::widgetAt(GlobalCentre(Bar(), Bar()->tabRect(1)))
              ? QApplication::widgetAt(GlobalCentre(Bar(), Bar()->tabRect(1)))->metaObject()->className()
              : "none")
      << " index " << Bar()->currentIndex() << " switch " << Form()->switchSceneBtn->isVisible();
  EXPECT_FALSE(Form()->pauseStreamBtn->isVisible());
  EXPECT_FALSE(Form()->stopStreamBtn->isVisible());
  EXPECT_EQ(first, obs_source_get_name(ProgramScene()));
  EXPECT_FALSE(Bar()->tabIcon(0).isNull());

  // The switch button with the pointer: tab 1's scene goes on air at once.
  QPushButton* switchButton = Form()->switchSceneBtn;
  FakeLeftClick(GlobalCentre(switchButton, switchButton->rect()));
  ASSERT_TRUE(WaitFor([&] { return second == obs_source_get_name(ProgramScene()); }));
  ASSERT_TRUE(WaitFor([] { return Form()->pauseStreamBtn->isVisible(); }));
  EXPECT_TRUE(Form()->stopStreamBtn->isVisible());
  EXPECT_FALSE(Form()->switchSceneBtn->isVisible());
  EXPECT_TRUE(Bar()->tabIcon(0).isNull());
  EXPECT_FALSE(Bar()->tabIcon(1).isNull());
  EXPECT_FALSE(CloseButton(0)->isHidden());
  EXPECT_TRUE(CloseButton(1)->isHidden());
  EXPECT_TRUE(Streaming());
  // Blue frames reach the server.
  ASSERT_TRUE(WaitFor(RecordingHolds(recording, Colour::kBlue, 30)));

  BoxAnswer yes;
  AnswerNextBox(T("Yes"), &yes);
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(yes.answered);
  ASSERT_TRUE(WaitFor([] { return !Streaming(); }));
  nginx.Stop();

  // nginx's recording: red, then blue to its end (a frame of the cut may mix;
  // a loaded machine's encoder skips frames: only their order is checked; its
  // first pictures after the start come from download buffers libobs had not
  // filled yet, each repeated while it lags).
  EXPECT_EQ("", RedThenBlue(FrameColours(recording), 2, 15));
}

// ---- Microphone status (live_scene_mic, live_scene_mic_fans) ------------------------

namespace mic {


void ClearCurrentScene() {
  for (const OBSSceneItem& item : Items(Window()->GetCurrentScene())) obs_sceneitem_remove(item);
  ASSERT_TRUE(WaitFor([] { return Form()->sources->count() == 0; }));
}

// Adds a source of that type and name (and device) to the current scene: its
// row goes on top.
OBSSource AddAudio(const char* id, const std::string& name, const char* device) {
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_string(settings, "device_id", device);
  OBSSourceAutoRelease source = obs_source_create(id, name.c_str(), settings, nullptr);
  obs_scene_add(Window()->GetCurrentScene(), source);
  return OBSSource(source.Get());
}

std::vector<std::string> RowNames() {
  std::vector<std::string> names;
  for (int i = 0; i < Form()->sources->count(); ++i)
    names.push_back(obs_source_get_name(obs_sceneitem_get_source(Window()->GetSceneItem(Form()->sources->item(i)))));
  return names;
}

void Mute(const std::vector<OBSSource>& sources, std::vector<bool> muted) {
  for (size_t i = 0; i < sources.size(); ++i) obs_source_set_muted(sources[i], muted[i]);
}

}  // namespace mic

TEST(LiveSceneMic, TheLiveMicrophoneAndTheButtonState) {
  using namespace mic;
  ClearCurrentScene();
  const std::string builtIn = Window()->GetCurrentSceneName() + ": Built-in Microphone";
  // Added last to first: each new row goes on top.
  std::vector<OBSSource> rows{AddAudio("coreaudio_input_capture", "SoundFlower (2ch)", "disabled"),
                              AddAudio("coreaudio_input_capture", builtIn, "disabled"),
                              AddAudio("coreaudio_input_capture", "Other Mic", "disabled")};
  ASSERT_EQ((std::vector<std::string>{"Other Mic", builtIn, "SoundFlower (2ch)"}), RowNames());
  EXPECT_EQ(3, Window()->GetInputAudioCount());

  pellum::test::LogTap& log = pellum::test::LogTap::Start();
  Mute(rows, {false, false, false});
  Window()->UpdateAudioStatus();
  EXPECT_GE(log.Count("SetCurrentInputAudio Built-in Microphone"), 1);
  EXPECT_TRUE(Window()->AudioHeard());
  EXPECT_TRUE(Window()->HasInputAudioActive());
  EXPECT_FALSE(Form()->volCtrlBtn->findChild<QProgressBar*>("vol_progress")->isHidden());
  EXPECT_TRUE(Form()->volCtrlBtn->styleSheet().contains("url(:/res/images/audio_enable.png)"));
  EXPECT_TRUE(Form()->volCtrlBtn->styleSheet().contains("color:#7D8082;"));

  // Only the loopback device: audible, but no default input.
  log.Clear();
  Mute(rows, {false, true, true});
  Window()->UpdateAudioStatus();
  EXPECT_TRUE(Window()->AudioHeard());
  for (const std::string& line : log.Lines()) EXPECT_EQ(std::string::npos, line.find("SetCurrentInputAudio")) << line;

  // Everything muted: the disabled images and the red text, no level bar.
  Mute(rows, {true, true, true});
  Window()->UpdateAudioStatus();
  EXPECT_FALSE(Window()->AudioHeard());
  EXPECT_FALSE(Window()->HasInputAudioActive());
  const QString style = Form()->volCtrlBtn->styleSheet();
  EXPECT_TRUE(style.contains("url(:/res/images/audio_disable.png)")) << style.toStdString();
  EXPECT_TRUE(style.contains("url(:/res/images/audio_disable_hover.png)")) << style.toStdString();
  EXPECT_TRUE(style.contains("color:#f25643;")) << style.toStdString();
  EXPECT_TRUE(Form()->volCtrlBtn->findChild<QProgressBar*>("vol_progress")->isHidden());
  EXPECT_EQ(3, Window()->GetInputAudioCount());

  // Unmuting picks only the last row; muting takes all.
  EXPECT_TRUE(Window()->SetInputAudioActive(true));
  EXPECT_TRUE(obs_source_muted(rows[2]) && obs_source_muted(rows[1]));
  EXPECT_FALSE(obs_source_muted(rows[0]));
  Mute(rows, {false, false, false});
  EXPECT_TRUE(Window()->SetInputAudioActive(false));
  for (const OBSSource& s : rows) EXPECT_TRUE(obs_source_muted(s));

  ClearCurrentScene();
  EXPECT_FALSE(Window()->SetInputAudioActive(true));
  EXPECT_FALSE(Window()->SetInputAudioActive(false));
  EXPECT_EQ(0, Window()->GetInputAudioCount());
}

TEST(LiveSceneMic, LevelsFollowTheFirstSourceUntilItFallsSilent) {
  using namespace mic;
  WriteDevices("mic|tone-6db|Tone -6 dB|440|0.5\nspeaker|tone-18db|Tone -18 dB|660|0.125\n");
  ClearCurrentScene();
  // Sources of the start-up scene may have been heard: wait until none is current.
  ASSERT_TRUE(WaitFor([] { return Window()->CurrentMicName().empty(); }));
  OBSSource tone = AddAudio("coreaudio_input_capture", "Tone", "tone-6db");
  ASSERT_TRUE(WaitFor([] { return Window()->CurrentMicName() == "Tone"; }, 10s));
  QProgressBar* bar = Form()->volCtrlBtn->findChild<QProgressBar*>("vol_progress");
  const int expected = int(DbToMeterPosition(-6.02f) * 100.0f);
  EXPECT_TRUE(WaitFor([&] { return std::abs(bar->value() - expected) <= 3; }, 10s))
      << bar->value() << " for " << expected;
  EXPECT_TRUE(Window()->HasInputAudioActiveEx());

  // The system sound at -18 dBFS: its entry moves, the bar does not.
  OBSSource system = AddAudio("coreaudio_output_capture", "System", "tone-18db");
  ASSERT_TRUE(WaitFor([] { return Window()->AudioActivities().count("System") == 1; }, 10s));
  const int quiet = int(DbToMeterPosition(-18.06f) * 100.0f);
  EXPECT_TRUE(WaitFor([&] { return std::abs(Window()->AudioActivities().at("System").level - quiet) <= 3; }, 10s));
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(WaitFor([&] { return std::abs(bar->value() - expected) <= 3; }, 5s)) << bar->value();
    EXPECT_EQ("Tone", Window()->CurrentMicName());
  }

  // The microphone falls silent: after 2 s the checker forgets it, and the
  // system sound becomes current.
  OBSDataAutoRelease off = obs_data_create();
  obs_data_set_string(off, "device_id", "disabled");
  obs_source_update(tone, off);
  ASSERT_TRUE(WaitFor([] { return !Window()->HasInputAudioActiveEx(); }));
  EXPECT_FALSE(Window()->AudioActivities().at("Tone").active);
  ASSERT_TRUE(WaitFor([] { return Window()->CurrentMicName() == "System"; }, 10s));
  EXPECT_TRUE(WaitFor([&] { return std::abs(bar->value() - quiet) <= 3; }, 10s)) << bar->value();
  ClearCurrentScene();
}

TEST(LiveSceneMic, TipsOverTheVolumeButton) {
  using namespace mic;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
  Window()->ShowMultiMicTips();
  QWidget* tips = Window()->MultiMicTipsWidget();
  ASSERT_NE(nullptr, tips);
  ASSERT_TRUE(tips->isVisible());
  QPushButton* button = Form()->volCtrlBtn;
  const QPoint g = button->mapToGlobal(QPoint(0, 0));
  auto expectedAt = [&](QWidget* tip) {
    return QPoint(g.x() + button->width() / 2 - (2 * tip->width()) / 3 - 40, g.y() - tip->height() - 3);
  };
  EXPECT_TRUE(WaitFor([&] { return tips->pos() == expectedAt(tips); })) << tips->x() << "," << tips->y();
  EXPECT_TRUE(Window()->IsMultiMicTipsVisible());
  Window()->HideMultiMicTips();
  EXPECT_FALSE(Window()->IsMultiMicTipsVisible());

  pellum::test::LogTap& log = pellum::test::LogTap::Start();
  Window()->ShowNoMicHintTipsInMain();
  EXPECT_EQ(1, log.Count("no mic hint as anchor in main"));
  QWidget* noMic = Window()->NoMicTipsWidget();
  ASSERT_NE(nullptr, noMic);
  EXPECT_TRUE(Window()->IsNoMicTipsVisibleinMain());
  EXPECT_TRUE(WaitFor([&] { return noMic->pos() == expectedAt(noMic); })) << noMic->x() << "," << noMic->y();
  Window()->HideNoMicHintTipsInMain();

  Window()->showMinimized();
  ASSERT_TRUE(WaitFor([] { return Window()->isMinimized(); }));
  Window()->ShowNoMicHintTipsInMain();
  EXPECT_EQ(2, log.Count("no mic hint as anchor in main"));
  EXPECT_FALSE(Window()->IsNoMicTipsVisibleinMain());
  Window()->BringToTop();
}

TEST(LiveSceneMicFans, NoMicrophoneTipsForAGuest) {
  ASSERT_TRUE(Has("as-fans"));
  Window()->ShowMultiMicTips();
  Window()->ShowNoMicHintTipsInMain();
  EXPECT_EQ(nullptr, Window()->MultiMicTipsWidget());
  EXPECT_EQ(nullptr, Window()->NoMicTipsWidget());
}
