// The live modes in the test's own process: what every mode switch tells the
// host, the sources and widgets of the camera, screen and professional modes,
// the automatic beauty, the camera list and its device poll, and the bitrate
// adaptation through a real output handler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <obs.h>
#include <util/base.h>
#include <util/config-file.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "HoverBarWidget.h"
#include "HoverTipsWidget.h"
#include "FloatingPanel.h"
#include "FloatingWindows.h"
#include "SourceSettings.h"
#include "SourceViewer.h"
#include "SelectLiveMode.h"
#include "ui_SelectLiveMode.h"
#include <QTest>
#include <QMouseEvent>
#include "LiveWindowHarness.h"
#include "OBSApp.h"
#include "PerformanceManagerTesting.h"
#include "hostlink/LivePushConfigMgr.h"
#include "X11TestWindows.h"
#include "X11Stacking.h"
#include "live_road_helpers.h"
#include "obsplugins_outputs/nginx_rtmp_server.h"
#include "platform.h"
#include "obs/base/task_pool.h"
#include "ui_HoverBar.h"
#include "window_share/CWindowsSelectorDialog.h"
#include "obs/base/switches.h"
#include "support/test_loop.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

Q_DECLARE_METATYPE(OBSScene);

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

QString T(const char* key) { return Window()->GetString(key); }

// The worker pool's delay scale of this test (SORVI_TASK_POOL_TIME_SCALE).
double TaskPoolScale() {
  const char* scale = std::getenv("SORVI_TASK_POOL_TIME_SCALE");
  return scale ? std::atof(scale) : 1.0;
}

void WriteDevices(const std::string& text) {
  const char* path = std::getenv("SORVI_FAKE_DEVICE_LIST");
  ASSERT_NE(nullptr, path);
  std::ofstream(path, std::ios::trunc) << text;
}

void InjectCpu(int physical, int logical, double mhz) {
  ReplaceCpuFactsForTesting(
      PerformanceManager::Instance(),
      [physical, logical](int& p, int& l) {
        p = physical;
        l = logical;
      },
      [mhz] { return mhz; });
}

std::vector<OBSSource> SourcesOf(OBSScene scene) {
  std::vector<OBSSource> out;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        static_cast<std::vector<OBSSource>*>(param)->emplace_back(obs_sceneitem_get_source(item));
        return true;
      },
      &out);
  return out;
}

std::vector<OBSSource> OfType(const char* id) {
  std::vector<OBSSource> out;
  for (const OBSSource& s : SourcesOf(Window()->GetCurrentScene()))
    if (strcmp(obs_source_get_id(s), id) == 0) out.push_back(s);
  return out;
}

size_t VisualCount() {
  size_t n = 0;
  for (const OBSSource& s : SourcesOf(Window()->GetCurrentScene()))
    if (obs_source_get_output_flags(s) & OBS_SOURCE_VIDEO) ++n;
  return n;
}

size_t AudioCount() { return OfType("coreaudio_input_capture").size() + OfType("coreaudio_output_capture").size(); }

std::string Setting(obs_source_t* source, const char* key) {
  OBSDataAutoRelease s = obs_source_get_settings(source);
  return obs_data_get_string(s, key);
}

bool BoolSetting(obs_source_t* source, const char* key) {
  OBSDataAutoRelease s = obs_source_get_settings(source);
  return obs_data_get_bool(s, key);
}

// Log lines of the process, captured by one handler installed once and never
// removed: libobs's other threads may be inside the handler at any time, so
// a capture object that came and went would leave them a dangling sink.
struct LogSink {
  log_handler_t previous = nullptr;
  void* previousParam = nullptr;
  std::mutex mutex;
  std::vector<std::string> lines;

  static LogSink& Get() {
    static LogSink* sink = [] {
      auto* s = new LogSink;
      base_get_log_handler(&s->previous, &s->previousParam);
      // libobs keeps the handler's parameter in a plain global: its threads
      // find the sink through an atomic published before the handler is set.
      Published().store(s, std::memory_order_release);
      base_set_log_handler(&LogSink::Handle, nullptr);
      return s;
    }();
    return *sink;
  }
  static std::atomic<LogSink*>& Published() {
    static std::atomic<LogSink*> published{nullptr};
    return published;
  }
  static void Handle(int level, const char* format, va_list args, void*) {
    LogSink* self = Published().load(std::memory_order_acquire);
    va_list copy;
    va_copy(copy, args);
    char text[4096];
    vsnprintf(text, sizeof(text), format, copy);
    va_end(copy);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->lines.push_back(text);
    }
    if (self->previous) self->previous(level, format, args, self->previousParam);
  }
};

// The lines logged since the capture began.
struct LogCapture {
  size_t start;
  LogCapture() {
    LogSink& sink = LogSink::Get();
    std::lock_guard<std::mutex> lock(sink.mutex);
    start = sink.lines.size();
  }
  int Count(const std::string& line) {
    LogSink& sink = LogSink::Get();
    std::lock_guard<std::mutex> lock(sink.mutex);
    return int(std::count(sink.lines.begin() + long(start), sink.lines.end(), line));
  }
};

std::vector<std::string> PerformanceReports() {
  std::vector<std::string> out;
  for (const std::string& p : Payloads(510))
    if (p.find("peformance_info") != std::string::npos) out.push_back(p);
  return out;
}

// Waits until the host holds `n` frames of 515 and `n` performance reports.
bool WaitForSwitchReports(size_t n515, size_t nReports) {
  return WaitFor([&] { return Count(515) >= n515 && PerformanceReports().size() >= nReports; });
}

QWidget* const* SourceButtons() {
  static QWidget* buttons[6];
  buttons[0] = Form()->selectBlackMagic;
  buttons[1] = Form()->selectCamera;
  buttons[2] = Form()->selectMonitor;
  buttons[3] = Form()->selectLocalVideo;
  buttons[4] = Form()->selectPic;
  buttons[5] = Form()->selectWindow;
  return buttons;
}

bool AllSourceButtonsHidden() {
  QWidget* const* b = SourceButtons();
  return std::all_of(b, b + 6, [](QWidget* w) { return w->isHidden(); });
}

// ---- The mode switch (live_modes: two cameras, host link, poll time-scaled) ----------

TEST(LiveModeSwitch, FirstCameraModeReportsBeautifiesAndSetsUpCameraA) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_EQ(LIVE_MODE_NONE, Window()->GetCurLiveMode());
  WriteDevices("camera|cam-a|Camera A\ncamera|cam-b|Camera B\n");
  InjectCpu(3, 6, 1380.4);
  LogCapture log;
  const size_t sent515 = Count(515), reports = PerformanceReports().size();
  ASSERT_FALSE(Window()->BeautifyOn());

  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  EXPECT_EQ(LIVE_MODE_CAMERA, Window()->GetCurLiveMode());
  EXPECT_EQ(1, log.Count("ChangeLiveMode: 0"));
  ASSERT_TRUE(WaitForSwitchReports(sent515 + 1, reports + 1));
  const std::string report = PerformanceReports().back();
  EXPECT_NE(std::string::npos, report.find("\\\"physical_cores\\\":3")) << report;
  EXPECT_NE(std::string::npos, report.find("\\\"logical_cores\\\":6")) << report;
  EXPECT_NE(std::string::npos, report.find("\\\"frequency\\\":1380")) << report;
  for (const auto& f : Host().Frames())
    if (f.command == 515) EXPECT_EQ("", f.payload);

  // One camera over the whole canvas, with camera A, the 720p preset and beauty.
  EXPECT_TRUE(Window()->BeautifyOn());
  std::vector<OBSSource> cams = OfType("av_capture_input");
  ASSERT_EQ(1u, cams.size());
  EXPECT_EQ(1u, VisualCount());
  EXPECT_EQ("cam-a", Setting(cams[0], "device"));
  EXPECT_EQ("Camera A", Setting(cams[0], "device_name"));
  EXPECT_EQ("AVCaptureSessionPreset1280x720", Setting(cams[0], "preset"));
  EXPECT_TRUE(BoolSetting(cams[0], "need_beautify"));
  EXPECT_EQ("Camera A", Window()->currentCameraId);

  // Widgets of the camera mode.
  EXPECT_TRUE(Form()->sceneTabbarWidget->isHidden());
  EXPECT_TRUE(AllSourceButtonsHidden());
  EXPECT_FALSE(Form()->beautifyBtn->isHidden());
  EXPECT_FALSE(Form()->volCtrlBtn->isHidden());
  EXPECT_FALSE(Form()->cameraDevices->isHidden());
  EXPECT_TRUE(Form()->screenLabel->isHidden());
  EXPECT_FALSE(Form()->previewWidget->isHidden());
  EXPECT_FALSE(Form()->preview->IsAllowModify());

  // The list shows both cameras, A current.
  ASSERT_EQ(2, Form()->cameraList->count());
  EXPECT_EQ("Camera A", Form()->cameraList->itemText(0));
  EXPECT_EQ("Camera B", Form()->cameraList->itemText(1));
  EXPECT_EQ(0, Form()->cameraList->currentIndex());

  // live-type 0 without large-live: the comment panel shown on the first change.
  ASSERT_NE(nullptr, Window()->HoverMessages());
  EXPECT_TRUE(Window()->HoverMessages()->isVisible());

  // The first change's tips: the share guide comes 500 ms later.
  EXPECT_TRUE(WaitFor([] { return Window()->ShareStartGuide() && Window()->ShareStartGuide()->isVisible(); }));
}

TEST(LiveModeSwitch, RepeatedModeOnlyReportsAndLogs) {
  LogCapture log;
  const size_t sent515 = Count(515), reports = PerformanceReports().size();
  const std::vector<OBSSource> before = SourcesOf(Window()->GetCurrentScene());
  const int listCount = Form()->cameraList->count();
  QPointer<QWidget> panel = Window()->HoverMessages();

  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  EXPECT_EQ(panel.data(), Window()->HoverMessages());
  EXPECT_EQ(1, log.Count("ChangeLiveMode: 0"));
  ASSERT_TRUE(WaitForSwitchReports(sent515 + 1, reports + 1));
  EXPECT_EQ(before, SourcesOf(Window()->GetCurrentScene()));
  EXPECT_EQ(listCount, Form()->cameraList->count());
  EXPECT_EQ(LIVE_MODE_CAMERA, Window()->GetCurLiveMode());
}

TEST(LiveModeSwitch, ChoosingCameraBSwitchesAndRemembersIt) {
  OBSSource cam = OfType("av_capture_input").at(0);
  QComboBox* list = Form()->cameraList;
  list->setCurrentIndex(1);
  EXPECT_EQ("cam-b", Setting(cam, "device"));
  EXPECT_EQ("Camera B", Setting(cam, "device_name"));
  EXPECT_EQ("Camera B", Window()->currentCameraId);

  // Choosing the remembered camera again changes nothing.
  // Changes go in as a new object (the camera's update reads its own
  // settings on the graphics thread).
  OBSDataAutoRelease s = obs_data_create();
  obs_data_set_string(s, "device", "touched");
  UpdateSourceSettings(cam, s);
  Window()->CameraSelChanged(1);
  EXPECT_EQ("touched", Setting(cam, "device"));
  // Out-of-range indexes do nothing.
  Window()->CameraSelChanged(-1);
  Window()->CameraSelChanged(2);
  EXPECT_EQ("touched", Setting(cam, "device"));
}

// Switches made back to back, each while the camera's update of the one
// before may be running on the graphics thread (libobs runs a video source's
// update there, from the source's own settings object). Each switch's values
// are in the settings when it returns; the TSan build shows any write into
// that object racing with the update.
TEST(LiveModeSwitch, BackToBackCameraSwitchesReachTheCamera) {
  OBSSource cam = OfType("av_capture_input").at(0);
  QComboBox* list = Form()->cameraList;
  ASSERT_EQ(2, list->count());
  std::atomic<int> updates{0};
  OBSSignal updated(obs_source_get_signal_handler(cam), "update",
                    [](void* param, calldata_t*) { ++*static_cast<std::atomic<int>*>(param); }, &updates);
  int before = 0;
  for (int round = 0; round < 20; ++round) {
    const int index = round % 2 == 0 ? 0 : 1;  // ends on B, as it began
    if (round == 19) before = updates.load();
    list->setCurrentIndex(index);
    EXPECT_EQ(index == 0 ? "cam-a" : "cam-b", Setting(cam, "device")) << round;
    EXPECT_EQ(index == 0 ? "Camera A" : "Camera B", Setting(cam, "device_name")) << round;
  }
  EXPECT_EQ("Camera B", Window()->currentCameraId);
  // The graphics thread updates the camera from the last switch's settings.
  EXPECT_TRUE(WaitFor([&] { return updates.load() > before; }));
}

// Changes handed to the camera one after another with nothing between them:
// long and short values in turn move the settings' strings while the camera's
// updates on the graphics thread read them. Applied from this thread, those
// moves freed strings under the update (TSan and ASan builds).
TEST(LiveModeSwitch, SettingsChangesNeverRaceTheCamerasUpdate) {
  OBSSource cam = OfType("av_capture_input").at(0);
  std::atomic<int> updates{0};
  OBSSignal updated(obs_source_get_signal_handler(cam), "update",
                    [](void* param, calldata_t*) { ++*static_cast<std::atomic<int>*>(param); }, &updates);
  for (int round = 0; round < 60; ++round) {
    const bool back = round % 2 == 1;  // ends on B, as it began
    const std::string name = back ? "Camera B" : std::string(100 + 10 * round, 'x');
    OBSDataAutoRelease changes = obs_data_create();
    obs_data_set_string(changes, "device", back ? "cam-b" : name.c_str());
    obs_data_set_string(changes, "device_name", name.c_str());
    UpdateSourceSettings(cam, changes);
    EXPECT_EQ(name, Setting(cam, "device_name")) << round;
  }
  const int before = updates.load();
  OBSDataAutoRelease last = obs_data_create();
  obs_data_set_string(last, "device", "cam-b");
  UpdateSourceSettings(cam, last);
  EXPECT_TRUE(WaitFor([&] { return updates.load() > before; }));
  EXPECT_EQ("cam-b", Setting(cam, "device"));
}

TEST(LiveModeSwitch, ProfessionalFromCameraKeepsEverySource) {
  const std::vector<OBSSource> before = SourcesOf(Window()->GetCurrentScene());
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  EXPECT_EQ(before, SourcesOf(Window()->GetCurrentScene()));
  EXPECT_FALSE(Form()->sceneTabbarWidget->isHidden());
  for (int i = 1; i < 6; ++i) EXPECT_FALSE(SourceButtons()[i]->isHidden()) << i;
  EXPECT_EQ(!OBSBasic::IsSourceAvailable("decklink-input"), Form()->selectBlackMagic->isHidden());
  EXPECT_TRUE(Form()->cameraDevices->isHidden());
  EXPECT_EQ(0, Form()->cameraList->count());
  EXPECT_TRUE(Window()->CameraIds().empty());
  EXPECT_TRUE(Form()->preview->IsAllowModify());
}

TEST(LiveModeSwitch, CameraAgainSetsUpTheRememberedCameraB) {
  const size_t audio = AudioCount();
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  std::vector<OBSSource> cams = OfType("av_capture_input");
  ASSERT_EQ(1u, cams.size());
  EXPECT_EQ(1u, VisualCount());
  EXPECT_EQ(audio, AudioCount());
  EXPECT_EQ("cam-b", Setting(cams[0], "device"));
  EXPECT_EQ("Camera B", Setting(cams[0], "device_name"));
  EXPECT_EQ(1, Form()->cameraList->currentIndex());
}

TEST(LiveModeSwitch, DevicePollListsANewCameraWithoutSwitching) {
  OBSSource cam = OfType("av_capture_input").at(0);
  QAbstractItemView* view = Form()->cameraList->view();
  // Same names reordered: the list is not rebuilt.
  WriteDevices("camera|cam-b|Camera B\ncamera|cam-a|Camera A\n");
  const int reads = Window()->CameraListReads();
  ASSERT_TRUE(WaitFor([&] { return Window()->CameraListReads() >= reads + 2; }));
  EXPECT_EQ(view, Form()->cameraList->view());
  EXPECT_EQ("Camera A", Form()->cameraList->itemText(0));

  // A third camera shows within one poll, the source keeps its device.
  WriteDevices("camera|cam-a|Camera A\ncamera|cam-b|Camera B\ncamera|cam-c|Camera C\n");
  ASSERT_TRUE(WaitFor([] { return Form()->cameraList->count() == 3; }, 6s));
  EXPECT_EQ("Camera C", Form()->cameraList->itemText(2));
  EXPECT_EQ(1, Form()->cameraList->currentIndex());
  EXPECT_EQ("cam-b", Setting(cam, "device"));
  EXPECT_EQ("Camera B", Window()->currentCameraId);

  // The remembered camera gone: no current item.
  WriteDevices("camera|cam-a|Camera A\ncamera|cam-c|Camera C\n");
  ASSERT_TRUE(WaitFor([] { return Form()->cameraList->count() == 2; }, 6s));
  EXPECT_EQ(-1, Form()->cameraList->currentIndex());
  EXPECT_EQ("Camera B", Window()->currentCameraId);
  WriteDevices("camera|cam-a|Camera A\ncamera|cam-b|Camera B\n");
  ASSERT_TRUE(WaitFor([] { return Form()->cameraList->count() == 2 && Form()->cameraList->currentIndex() == 1; }, 6s));
}

TEST(LiveModeSwitch, QuickRoundTripsLeaveOnePoll) {
  for (int i = 0; i < 5; ++i) {
    Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
    Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  }
  // 20 s of polls at 5 s (time-scaled): at most four polls, one more for
  // timing (a busy machine only makes them fewer).
  const int reads = Window()->CameraListReads();
  pellum::test::RunLoopFor(std::chrono::milliseconds(int(20000 * TaskPoolScale())));
  const int after = Window()->CameraListReads();
  EXPECT_LE(after - reads, 5);
  // The one poll left still runs.
  EXPECT_TRUE(WaitFor([after] { return Window()->CameraListReads() > after; }));
}

TEST(LiveModeSwitch, ScreenModeCapturesTheScreenAndMinimises) {
  const size_t audio = AudioCount();
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  EXPECT_EQ(1u, OfType("display_capture").size());
  EXPECT_EQ(1u, VisualCount());
  EXPECT_EQ(audio, AudioCount());
  EXPECT_FALSE(Form()->screenLabel->isHidden());
  EXPECT_TRUE(Form()->previewWidget->isHidden());
  EXPECT_TRUE(Form()->cameraDevices->isHidden());
  EXPECT_TRUE(AllSourceButtonsHidden());
  EXPECT_EQ(0, Form()->cameraList->count());
  HoverBarWidget* bar = Window()->HoverBar();
  ASSERT_NE(nullptr, bar);
  EXPECT_TRUE(bar->isVisible());
  // Centred at the top of the 1440-pixel screen (389 for the bar's 662 pixels;
  // a bar grown for longer texts stays centred).
  const int barWidth = bar->window()->width();
  EXPECT_EQ(QPoint((1440 - barWidth) / 2, 0), bar->window()->pos());
  EXPECT_TRUE(WaitFor([] { return Window()->isMinimized(); }));
  // Changing the list now switches nothing: it is disconnected.
  Form()->cameraList->addItem("x", "x");
  Form()->cameraList->addItem("y", "y");
  Form()->cameraList->setCurrentIndex(1);
  EXPECT_EQ("Camera B", Window()->currentCameraId);
  Form()->cameraList->clear();
}

TEST(LiveModeSwitch, RepeatedScreenModeWithoutTheSwitchChangesNothing) {
  const std::vector<OBSSource> before = SourcesOf(Window()->GetCurrentScene());
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  EXPECT_EQ(before, SourcesOf(Window()->GetCurrentScene()));
}

TEST(LiveModeSwitch, ProfessionalFromScreenRestoresAndAddsACamera) {
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  EXPECT_TRUE(OfType("display_capture").empty());
  ASSERT_EQ(1u, OfType("av_capture_input").size());
  EXPECT_EQ("cam-b", Setting(OfType("av_capture_input")[0], "device"));
  EXPECT_FALSE(Window()->HoverBar()->isVisible());
  EXPECT_TRUE(WaitFor([] { return !Window()->isMinimized(); }));
  EXPECT_TRUE(Form()->screenLabel->isHidden());
  EXPECT_FALSE(Form()->previewWidget->isHidden());
  EXPECT_FALSE(Form()->sceneTabbarWidget->isHidden());
}

TEST(LiveModeSwitch, ScreenModeKeepsTheWindowWhileTheRemoteWindowIsValid) {
  ASSERT_FALSE(Window()->isMinimized());
  Window()->ShowLinkliveWnd();
  ASSERT_NE(nullptr, Window()->RemoteWindow());
  ASSERT_TRUE(Window()->RemoteWindow()->IsVaild());
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  EXPECT_EQ(1u, OfType("display_capture").size());
  ASSERT_NE(nullptr, Window()->HoverBar());
  EXPECT_TRUE(Window()->HoverBar()->isVisible());
  // The minimising is asked for within the change; none was.
  EXPECT_FALSE(Window()->isMinimized());
  Window()->CloseLinkliveWnd();
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  EXPECT_FALSE(Window()->isMinimized());
}

TEST(LiveModeSwitch, UnknownModeIsStoredAndRunsNoModeFunction) {
  const std::vector<OBSSource> before = SourcesOf(Window()->GetCurrentScene());
  const bool tabs = Form()->sceneTabbarWidget->isHidden();
  Window()->HideShareAndStartGuide(false);
  Window()->ChangeLiveMode(7);
  EXPECT_EQ(7, Window()->GetCurLiveMode());
  EXPECT_EQ(before, SourcesOf(Window()->GetCurrentScene()));
  EXPECT_EQ(tabs, Form()->sceneTabbarWidget->isHidden());
  // The later-change tip task still runs: the share guide comes back.
  EXPECT_TRUE(WaitFor([] { return Window()->ShareStartGuide() && Window()->ShareStartGuide()->isVisible(); }));
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
}

TEST(LiveModeSwitch, AutomaticBeautyByCoresAndFrequency) {
  struct Case {
    int physical;
    double mhz;
    bool on;
  };
  const Case cases[] = {{3, 1380.0, true}, {3, 1379.0, false}, {2, 1380.0, false}, {4, 2400.0, true}};
  for (const Case& c : cases) {
    Window()->SetBeautifyOn(false);
    Window()->SetBeautifyDefaulted(false);
    InjectCpu(c.physical, c.physical * 2, c.mhz);
    Window()->ChangeLiveMode(Window()->GetCurLiveMode() == LIVE_MODE_CAMERA ? LIVE_MODE_PROFESSIONAL
                                                                             : LIVE_MODE_CAMERA);
    EXPECT_EQ(c.on, Window()->BeautifyOn()) << c.physical << "/" << c.mhz;
    EXPECT_EQ(c.on, Window()->BeautifyDefaulted()) << c.physical << "/" << c.mhz;
  }
  // Once done, the user's later choice holds.
  ASSERT_TRUE(Window()->BeautifyOn());
  Form()->beautifyBtn->click();
  ASSERT_FALSE(Window()->BeautifyOn());
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  EXPECT_FALSE(Window()->BeautifyOn());
  for (const OBSSource& cam : OfType("av_capture_input")) EXPECT_FALSE(BoolSetting(cam, "need_beautify"));
}

TEST(LiveModeSwitch, StartTipFollowsProfessionStartTips) {
  config_t* global = ::App()->GlobalConfig();
  ASSERT_FALSE(Window()->StreamingActive());
  for (const bool on : {true, false}) {
    config_set_bool(global, "BasicWindow", "ProfessionStartTips", on);
    Window()->ChangeLiveMode(Window()->GetCurLiveMode() == LIVE_MODE_CAMERA ? LIVE_MODE_PROFESSIONAL
                                                                             : LIVE_MODE_CAMERA);
    const bool shown = Window()->StartButtonTips() && Window()->StartButtonTips()->isVisible();
    EXPECT_EQ(on, shown) << on;
  }
  // Never in the screen mode.
  config_set_bool(global, "BasicWindow", "ProfessionStartTips", true);
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  EXPECT_FALSE(Window()->StartButtonTips() && Window()->StartButtonTips()->isVisible());
  config_set_bool(global, "BasicWindow", "ProfessionStartTips", false);
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
}

TEST(LiveModeSwitch, RemarkSelCameraRemembersTheDeviceName) {
  OBSSource cam = OfType("av_capture_input").at(0);
  OBSDataAutoRelease s = obs_data_create();
  obs_data_set_string(s, "device_name", "Camera A");
  UpdateSourceSettings(cam, s);
  Window()->RemarkSelCamera(cam);
  EXPECT_EQ("Camera A", Window()->currentCameraId);
}

// ---- No camera (live_modes_no_camera) ------------------------------------------------

TEST(LiveModeNoCamera, CameraModeReportsAndIsStillEntered) {
  // The camera kind listed with no device.
  WriteDevices("camera\n");
  BoxAnswer answer;
  AnswerNextBox(T("ok"), &answer);
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  EXPECT_TRUE(answer.answered);
  EXPECT_EQ(T("Sorvi.NoCameraDevice"), answer.text);
  EXPECT_EQ(LIVE_MODE_CAMERA, Window()->GetCurLiveMode());
  EXPECT_TRUE(OfType("av_capture_input").empty());
  EXPECT_FALSE(Form()->cameraDevices->isHidden());
}

// ---- Bitrate adaptation (live_modes_bitrate) -------------------------------------------

std::string EncoderJsonPath() { return Window()->ProfileFilePath("streamEncoder.json"); }

// Starts from `rate` with an empty window and the raise hold cleared.
void StartFrom(int rate) {
  Window()->ResetBitrate(1500);
  for (int i = 0; i < 16; ++i) Window()->UpdateRealTimeBandwidth(0, 0);
  ASSERT_FALSE(Window()->BitrateLowered());
  Window()->ResetBitrate(rate);
}

// Feeds `n` samples of `kbps`; the dropped count runs from `dropFrom` by `dropStep`.
void Feed(int n, int kbps, int dropFrom = 0, int dropStep = 0) {
  for (int i = 0; i < n; ++i) Window()->UpdateRealTimeBandwidth(kbps, dropFrom + i * dropStep);
}

TEST(LiveBitrate, WindowOfFifteenSamplesAndTheDecisions) {
  ASSERT_TRUE(Window()->HasOutputHandler());
  {
    // The encoder file keeps its other keys.
    OBSDataAutoRelease enc = obs_data_create();
    obs_data_set_string(enc, "rate_control", "CBR");
    obs_data_set_string(enc, "preset", "veryfast");
    obs_data_set_int(enc, "keyint_sec", 2);
    ASSERT_TRUE(obs_data_save_json_safe(enc, EncoderJsonPath().c_str(), "tmp", "bak"));
  }
  LogCapture log;

  // 15 samples: no decision; the 16th decides over samples 2-16.
  StartFrom(1500);
  Feed(1, 1500, 0);
  Feed(14, 1500, 1);
  EXPECT_EQ(1500, Window()->GetCodeRate());
  EXPECT_EQ(15u, Window()->BandwidthSampleCount());
  Window()->UpdateRealTimeBandwidth(1500, 1);
  EXPECT_EQ(1500, Window()->GetCodeRate()) << "sample 1's count left the window";
  Window()->UpdateRealTimeBandwidth(1500, 2);
  EXPECT_EQ(700, Window()->GetCodeRate());
  EXPECT_EQ(1, log.Count("Adjust bitrate to LD, with average bitrate: 1500, dropped frames: 1"));
  EXPECT_EQ(0u, Window()->BandwidthSampleCount());
  {
    OBSDataAutoRelease enc = obs_data_create_from_json_file(EncoderJsonPath().c_str());
    ASSERT_TRUE(enc);
    EXPECT_EQ(700, obs_data_get_int(enc, "bitrate"));
    EXPECT_TRUE(obs_data_get_bool(enc, "cbr"));
    EXPECT_STREQ("CBR", obs_data_get_string(enc, "rate_control"));
    EXPECT_STREQ("veryfast", obs_data_get_string(enc, "preset"));
    EXPECT_EQ(2, obs_data_get_int(enc, "keyint_sec"));
  }

  // 900 with drops: down to 700, then nothing at 700.
  StartFrom(900);
  Feed(16, 800, 0, 1);
  EXPECT_EQ(700, Window()->GetCodeRate());
  EXPECT_TRUE(Window()->BitrateLowered());
  Feed(16, 800, 100, 1);
  EXPECT_EQ(700, Window()->GetCodeRate());

  // 1400, average 1450, no drops: 1500 (capped).
  StartFrom(1400);
  Feed(16, 1450, 5);
  EXPECT_EQ(1500, Window()->GetCodeRate());
  EXPECT_EQ(1, log.Count("Adjust bitrate to 1500"));

  // Two steps down, then a clean window with a high average: a raise.
  StartFrom(1300);
  Feed(16, 1000, 0, 1);
  EXPECT_EQ(1100, Window()->GetCodeRate());
  EXPECT_TRUE(Window()->BitrateLowered());
  Feed(16, 2000, 0);
  EXPECT_EQ(1100, Window()->GetCodeRate()) << "held after one step down";
  Feed(16, 1000, 0, 1);
  EXPECT_EQ(900, Window()->GetCodeRate());
  EXPECT_FALSE(Window()->BitrateLowered());
  Feed(16, 2000, 0);
  EXPECT_EQ(1100, Window()->GetCodeRate());

  // A dropped count that falls inside the window counts as no drops.
  StartFrom(1100);
  Feed(8, 1000, 50);
  Feed(8, 1000, 0);
  EXPECT_EQ(1100, Window()->GetCodeRate());
}

TEST(LiveBitrate, BoundsFromThePushParameters) {
  auto init = [](const char* bitrate) {
    const std::string outer = std::string(R"({"is_valid":true,"fps":{"default":25,"desktop":15},"bitrate":")") +
                              bitrate + "\"}";
    sorvi_sdk::LivePushConfigMgr::Instance()->Init(QByteArray::fromStdString(outer).toBase64().toStdString());
    ASSERT_TRUE(sorvi_sdk::LivePushConfigMgr::Instance()->IsValid());
  };
  // valMax 0 for 25 fps: high stays 1500; valMin 500 lowers the floor.
  init(R"({\"conditionsOfFps\":{\"25\":{\"valMax\":0,\"valMin\":500},\"15\":{\"valMax\":1000,\"valMin\":300}}})");
  StartFrom(1500);
  Feed(16, 1500, 0, 1);
  EXPECT_EQ(500, Window()->GetCodeRate());
  StartFrom(1400);
  Feed(16, 1600, 0);
  EXPECT_EQ(1500, Window()->GetCodeRate());

  // The screen mode takes the desktop entry: 1000 is high, 300 low.
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  StartFrom(1000);
  Feed(16, 1000, 0, 1);
  EXPECT_EQ(300, Window()->GetCodeRate());
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  sorvi_sdk::LivePushConfigMgr::Instance()->Init("");
}

TEST(LiveBitrateLinkMic, SamplesRecordedOnlyWithDegrade) {
  Window()->ResetBitrate(1500);
  Feed(3, 1000);
  EXPECT_EQ(Has("degrade") ? 3u : 0u, Window()->BandwidthSampleCount());
}

// ---- Auto start, guest and a window gone before the tips -----------------------------

TEST(LiveModeAutoStart, FirstChangeStartsTheLiveOnce) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  ASSERT_TRUE(WaitFor([] { return Count(513) == 1; }));
  bool startButton = false;
  for (const std::string& p : Payloads(508)) startButton = startButton || p.find("im_sorvi_start_btn") != std::string::npos;
  EXPECT_TRUE(startButton);
  const size_t sent508 = Count(508), sent515 = Count(515);
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  ASSERT_TRUE(WaitFor([&] { return Count(515) > sent515; }));
  EXPECT_EQ(1u, Count(513));
  EXPECT_EQ(sent508, Count(508));
}

TEST(LiveModeGuest, PanelCreatedHiddenThenShownWhenTheCallIsReady) {
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  ASSERT_NE(nullptr, Window()->HoverMessages());
  EXPECT_FALSE(Window()->HoverMessages()->isVisible());
  EXPECT_TRUE(Form()->volCtrlBtn->isHidden());
  QPointer<QWidget> panel = Window()->HoverMessages();
  Window()->SetFansCallInited();
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  EXPECT_EQ(panel.data(), Window()->HoverMessages());
  EXPECT_TRUE(Window()->HoverMessages()->isVisible());
  // The guest's camera seeks 640x480.
  std::vector<OBSSource> cams = OfType("av_capture_input");
  ASSERT_EQ(1u, cams.size());
  EXPECT_EQ("AVCaptureSessionPreset640x480", Setting(cams[0], "preset"));
}

// Only a live of type 0 shows the floating comment panel at the first mode
// switch; an absent or non-numeric "live-type" is no type at all.
TEST(LiveModeLiveType, TheFirstSwitchShowsTheCommentPanelOnlyForTypeZero) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  const bool typeZero = switches::GetSwitchValue(switches::kUnifiedLiveType) == "0";
  ASSERT_EQ(nullptr, Window()->HoverMessages());
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  ASSERT_EQ(LIVE_MODE_PROFESSIONAL, Window()->GetCurLiveMode());
  if (typeZero) {
    ASSERT_NE(nullptr, Window()->HoverMessages());
    EXPECT_TRUE(Window()->HoverMessages()->isVisible());
  } else {
    EXPECT_EQ(nullptr, Window()->HoverMessages());
  }
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  EXPECT_EQ(typeZero, Window()->HoverMessages() != nullptr);
}

// The tip windows in the process: top-level, deleted when their main window goes.
int TipWindows() {
  int n = 0;
  for (QWidget* widget : QApplication::allWidgets()) n += qobject_cast<HoverTipsWidget*>(widget) != nullptr;
  return n;
}

// Runs the UI loop until a task posted now with a delay longer than the tip
// tasks' has run.
bool UntilTheTipTasksRan() {
  bool later = false;
  task_pool::PostDelayedUITask(base::Closure([&later] { later = true; }), base::TimeDelta::FromMilliseconds(700));
  return WaitFor([&later] { return later; });
}

TEST(LiveModeWindowGone, TipTasksDoNothingOnceTheWindowIsDeleted) {
  // On the window the tasks of these changes make its tips.
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  ASSERT_TRUE(UntilTheTipTasksRan());
  ASSERT_GT(TipWindows(), 0);

  // The same changes, then the window goes before their tasks come due.
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  delete Window();
  ASSERT_EQ(nullptr, Window());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const int left = TipWindows();
  ASSERT_TRUE(UntilTheTipTasksRan());
  EXPECT_EQ(left, TipWindows()) << "a tip task made tips for the deleted window";
}

// ---- Window choice (live_modes_window_choice: share-window-gray-switch) ---------------

// Answers the next window picker: selects the row of `id` (or none) and
// accepts, or rejects it when `accept` is false.
struct PickerAnswer {
  bool answered = false;
  QPointer<QTimer> poll;
  ~PickerAnswer() { delete poll.data(); }
};

void AnswerPicker(PickerAnswer* answer, int64_t id, bool accept, int row = -1) {
  auto* poll = new QTimer(qApp);
  answer->poll = poll;
  QObject::connect(poll, &QTimer::timeout, [poll, answer, id, accept, row] {
    auto* picker = qobject_cast<CWindowsSelectorDialog*>(QApplication::activeModalWidget());
    if (!picker || !picker->isVisible()) return;
    poll->stop();
    if (accept) {
      auto* list = picker->findChild<QListWidget*>("window_list");
      for (int i = 0; list && i < list->count(); ++i)
        if (i == row || (row < 0 && int64_t(list->item(i)->data(Qt::UserRole).toULongLong()) == id))
          list->setCurrentRow(i);
      picker->findChild<QPushButton*>("okBtn")->click();
    } else {
      picker->reject();
    }
    answer->answered = true;
    poll->deleteLater();
  });
  poll->start(20);
}

// True when window `a` is stacked above window `b`.
bool Above(unsigned long a, unsigned long b) {
  const std::vector<unsigned long> order = x11_test::StackingOrder();
  const auto ia = std::find(order.begin(), order.end(), a), ib = std::find(order.begin(), order.end(), b);
  return ia != order.end() && ib != order.end() && ia > ib;
}

TEST(LiveModeWindowChoice, WindowScreenAndNoChoice) {
  X11TestWindows windows;
  ASSERT_TRUE(windows.Start({"class=AppB,title=beta,color=ff0000,size=200x150,pos=100,100"}));
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  // A window of ours over the test window: choosing it brings it to the top.
  QWidget cover;
  cover.setGeometry(50, 50, 400, 400);
  cover.show();
  ASSERT_TRUE(WaitFor([&] { return Above(cover.winId(), static_cast<unsigned long>(windows.Id(0))); }));

  // A window: its capture, the preview shown, the bar's camera off, not minimised.
  {
    PickerAnswer answer;
    AnswerPicker(&answer, windows.Id(0), true);
    Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
    ASSERT_TRUE(answer.answered);
  }
  std::vector<OBSSource> caps = OfType("window_capture");
  ASSERT_EQ(1u, caps.size());
  EXPECT_EQ(1u, VisualCount());
  {
    OBSDataAutoRelease s = obs_source_get_settings(caps[0]);
    EXPECT_EQ(windows.Id(0), obs_data_get_int(s, "window"));
    EXPECT_STREQ("beta", obs_data_get_string(s, "window_name"));
    EXPECT_STREQ("AppB", obs_data_get_string(s, "owner_name"));
  }
  EXPECT_TRUE(Form()->screenLabel->isHidden());
  EXPECT_FALSE(Form()->previewWidget->isHidden());
  ASSERT_NE(nullptr, Window()->HoverBar());
  EXPECT_FALSE(Window()->HoverBar()->Form()->faceBtn->isEnabled());
  EXPECT_FALSE(Window()->isMinimized());
  EXPECT_TRUE(WaitFor([&] { return Above(static_cast<unsigned long>(windows.Id(0)), cover.winId()); }));
  cover.hide();

  // The same mode again opens the picker again: the whole screen.
  {
    PickerAnswer answer;
    AnswerPicker(&answer, 0, true, 0);
    Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
    ASSERT_TRUE(answer.answered);
  }
  EXPECT_TRUE(OfType("window_capture").empty());
  EXPECT_EQ(1u, OfType("display_capture").size());
  EXPECT_TRUE(Window()->HoverBar()->Form()->faceBtn->isEnabled());
  EXPECT_TRUE(WaitFor([] { return Window()->isMinimized(); }));

  // Closed without a choice: a capture of window 0 (kept as it is).
  {
    PickerAnswer answer;
    AnswerPicker(&answer, 0, false);
    Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
    ASSERT_TRUE(answer.answered);
  }
  caps = OfType("window_capture");
  ASSERT_EQ(1u, caps.size());
  EXPECT_TRUE(OfType("display_capture").empty());
  {
    OBSDataAutoRelease s = obs_source_get_settings(caps[0]);
    EXPECT_EQ(0, obs_data_get_int(s, "window"));
    EXPECT_STREQ("", obs_data_get_string(s, "window_name"));
  }
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  EXPECT_TRUE(OfType("window_capture").empty());
}

// ---- Camera viewer (live_modes_viewer) -------------------------------------------------

TEST(SourceViewerFitTest, CentredWithBandsAndNoDivisionByZero) {
  struct Case {
    uint32_t cx, cy, sw, sh;
    int x, y, width, height;
  };
  const Case cases[] = {
      {240, 180, 640, 480, 0, 0, 240, 180},       // same aspect
      {400, 180, 640, 480, 80, 0, 240, 180},      // wider: bands left and right
      {240, 300, 640, 480, 0, 60, 240, 180},      // narrower: bands above and below
      {240, 180, 0, 0, 30, 0, 180, 180},          // 0 x 0 counts as 1 x 1
      {240, 180, 0, 480, 120, 0, 0, 180},         // width 0 counts as 1
      {241, 181, 1280, 720, 0, 23, 241, 135},     // odd sizes truncate
  };
  for (const Case& c : cases) {
    const SourceViewerFit fit = FitSourceViewer(c.cx, c.cy, c.sw, c.sh);
    EXPECT_EQ(c.x, fit.x) << c.cx << "x" << c.cy << " " << c.sw << "x" << c.sh;
    EXPECT_EQ(c.y, fit.y) << c.cx << "x" << c.cy << " " << c.sw << "x" << c.sh;
    EXPECT_EQ(c.width, fit.width) << c.cx << "x" << c.cy << " " << c.sw << "x" << c.sh;
    EXPECT_EQ(c.height, fit.height) << c.cx << "x" << c.cy << " " << c.sw << "x" << c.sh;
    EXPECT_GE(fit.sourceWidth, 1u);
    EXPECT_GE(fit.sourceHeight, 1u);
  }
}

bool InAnyScene(obs_source_t* source) {
  bool found = false;
  for (int i = 0; i < Form()->scenes->count(); ++i)
    for (const OBSSource& s : SourcesOf(Form()->scenes->item(i)->data(Qt::UserRole).value<OBSScene>()))
      found = found || s.Get() == source;
  return found;
}

bool SameIcon(const QPushButton* button, const char* path) {
  return button->icon().pixmap(20, 20).toImage() == QIcon(path).pixmap(20, 20).toImage();
}

TEST(LiveModeViewer, BarButtonOpensAndClosesTheViewer) {
  WriteDevices("camera|cam-a|Camera A\ncamera|cam-b|Camera B\n");
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  HoverBarWidget* bar = Window()->HoverBar();
  ASSERT_NE(nullptr, bar);
  QPushButton* face = bar->Form()->faceBtn;
  ASSERT_TRUE(face->isEnabled());
  EXPECT_TRUE(SameIcon(face, ":/res/images/bar_face_disable.png"));

  face->click();
  ASSERT_TRUE(Window()->HasCameraView());
  QPointer<SourceViewer> viewer = Window()->CameraViewer();
  EXPECT_EQ(QSize(240, 180), viewer->size());
  EXPECT_EQ(QPoint(1200, 0), viewer->window()->pos());
  EXPECT_EQ(static_cast<QWidget*>(CameraViewerPanel()), viewer->window());
  obs_source_t* cam = viewer->Source();
  ASSERT_NE(nullptr, cam);
  EXPECT_STREQ("av_capture_input", obs_source_get_id(cam));
  EXPECT_TRUE(BoolSetting(cam, "need_beautify"));
  EXPECT_EQ("AVCaptureSessionPreset640x480", Setting(cam, "preset"));
  EXPECT_EQ("cam-a", Setting(cam, "device"));
  EXPECT_FALSE(InAnyScene(cam));
  EXPECT_TRUE(SameIcon(face, ":/res/images/bar_face_enable.png"));
  // It draws the camera.
  EXPECT_TRUE(WaitFor([&viewer] { return viewer && viewer->DrawnFrames() > 0; }));

  // The button again closes it.
  face->click();
  EXPECT_FALSE(Window()->HasCameraView());
  EXPECT_TRUE(viewer.isNull());
  EXPECT_EQ(nullptr, CameraViewerPanel());
  EXPECT_TRUE(SameIcon(face, ":/res/images/bar_face_disable.png"));

  // A window capture disables the button and closes the viewer.
  face->click();
  ASSERT_TRUE(Window()->HasCameraView());
  bar->EnableShowFace(false);
  EXPECT_FALSE(face->isEnabled());
  EXPECT_FALSE(Window()->HasCameraView());
  bar->EnableShowFace(true);

  // Leaving the screen mode closes it.
  face->click();
  ASSERT_TRUE(Window()->HasCameraView());
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  EXPECT_FALSE(Window()->HasCameraView());
}

TEST(LiveModeViewer, NoCameraGivesTheBarsBox) {
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  WriteDevices("camera\n");
  EXPECT_FALSE(Window()->ShowCameraView());
  QPoint at;
  QString text;
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [poll, &at, &text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll->stop();
    at = box->pos();
    text = box->text();
    box->buttons().first()->click();
    poll->deleteLater();
  });
  poll->start(20);
  Window()->HoverBar()->Form()->faceBtn->click();
  EXPECT_EQ(T("Sorvi.NotifyNoCamera"), text);
  EXPECT_EQ(QPoint(620, 382), at);
  EXPECT_FALSE(Window()->HasCameraView());
}

TEST(LiveModeViewer, ACameraAlreadyInASceneIsReused) {
  WriteDevices("camera|cam-a|Camera A\ncamera|cam-b|Camera B\n");
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  // A camera of the anchor's own in the current scene, on camera B.
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_string(settings, "device", "cam-b");
  obs_data_set_string(settings, "device_name", "Camera B");
  OBSSourceAutoRelease own = obs_source_create("av_capture_input", "Scene camera", settings, nullptr);
  ASSERT_NE(nullptr, own.Get());
  obs_scene_add(Window()->GetCurrentScene(), own);
  const std::string preset = Setting(own, "preset");

  Window()->HoverBar()->Form()->faceBtn->click();
  ASSERT_TRUE(Window()->HasCameraView());
  QPointer<SourceViewer> viewer = Window()->CameraViewer();
  EXPECT_EQ(own.Get(), viewer->Source());
  // Used as it is: its device and preset stay, beauty is asked for.
  EXPECT_EQ("cam-b", Setting(own, "device"));
  EXPECT_EQ(preset, Setting(own, "preset"));
  EXPECT_TRUE(BoolSetting(own, "need_beautify"));
  EXPECT_TRUE(InAnyScene(own));
  EXPECT_TRUE(WaitFor([&viewer] { return viewer && viewer->DrawnFrames() > 0; }));

  // Closing the viewer leaves the scene's camera in its scene.
  Window()->HoverBar()->Form()->faceBtn->click();
  EXPECT_FALSE(Window()->HasCameraView());
  EXPECT_TRUE(InAnyScene(own));
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
}

// ---- Mode picker (live_modes_picker, live_modes_picker_fans) -----------------------------

template <typename W>
bool Gone(const QPointer<W>& p) {
  return WaitFor([&p] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !p;
  });
}

SelectLiveMode* OpenPicker(bool modal) {
  ::App()->ShowLiveModeSelector(modal);
  SelectLiveMode* found = nullptr;
  WaitFor([&found] {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* p = qobject_cast<SelectLiveMode*>(w); p && p->isVisible()) found = p;
    return found != nullptr;
  });
  return found;
}

// A press at (10, 10) and a move of the pointer to `to` (global), with the left button held.
void Drag(QWidget* w, QPoint to) {
  const QPoint local(10, 10);
  QMouseEvent press(QEvent::MouseButtonPress, local, w->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QMouseEvent move(QEvent::MouseMove, w->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, w->mapFromGlobal(to), to, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
}

TEST(LiveModePicker, CheckedModeSameWindowDragAndShortcut) {
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
  SelectLiveMode* picker = OpenPicker(true);
  ASSERT_NE(nullptr, picker);
  Ui_SelectLiveMode* ui = picker->Form();
  EXPECT_EQ(Window(), picker->parentWidget());
  EXPECT_EQ(Qt::WindowModal, picker->windowModality());
  EXPECT_EQ(QSize(530, 230), picker->size());
  EXPECT_TRUE(ui->professionMode->isChecked());
  EXPECT_FALSE(ui->cameraMode->isChecked());
  EXPECT_FALSE(ui->screenMode->isChecked());
  EXPECT_TRUE(ui->titleWidget->isHidden());
  EXPECT_EQ(T("Sorvi.CameraMode"), ui->cameraMode->text());
  EXPECT_EQ(T("Sorvi.ScreenMode"), ui->screenMode->text());
  EXPECT_EQ(T("Sorvi.ProfessionMode"), ui->professionMode->text());
  EXPECT_EQ(T("Sorvi.SelectMode"), picker->windowTitle());
  const bool fans = Has("as-fans");
  EXPECT_EQ(fans, ui->professionMode->isHidden());
  EXPECT_FALSE(ui->cameraMode->isHidden());
  EXPECT_FALSE(ui->screenMode->isHidden());

  // A second request brings the same window to the front.
  QPointer<SelectLiveMode> first(picker);
  EXPECT_EQ(picker, OpenPicker(true));

  // Window-modal: not dragged.
  const QPoint before = picker->pos();
  Drag(picker, picker->mapToGlobal(QPoint(10, 10)) + QPoint(50, 40));
  EXPECT_EQ(before, picker->pos());

  // Closed without a choice: nothing changes.
  ui->closeButton->click();
  ASSERT_TRUE(Gone(first));
  EXPECT_EQ(LIVE_MODE_PROFESSIONAL, Window()->GetCurLiveMode());

  // Stand-alone: it follows the pointer.
  picker = OpenPicker(false);
  ASSERT_NE(nullptr, picker);
  EXPECT_EQ(nullptr, picker->parentWidget());
  picker->move(100, 100);
  ASSERT_TRUE(WaitFor([picker] { return picker->pos() == QPoint(100, 100); }));
  const QPoint grab = picker->mapToGlobal(QPoint(10, 10));
  Drag(picker, grab + QPoint(50, 40));
  EXPECT_EQ(QPoint(150, 140), picker->pos());

  // Ctrl+S chooses the camera mode.
  QPointer<SelectLiveMode> second(picker);
  picker->activateWindow();
  ASSERT_TRUE(WaitFor([picker] { return picker->isActiveWindow(); }));
  QTest::keyClick(picker, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(Gone(second));
  EXPECT_EQ(LIVE_MODE_CAMERA, Window()->GetCurLiveMode());
}

// ---- First change's microphone tips (live_modes_first_tips_*: one process each) --------

std::vector<OBSSource> Microphones() { return OfType("coreaudio_input_capture"); }

TEST(LiveModeFirstTips, NoActiveMicrophoneGivesTheNoMicrophoneTipThenTheGuide) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_EQ(LIVE_MODE_NONE, Window()->GetCurLiveMode());
  const std::vector<OBSSource> mics = Microphones();
  ASSERT_FALSE(mics.empty());
  // The scene's microphones fall silent and are muted.
  for (const OBSSource& mic : mics) {
    OBSDataAutoRelease off = obs_data_create();
    obs_data_set_string(off, "device_id", "disabled");
    obs_source_update(mic, off);
    obs_source_set_muted(mic, true);
  }
  ASSERT_TRUE(WaitFor([] { return !Window()->HasInputAudioActiveEx(); }));
  ASSERT_FALSE(Window()->HasInputAudioActive());

  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  // The last microphone row is unmuted at once.
  EXPECT_TRUE(Window()->HasInputAudioActive());
  // 500 ms later: the no-microphone tip, and the share guide after it.
  EXPECT_TRUE(WaitFor([] { return Window()->IsNoMicTipsVisibleinMain(); }));
  EXPECT_TRUE(Window()->ShareStartGuide() && Window()->ShareStartGuide()->isVisible());
  EXPECT_FALSE(Window()->IsMultiMicTipsVisible());

  // Moving the main window hides both microphone tips.
  Window()->ShowMultiMicTips();
  ASSERT_TRUE(Window()->IsMultiMicTipsVisible());
  ASSERT_TRUE(Window()->IsNoMicTipsVisibleinMain());
  Window()->move(Window()->pos() + QPoint(40, 30));
  EXPECT_TRUE(WaitFor([] { return !Window()->IsMultiMicTipsVisible() && !Window()->IsNoMicTipsVisibleinMain(); }));
}

TEST(LiveModeFirstTips, SeveralMicrophonesGiveTheSeveralMicrophonesTip) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_EQ(LIVE_MODE_NONE, Window()->GetCurLiveMode());
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_string(settings, "device_id", "fake-mic-1");
  OBSSourceAutoRelease second = obs_source_create("coreaudio_input_capture", "Second microphone", settings, nullptr);
  obs_scene_add(Window()->GetCurrentScene(), second);
  ASSERT_TRUE(WaitFor([] { return Window()->GetInputAudioCount() >= 2 && Window()->HasInputAudioActiveEx(); }));

  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  EXPECT_TRUE(WaitFor([] { return Window()->IsMultiMicTipsVisible(); }));
  EXPECT_FALSE(Window()->IsNoMicTipsVisibleinMain());
}

// ---- The share guide's key over two processes (live_share_guide_*_run, one home) -------

bool GuideSeenKey() { return config_get_bool(::App()->GlobalConfig(), "BasicWindow", "ShareStartGuide"); }

// Waits until a task posted now with a delay longer than the tip tasks' has run.
bool TipTasksDone() {
  bool later = false;
  task_pool::PostDelayedUITask(base::Closure([&later] { later = true; }), base::TimeDelta::FromMilliseconds(700));
  return WaitFor([&later] { return later; });
}

TEST(LiveShareGuideRuns, FirstRunShowsTheGuideUntilTheShareButton) {
  ASSERT_FALSE(GuideSeenKey());
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  ASSERT_TRUE(WaitFor([] { return Window()->ShareStartGuide() && Window()->ShareStartGuide()->isVisible(); }));
  Window()->ClickShareLive();
  EXPECT_FALSE(Window()->ShareStartGuide()->isVisible());
  EXPECT_TRUE(GuideSeenKey());
}

TEST(LiveShareGuideRuns, ASecondRunShowsNoGuide) {
  // Read from the global.ini the first run saved.
  ASSERT_TRUE(GuideSeenKey());
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  ASSERT_TRUE(TipTasksDone());
  EXPECT_FALSE(Window()->ShareStartGuide() && Window()->ShareStartGuide()->isVisible());
  // Nor the hover bar's guide in the screen mode.
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  ASSERT_NE(nullptr, Window()->HoverBar());
  ASSERT_TRUE(TipTasksDone());
  EXPECT_FALSE(Window()->HoverBar()->IsShareAndStartGuideVisisable());
  Window()->ChangeLiveMode(LIVE_MODE_PROFESSIONAL);
}

// ---- Bitrate while streaming to nginx (live_modes_bitrate_stream) ---------------------------

int RunningEncoderBitrate() {
  obs_output_t* output = Window()->HandlerStreamOutput();
  obs_encoder_t* encoder = output ? obs_output_get_video_encoder(output) : nullptr;
  if (!encoder) return -1;
  OBSDataAutoRelease settings = obs_encoder_get_settings(encoder);
  return int(obs_data_get_int(settings, "bitrate"));
}

TEST(LiveBitrateStream, TheRunningEncoderTakesTheNewBitrate) {
  SetForceExitObserverForTesting(&NoteExitRequest);
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  Window()->SetPushUrl(nginx.Url("live") + "/modes");
  Window()->ResetBitrate(1500);
  Form()->startStreamBtn->click();
  ASSERT_TRUE(WaitFor([] { return Streaming(); })) << nginx.ErrorLog();
  EXPECT_EQ(1500, RunningEncoderBitrate());

  Feed(16, 1500, 0, 1);
  EXPECT_EQ(700, Window()->GetCodeRate());
  EXPECT_TRUE(Streaming());
  EXPECT_EQ(700, RunningEncoderBitrate());
  Feed(16, 1000, 0);
  EXPECT_EQ(900, Window()->GetCodeRate());
  EXPECT_EQ(900, RunningEncoderBitrate());

  BoxAnswer yes;
  AnswerNextBox(T("Yes"), &yes);
  Form()->stopStreamBtn->click();
  ASSERT_TRUE(yes.answered);
  ASSERT_TRUE(WaitFor([] { return !Streaming(); }));
  nginx.Stop();
}

}  // namespace
