// The live-only status strip: the network verdict of each bandwidth sample
// (scripted through a test output's byte and dropped-frame counters), the
// icon and tips label it drives, the relay to the main window, the public
// live, and the session time label and text.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OBSBasicStatusBar.h"
#include "ObsTestEnv.h"
#include "StatusBarHost.h"
#include "WidgetsHost.h"

namespace {

// Nanoseconds in one second: the status bar's clock reader returns nanoseconds, and each Tick
// moves `now` on by this much.
constexpr uint64_t kSecond = 1000000000ull;

// Widgets host whose GetString returns the key itself, so label and tips texts can be compared
// with keys such as "Sorvi.NetworkGood"; it has no shortcut filter, no sample rate and no
// switches.
class KeyHost : public IWidgetsHost {
 public:
  QString GetString(const char* key) const override { return QString::fromUtf8(key); }
  QObject* CreateShortcutFilter() const override { return nullptr; }
  std::optional<int> MainWindowSampleRate() const override { return std::nullopt; }
  bool HasSwitch(const char*) const override { return false; }
};

// Status bar host whose code rate, visible-video and public-live answers each test sets as it
// needs; UpdateNetworkWidget records every relay, and the other calls do nothing or return fixed
// values.
class LiveMain : public IStatusBarHost {
 public:
  void UpdateRealTimeBandwidth(int, int) override {}
  void DoFrameDropQmReport(double) override {}
  void OnFrameDropCallback(int, double) override {}
  int GetCodeRate() const override { return codeRate; }
  bool HasVisibleVideoSource() const override { return visibleVideo; }
  int GetLinkmicKbps() const override { return 0; }
  bool GetSendRateInited() const override { return false; }
  void SetSessionTimeString(const QString&) override {}
  void UpdateStreamingTime(int) override {}
  void SetHoverbarActiveTick(bool) override {}
  void ShowToast(const QString&) override {}
  void ZpUploadLog(const UploadLogItem&) override {}
  bool HasOutputHandler() const override { return true; }
  bool OutputsActive() const override { return false; }
  obs_output_t* HandlerStreamOutput() const override { return nullptr; }
  double CpuUsage() const override { return 0; }
  // Each relay is appended, so a test can check that one sample brought exactly one relay, and
  // with which state and kb/s.
  void UpdateNetworkWidget(int state, int kbps) override { relayed.emplace_back(state, kbps); }
  bool IsPublicLive() const override { return publicLive; }

  int codeRate = 2500;
  bool visibleVideo = true;
  bool publicLive = false;
  std::vector<std::pair<int, int>> relayed;
};

class LiveStatusBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(widgets_test::StartObs()); }

  // Order matters: the widgets host is installed before the bar is built, and the output's
  // counters are taken before the bar starts watching that output; icon and tips are children of
  // `host`, so `host` deletes them.
  void SetUp() override {
    SetWidgetsHost(&text);
    output = obs_output_create("widgets_test_output", "live-status-out", nullptr, nullptr);
    ASSERT_NE(output, nullptr);
    counters = widgets_test::TestOutputData(output);
    host = std::make_unique<QWidget>();
    host->setLayout(new QHBoxLayout);
    icon = new QPushButton(host.get());
    tips = new QLabel(host.get());
    bar = std::make_unique<OBSBasicStatusBar>(&main, host.get(), icon, tips);
    OBSBasicStatusBar::Readers readers = OBSBasicStatusBar::DefaultReaders();
    // The clock reads the fixture's `now`, so time moves only when Tick moves it, and the
    // total-frames reader always reports 0.
    readers.nowNs = [this] { return now; };
    readers.totalFrames = [](obs_output_t*) { return 0; };
    bar->SetReaders(readers);
    bar->StreamStarted(output);
  }
  void TearDown() override {
    // The bar goes first, while `host` and the icon and tips label it was given still exist; the
    // output is released after both, and the widgets host is cleared last.
    bar.reset();
    host.reset();
    obs_output_release(output);
    SetWidgetsHost(nullptr);
  }
  // One sample: the status bar measures every other one-second tick (the
  // first opens the gate), so `kbps` is sent over two seconds.
  void Sample(int kbps, int dropped) {
    // For example, 699 kb/s adds 699 × 2000 / 8 = 174750 bytes, which over the two seconds the two
    // ticks span is 699 kb/s again.
    counters->totalBytes += uint64_t(kbps) * 2000 / 8;
    counters->droppedFrames += dropped;
    Tick();
    Tick();
  }
  void Tick() {
    now += kSecond;
    bar->UpdateStatusBar();
  }
  // Icons are compared by rendering both at 16 × 16, since a fresh QIcon from the same resource is
  // a different object.
  QImage IconImage() const { return icon->icon().pixmap(16, 16).toImage(); }
  static QImage Picture(const char* resource) { return QIcon(resource).pixmap(16, 16).toImage(); }

  KeyHost text;
  LiveMain main;
  std::unique_ptr<QWidget> host;
  QPushButton* icon = nullptr;
  QLabel* tips = nullptr;
  obs_output_t* output = nullptr;
  widgets_test::TestOutputCounters* counters = nullptr;
  std::unique_ptr<OBSBasicStatusBar> bar;
  uint64_t now = 100 * kSecond;
};

// `state` is the value LastNetworkState and the relay must give, `word` the key shown in the tips
// label and after the rate, `style` the rate label's style sheet, and `icon` the resource the
// button must show.
struct VerdictCase {
  const char* name;
  int codeRate;
  bool visibleVideo;
  int kbps;
  int dropped;
  int state;
  const char* word;
  const char* style;
  const char* icon;
};

// All cases run on one bar in sequence, so bytes and dropped frames accumulate and `dropped` is
// each case's increase. The expected rows give: 0 kb/s is state 2 whatever the video; a code rate
// of 700 or no visible video gives state 0 with grey text; otherwise below 700 kb/s with new drops
// is state 1, and 700 or no new drops is state 0.
TEST_F(LiveStatusBarTest, VerdictTable) {
  const VerdictCase cases[] = {
      {"rate 0", 2500, true, 0, 0, 2, "Sorvi.NetworkBroken", "color: #F25643;",
       ":/res/images/new/icon_network_shut.png"},
      {"rate 0 without visible video", 2500, false, 0, 0, 2, "Sorvi.NetworkBroken", "color: #F25643;",
       ":/res/images/new/icon_network_shut.png"},
      {"code rate 700, poor sample", 700, true, 300, 5, 0, "Sorvi.NetworkGood", "color: #888888;",
       ":/res/images/new/icon_network.png"},
      {"no visible video, poor sample", 2500, false, 300, 5, 0, "Sorvi.NetworkGood", "color: #888888;",
       ":/res/images/new/icon_network.png"},
      {"699 with more drops", 2500, true, 699, 3, 1, "Sorvi.NetworkPoor", "color: #FF943E;",
       ":/res/images/new/icon_network_poor.png"},
      {"699 without more drops", 2500, true, 699, 0, 0, "Sorvi.NetworkGood", "color: #50E3C2;",
       ":/res/images/new/icon_network.png"},
      {"700 with more drops", 2500, true, 700, 3, 0, "Sorvi.NetworkGood", "color: #50E3C2;",
       ":/res/images/new/icon_network.png"},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    main.codeRate = c.codeRate;
    main.visibleVideo = c.visibleVideo;
    // Cleared so that each case sees only the relay its own sample brings.
    main.relayed.clear();
    Sample(c.kbps, c.dropped);
    EXPECT_EQ(c.state, bar->LastNetworkState());
    // For instance "699kb/s Sorvi.NetworkPoor": the number, "kb/s ", then the key.
    EXPECT_EQ(QString::number(c.kbps) + "kb/s " + c.word, bar->BitrateLabel()->text());
    EXPECT_EQ(QString(c.style), bar->BitrateLabel()->styleSheet());
    EXPECT_EQ(QString(c.word), tips->text());
    // Without this a missing resource would compare two null images and pass.
    ASSERT_FALSE(QIcon(c.icon).isNull());
    EXPECT_EQ(Picture(c.icon), IconImage());
    ASSERT_EQ(1u, main.relayed.size());
    EXPECT_EQ(std::make_pair(c.state, c.kbps), main.relayed[0]);
  }
}

// A 0 kb/s sample, which outside a public live gives state 2, here leaves the label, tips and icon
// as they were, yet still yields state 0 and relays (0, 0).
TEST_F(LiveStatusBarTest, PublicLiveShowsNothingAndReportsGood) {
  main.publicLive = true;
  main.relayed.clear();
  const QString before = bar->BitrateLabel()->text();
  const QString tipsBefore = tips->text();
  // The cache key tells whether the icon was replaced, without rendering it.
  const qint64 iconBefore = icon->icon().cacheKey();
  Sample(0, 0);
  EXPECT_EQ(0, bar->LastNetworkState());
  EXPECT_EQ(before, bar->BitrateLabel()->text());
  EXPECT_EQ(tipsBefore, tips->text());
  EXPECT_EQ(iconBefore, icon->icon().cacheKey());
  ASSERT_EQ(1u, main.relayed.size());
  EXPECT_EQ(std::make_pair(0, 0), main.relayed[0]);
}

// Hours are not wrapped at 24 and may exceed two digits; 3725 s is 1 h 2 min 5 s.
TEST_F(LiveStatusBarTest, SessionTimeTextAndLabel) {
  QLabel label;
  bar->SetSessionTimeLabel(&label);
  struct Case {
    int seconds;
    const char* text;
  };
  for (const Case& c : {Case{0, "00:00:00"}, Case{3725, "01:02:05"}, Case{90000, "25:00:00"},
                        Case{360000, "100:00:00"}}) {
    SCOPED_TRACE(c.seconds);
    bar->SetSessionSeconds(c.seconds);
    EXPECT_EQ(QString(c.text), bar->GetSessionTime());
  }
  // Set to 3724 s, the label reads 01:02:05 after one tick, so that tick counts its second before
  // writing the label.
  bar->SetSessionSeconds(3724);
  Tick();  // the one-second update writes the label too
  EXPECT_EQ("01:02:05", label.text());
}

}  // namespace
