// Shared by the conference window tests: the conference manager on the
// scripted conference library and the fake host, top-level windows under the
// test's X server, the real pointer, and pixel helpers. Each case runs in a
// process and an X server of its own (the manager is a process-wide object).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CConferenceManager.h"
#include "ConfLayoutFactory.h"
#include "FakeHost.h"
#include "IPCClientManager.h"
#include "TCPClientManager.h"
#include "base/command_line.h"
#include "log_capture.h"
#include "quorel/quorel_control.h"
#include "recording_conf_layout.h"
#include "support/fake_main_app/TempDir.h"
#include "support/test_loop.h"
#include "xtest_pointer.h"

namespace conf_windows_test {

using pellum::test::FakeHost;
using pellum::test::RunLoopFor;
using pellum::test::RunLoopUntil;

constexpr auto kWait = std::chrono::seconds(10);

inline const char* const kScript = R"({"token":"tok","self":{"uid":"me","camera":{"stream":"self-cam","width":64,"height":36,"color":"#0000ff"}},
  "devices":{"camera":[{"id":"cam-1","name":"Cam","select":true,"color":"#ff0000"}]},
  "members":[{"uid":"u1","stream":"s1","width":320,"height":180,"color":"#ff0000"},
             {"uid":"u2","stream":"s2","width":320,"height":180,"color":"#00ff00"},
             {"uid":"u3","stream":"s3","width":320,"height":180,"color":"#0000ff"}]})";

inline const char* const kJoin = R"({"conference_id":"c","token":"tok","self_id":"me","device_id":"dev-1"})";

inline std::string MemberNtf(const std::string& uid, int status, int64_t stamp, int mic = 0, int role = 0) {
  std::ostringstream s;
  s << R"({"conference_id":"c","user_id":")" << uid << R"(","nick":")" << uid << R"(","role":)" << role
    << R"(,"attend_status":)" << status << R"(,"sub_status":0,"camera_status":0,"mic_status":)" << mic
    << R"(,"device_id":"","start_timestamp":)" << stamp << "}";
  return s.str();
}

// One frame of `width` x `height` in the library's byte order (A, R, G, B),
// `argb` everywhere but a white bar over the left eighth when `bar`.
inline std::vector<uint8_t> Frame(int width, int height, uint32_t argb, bool bar = false) {
  std::vector<uint8_t> data(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = data.data() + (static_cast<size_t>(y) * width + x) * 4;
      const uint32_t c = bar && x < width / 8 ? 0xFFFFFFFFu : argb;
      px[0] = c >> 24;
      px[1] = (c >> 16) & 0xFF;
      px[2] = (c >> 8) & 0xFF;
      px[3] = c & 0xFF;
    }
  return data;
}

inline QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

inline QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline QPixmap Solid(const QColor& colour, int w = 26, int h = 18) {
  QPixmap p(w, h);
  p.fill(colour);
  return p;
}

inline bool Same(const QPixmap& a, const QPixmap& b) { return !a.isNull() && a.cacheKey() == b.cacheKey(); }

// Counts paint events of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ConfWindowsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The library stops drawing before the views go.
    if (mgr) {
      SetHostConference(nullptr);
      mgr->ReleaseClient();
    }
    windows.clear();
    IPCClientManager::instance()->FlushWorkerForTesting();
  }

  // The manager on the scripted library and the fake host. Layouts: the
  // recording doubles (grid: 26 tiles, 25 a page; speaker: 5 a page), or with
  // `view_parent` the real grid and speaker layouts in that widget.
  void Start(bool host_user = false, const std::string& script = kScript, QWidget* view_parent = nullptr) {
    config_dir = std::make_unique<pellum::test::TempDir>();
    ASSERT_FALSE(config_dir->path().empty());
    setenv("XDG_CONFIG_HOME", config_dir->path().c_str(), 1);
    std::vector<const char*> argv{"conf_tiles_tests", "--conference-id=c"};
    if (host_user) argv.push_back("--as-caller");
    CommandLine::Reset();
    CommandLine::Init(static_cast<int>(argv.size()), argv.data());
    hostlink_test::InstallLogCapture();
    ASSERT_TRUE(fake_host.Start(0));
    TCPClientManager::SetDefaultPortsForTesting({fake_host.port()});
    IPCClientManager::instance()->ConnectPellum("test");
    ASSERT_TRUE(fake_host.WaitForClient());
    layouts.push_back(std::make_unique<RecordingConfLayout>(26, 25));
    layouts.push_back(std::make_unique<RecordingConfLayout>(6, 5));
    layouts.push_back(std::make_unique<RecordingConfLayout>(6, 5));
    grid = layouts[0].get();
    speaker = layouts[1].get();
    if (view_parent)
      InstallConfLayoutFactory();
    else
      CConferenceManager::SetLayoutFactoryForTesting([this](ConfViewMode mode, QWidget*) -> IConfViewContainer* {
        return mode == kConfViewGrid ? layouts[0].get() : mode == kConfViewSpeaker ? layouts[1].get() : layouts[2].get();
      });
    quorel_control::LoadScript(script);
    mgr = CConferenceManager::instance();
    quorel_control::ClearScript();
    ASSERT_NE(mgr->ClientForTesting(), nullptr);
    mgr->Init(&main_window, view_parent, nullptr);
    SetHostConference(mgr);
  }

  void JoinWithMembers(int role_of_self) {
    ASSERT_TRUE(fake_host.SendFrame(100, kJoin));
    ASSERT_TRUE(RunLoopUntil([&] { return !Frames(800).empty(); }, kWait));
    mgr->OnIpcConfMemberChanged(MemberNtf("me", 3, 1, 0, role_of_self));
    mgr->OnIpcConfMemberChanged(MemberNtf("u1", 3, 1, /*mic=*/1));
    mgr->OnIpcConfMemberChanged(MemberNtf("u2", 3, 1));
    mgr->OnIpcConfMemberChanged(MemberNtf("u3", 1, 1));  // invited, not joined
  }

  std::vector<std::string> Frames(uint32_t command) {
    std::vector<std::string> out;
    for (const auto& f : fake_host.Frames())
      if (f.command == command) out.push_back(f.payload);
    return out;
  }

  // A shown, active top-level window of `size` at `pos`.
  QWidget* Window(QSize size, QPoint pos = QPoint(100, 100)) {
    windows.push_back(std::make_unique<QWidget>());
    QWidget* w = windows.back().get();
    w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    w->setGeometry(QRect(pos, size));
    return w;
  }

  static bool ShowActive(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
    return RunLoopUntil(
        [&] {
          return w->isVisible() && w->isActiveWindow() &&
                 QGuiApplication::applicationState() == Qt::ApplicationActive;
        },
        kWait);
  }

  // Moves the real pointer to `local` of `w` and runs the loop until `done`.
  bool PointTo(QWidget* w, QPoint local, const std::function<bool()>& done) {
    pointer.MoveTo(w->mapToGlobal(local));
    return RunLoopUntil([&] { return QCursor::pos() == w->mapToGlobal(local) && done(); }, kWait);
  }

  // The test's configuration folder, removed after everything else.
  std::unique_ptr<pellum::test::TempDir> config_dir;
  FakeHost fake_host;
  std::vector<std::unique_ptr<RecordingConfLayout>> layouts;
  RecordingConfLayout* grid = nullptr;
  RecordingConfLayout* speaker = nullptr;
  RecordingConfMainWindow main_window;
  CConferenceManager* mgr = nullptr;
  std::vector<std::unique_ptr<QWidget>> windows;
  XTestPointer pointer;
};

}  // namespace conf_windows_test
