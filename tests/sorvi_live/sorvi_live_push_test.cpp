// sorvi-live's scene column and its external push source in the test's own
// process (the live harness built with SORVI_LIVE_BUILD, fake devices, the
// fake host on `--channel=t`, the task pool and the push watchdog at the
// test's time scale).
//
// The external push plays a real stream: ffmpeg publishes a red picture and a
// tone to nginx's live/play, and the studio's media source plays it back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <obs.hpp>
#include <util/base.h>

#include "CPreviewControlsWidget.h"
#include "IPCClientManager.h"
#include "LiveSceneWidget.h"
#include "LiveWindowHarness.h"
#include "MsgBoxDialog.h"
#include "OBSApp.h"
#include "ObsMetaTypes.h"
#include "obsplugins_outputs/nginx_rtmp_server.h"
#include "support/log_tap.h"
#include "support/test_loop.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

QString Text(const char* key) { return QString::fromUtf8(pellum::live_test::App()->GetString(key)); }

// ---- Helpers ------------------------------------------------------------------------


struct ItemInfo {
  std::string name;
  std::string id;
  bool video = false;
  OBSSceneItem item;
};

// The current scene's items, top row first (as the source list shows them).
std::vector<ItemInfo> Items() {
  std::vector<ItemInfo> out;
  QListWidget* list = Form()->sources;
  for (int i = 0; i < list->count(); ++i) {
    OBSSceneItem item = SceneRowItem(list->item(i));
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    if (!source) continue;
    out.push_back({obs_source_get_name(source), obs_source_get_id(source),
                   (obs_source_get_output_flags(source) & OBS_SOURCE_VIDEO) != 0, item});
  }
  return out;
}

std::vector<ItemInfo> ItemsOfType(const std::string& id) {
  std::vector<ItemInfo> out;
  for (const ItemInfo& info : Items())
    if (info.id == id) out.push_back(info);
  return out;
}

OBSSceneItem AddColour(const char* name) {
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_int(settings, "width", 320);
  obs_data_set_int(settings, "height", 180);
  OBSSourceAutoRelease source = obs_source_create("color_source", name, settings, nullptr);
  return OBSSceneItem(obs_scene_add(Window()->GetCurrentScene(), source));
}

// Answers the next question box (QMessageBox) with its first button and the
// next styled box (MsgBoxDialog) through its close button, counting both.
struct ModalWatch {
  int questions = 0;
  int notices = 0;
  QString text, title;
  QTimer poll;
  ModalWatch() {
    QObject::connect(&poll, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<MsgBoxDialog*>(modal); box && box->isVisible()) {
        ++notices;
        if (auto* label = box->findChild<QLabel*>("title")) title = label->text();
        if (auto* info = box->findChild<QLabel*>("info")) text = info->text();
        box->findChild<QPushButton*>("pushbt_main_close_mac")->click();
      } else if (auto* question = qobject_cast<QMessageBox*>(modal); question && question->isVisible()) {
        ++questions;
        question->buttons().first()->click();
      }
    });
    poll.start(20);
  }
};

QString DisplayName(obs_source_t* scene) {
  return Window()->SceneName2DisplayName(QString::fromUtf8(obs_source_get_name(scene)));
}

OBSSource ProgramScene() {
  OBSSourceAutoRelease transition = obs_get_output_source(0);
  if (!transition) return nullptr;
  OBSSourceAutoRelease active = obs_transition_get_active_source(transition);
  return OBSSource(active.Get());
}

// Scenes other than the first are removed between tests.
void KeepOnlyFirstScene() {
  ModalWatch watch;
  QListWidget* scenes = Form()->scenes;
  std::vector<OBSSource> extra;
  for (int i = 1; i < scenes->count(); ++i)
    extra.emplace_back(obs_scene_get_source(scenes->item(i)->data(Qt::UserRole).value<OBSScene>()));
  for (const OBSSource& scene : extra) obs_source_remove(scene);
  WaitFor([] { return Form()->scenes->count() == 1; });
  Window()->SetCurrentScene(obs_scene_get_source(Form()->scenes->item(0)->data(Qt::UserRole).value<OBSScene>()));
}

// ---- 1. The scene column -------------------------------------------------------------

TEST(LiveSceneColumn, ListHeightFollowsTheContainer) {
  QWidget container;
  auto* layout = new QVBoxLayout(&container);
  auto* addRow = new QWidget;
  layout->addWidget(addRow);
  container.resize(102, 200);
  LiveSceneWidget column(&container);
  EXPECT_EQ(column.List(), layout->itemAt(0)->widget());
  EXPECT_EQ(0, column.GetSceneCount());
  for (const char* name : {"a", "b", "c"}) column.AddScene(name);
  EXPECT_EQ(171, column.List()->minimumHeight());
  EXPECT_EQ(171, column.List()->maximumHeight());
  column.AddScene("d");
  EXPECT_EQ(172, column.List()->minimumHeight());
  EXPECT_EQ(172, column.List()->maximumHeight());
  // The first tile is current and cannot be closed; with more, every tile can.
  EXPECT_EQ(0, column.List()->currentRow());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(column.TileAt(i)->can_close()) << i;
  EXPECT_EQ(QSize(102, 57), column.List()->item(0)->sizeHint());
  column.RemoveScene("b");
  column.RemoveScene("c");
  EXPECT_EQ(114, column.List()->maximumHeight());
  // Two left, one removed: the survivor is not closable.
  column.RemoveScene("a");
  ASSERT_EQ(1, column.GetSceneCount());
  EXPECT_FALSE(column.TileAt(0)->can_close());
  EXPECT_EQ("d", column.TileAt(0)->display_name());
  // Marking: one tile.
  column.SetStreamingScene("d");
  EXPECT_TRUE(column.TileAt(0)->IsStreaming());
  EXPECT_NE(nullptr, column.TileAt(0)->findChild<QLabel*>("red_point_label"));
  EXPECT_FALSE(column.TileAt(0)->findChild<QLabel*>("red_point_label")->isHidden());
  column.SetStreamingScene("");
  EXPECT_FALSE(column.TileAt(0)->IsStreaming());
  EXPECT_TRUE(column.TileAt(0)->findChild<QLabel*>("red_point_label")->isHidden());
}

TEST(LiveSceneColumn, OneSceneIsCurrentNotClosableAndMarkedOnAir) {
  KeepOnlyFirstScene();
  LiveSceneWidget* column = Window()->SceneList();
  ASSERT_NE(nullptr, column);
  ASSERT_EQ(1, column->GetSceneCount());
  EXPECT_EQ(0, column->List()->currentRow());
  SceneItemWidget* tile = column->TileAt(0);
  EXPECT_FALSE(tile->can_close());
  EXPECT_EQ(DisplayName(obs_scene_get_source(Window()->GetCurrentScene())), tile->display_name());
  Window()->SwitchScene();
  EXPECT_TRUE(tile->IsStreaming());
  EXPECT_EQ("QWidget#container{border: 1px solid #D94F3D;}", tile->findChild<QWidget*>("container")->styleSheet());
  EXPECT_FALSE(tile->can_close());
}

TEST(LiveSceneColumn, FiveTilesHideTheAddRowAndNamesAreNeverMadeTwice) {
  KeepOnlyFirstScene();
  LiveSceneWidget* column = Window()->SceneList();
  const QString text = Text("Basic.Main.DefaultSceneName.Text2");
  ASSERT_TRUE(text.contains("%1"));
  // A scene that took the name the next number would give.
  const int next = Window()->SceneNameCounter();
  const QString taken = QString(text).replace("%1", QString::number(next));
  {
    OBSSceneAutoRelease scene = obs_scene_create(taken.toUtf8().constData());
    Window()->AddScene(OBSSource(obs_scene_get_source(scene)));
  }
  EXPECT_FALSE(Form()->widget_add_scene->isHidden());
  std::vector<QString> made;
  for (int i = 0; i < 3; ++i) {
    Window()->on_add_scene_btn_clicked();
    made.push_back(column->TileAt(column->GetSceneCount() - 1)->display_name());
  }
  ASSERT_EQ(5, column->GetSceneCount());
  EXPECT_TRUE(Form()->widget_add_scene->isHidden());
  EXPECT_EQ(QString(text).replace("%1", QString::number(next + 1)), made[0]);
  for (const QString& name : made) EXPECT_NE(taken, name);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(column->TileAt(i)->can_close()) << i;

  // Removing one shows the row again; its name is not made again.
  OBSSourceAutoRelease removed = obs_get_source_by_name(made.back().toUtf8().constData());
  ASSERT_TRUE(removed);
  obs_source_remove(removed);
  ASSERT_TRUE(WaitFor([&] { return column->GetSceneCount() == 4; }));
  EXPECT_FALSE(Form()->widget_add_scene->isHidden());
  Window()->on_add_scene_btn_clicked();
  const QString again = column->TileAt(column->GetSceneCount() - 1)->display_name();
  for (const QString& name : made) EXPECT_NE(name, again);
  EXPECT_NE(taken, again);
  EXPECT_EQ(5, column->GetSceneCount());
  EXPECT_TRUE(Form()->widget_add_scene->isHidden());
}

TEST(LiveSceneColumn, ChoosingATilePutsItsSceneOnAirAndTheSceneOnAirCannotBeClosed) {
  KeepOnlyFirstScene();
  LiveSceneWidget* column = Window()->SceneList();
  Window()->on_add_scene_btn_clicked();
  ASSERT_EQ(2, column->GetSceneCount());
  SceneItemWidget* second = column->TileAt(1);
  column->List()->setCurrentRow(1);
  OBSScene current = Window()->GetCurrentScene();
  ASSERT_TRUE(current);
  EXPECT_EQ(second->display_name(), DisplayName(obs_scene_get_source(current)));
  EXPECT_EQ(obs_scene_get_source(current), ProgramScene().Get());
  EXPECT_TRUE(second->IsStreaming());
  EXPECT_FALSE(second->can_close());
  EXPECT_FALSE(column->TileAt(0)->IsStreaming());
  EXPECT_TRUE(column->TileAt(0)->can_close());

  // Closing the scene on air: the notice, nothing removed.
  ModalWatch watch;
  QMetaObject::invokeMethod(second, "on_closeBtn_clicked", Qt::QueuedConnection);
  ASSERT_TRUE(WaitFor([&] { return watch.notices == 1; }));
  QString expected = Text("ConfirmRemove.NotifyStreamingText");
  expected.replace("$1", second->display_name());
  EXPECT_EQ(expected, watch.text);
  EXPECT_EQ(Text("ConfirmRemove.NotifyStreamingTitle"), watch.title);
  EXPECT_EQ(0, watch.questions);
  EXPECT_EQ(2, column->GetSceneCount());
  EXPECT_EQ(2, Form()->scenes->count());

  // The other tile: asked, then removed.
  const QString firstName = column->TileAt(0)->display_name();
  QMetaObject::invokeMethod(column->TileAt(0), "on_closeBtn_clicked", Qt::QueuedConnection);
  ASSERT_TRUE(WaitFor([&] { return column->GetSceneCount() == 1; }));
  EXPECT_EQ(1, watch.questions);
  EXPECT_EQ(second->display_name(), column->TileAt(0)->display_name());
  EXPECT_FALSE(column->TileAt(0)->can_close());
  EXPECT_EQ(nullptr, column->TileOf(firstName));
}

TEST(LiveSceneColumn, MultiSceneToggleTellsTheHostAndSwitchesBackToTheSceneOnAir) {
  KeepOnlyFirstScene();
  ASSERT_TRUE(Host().WaitForClient());
  LiveSceneWidget* column = Window()->SceneList();
  Window()->on_add_scene_btn_clicked();
  ASSERT_EQ(2, column->GetSceneCount());
  column->List()->setCurrentRow(0);
  OBSSource onAir = ProgramScene();
  ASSERT_EQ(obs_scene_get_source(Window()->GetCurrentScene()), onAir.Get());
  QLabel menuLabel;
  Window()->SetMultiSceneMenuLabel(&menuLabel);
  Host().ClearFrames();

  ASSERT_FALSE(Window()->MultiSceneMode());
  Window()->on_multi_scene_action();
  EXPECT_TRUE(Window()->MultiSceneMode());
  EXPECT_FALSE(Form()->sceneWidget->isHidden());
  EXPECT_EQ(Text("Sorvi.MoreAction.CloseMultiScene"), menuLabel.text());
  auto on = Host().WaitForCommand(508);
  ASSERT_TRUE(on);
  EXPECT_NE(std::string::npos, on->payload.find("\"gm_key\":\"im_sorvi_multi_scene_action\"")) << on->payload;
  EXPECT_NE(std::string::npos, on->payload.find("\"go_key\":\"\"")) << on->payload;

  // Another tile current without going on air (its selection signal held).
  {
    const QSignalBlocker hold(column->List());
    column->List()->setCurrentRow(1);
  }
  Host().ClearFrames();
  Window()->on_multi_scene_action();
  EXPECT_FALSE(Window()->MultiSceneMode());
  EXPECT_TRUE(Form()->sceneWidget->isHidden());
  EXPECT_EQ(Text("Sorvi.MoreAction.MultiScene"), menuLabel.text());
  auto off = Host().WaitForCommand(508);
  ASSERT_TRUE(off);
  EXPECT_NE(std::string::npos, off->payload.find("\"gm_key\":\"im_sorvi_close_multi_scene_action\"")) << off->payload;
  EXPECT_EQ(0, column->List()->currentRow());
  EXPECT_EQ(onAir.Get(), ProgramScene().Get());
  EXPECT_EQ(onAir.Get(), obs_scene_get_source(Window()->GetCurrentScene()));
  Window()->SetMultiSceneMenuLabel(nullptr);
}

TEST(LiveSceneColumn, ATilePictureChangesAfterUpdateScenePreview) {
  KeepOnlyFirstScene();
  Window()->show();
  ASSERT_TRUE(WaitFor([] { return Window()->isVisible(); }));
  LiveSceneWidget* column = Window()->SceneList();
  if (!Window()->MultiSceneMode()) Window()->on_multi_scene_action();
  SceneItemWidget* tile = column->TileOf(DisplayName(obs_scene_get_source(Window()->GetCurrentScene())));
  ASSERT_NE(nullptr, tile);
  auto* pic = tile->findChild<QLabel*>("pic");
  ASSERT_NE(nullptr, pic);
  tile->SetScenePreview(QPixmap(":/res/images/new/default_scene.png"));
  const QImage before = pic->pixmap(Qt::ReturnByValue).toImage();
  ASSERT_FALSE(before.isNull());
  // A red picture fills the scene.
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_int(settings, "width", 4000);
  obs_data_set_int(settings, "height", 4000);
  obs_data_set_int(settings, "color", 0xFF0000FF);
  OBSSourceAutoRelease red = obs_source_create("color_source", "preview red", settings, nullptr);
  OBSSceneItem item(obs_scene_add(Window()->GetCurrentScene(), red));
  ASSERT_TRUE(WaitFor([&] {
    Window()->UpdateScenePreview();
    const QImage after = pic->pixmap(Qt::ReturnByValue).toImage();
    return !after.isNull() && after != before;
  }, 20s));
  obs_sceneitem_remove(item);
  Window()->on_multi_scene_action();
}

// ---- 3. Keeping one visual source -------------------------------------------------------

TEST(LiveKeepOneSource, RemovesTheLastRowsVisualItemOnePerCallAndNeverAudio) {
  KeepOnlyFirstScene();
  Window()->ClearVisualSourceInCurrentScene();
  OBSSceneItem keep = AddColour("keep me");
  OBSSceneItem a = AddColour("visual a");
  OBSSceneItem b = AddColour("visual b");
  OBSSceneItem c = AddColour("visual c");
  OBSSourceAutoRelease tone = obs_source_create("coreaudio_input_capture", "keep tone", nullptr, nullptr);
  OBSSceneItem audio(obs_scene_add(Window()->GetCurrentScene(), tone));
  ASSERT_TRUE(keep && a && b && c && audio);
  OBSSource kept(obs_sceneitem_get_source(keep));
  // Rows: newest on top; the last row is the oldest item other than keep.
  ASSERT_TRUE(Window()->ClearVisualSourceExcept(kept));
  // The scene's own microphone may be there as well: visual items by name,
  // sound items counted.
  auto names = [] {
    std::set<std::string> out;
    for (const ItemInfo& info : Items())
      if (info.video || info.name == "keep tone") out.insert(info.name);
    return out;
  };
  auto soundItems = [] {
    size_t n = 0;
    for (const ItemInfo& info : Items()) n += info.video ? 0 : 1;
    return n;
  };
  const size_t sound = soundItems();
  ASSERT_GE(sound, 1u);
  EXPECT_EQ(0u, names().count("visual a"));
  EXPECT_EQ(1u, names().count("visual b"));
  EXPECT_EQ(1u, names().count("visual c"));
  ASSERT_TRUE(Window()->ClearVisualSourceExcept(kept));
  EXPECT_EQ(0u, names().count("visual b"));
  ASSERT_TRUE(Window()->ClearVisualSourceExcept(kept));
  EXPECT_FALSE(Window()->ClearVisualSourceExcept(kept));
  EXPECT_EQ((std::set<std::string>{"keep me", "keep tone"}), names());
  // No source to keep: the kept one goes as well; the sound stays.
  EXPECT_TRUE(Window()->ClearVisualSourceExcept(OBSSource()));
  EXPECT_FALSE(Window()->ClearVisualSourceExcept(OBSSource()));
  EXPECT_EQ((std::set<std::string>{"keep tone"}), names());
  EXPECT_EQ(sound, soundItems());
  obs_sceneitem_remove(audio);
}

// ---- 2. External push --------------------------------------------------------------------

// ffmpeg -re publishing a red 640 x 360 picture and a tone.
class Publisher {
 public:
  explicit Publisher(std::string url) : url_(std::move(url)) {}
  ~Publisher() { Stop(); }
  bool Start() {
    pid_ = fork();
    if (pid_ == 0) {
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
             "color=c=red:s=640x360:r=30", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-c:v",
             "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p", "-c:a",
             "aac", "-f", "flv", url_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid_ > 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string url_;
  pid_t pid_ = -1;
};

class LiveExternalPush : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::filesystem::create_directories(Root() + "/push-nginx");
    nginx = new outputs_test::NginxRtmpServer(Root() + "/push-nginx");
    ASSERT_TRUE(nginx->Start(0));
  }
  static void TearDownTestSuite() {
    delete nginx;
    nginx = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(nullptr, nginx);
    KeepOnlyFirstScene();
    ASSERT_TRUE(Host().WaitForClient());
  }
  void TearDown() override {
    Window()->StopMonitorExternalPush();
    Window()->StopMonitorRefresh();
    Window()->SetPushFromThisComputerState(true);
  }
  // The live's addresses as the host's notification 0 gives them.
  static void SetPlayUrl(const std::string& url) {
    const std::string meta = std::string(R"({"cid":"c-1","liveUuid":"u-1","title":"t","playUrl":")") + url + "\"}";
    ASSERT_TRUE(Host().SendFrame(0, meta));
    ASSERT_TRUE(WaitFor([&] { return Window()->GetLiveMetaInfo().playUrl == url; }));
  }
  // The push-device switch, on its way to another device.
  static void SwitchToAnotherDevice() {
    Window()->SetPushFromThisComputerState(true);
    Window()->on_switchPushDeviceBtn_clicked();
    ASSERT_FALSE(Window()->PushFromThisComputer());
  }
  static bool RefreshHintShown() {
    return Window()->OverlayControlState(4) == 1 && Window()->OverlayControlState(5) == 1 &&
           Window()->OverlayControlState(2) == 0 && Window()->OverlayControlState(3) == 0;
  }
  static bool HintsHidden() {
    for (int control : {2, 3, 4, 5})
      if (Window()->OverlayControlState(control) != 0) return false;
    return true;
  }
  static inline outputs_test::NginxRtmpServer* nginx = nullptr;
};

TEST_F(LiveExternalPush, TheOtherDevicesStreamReplacesTheVisualSourcesAndTheWatchdogRebuildsIt) {
  // A camera, a screen and a microphone in the scene.
  Window()->AddSourceWithProperty("av_capture_input", false);
  Window()->AddSourceWithProperty("display_capture", false);
  OBSSourceAutoRelease mic = obs_source_create("coreaudio_input_capture", "push mic", nullptr, nullptr);
  OBSSceneItem micItem(obs_scene_add(Window()->GetCurrentScene(), mic));
  ASSERT_FALSE(ItemsOfType("av_capture_input").empty());
  const size_t mics = ItemsOfType("coreaudio_input_capture").size();
  const std::string play = nginx->Url("live") + "/play";
  Publisher publisher(play);
  ASSERT_TRUE(publisher.Start());
  SetPlayUrl(play + "?key=play-secret");
  pellum::test::LogTap& log = pellum::test::LogTap::Start();

  // The hints are the real overlay's elements.
  ASSERT_NE(nullptr, Window()->PreviewControls());
  const uint64_t before = uint64_t(time(nullptr));
  SwitchToAnotherDevice();
  const uint64_t after = uint64_t(time(nullptr));
  EXPECT_TRUE(ItemsOfType("av_capture_input").empty());
  EXPECT_TRUE(ItemsOfType("display_capture").empty());
  EXPECT_EQ(mics, ItemsOfType("coreaudio_input_capture").size());
  std::vector<ItemInfo> media = ItemsOfType("ffmpeg_source");
  ASSERT_EQ(1u, media.size());
  const std::string display = obs_source_get_display_name("ffmpeg_source");
  const std::string name = media[0].name;
  ASSERT_EQ(0u, name.rfind(display + "_", 0)) << name;
  const uint64_t seconds = std::stoull(name.substr(display.size() + 1));
  EXPECT_TRUE(seconds >= before && seconds <= after) << name;
  obs_source_t* source = obs_sceneitem_get_source(media[0].item);
  OBSDataAutoRelease settings = obs_source_get_settings(source);
  EXPECT_FALSE(obs_data_get_bool(settings, "is_local_file"));
  EXPECT_TRUE(obs_data_get_bool(settings, "audio_monitor"));
  EXPECT_EQ(play + "?key=play-secret", obs_data_get_string(settings, "input"));
  // The only visual item fills the canvas.
  obs_video_info ovi{};
  obs_get_video_info(&ovi);
  vec2 bounds;
  obs_sceneitem_get_bounds(media[0].item, &bounds);
  EXPECT_EQ(float(ovi.base_width), bounds.x);
  EXPECT_EQ(float(ovi.base_height), bounds.y);
  EXPECT_TRUE(Window()->ExternalPushMonitorRunning());
  EXPECT_TRUE(Window()->RefreshMonitorRunning());
  // The other device's sound has its volume button; beautifying goes.
  EXPECT_EQ(1, Window()->OverlayControlState(6));
  EXPECT_EQ(0, Window()->OverlayControlState(1));
  {
    QWidget* overlay = Window()->PreviewControls();
    auto* volume = overlay->findChild<QPushButton*>("volumeBtn");
    ASSERT_NE(nullptr, volume);
    EXPECT_EQ(overlay->isVisible(), volume->isVisible());
  }

  // Pictures arrive: the four hints go.
  ASSERT_TRUE(WaitFor([] { return Window()->ExternalStreamReceived(); }, 30s)) << nginx->ErrorLog();
  EXPECT_TRUE(HintsHidden());
  // The watchdog may have rebuilt it while the stream was being opened.
  ASSERT_EQ(1u, ItemsOfType("ffmpeg_source").size());
  const std::string receiving = ItemsOfType("ffmpeg_source").at(0).name;

  // The other device stops: the refresh hint, and a new source (new name)
  // replaces the old one while nothing arrives.
  publisher.Stop();
  ASSERT_TRUE(WaitFor([] { return RefreshHintShown(); }, 30s));
  ASSERT_TRUE(WaitFor(
      [&] {
        auto now = ItemsOfType("ffmpeg_source");
        return now.size() == 1 && now[0].name != receiving;
      },
      30s));
  EXPECT_FALSE(Window()->ExternalStreamReceived());
  EXPECT_EQ(1u, ItemsOfType("ffmpeg_source").size());

  // It publishes again: the hints go.
  Publisher again(play);
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(WaitFor([] { return Window()->ExternalStreamReceived() && HintsHidden(); }, 30s));
  EXPECT_FALSE(log.Has("play-secret"));

  // Back to this computer: monitors stopped, the visual items gone, the
  // camera layout set up; the sound stays.
  Window()->on_switchPushDeviceBtn_clicked();
  ASSERT_TRUE(Window()->PushFromThisComputer());
  EXPECT_EQ(0, Window()->OverlayControlState(6));
  EXPECT_EQ(1, Window()->OverlayControlState(1));
  EXPECT_FALSE(Window()->ExternalPushMonitorRunning());
  EXPECT_FALSE(Window()->RefreshMonitorRunning());
  EXPECT_TRUE(ItemsOfType("ffmpeg_source").empty());
  EXPECT_FALSE(ItemsOfType("av_capture_input").empty());
  EXPECT_EQ(mics, ItemsOfType("coreaudio_input_capture").size());
  again.Stop();
  obs_sceneitem_remove(micItem);
}

// Addresses the media source must not read (local files and the like), and
// addresses it opens: the first are refused by name, the second are tried.
TEST_F(LiveExternalPush, PlayAddressesThatReadNothingLocalShowTheRefreshHint) {
  const std::string local = Root() + "/local-secret.txt";
  std::ofstream(local) << "not for the stream";
  struct Row {
    std::string url;
    bool refused;
  };
  const std::vector<Row> rows = {
      {"file://" + local, true},
      {"concat:a|b", true},
      {"subfile,,start,0,end,0,,:x", true},
      {"pipe:0", true},
      {"rtmp://127.0.0.1:" + std::to_string(outputs_test::FreeLoopbackPort()) + "/live/none", false},
      {"rtmps://127.0.0.1:" + std::to_string(outputs_test::FreeLoopbackPort()) + "/live/none", false},
      {"https://127.0.0.1:" + std::to_string(outputs_test::FreeLoopbackPort()) + "/hls/index.m3u8", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    SetPlayUrl(row.url);
    pellum::test::LogTap& log = pellum::test::LogTap::Start();
    SwitchToAnotherDevice();
    auto media = ItemsOfType("ffmpeg_source");
    ASSERT_EQ(1u, media.size());
    const std::string tag = "[ffmpeg_source '" + media[0].name + "']";
    ASSERT_TRUE(WaitFor([] { return RefreshHintShown(); }, 30s));
    EXPECT_FALSE(Window()->ExternalStreamReceived());
    ASSERT_TRUE(WaitFor([&] { return log.HasBoth(tag, row.refused ? "network input refused" : "cannot open input"); },
                        30s));
    EXPECT_FALSE(log.Has("local-secret"));
    Window()->StopMonitorExternalPush();
    Window()->StopMonitorRefresh();
    Window()->ClearVisualSourceInCurrentScene();
  }
  // No address: no source; the watchdog rebuilds and shows the hint.
  SetPlayUrl("");
  pellum::test::LogTap& log = pellum::test::LogTap::Start();
  SwitchToAnotherDevice();
  EXPECT_TRUE(ItemsOfType("ffmpeg_source").empty());
  ASSERT_TRUE(WaitFor([&] { return log.Has("external push: nothing arrived") && RefreshHintShown(); }, 30s));
  EXPECT_TRUE(ItemsOfType("ffmpeg_source").empty());
}

// The switch to another device turns the multi-scene mode off, and the
// tiles' refresh follows the cameras left: with no camera in the scene the
// camera button is enabled again.
TEST_F(LiveExternalPush, SwitchingToAnotherDeviceTurnsTheMultiSceneModeOff) {
  // Whether the host has had the BI event `key` (508).
  auto hostHad = [](const std::string& key) {
    for (const auto& f : Host().Frames())
      if (f.command == 508 && f.payload.find("\"" + key + "\"") != std::string::npos) return true;
    return false;
  };
  SetPlayUrl("");
  if (!Window()->MultiSceneMode()) {
    Window()->on_multi_scene_action();
    // Its event is sent by a worker: it reaches the host before the frames
    // are cleared.
    ASSERT_TRUE(WaitFor([&] { return hostHad("im_sorvi_multi_scene_action"); }));
  }
  ASSERT_TRUE(Window()->MultiSceneMode());
  ASSERT_FALSE(Form()->sceneWidget->isHidden());
  // An event of an earlier toggle may still be on the sending worker: a
  // marker posted behind it reaches the host after it.
  IPCClientManager::instance()->PostMsg(508, "{\"gm_key\":\"test_marker_before_switch\",\"go_key\":\"\"}");
  ASSERT_TRUE(WaitFor([&] { return hostHad("test_marker_before_switch"); }));
  Host().ClearFrames();
  SwitchToAnotherDevice();
  EXPECT_FALSE(Window()->MultiSceneMode());
  EXPECT_TRUE(Form()->sceneWidget->isHidden());
  ASSERT_TRUE(WaitFor([&] { return hostHad("im_sorvi_close_multi_scene_action"); }));
  EXPECT_FALSE(hostHad("im_sorvi_multi_scene_action"));
  // The real overlay: the volume shown, the beautify box hidden.
  EXPECT_EQ(1, Window()->PreviewControls()->ControlState(6));
  EXPECT_EQ(0, Window()->PreviewControls()->ControlState(1));

  while (Window()->ClearVisualSourceExcept(OBSSource())) {
  }
  Form()->cameraBtn->setEnabled(false);
  Window()->UpdateScenePreview();
  EXPECT_TRUE(Form()->cameraBtn->isEnabled());
}

// The multi-scene toggle re-places the overlay over the preview (the scene
// column may change its size).
TEST_F(LiveExternalPush, MultiSceneToggleRePlacesTheOverlay) {
  Window()->show();
  ASSERT_TRUE(WaitFor([] { return Window()->isVisible(); }));
  CPreviewControlsWidget* overlay = Window()->PreviewControls();
  ASSERT_NE(nullptr, overlay);
  QWidget* preview = Form()->previewWidget;
  auto previewRect = [&] { return QRect(preview->parentWidget()->mapToGlobal(preview->pos()), preview->size()); };
  for (int i = 0; i < 2; ++i) {
    // Placed elsewhere first: only the toggle puts it back.
    const QPoint elsewhere = previewRect().topLeft() + QPoint(7, 7);
    overlay->move(elsewhere);
    ASSERT_TRUE(WaitFor([&] { return overlay->pos() == elsewhere; }));
    Window()->on_multi_scene_action();
    EXPECT_TRUE(WaitFor([&] { return overlay->isVisible() && overlay->geometry() == previewRect(); }))
        << "toggle " << i;
  }
  EXPECT_FALSE(Window()->MultiSceneMode());
}

// A report after the switch back stops the monitors and shows no hint.
TEST_F(LiveExternalPush, ReportsAfterTheSwitchBackOnlyStopTheMonitors) {
  SetPlayUrl("");
  SwitchToAnotherDevice();
  Window()->SetPushFromThisComputerState(true);
  Window()->ExternalPushStreamCallback(1, true);
  Window()->ExternalPushStreamCallback(1, false);
  EXPECT_FALSE(Window()->ExternalPushMonitorRunning());
  EXPECT_FALSE(Window()->RefreshMonitorRunning());
  EXPECT_FALSE(Window()->ExternalStreamReceived());
  // Other kinds are ignored.
  Window()->SetPushFromThisComputerState(false);
  Window()->ExternalPushStreamCallback(2, true);
  EXPECT_FALSE(Window()->ExternalStreamReceived());
  EXPECT_FALSE(Window()->ExternalPushMonitorRunning());
}

// Reports from other threads while the window goes: each is handed to the UI
// loop, which finds no window (clean under TSan and ASan). Last: the window
// is deleted.
TEST(LiveExternalPushZ, ReportsFromOtherThreadsWhileTheWindowCloses) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> reporters;
  for (int t = 0; t < 4; ++t)
    reporters.emplace_back([&stop] {
      while (!stop.load()) {
        OBSBasic::FFmpegAvFrameCallback(1, true);
        OBSBasic::FFmpegAvFrameCallback(3, true);
        std::this_thread::yield();
      }
    });
  ASSERT_TRUE(WaitFor([] { return Window()->ExternalStreamReceived(); }, 10s));
  delete Window();
  // Reports keep coming after the window went.
  pellum::test::RunLoopFor(200ms);
  stop = true;
  for (std::thread& t : reporters) t.join();
  pellum::test::RunLoopFor(100ms);
  EXPECT_EQ(nullptr, Window());
}

}  // namespace
