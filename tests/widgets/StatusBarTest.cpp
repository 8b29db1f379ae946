// The status bar against a real libobs output whose byte and drop counters
// the test sets, with a scripted clock and a recording main window.
#include "OBSBasicStatusBar.h"
#include "StatusBarHost.h"
#include "WidgetsHost.h"

#include "ObsTestEnv.h"
#include "support/test_loop.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <map>
#include <set>
#include <thread>

using pellum::test::RunLoopFor;
using pellum::test::RunLoopUntil;
using namespace std::chrono_literals;

// Prints a QString quoted in gtest failures; it sits in Qt's namespace so argument-dependent
// lookup finds it.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The status bar's clock reader returns nanoseconds, so one second of scripted time is 10^9.
constexpr uint64_t kSecond = 1000000000ull;

// Only the delay and dropped-frames keys get format strings; every other key comes back as itself,
// which is why expected texts contain keys such as "Sorvi.NetworkGood". switches steers the
// link-mic paths.
class TextHost : public IWidgetsHost {
 public:
  QString GetString(const char* key) const override {
    static const std::map<std::string, QString> texts = {
        {"Basic.StatusBar.Delay", "Delay %1"},
        {"Basic.StatusBar.DelayStartingIn", "Starting in %1"},
        {"Basic.StatusBar.DelayStoppingIn", "Stopping in %1"},
        {"Basic.StatusBar.DelayStartingStoppingIn", "Stopping in %1, starting in %2"},
        {"DroppedFrames", "Dropped %1 (%2%)"},
    };
    const auto it = texts.find(key);
    return it == texts.end() ? QString::fromUtf8(key) : it->second;
  }
  QObject* CreateShortcutFilter() const override { return nullptr; }
  std::optional<int> MainWindowSampleRate() const override { return std::nullopt; }
  bool HasSwitch(const char* name) const override { return switches.count(name) > 0; }
  std::set<std::string> switches;
};

// Records every call the status bar makes and answers its queries from fields a test sets.
// CpuUsage is fixed at 12.34, so the CPU label and the upload log have known values.
class RecordingMain : public IStatusBarHost {
 public:
  void UpdateRealTimeBandwidth(int kbps, int dropped) override { bandwidth.push_back({kbps, dropped}); }
  void DoFrameDropQmReport(double p) override { qmReports.push_back(p); }
  void OnFrameDropCallback(int dropped, double p) override { dropCallbacks.push_back({dropped, p}); }
  int GetCodeRate() const override { return codeRate; }
  bool HasVisibleVideoSource() const override { return visibleVideo; }
  int GetLinkmicKbps() const override { return linkmicKbps; }
  bool GetSendRateInited() const override { return sendRateInited; }
  void SetSessionTimeString(const QString& t) override { sessionTexts.push_back(t); }
  void UpdateStreamingTime(int s) override { streamingSeconds = s; }
  void SetHoverbarActiveTick(bool a) override { ticks.push_back(a); }
  void ShowToast(const QString& t) override { toasts.push_back(t); }
  void ZpUploadLog(const UploadLogItem& item) override { uploads.push_back(item); }
  bool HasOutputHandler() const override { return true; }
  bool OutputsActive() const override { return outputsActive; }
  obs_output_t* HandlerStreamOutput() const override { return handlerOutput; }
  double CpuUsage() const override { return 12.34; }

  std::vector<std::pair<int, int>> bandwidth;
  std::vector<double> qmReports;
  std::vector<std::pair<int, double>> dropCallbacks;
  // With the default 2500 a healthy rate earns a quality text; the verdict table lowers it to 700,
  // where only a stalled link gets one.
  int codeRate = 2500;
  bool visibleVideo = true;
  int linkmicKbps = 0;
  bool sendRateInited = false;
  std::vector<QString> sessionTexts;
  int streamingSeconds = 0;
  std::vector<bool> ticks;
  std::vector<QString> toasts;
  std::vector<UploadLogItem> uploads;
  bool outputsActive = false;
  obs_output_t* handlerOutput = nullptr;
};

// An empty resource name means the dot should show no pixmap, as during the blink. Otherwise both
// images are converted to ARGB32 first, so a format difference alone is no mismatch.
bool SamePixmap(const QPixmap& a, const QString& resource) {
  if (resource.isEmpty())
    return a.isNull();
  return a.toImage().convertToFormat(QImage::Format_ARGB32) ==
         QPixmap(resource).toImage().convertToFormat(QImage::Format_ARGB32);
}

// libobs starts once per suite. Each test gets a fresh output of the test output type, a pointer
// to its byte and drop counters, a fresh RecordingMain and a host widget whose horizontal layout
// receives the bar's widgets.
class StatusBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(widgets_test::StartObs()); }

  void SetUp() override {
    SetWidgetsHost(&app);
    output = obs_output_create("widgets_test_output", "status-out", nullptr, nullptr);
    ASSERT_NE(output, nullptr);
    counters = widgets_test::TestOutputData(output);
    main = RecordingMain();
    totalFrames = 0;
    host = std::make_unique<QWidget>();
    host->setLayout(new QHBoxLayout);
    bar = std::make_unique<OBSBasicStatusBar>(&main, host.get());
    // Only the clock and the total-frame count are scripted; bytes and drops still come from the
    // output's counters through the default readers.
    OBSBasicStatusBar::Readers readers = OBSBasicStatusBar::DefaultReaders();
    // These lambdas capture this, which is why TearDown destroys the bar before anything else.
    readers.nowNs = [this] { return now; };
    readers.totalFrames = [this](obs_output_t*) { return totalFrames; };
    bar->SetReaders(readers);
  }
  void TearDown() override {
    bar.reset();
    host.reset();
    obs_output_release(output);
    SetWidgetsHost(nullptr);
  }

  // One refresh tick, one second later.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      now += kSecond;
      bar->UpdateStatusBar();
    }
  }

  TextHost app;
  RecordingMain main;
  std::unique_ptr<QWidget> host;
  obs_output_t* output = nullptr;
  widgets_test::TestOutputCounters* counters = nullptr;
  std::unique_ptr<OBSBasicStatusBar> bar;
  uint64_t now = 100 * kSecond;
  int totalFrames = 0;
};

TEST_F(StatusBarTest, NeverActivatedShowsIdleState) {
  EXPECT_TRUE(SamePixmap(bar->StatusDot()->pixmap(Qt::ReturnByValue), ":/res/images/graydot.png"));
  EXPECT_EQ(bar->SessionTimeLabel()->text(), "00:00:00");
  EXPECT_EQ(bar->BitrateLabel()->text(), "0kb/s");
  EXPECT_EQ(bar->StatusDot()->size(), QSize(6, 6));
  QLayout* layout = host->layout();
  // The bar puts exactly four widgets into the host's layout, in this order. The delay label stays
  // unparented while idle, and no refresh timer exists before anything starts.
  ASSERT_EQ(layout->count(), 4);
  EXPECT_EQ(layout->itemAt(0)->widget(), bar->StatusDot());
  EXPECT_EQ(layout->itemAt(1)->widget(), bar->SessionTimeLabel());
  EXPECT_EQ(layout->itemAt(2)->widget(), bar->Separator());
  EXPECT_EQ(layout->itemAt(3)->widget(), bar->BitrateLabel());
  EXPECT_EQ(bar->DelayLabel()->parent(), nullptr);
  EXPECT_EQ(bar->RefreshTimerCount(), 0);
}

TEST_F(StatusBarTest, VerdictTableThroughTheOutputsByteCounter) {
  struct Case {
    const char* name;
    uint64_t bytesPerSample;
    int codeRate;
    bool visibleVideo;
    int addDropped;
    QString text;
    QString style;
  };
  // The bytes land between the gate tick and the sample tick, 2 s after the start, so kb/s =
  // bytes*8/2/1000: 2000000 gives 8000 and 174900 gives 699.6. The label shows 700, while the
  // callback, checked below with integer division, gets 699. With visible video at 2500, 8000 is
  // Good and 700 is Poor only with new drops. At 700, only 0 bytes earns a verdict. Without video
  // there is none.
  const Case cases[] = {
      {"good", 2000000, 2500, true, 0, "8000kb/s Sorvi.NetworkGood", "color: #50E3C2;"},
      {"broken", 0, 2500, true, 0, "0kb/s Sorvi.NetworkBroken", "color: #F25643;"},
      {"floor", 2000000, 700, true, 0, "8000kb/s ", "color: #888888;"},
      {"floor broken", 0, 700, true, 0, "0kb/s Sorvi.NetworkBroken", "color: #F25643;"},
      {"no video", 2000000, 2500, false, 3, "8000kb/s ", "color: #888888;"},
      {"poor", 174900, 2500, true, 2, "700kb/s Sorvi.NetworkPoor", "color: #FF943E;"},
      {"slow, no drops", 174900, 2500, true, 0, "700kb/s ", "color: #888888;"},
  };
  // gtest has already run SetUp, so the fixture is torn down first. Each case then runs between
  // its own SetUp and TearDown, and the last SetUp leaves a fixture for gtest's own TearDown.
  TearDown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    main.codeRate = c.codeRate;
    main.visibleVideo = c.visibleVideo;
    bar->StreamStarted(output);
    Tick();  // the first tick only opens the sample gate
    EXPECT_TRUE(main.bandwidth.empty());
    counters->totalBytes += c.bytesPerSample;
    counters->droppedFrames += c.addDropped;
    Tick();
    EXPECT_EQ(bar->BitrateLabel()->text(), c.text);
    EXPECT_EQ(bar->BitrateLabel()->styleSheet(), c.style);
    ASSERT_EQ(main.bandwidth.size(), 1u);
    EXPECT_EQ(main.bandwidth[0].first, int(c.bytesPerSample * 8 / 2 / 1000));
    EXPECT_EQ(main.bandwidth[0].second, c.addDropped);  // the running total
    TearDown();
  }
  SetUp();
}

TEST_F(StatusBarTest, FrameDropWindowAndReportBudget) {
  bar->StreamStarted(output);
  // Windows of 10 s (five samples); 100 frames each.
  struct Window {
    int dropped;
    bool reported;
  };
  // A sample is two ticks (2 s) adding 20 frames. Five samples therefore hold 100 frames, and the
  // drops added on the fifth are a percentage directly: 16 is reported, 15 and 0 are not, which
  // makes eight reported windows.
  const Window windows[] = {{16, true}, {15, false}, {0, false}, {16, true}, {16, true},
                            {16, true}, {16, true},  {16, true}, {16, true}, {16, true}};
  // The QM report budget is process-wide and is used up here. Every reported window reaches
  // OnFrameDropCallback, but only the first budget of them reach DoFrameDropQmReport; the last
  // check implies the budget started at 6 or less.
  const int budget = OBSBasicStatusBar::FrameDropReportsLeft();
  int reported = 0;
  int qmExpected = 0;
  for (const Window& w : windows) {
    for (int sample = 0; sample < 5; ++sample) {
      totalFrames += 20;
      counters->totalBytes += 250000;
      if (sample == 4)
        counters->droppedFrames += w.dropped;
      Tick(2);
    }
    if (w.reported) {
      ++reported;
      if (qmExpected < budget)
        ++qmExpected;
    }
    EXPECT_EQ(int(main.dropCallbacks.size()), reported);
    EXPECT_EQ(int(main.qmReports.size()), qmExpected);
  }
  ASSERT_FALSE(main.dropCallbacks.empty());
  // The first callback carries the window's drop count, 16, and its share of 100 frames, 16.0.
  EXPECT_EQ(main.dropCallbacks[0].first, 16);
  EXPECT_DOUBLE_EQ(main.dropCallbacks[0].second, 16.0);
  EXPECT_EQ(OBSBasicStatusBar::FrameDropReportsLeft(), 0);
  EXPECT_LE(qmExpected, 6);
}

TEST_F(StatusBarTest, SessionTimeBlinkPauseResumeStopStart) {
  bar->StreamStarted(output);
  EXPECT_EQ(bar->RefreshTimerCount(), 1);
  Tick(3);
  EXPECT_EQ(bar->SessionTimeLabel()->text(), "00:00:03");
  EXPECT_EQ(main.sessionTexts.back(), "00:00:03");
  EXPECT_EQ(main.streamingSeconds, 3);
  // The hover-bar tick flips each second, and the dot blinks: red after three ticks, no pixmap
  // after the fourth.
  EXPECT_EQ(main.ticks, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(SamePixmap(bar->StatusDot()->pixmap(Qt::ReturnByValue), ":/res/images/reddot.png"));
  Tick();
  EXPECT_TRUE(SamePixmap(bar->StatusDot()->pixmap(Qt::ReturnByValue), QString()));

  // Pause: timer gone, gray, the time stays and goes on after the resume.
  bar->StreamStopped(false);
  EXPECT_EQ(bar->RefreshTimerCount(), 0);
  EXPECT_TRUE(SamePixmap(bar->StatusDot()->pixmap(Qt::ReturnByValue), ":/res/images/graydot.png"));
  EXPECT_EQ(bar->BitrateLabel()->text(), "0kb/s");
  EXPECT_EQ(bar->BitrateLabel()->styleSheet(), "color: #888888;");
  EXPECT_EQ(bar->SessionTimeLabel()->text(), "00:00:04");
  bar->StreamStarted(output);
  EXPECT_EQ(bar->RefreshTimerCount(), 1);
  Tick();
  EXPECT_EQ(bar->SessionTimeLabel()->text(), "00:00:05");

  // A second output starting alongside keeps one timer.
  bar->RecordingStarted(nullptr);
  bar->KivoStarted(nullptr);
  EXPECT_EQ(bar->RefreshTimerCount(), 1);

  // Stop while another output is still active: nothing is reset.
  main.outputsActive = true;
  bar->StreamStopped(true);
  EXPECT_EQ(bar->RefreshTimerCount(), 1);
  EXPECT_EQ(bar->SessionTimeLabel()->text(), "00:00:05");

  // Stop with nothing active, then start again from zero.
  main.outputsActive = false;
  // The stream is started again so that the stop below ends it with no other output left, which
  // takes the reset path.
  bar->StreamStarted(output);
  bar->StreamStopped(true);
  EXPECT_EQ(bar->RefreshTimerCount(), 0);
  EXPECT_EQ(bar->SessionTimeLabel()->text(), "00:00:00");
  EXPECT_EQ(main.sessionTexts.back(), "00:00:00");
  EXPECT_FALSE(bar->IsActive());
  bar->StreamStarted(output);
  EXPECT_TRUE(bar->IsActive());
  Tick();
  EXPECT_EQ(bar->SessionTimeLabel()->text(), "00:00:01");
}

TEST_F(StatusBarTest, SessionTimePastOneHundredHours) {
  // Each UpdateSessionTime call advances the session by one second, so this call plus the 3599
  // below reach 01:00:00.
  bar->UpdateSessionTime();
  // The host is not shown: widths come from the text, not the unlaid-out widget.
  const int firstWidth = bar->SessionTimeLabel()->minimumWidth();
  EXPECT_GT(firstWidth, 0);
  EXPECT_LT(firstWidth, 200);
  for (int i = 1; i < 3600; ++i)
    bar->UpdateSessionTime();
  EXPECT_EQ(bar->SessionTimeLabel()->text(), "01:00:00");
  // 100*3600-2 = 359998 s. Two calls reach 359999 (99:59:59) and then 360000, which has three hour
  // digits and widens the label's minimum width.
  bar->SetSessionSeconds(100 * 3600 - 2);
  bar->UpdateSessionTime();
  EXPECT_EQ(bar->SessionTimeLabel()->text(), "99:59:59");
  bar->UpdateSessionTime();
  EXPECT_EQ(bar->SessionTimeLabel()->text(), "100:00:00");
  EXPECT_GT(bar->SessionTimeLabel()->minimumWidth(), firstWidth);
}

TEST_F(StatusBarTest, RealTimerRunsOnceEvenWhenActivatedTwice) {
  bar->SetReaders(OBSBasicStatusBar::DefaultReaders());
  // The real clock and a 40 ms refresh interval replace the scripted readers.
  bar->SetRefreshInterval(40);
  bar->StreamStarted(output);
  bar->RecordingStarted(nullptr);  // resume path: must not add a timer
  EXPECT_EQ(bar->RefreshTimerCount(), 1);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunLoopUntil([&] { return bar->SessionSeconds() >= 10; }));
  // Elapsed wall time bounds the count: after 400 ms, at most 400/40 + 2 = 12 seconds may have
  // been counted.
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // One timer: no more ticks than 40-ms periods have passed (a loaded machine
  // only makes ticks late, never more).
  EXPECT_LE(bar->SessionSeconds(), int(elapsedMs / 40) + 2);
}

TEST_F(StatusBarTest, ReconnectSignalsFromAnotherThread) {
  bar->StreamStarted(output);
  OBSBasicStatusBar::Readers readers = OBSBasicStatusBar::DefaultReaders();
  readers.nowNs = [this] { return now; };
  // This fixed active delay of 20 is what the delay label shows once a reconnect is reported.
  readers.activeDelay = [](obs_output_t*) { return 20; };
  bar->SetReaders(readers);
  Tick(3);
  EXPECT_EQ(bar->SampleCounter(), 1);

  signal_handler_t* handler = obs_output_get_signal_handler(output);
  // The signal is raised on a separate thread that is joined before the loop runs, so the toast
  // can only arrive by delivery onto the GUI thread, which RunLoopUntil pumps.
  std::thread([handler] {
    calldata_t cd = {};
    calldata_set_int(&cd, "timeout_sec", 7);
    calldata_set_ptr(&cd, "output", nullptr);
    signal_handler_signal(handler, "reconnect", &cd);
    calldata_free(&cd);
  }).join();
  ASSERT_TRUE(RunLoopUntil([&] { return !main.toasts.empty(); }));
  EXPECT_EQ(main.toasts, std::vector<QString>{"Sorvi.ToastNetworkReconnect"});
  EXPECT_EQ(bar->ReconnectAttempts(), 1);
  EXPECT_EQ(bar->DelayLabel()->text(), "Delay 20");

  std::thread([handler] {
    calldata_t cd = {};
    signal_handler_signal(handler, "reconnect_success", &cd);
    calldata_free(&cd);
  }).join();
  // reconnect_success sets the sample counter back to -1 and the attempt count to 0, so sampling
  // restarts from a new baseline.
  ASSERT_TRUE(RunLoopUntil([&] { return bar->SampleCounter() == -1; }));
  EXPECT_EQ(bar->ReconnectAttempts(), 0);

  // The first sample after a reconnect comes on the third tick.
  const size_t samples = main.bandwidth.size();
  // 500000*8/3/1000 = 1333.3, passed on as 1333; after two ticks no sample has been taken yet.
  counters->totalBytes += 500000;
  Tick(2);
  EXPECT_EQ(main.bandwidth.size(), samples);
  Tick();
  ASSERT_EQ(main.bandwidth.size(), samples + 1);
  EXPECT_EQ(main.bandwidth.back().first, 1333);  // 500000 bytes over 3 s

  // After the stream stops the output's signals no longer reach us.
  bar->StreamStopped(true);
  std::thread([handler] {
    calldata_t cd = {};
    calldata_set_int(&cd, "timeout_sec", 3);
    signal_handler_signal(handler, "reconnect", &cd);
    calldata_free(&cd);
  }).join();
  // The 100 ms give any queued delivery time to arrive before the toasts are counted.
  RunLoopFor(100ms);
  EXPECT_EQ(main.toasts.size(), 1u);
}

TEST_F(StatusBarTest, DelayMessagesAndDroppedFramesText) {
  // No stream was started, so the delay countdowns and dropped frames read the output through the
  // host.
  main.handlerOutput = output;
  bar->StreamDelayStarting(10);
  EXPECT_EQ(bar->DelayLabel()->text(), "Starting in 10");
  Tick();
  EXPECT_EQ(bar->DelayLabel()->text(), "Starting in 9");
  // A stop countdown begun during a start countdown shows both, and each tick lowers both by one.
  // Five ticks later the stop countdown has ended and only "Starting in 4" remains; four more end
  // it too, leaving the plain delay text.
  bar->StreamDelayStopping(5);
  EXPECT_EQ(bar->DelayLabel()->text(), "Stopping in 5, starting in 9");
  Tick();
  EXPECT_EQ(bar->DelayLabel()->text(), "Stopping in 4, starting in 8");
  Tick(4);
  EXPECT_EQ(bar->DelayLabel()->text(), "Starting in 4");
  Tick(4);
  EXPECT_EQ(bar->DelayLabel()->text(), "Delay 5");

  // 5 dropped out of 200 frames is 2.5%.
  totalFrames = 200;
  counters->droppedFrames = 5;
  bar->UpdateDroppedFrames();
  EXPECT_EQ(bar->DroppedFramesLabel()->text(), "Dropped 5 (2.5%)");

  // 12.34 shows with one decimal as 12.3%, while the upload log keeps two decimals in a wide
  // string.
  bar->UpdateCPUUsage();
  EXPECT_EQ(bar->CpuLabel()->text(), "CPU: 12.3%");

  bar->DoUpdoadLog();
  ASSERT_EQ(main.uploads.size(), 1u);
  EXPECT_EQ(main.uploads[0].cpuUsage, L"12.34%");
  EXPECT_GT(main.uploads[0].processors, 0);
  EXPECT_GT(main.uploads[0].physicalMemoryMiB, 0);
}

// A sample without a measured interval (no start time yet, or a clock that did
// not move) is only a baseline: no division by zero and no "broken" verdict.
TEST_F(StatusBarTest, SampleWithoutIntervalIsOnlyABaseline) {
  main.handlerOutput = output;
  // These bytes were sent before the first sample, so they must not count toward any rate.
  counters->totalBytes = 1000000;
  bar->StreamDelayStarting(3);  // watches the output without a start time
  Tick(2);
  EXPECT_TRUE(main.bandwidth.empty());
  EXPECT_EQ(bar->BitrateLabel()->text(), "0kb/s");
  // 500000 bytes over the 2 s between the baseline and this sample: 500000*8/2/1000 = 2000 kb/s.
  counters->totalBytes += 500000;
  Tick(2);
  ASSERT_EQ(main.bandwidth.size(), 1u);
  EXPECT_EQ(main.bandwidth[0].first, 2000);

  // The clock stands still between two samples.
  bar->UpdateStatusBar();
  bar->UpdateStatusBar();
  EXPECT_EQ(main.bandwidth.size(), 1u);
  // Samples at the same clock reading add no bandwidth entry and keep the last verdict.
  EXPECT_EQ(bar->BitrateLabel()->text(), "2000kb/s Sorvi.NetworkGood");
}

TEST_F(StatusBarTest, LinkMicPathShowsTheRtcRate) {
  // With link-mic, KivoStarted takes the rate from GetLinkmicKbps. There is no verdict before the
  // send rate is initialised, Broken at 0 afterwards, and no verdict at 1500; the session time
  // still counts.
  app.switches = {"link-mic"};
  bar->KivoStarted(nullptr);
  Tick();
  EXPECT_EQ(bar->BitrateLabel()->text(), "0kb/s ");
  EXPECT_EQ(bar->BitrateLabel()->styleSheet(), "color: #888888;");
  main.sendRateInited = true;
  Tick();
  EXPECT_EQ(bar->BitrateLabel()->text(), "0kb/s Sorvi.NetworkBroken");
  EXPECT_EQ(bar->BitrateLabel()->styleSheet(), "color: #F25643;");
  main.linkmicKbps = 1500;
  Tick();
  EXPECT_EQ(bar->BitrateLabel()->text(), "1500kb/s ");
  EXPECT_EQ(bar->SessionTimeLabel()->text(), "00:00:03");

  // Fallen back to RTMP: the output's bytes count again.
  app.switches = {"link-mic", "degrade"};
  bar->StreamStarted(output);
  // With degrade also set, the output's bytes count again: 2000000 over 2 s is 8000 kb/s.
  counters->totalBytes += 2000000;
  Tick(2);
  EXPECT_EQ(bar->BitrateLabel()->text(), "8000kb/s Sorvi.NetworkGood");
}

}  // namespace
