// The conference main window under a real X server, in-process with the
// conference application object (the studio's locale files and translator),
// the conference manager, the conference library, the fake host on an
// ephemeral port, and the real layouts, member list, share bar and device
// windows. Each case runs in a process and an X server of its own (see
// CMakeLists.txt): the manager is a process-wide object.
#include <gtest/gtest.h>

#include "TCPClientManager.h"

#include <QApplication>
#include <QDateTime>
#include <QListWidget>
#include <QTabWidget>
#include <QCursor>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <rapidjson/document.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <util/profiler.h>

#include "CConfDeviceDetectWindow.h"
#include "CConfMainWindow.h"
#include "CConfMembersWindow.h"
#include "CConfShareScreenBar.h"
#include "ConferenceApp.h"
#include "ConferenceMainForm.h"
#include "HoverToastWidget.h"
#include "MsgBoxDialog.h"
#include "OBSTranslator.h"
#include "PLImageStatusButton.h"
#include "base/command_line.h"
#include "conf_windows_fixture.h"
#include "ui_CConfMembersWindow.h"
#include "obs/base/task_pool.h"
#include "platform.h"
#include "x_window_property.h"
#include "skip_rules.h"

using namespace conf_windows_test;

namespace {

ConferenceApp* g_app = nullptr;

// Looks a locale key up through the application object, so it only works while `g_app` is set,
// which is inside `main`'s application scope around `RUN_ALL_TESTS`. The UTF-8 result is what the
// window's own texts are compared against.
QString Text(const char* key) { return QString::fromUtf8(g_app->GetString(key)); }

// A member sharing its screen (video type 2) besides the plain members.
const char* const kSharingScript = R"({"token":"tok","self":{"uid":"me","camera":{"stream":"self-cam","width":64,"height":36,"color":"#0000ff"}},
  "members":[{"uid":"u1","stream":"s1","video_type":2,"width":320,"height":180,"color":"#ff0000"},
             {"uid":"u2","stream":"s2","width":320,"height":180,"color":"#00ff00"}]})";

// Reads the `gm_key` string of one frame payload. Anything unparsable, not an object, or without a
// string `gm_key` becomes "<bad>", so a malformed frame shows up as a visible entry in the
// compared vector instead of being dropped or crashing. For example,
// `{"gm_key":"conference_mute_click"}` gives "conference_mute_click" and `{"x":1}` gives "<bad>".
std::string GmKey(const std::string& payload) {
  rapidjson::Document d;
  d.Parse(payload.c_str());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("gm_key") || !d["gm_key"].IsString()) return "<bad>";
  return d["gm_key"].GetString();
}

// Each case builds the window through `StartWindow`, optionally joins with `Join`, then drives it.
// It reads what reached the fake host through `Frames`, `BiEvents` and `LibraryCalls`, using
// `Settle` first whenever it needs to know that nothing more is on its way.
class ConfMainWindowTest : public ConfWindowsTest {
 protected:
  // The manager is detached from the fake host and its client released before any window is
  // deleted. The member list and the share bar are fetched through the window's getters, so they
  // are deleted while the window still exists and before it.
  void TearDown() override {
    if (mgr) {
      SetHostConference(nullptr);
      mgr->ReleaseClient();
    }
    if (window) {
      delete window->MembersWindow();
      delete window->ShareScreenBar();
      delete window;
    }
    // `mgr` only points at the process-wide instance; it is cleared here, never deleted.
    mgr = nullptr;
    ConfWindowsTest::TearDown();
  }

  // The window as the conference mode makes it: through the application's
  // factory, with the switches given.
  void StartWindow(std::vector<std::string> extra = {}, const std::string& script = kScript) {
    // Each case gets its own configuration folder, replacing the one `main` set up. The assertion
    // stops the case before an empty path could be exported as `XDG_CONFIG_HOME`.
    config_dir = std::make_unique<pellum::test::TempDir>();
    ASSERT_FALSE(config_dir->path().empty());
    setenv("XDG_CONFIG_HOME", config_dir->path().c_str(), 1);
    // The program name and the two fixed switches always come first, with `extra` appended after
    // them. For example, {"--as-caller"} gives four arguments in all.
    std::vector<std::string> args{"conf_main_window_tests", "--conference-id=c", "--channel=t"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<const char*> argv;
    // These pointers point into the strings of `args`, so they stay valid only as long as `args`
    // does.
    for (const auto& a : args) argv.push_back(a.c_str());
    // Clearing the command line first means only this case's switches are seen, not those `main`
    // passed to `Init` or those of an earlier call.
    CommandLine::Reset();
    CommandLine::Init(static_cast<int>(argv.size()), argv.data());
    hostlink_test::InstallLogCapture();
    // Port 0 lets the fake host take an ephemeral port. Its real port is then made the client's
    // default before `instance()` below creates the manager and its client, which connect to it.
    ASSERT_TRUE(fake_host.Start(0));
    TCPClientManager::SetDefaultPortsForTesting({fake_host.port()});
    // The script is in place only while `instance()` builds the manager and its library client,
    // and it is cleared right after.
    quorel_control::LoadScript(script);
    mgr = CConferenceManager::instance();
    quorel_control::ClearScript();
    ASSERT_NE(mgr->ClientForTesting(), nullptr);
    // The factory has to be installed before `ShowConferenceWindow`, so that the application
    // builds a `CConfMainWindow`. The `dynamic_cast` below fails the case if it built anything
    // else.
    InstallConfMainWindowFactory();
    g_app->ShowConferenceWindow();
    window = dynamic_cast<CConfMainWindow*>(g_app->MainWindow());
    ASSERT_NE(window, nullptr);
    ui = window->Form();
    // The manager is handed to the fake host only once the client's connection has arrived.
    ASSERT_TRUE(fake_host.WaitForClient());
    SetHostConference(mgr);
  }

  // Joined, with the own user (role `self_role`) and `others` joined members
  // u1.. and one invited member u9.
  void Join(int self_role, int others) {
    // Sends the join frame and waits until both an 800 reply has come back and the manager reports
    // being joined. Only then are the member notifications fed in, own user first. For example,
    // `Join(0, 2)` leaves me, u1 and u2 joined and u9 invited, which is the set the invite test
    // later looks for.
    ASSERT_TRUE(fake_host.SendFrame(100, kJoin));
    ASSERT_TRUE(RunLoopUntil([&] { return !Frames(800).empty() && mgr->IsJoined(); }, kWait));
    mgr->OnIpcConfMemberChanged(MemberNtf("me", 3, 1, 0, self_role));
    for (int i = 1; i <= others; ++i) mgr->OnIpcConfMemberChanged(MemberNtf("u" + std::to_string(i), 3, 1));
    mgr->OnIpcConfMemberChanged(MemberNtf("u9", 1, 1));
  }

  // Everything the window posted to the host so far has arrived: a marker
  // posted behind it on the same worker and connection has.
  void Settle() {
    // The counter makes each marker unique ("settle-1", "settle-2", ...), so a marker left over
    // from an earlier `Settle` cannot satisfy a later wait.
    const std::string marker = "settle-" + std::to_string(++settles);
    // The marker goes through the same IPC client as the window's own posts. Its arrival therefore
    // means everything posted before it has arrived too, as the comment above relies on.
    IPCClientManager::instance()->PostMsg(4242, marker);
    ASSERT_TRUE(RunLoopUntil([&] {
      const auto f = Frames(4242);
      return std::find(f.begin(), f.end(), marker) != f.end();
    }, kWait));
  }

  // Gives the `gm_key` of every 508 frame received so far, in arrival order, with "<bad>" for any
  // frame `GmKey` cannot read.
  std::vector<std::string> BiEvents() {
    std::vector<std::string> out;
    for (const auto& p : Frames(508)) out.push_back(GmKey(p));
    return out;
  }

  // The library's calls of `ops` in order, "op name=value ...".
  std::vector<std::string> LibraryCalls(const std::vector<std::string>& ops) {
    // Keeps only trace lines of kind "call" whose op is among `ops`, and flattens each one's args
    // in the order the JSON object lists them. For example,
    // `{"kind":"call","op":"Mute","args":{"track":2,"mute":true}}` becomes "Mute track=2
    // mute=true". An argument that is neither string, bool nor integer still appears as "name="
    // with nothing after it.
    std::vector<std::string> out;
    for (const auto& line : quorel_control::TraceLines(mgr->ClientForTesting())) {
      rapidjson::Document d;
      d.Parse(line.c_str());
      if (d.HasParseError() || !d.IsObject() || !d.HasMember("kind") || std::string(d["kind"].GetString()) != "call")
        continue;
      const std::string op = d["op"].GetString();
      if (std::find(ops.begin(), ops.end(), op) == ops.end()) continue;
      std::string text = op;
      auto it = d.FindMember("args");
      if (it != d.MemberEnd() && it->value.IsObject())
        for (auto& m : it->value.GetObject()) {
          text += std::string(" ") + m.name.GetString() + "=";
          if (m.value.IsString())
            text += m.value.GetString();
          else if (m.value.IsBool())
            text += m.value.GetBool() ? "true" : "false";
          else if (m.value.IsInt64())
            text += std::to_string(m.value.GetInt64());
        }
      out.push_back(text);
    }
    return out;
  }

  // Answers the next modal message box once it is open: records its button
  // texts, then `act` on it.
  void AnswerNextBox(std::function<void(MsgBoxDialog*)> act) {
    // `close()` and button clicks open the box as a modal dialog and do not return until it is
    // answered, so the answer has to come from a timer firing inside that nested loop. Parenting
    // the timer to the window ties its lifetime to the window if no box ever opens.
    auto* timer = new QTimer(window);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [this, timer, act] {
      auto* box = qobject_cast<MsgBoxDialog*>(QApplication::activeModalWidget());
      // Ticks before the box is shown do nothing; the first tick that finds a visible box stops
      // and discards the timer, so each call answers exactly one box.
      if (!box || !box->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      auto* ok = box->findChild<QPushButton*>("okBtn");
      auto* cancel = box->findChild<QPushButton*>("cancelBtn");
      // Recorded as "ok text|cancel text", with an empty side for a missing button. For example,
      // "End|Cancel" in whatever the locale says.
      boxes.push_back((ok ? ok->text() : QString()) + "|" + (cancel ? cancel->text() : QString()));
      act(box);
    });
    timer->start();
  }
  // `First` clicks the box's ok button, `Second` its cancel button. `CloseBox` calls the close
  // slot by name, which dismisses the box with neither choice; the close tests show the window
  // then refusing to close.
  static void First(MsgBoxDialog* box) { box->findChild<QPushButton*>("okBtn")->click(); }
  static void Second(MsgBoxDialog* box) { box->findChild<QPushButton*>("cancelBtn")->click(); }
  static void CloseBox(MsgBoxDialog* box) { QMetaObject::invokeMethod(box, "on_closeBtn_clicked"); }

  // Release and move events carry no held buttons, while a press or double click carries the left
  // button, as a real pointer would report. `sendEvent` delivers the event synchronously to the
  // window itself, so geometry and cursor changes can be checked right after the call. The global
  // position is computed from the window's position at the moment of sending.
  void SendMouse(QEvent::Type type, QPoint local) {
    QMouseEvent e(type, QPointF(local), QPointF(window->mapToGlobal(local)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(window, &e);
  }

  // The payload a leave or an end is expected to carry. The participant id is taken from the
  // manager at call time, so it has to be called while the own member is still known.
  std::string LeaveJson() {
    return R"({"conference_id":"c","participant_id":")" + mgr->GetParticipantId("me") + R"("})";
  }

  // Compares parsed documents, so key order and spacing do not matter. A parse error on either
  // side gives false, so two broken strings never count as equal.
  static bool SameJson(const std::string& a, const std::string& b) {
    rapidjson::Document x, y;
    x.Parse(a.c_str());
    y.Parse(b.c_str());
    return !x.HasParseError() && !y.HasParseError() && x == y;
  }

  CConfMainWindow* window = nullptr;
  // The generated form of the window, taken once in `StartWindow` and valid as long as the window
  // is.
  Ui::ConferenceMain* ui = nullptr;
  // Button texts of every message box answered through `AnswerNextBox`, in the order the boxes
  // opened.
  std::vector<QString> boxes;
  // Counter behind `Settle`'s unique markers.
  int settles = 0;
};

// The first character of a button's text, which for these icon-font buttons is their glyph. Empty
// text gives a null `QChar`, so a comparison fails instead of reading past the end.
QChar Glyph(QPushButton* b) { return b->text().isEmpty() ? QChar() : b->text().at(0); }

// `StartWindow` is called without switches, so the own user is not the caller here; the caller
// variant is checked in the next case.
TEST_F(ConfMainWindowTest, FormAndConstruction) {
  StartWindow();
  // the form
  for (QPushButton* b : {ui->btnMute, ui->btnSpeaker, ui->btnEndConf, ui->btnCamera, ui->btnScreenShare}) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(b->minimumSize(), QSize(36, 36));
    EXPECT_EQ(b->maximumSize(), QSize(36, 36));
    EXPECT_EQ(b->isCheckable(), b != ui->btnEndConf);
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
  }
  for (QPushButton* b : {ui->btnGridMode, ui->btnInvite, ui->btnMembers}) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(b->minimumSize(), QSize(44, 26));
    EXPECT_EQ(b->maximumSize(), QSize(44, 26));
    EXPECT_EQ(b->isCheckable(), b != ui->btnInvite);
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
  }
  EXPECT_EQ(window->size(), QSize(900, 583));
  EXPECT_EQ(window->minimumSize(), QSize(542, 383));
  // Centred on the case's 1440x900 screen: x = (1440 - 900) / 2 = 270 and y = (900 - 583) / 2 =
  // 158.
  EXPECT_EQ(window->pos(), QPoint((1440 - 900) / 2, (900 - 583) / 2));
  const struct {
    QPushButton* button;
    const char* key;
  } tips[] = {{ui->btnMute, "Conf.Members.Mute"},          {ui->btnSpeaker, "Conf.Action.Speaker.Close"},
              {ui->btnCamera, "Conf.Action.Camera.Close"}, {ui->btnScreenShare, "Conf.Action.Share.Open"},
              {ui->btnInvite, "Conf.Action.Invite"},       {ui->btnMembers, "Conf.Action.Members"},
              {ui->btnEndConf, "Conf.Action.Hangup"},      {ui->btnGridMode, "Conf.Mode.GridsView"}};
  for (const auto& t : tips) {
    EXPECT_EQ(t.button->toolTip(), Text(t.key)) << t.key;
    // Equality alone would also hold if both sides were the bare key. This check requires that the
    // locale actually supplies a translation.
    EXPECT_NE(t.button->toolTip(), QString(t.key)) << "the locale has " << t.key;
  }
  EXPECT_TRUE(ui->widget_titlebar->isHidden());
  EXPECT_EQ(ui->widget_titlebar->maximumSize(), QSize(0, 0));
  EXPECT_TRUE(ui->widgetPageButton->isHidden());
  EXPECT_EQ(window->windowTitle(), Text("Conf.Title"));
  // construction: the start glyphs, the speaker view, the host link
  const struct {
    QWidget* widget;
    ushort glyph;
  } glyphs[] = {{ui->btnCamera, 0xE6D8}, {ui->btnMute, 0xE6D6},    {ui->btnSpeaker, 0xE6D7},
                {ui->btnScreenShare, 0xE60D}, {ui->btnMembers, 0xEB95}, {ui->btnInvite, 0xEB8F},
                {ui->btnEndConf, 0xE6D1}, {ui->btnGridMode, 0xE9CF}, {ui->btnPin, 0xE6D9}};
  // The table holds `QWidget*`, but every entry is one of the form's push buttons, so the cast
  // only restores their type for `Glyph`.
  for (const auto& g : glyphs)
    EXPECT_EQ(Glyph(static_cast<QPushButton*>(g.widget)), QChar(g.glyph)) << g.widget->objectName().toStdString();
  EXPECT_EQ(ui->labelSafty->text(), QString(QChar(0xEBE3)));
  EXPECT_EQ(mgr->GetConfViewMode(), kConfViewSpeaker);
  EXPECT_FALSE(ui->btnGridMode->isChecked());
  EXPECT_TRUE(window->isVisible());
  // Without a `--start-time` switch the start time stays 0; the next case passes one.
  EXPECT_EQ(window->StartTime(), 0);
  // the slot is reached by name
  ui->btnMute->click();
  // Waits for exactly one BI event. The log line then shows the click reached the slot through its
  // `on_<object>_<signal>` name.
  ASSERT_TRUE(RunLoopUntil([&] { return BiEvents().size() == 1; }, kWait));
  EXPECT_EQ(BiEvents(), std::vector<std::string>{"conference_mute_click"});
  EXPECT_TRUE(hostlink_test::LogContains("on_btnMute_clicked"));
}

TEST_F(ConfMainWindowTest, SmallScreenFitAndCallerTooltip) {
  // `--as-caller` changes the hang-up button's tip, and `--start-time` feeds `StartTime` directly.
  StartWindow({"--as-caller", "--start-time=1700000000"});
  // This case needs an 800x600 screen; on any other size it stops here rather than failing on
  // geometry.
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(800, 600));
  // The 900-pixel width does not fit, so it is cut to 800 - 2 * 4 = 792 with a 4-pixel margin. The
  // height of 583 fits and is centred: (600 - 583) / 2 = 8 with integer division.
  EXPECT_EQ(window->geometry(), QRect(4, 8, 792, 583));
  EXPECT_EQ(ui->btnEndConf->toolTip(), Text("Conf.Action.EndConf"));
  EXPECT_EQ(window->StartTime(), 1700000000);
}

TEST_F(ConfMainWindowTest, PinToggleAndWindowManagerTitle) {
  StartWindow();
  TitleBarLayoutView* view = window->TitleBarView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->size(), QSize(25, 20));
  // The view sits in the window's top-right corner, so its right edge is the window's last column,
  // width - 1.
  EXPECT_EQ(view->geometry().topRight(), QPoint(window->width() - 1, 0));
  // Unpinned, the view offers the unpin-side button; each click hides the clicked button and shows
  // the other one.
  EXPECT_TRUE(view->unpinBtn()->isVisible());
  EXPECT_FALSE(view->pinBtn()->isVisible());
  EXPECT_EQ(view->pinBtn()->size(), QSize(20, 20));
  const QRect geometry = window->geometry();
  view->unpinBtn()->click();
  EXPECT_TRUE(IsAlwaysOnTop(window));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->geometry(), geometry);
  EXPECT_TRUE(view->pinBtn()->isVisible());
  EXPECT_FALSE(view->unpinBtn()->isVisible());
  view->pinBtn()->click();
  EXPECT_FALSE(IsAlwaysOnTop(window));
  EXPECT_TRUE(view->unpinBtn()->isVisible());
  // the level changed elsewhere leaves the buttons; a click still swaps them
  window->SetAlwayOnTopEnable(window, true);
  EXPECT_TRUE(view->unpinBtn()->isVisible());
  view->unpinBtn()->click();
  EXPECT_TRUE(IsAlwaysOnTop(window));
  EXPECT_TRUE(view->pinBtn()->isVisible());
  // The form's own pin button keeps its state apart from the title bar view's.
  EXPECT_FALSE(ui->btnPin->isChecked());
  Settle();
  // The title bar view's pin buttons send no BI event, unlike the form's `btnPin` in the toolbar
  // case.
  EXPECT_TRUE(BiEvents().empty());
  // kept in the corner on resize
  window->resize(700, 500);
  EXPECT_EQ(view->geometry().topRight(), QPoint(699, 0));
  // the window manager draws the dark variant of its frame
  EXPECT_EQ(WindowStringProperty(window->windowHandle()->winId(), "_GTK_THEME_VARIANT"), "dark");
  // the window manager's title follows the clock; the Qt title stays
  window->SetCreateTimeMsForTesting(QDateTime::currentMSecsSinceEpoch() - 3723 * 1000);
  window->UpdateConfTitle(3, 2);
  const QString expected = Text("Conf.Title") + "(3/5) | 01:02:03";
  EXPECT_EQ(window->windowHandle()->title(), expected);
  EXPECT_EQ(window->windowTitle(), Text("Conf.Title"));
  // `_NET_WM_NAME` as the X server holds it, read with `xprop`, since the window handle's title is
  // only Qt's side of it. The property is updated asynchronously, so every check on it polls.
  const auto xprop = [&] {
    const std::string cmd = "xprop -id " + std::to_string(window->windowHandle()->winId()) + " _NET_WM_NAME 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof(buf), p)) out += buf;
      pclose(p);
    }
    return out;
  };
  // Only "01:02:0" is matched, because a clock tick may pass between setting the time and `xprop`
  // reading it.
  ASSERT_TRUE(RunLoopUntil([&] { return xprop().find("01:02:0") != std::string::npos; }, kWait)) << xprop();
  EXPECT_NE(xprop().find(Text("Conf.Title").toStdString() + "(3/5) | 01:02:0"), std::string::npos) << xprop();
  // a tick later the title has moved on, the Qt title has not
  ASSERT_TRUE(RunLoopUntil([&] { return window->windowHandle()->title() != expected; }, kWait));
  EXPECT_TRUE(window->windowHandle()->title().startsWith(Text("Conf.Title") + "(3/5) | 01:02:0"));
  EXPECT_EQ(window->windowTitle(), Text("Conf.Title"));
  ASSERT_TRUE(RunLoopUntil([&] { return xprop().find(window->windowHandle()->title().toStdString()) != std::string::npos; },
                           kWait)) << xprop();
  // Once the title has ticked past 01:02:03, the X property must have followed and no longer hold
  // it.
  EXPECT_EQ(xprop().find("01:02:03"), std::string::npos) << xprop();
}

TEST_F(ConfMainWindowTest, TitleClockAndPageDots) {
  StartWindow();
  // one second after construction with no member update
  // (the manager's own updates give "| 00:00:00" before the first tick)
  ASSERT_TRUE(RunLoopUntil([&] { return window->windowHandle()->title().startsWith(Text("Conf.Title") + "(") &&
                                        !window->windowHandle()->title().endsWith("00:00:00"); },
                           kWait));
  // No member update has come yet, so both counts are 0.
  EXPECT_EQ(window->windowHandle()->title(), Text("Conf.Title") + "(0/0) | 00:00:01");
  const struct {
    int joined, unjoined;
    int64_t seconds;
    const char* tail;
  } cases[] = {{3, 2, 3723, "(3/5) | 01:02:03"}, {1, 0, 360000, "(1/1) | 100:00:00"}, {0, 4, 59, "(0/4) | 00:00:59"}};
  for (const auto& c : cases) {
    window->SetCreateTimeMsForTesting(QDateTime::currentMSecsSinceEpoch() - c.seconds * 1000);
    window->UpdateConfTitle(c.joined, c.unjoined);
    EXPECT_EQ(window->windowHandle()->title(), Text("Conf.Title") + c.tail);
  }
  // page dots
  window->UpdateMultiPageBtns(1, 0);
  EXPECT_TRUE(window->PageButtons().empty());
  // The second argument is a zero-based page index. As the checks show, the out-of-range 5 leaves
  // the first dot active.
  window->UpdateMultiPageBtns(3, 5);
  ASSERT_EQ(window->PageButtons().size(), 3u);
  const auto visible = [&] {
    std::vector<int> out;
    for (auto* d : window->PageButtons()) out.push_back(d->isVisibleTo(ui->pageBtnContainer) ? 1 : 0);
    return out;
  };
  const auto active = [&] {
    std::vector<int> out;
    // A dot counts as active when its style sheet holds this white-text fragment.
    for (auto* d : window->PageButtons()) out.push_back(d->styleSheet().contains("color: #FFFFFF; }QPushButton:hover") ? 1 : 0);
    return out;
  };
  EXPECT_EQ(visible(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(active(), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(Glyph(window->PageButtons()[0]), QChar(0xE683));
  EXPECT_EQ(window->PageButtons()[1]->size(), QSize(16, 16));
  // Four pages with index 3 add a fourth dot and make the last one active.
  window->UpdateMultiPageBtns(4, 3);
  EXPECT_EQ(visible(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(active(), (std::vector<int>{0, 0, 0, 1}));
  // Watches the third dot, to show that shrinking to two pages hides the spare dots instead of
  // deleting them.
  const QPointer<PageButtom> third(window->PageButtons()[2]);
  window->UpdateMultiPageBtns(2, 1);
  ASSERT_EQ(window->PageButtons().size(), 4u);
  EXPECT_EQ(visible(), (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(active(), (std::vector<int>{0, 1, 0, 0}));
  EXPECT_FALSE(third.isNull());
  // a dot's click switches the manager to its page: with 7 members the
  // speaker view has two pages
  Join(0, 6);
  ASSERT_TRUE(RunLoopUntil([&] { return mgr->GetCurPage() == 0; }, kWait));
  // The click switches the page synchronously, so no wait is needed before reading it.
  window->PageButtons()[1]->click();
  EXPECT_EQ(mgr->GetCurPage(), 1);
}

// ---------------------------------------------------------------- close flow

TEST_F(ConfMainWindowTest, CloseBeforeTheJoinSendsNothing) {
  StartWindow();
  // Before the join there is nothing to leave: `close()` succeeds at once, with no question, no BI
  // event and neither leave nor end frame.
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  Settle();
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(BiEvents().empty());
  EXPECT_TRUE(Frames(807).empty());
  EXPECT_TRUE(Frames(808).empty());
}

TEST_F(ConfMainWindowTest, HostAloneCancelsThenEnds) {
  // As caller with role 2, the own user is host, as the assert confirms, and is the only joined
  // member.
  StartWindow({"--as-caller"});
  Join(2, 0);
  ASSERT_TRUE(mgr->GetIsHost());
  AnswerNextBox(&Second);
  // Cancelling the question refuses the close and keeps the conference joined. The BI event for
  // the close click is still sent, as `BiEvents` shows below.
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(mgr->IsJoined());
  EXPECT_EQ(boxes, std::vector<QString>{Text("Conf.Action.EndConf") + "|" + Text("Cancel")});
  Settle();
  EXPECT_EQ(BiEvents(), std::vector<std::string>{"conference_wnd_close_click"});
  // The host's first button ends the conference: it sends 808 carrying the participant id, leaves
  // the library, and sends no 807.
  AnswerNextBox(&First);
  EXPECT_TRUE(window->close());
  // sent before close() returned
  ASSERT_TRUE(RunLoopUntil([&] { return !Frames(808).empty(); }, kWait));
  EXPECT_TRUE(SameJson(Frames(808).back(), LeaveJson())) << Frames(808).back();
  EXPECT_TRUE(Frames(807).empty());
  EXPECT_FALSE(LibraryCalls({"Leave"}).empty());
  EXPECT_FALSE(window->isVisible());
}

TEST_F(ConfMainWindowTest, HostWithOthersEndsWithTheFirstButton) {
  StartWindow({"--as-caller"});
  Join(2, 2);
  // Dismissing the box with neither choice refuses the close, just like a cancel.
  AnswerNextBox(&CloseBox);
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  // With other members present, the host's second button offers leaving instead of cancelling.
  EXPECT_EQ(boxes, std::vector<QString>{Text("Conf.Action.EndConf") + "|" + Text("Conf.Action.LeaveConf")});
  AnswerNextBox(&First);
  EXPECT_TRUE(window->close());
  ASSERT_TRUE(RunLoopUntil([&] { return !Frames(808).empty(); }, kWait));
  EXPECT_TRUE(Frames(807).empty());
  EXPECT_FALSE(LibraryCalls({"Leave"}).empty());
}

TEST_F(ConfMainWindowTest, HostWithOthersLeavesWithTheSecondButton) {
  StartWindow({"--as-caller"});
  Join(2, 2);
  // The second button leaves the conference with 807 and the same payload, and does not end it.
  AnswerNextBox(&Second);
  EXPECT_TRUE(window->close());
  ASSERT_TRUE(RunLoopUntil([&] { return !Frames(807).empty(); }, kWait));
  EXPECT_TRUE(SameJson(Frames(807).back(), LeaveJson()));
  EXPECT_TRUE(Frames(808).empty());
}

TEST_F(ConfMainWindowTest, MemberCancelsThenLeaves) {
  StartWindow();
  Join(0, 2);
  ASSERT_FALSE(mgr->GetIsHost());
  // A member's question offers leaving or cancelling. Cancel refuses the close and keeps the
  // conference joined.
  AnswerNextBox(&Second);
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(mgr->IsJoined());
  AnswerNextBox(&First);
  // The hang-up button asks the same question again and leaves through the close path. That is why
  // its own BI event sits between two `conference_wnd_close_click` events below.
  ui->btnEndConf->click();
  ASSERT_TRUE(RunLoopUntil([&] { return !Frames(807).empty(); }, kWait));
  EXPECT_EQ(boxes, (std::vector<QString>{Text("Conf.Action.LeaveConf") + "|" + Text("Cancel"),
                                         Text("Conf.Action.LeaveConf") + "|" + Text("Cancel")}));
  Settle();
  EXPECT_EQ(BiEvents(), (std::vector<std::string>{"conference_wnd_close_click", "conference_endconf_click",
                                                  "conference_wnd_close_click"}));
  EXPECT_TRUE(Frames(808).empty());
  EXPECT_FALSE(window->isVisible());
}

TEST_F(ConfMainWindowTest, LeaveDirectlyClosedByIpcAndHostCommand105) {
  StartWindow({"--as-caller"});
  Join(2, 2);
  // closed by the host: nothing is sent, the library is not left
  window->SetClosedByIpc(true);
  EXPECT_TRUE(window->close());
  Settle();
  EXPECT_TRUE(Frames(807).empty() && Frames(808).empty() && BiEvents().empty());
  EXPECT_TRUE(LibraryCalls({"Leave"}).empty());
  // The flag is reset and the same window shown again, so the direct leave below runs on a live
  // window.
  window->SetClosedByIpc(false);
  window->show();
  // leave directly: the BI event, then 807 without a dialog, also for a host
  window->LeaveConf(true);
  ASSERT_TRUE(RunLoopUntil([&] { return !Frames(807).empty(); }, kWait));
  EXPECT_TRUE(boxes.empty());
  Settle();
  EXPECT_EQ(BiEvents(), std::vector<std::string>{"conference_wnd_close_click"});
  EXPECT_FALSE(LibraryCalls({"Leave"}).empty());
}

TEST_F(ConfMainWindowTest, HostCommand105ClosesWithoutLeaving) {
  StartWindow();
  Join(0, 2);
  // Host command 105 hides the window without any question, leave frame or library leave.
  ASSERT_TRUE(fake_host.SendFrame(105, R"({"conference_id":"c"})"));
  ASSERT_TRUE(RunLoopUntil([&] { return !window->isVisible(); }, kWait));
  Settle();
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(Frames(807).empty() && Frames(808).empty());
  EXPECT_TRUE(LibraryCalls({"Leave"}).empty());
}

// The conference ends for this window while its close question is open:
// the question goes away with the window, and the close that asked it sends
// neither leave nor end and does not leave the library.
class CloseQuestionOvertaken {
 public:
  // `end` runs once the question is open and ends the conference for the
  // window before it returns. If the question is still shown after that, it
  // is answered with its first button, as a user would, so that the close
  // can finish.
  CloseQuestionOvertaken(CConfMainWindow* window, std::function<void()> end) : window_(window), end_(std::move(end)) {}

  // The 5-ms poll runs inside the nested modal loop of the `close()` that opened the question, so
  // `Step` acts while `close()` has not yet returned.
  void Arm() {
    poll_.setInterval(5);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Step(); });
    poll_.start();
  }
  // True only if the question was still visible on the tick after `end_` ran.
  bool question_outlived_window() const { return outlived_; }
  bool ended() const { return ended_; }

 private:
  // The first tick that sees a visible question runs `end_` exactly once. The next tick stops the
  // poll and checks whether the question survived. If it did, it clicks the question's first
  // button, so that `close()` can still return and the case can report instead of hanging.
  void Step() {
    auto* box = qobject_cast<MsgBoxDialog*>(QApplication::activeModalWidget());
    if (!ended_) {
      if (!box || !box->isVisible()) return;
      ended_ = true;
      end_();
      return;
    }
    poll_.stop();
    if (box && box->isVisible()) {
      outlived_ = true;
      box->findChild<QPushButton*>("okBtn")->click();
    }
  }

  CConfMainWindow* window_;
  std::function<void()> end_;
  QTimer poll_;
  // Set before `end_` runs, so a nested event loop inside `end_` cannot run it a second time.
  bool ended_ = false;
  bool outlived_ = false;
};

TEST_F(ConfMainWindowTest, HostEndsTheConferenceWhileTheCloseQuestionIsOpen) {
  StartWindow({"--as-caller"});
  Join(2, 2);
  ASSERT_TRUE(mgr->GetIsHost());
  // The host's terminate notice arrives while the end-or-leave question is open.
  CloseQuestionOvertaken overtaken(window, [&] { mgr->OnIpcConfTerminate(R"({"conference_id":"c"})"); });
  overtaken.Arm();
  // `close()` still reports the window closed, and the question went away with the window rather
  // than needing an answer.
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(overtaken.ended());
  EXPECT_FALSE(overtaken.question_outlived_window());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(window->isVisible());
  Settle();
  EXPECT_TRUE(Frames(807).empty());
  EXPECT_TRUE(Frames(808).empty());
  EXPECT_TRUE(LibraryCalls({"Leave"}).empty());
  // The only trace of the close is the BI event that opening the question sent.
  EXPECT_EQ(BiEvents(), std::vector<std::string>{"conference_wnd_close_click"});
}

TEST_F(ConfMainWindowTest, OwnRemovalWhileTheCloseQuestionIsOpen) {
  StartWindow();
  Join(0, 2);
  // The notification for "me" that this case uses as the own user's removal arrives while the
  // leave question is open.
  CloseQuestionOvertaken overtaken(window, [&] { mgr->OnIpcConfMemberChanged(MemberNtf("me", 5, 2)); });
  overtaken.Arm();
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(overtaken.ended());
  EXPECT_FALSE(overtaken.question_outlived_window());
  EXPECT_FALSE(window->isVisible());
  Settle();
  EXPECT_TRUE(Frames(807).empty());
  EXPECT_TRUE(LibraryCalls({"Leave"}).empty());
}

// ---------------------------------------------------------------- window

TEST_F(ConfMainWindowTest, WindowStateReactions) {
  StartWindow();
  Join(0, 2);
  // exactly maximised: the restore button, the page refreshed
  window->setWindowState(Qt::WindowMaximized);
  EXPECT_TRUE(window->IsMaximizedState());
  EXPECT_FALSE(ui->pushbt_main_restore_mac->isHidden());
  EXPECT_TRUE(ui->pushbt_main_max_mac->isHidden());
  window->setWindowState(Qt::WindowNoState);
  EXPECT_FALSE(window->IsMaximizedState());
  EXPECT_TRUE(ui->pushbt_main_restore_mac->isHidden());
  EXPECT_FALSE(ui->pushbt_main_max_mac->isHidden());
  // maximised together with active: the buttons stay
  window->setWindowState(Qt::WindowMaximized | Qt::WindowActive);
  EXPECT_FALSE(window->IsMaximizedState());
  EXPECT_TRUE(ui->pushbt_main_restore_mac->isHidden());
  window->setWindowState(Qt::WindowNoState);
  // while the own screen is shared: minimised → mode 3, restored → back
  ui->btnScreenShare->setChecked(true);
  // Minimising while sharing switches the layout to the share-screen mode, and restoring returns
  // to the mode before it, speaker here.
  window->setWindowState(Qt::WindowMinimized);
  EXPECT_EQ(mgr->GetConfViewMode(), kConfViewShareScreen);
  window->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(mgr->GetConfViewMode(), kConfViewSpeaker);
  // mode 3 was the previous one: no switch back to it
  window->setWindowState(Qt::WindowMinimized);
  ASSERT_EQ(mgr->GetConfViewMode(), kConfViewShareScreen);
  // After a switch to grid, the previous mode is the share-screen mode, so restoring does not
  // switch back to it and grid stays.
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  ASSERT_EQ(mgr->GetLastConfViewMode(), kConfViewShareScreen);
  window->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(mgr->GetConfViewMode(), kConfViewGrid);
  ui->btnScreenShare->setChecked(false);
}

TEST_F(ConfMainWindowTest, MouseEdgesTitleStripAndDoubleClick) {
  StartWindow();
  // double clicks: the title strip is 3 <= y <= 35
  const struct {
    int y;
    bool toggles;
  } clicks[] = {{3, true}, {35, true}, {2, false}, {36, false}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.y);
    const bool before = window->IsMaximizedState();
    SendMouse(QEvent::MouseButtonDblClick, QPoint(200, c.y));
    EXPECT_EQ(window->IsMaximizedState(), c.toggles ? !before : before);
    // Each row starts from the normal state, so each toggle is measured from the same starting
    // point.
    if (window->IsMaximizedState()) window->showNormal();
  }
  ASSERT_FALSE(window->IsMaximizedState());
  // hover cursors
  const int w = window->width(), h = window->height();
  const struct {
    QPoint at;
    Qt::CursorShape shape;
  } hovers[] = {{{1, 1}, Qt::SizeFDiagCursor},      {{w - 2, 1}, Qt::SizeBDiagCursor},
                {{1, h - 2}, Qt::SizeBDiagCursor},  {{w - 1, h - 1}, Qt::SizeFDiagCursor},
                {{0, 200}, Qt::SizeHorCursor},      {{w - 3, 200}, Qt::SizeHorCursor},
                {{200, 1}, Qt::SizeVerCursor},      {{200, h - 2}, Qt::SizeVerCursor},
                {{200, 200}, Qt::ArrowCursor},      {{1, 20}, Qt::ArrowCursor}};
  for (const auto& hv : hovers) {
    SendMouse(QEvent::MouseMove, hv.at);
    EXPECT_EQ(window->cursor().shape(), hv.shape) << hv.at.x() << "," << hv.at.y();
  }
  // the left edge dragged right stops at a width of 543
  const QRect start = window->geometry();
  // (a pointer moving right one pixel at a time; the window's left edge
  // follows it, so its local position is taken from the moved window)
  const int grab_x = start.x() + 1;
  SendMouse(QEvent::MouseButtonPress, QPoint(1, 200));
  for (int gx = grab_x + 1; gx <= grab_x + 500; ++gx) SendMouse(QEvent::MouseMove, QPoint(gx - window->x(), 200));
  SendMouse(QEvent::MouseButtonRelease, QPoint(grab_x + 500 - window->x(), 200));
  // The width stops shrinking at 543, one above the minimum width of 542, while the right edge
  // stays where it was.
  EXPECT_EQ(window->width(), 543);
  EXPECT_EQ(window->geometry().right(), start.right());
  // the right edge grows the window
  const QRect before = window->geometry();
  SendMouse(QEvent::MouseButtonPress, QPoint(window->width() - 1, 200));
  // From a press on the last column, a move 40 pixels to the right widens the window by exactly
  // 40.
  SendMouse(QEvent::MouseMove, QPoint(window->width() + 39, 200));
  SendMouse(QEvent::MouseButtonRelease, QPoint(window->width() - 1, 200));
  EXPECT_EQ(window->width(), before.width() + 40);
  // a press in the title strip moves nothing
  const QRect titled = window->geometry();
  // (1, 10) is on the left edge but inside the title strip, so neither a resize nor a move
  // happens.
  SendMouse(QEvent::MouseButtonPress, QPoint(1, 10));
  SendMouse(QEvent::MouseMove, QPoint(60, 10));
  SendMouse(QEvent::MouseButtonRelease, QPoint(60, 10));
  EXPECT_EQ(window->geometry(), titled);
  // maximised: neither resizing nor cursors
  window->setWindowState(Qt::WindowMaximized);
  ASSERT_TRUE(window->IsMaximizedState());
  // Resets the cursor first, so the check below cannot see a resize cursor left over from the
  // hovers.
  window->setCursor(Qt::ArrowCursor);
  const QRect maxed = window->geometry();
  SendMouse(QEvent::MouseMove, QPoint(1, 200));
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
  SendMouse(QEvent::MouseButtonPress, QPoint(1, 200));
  SendMouse(QEvent::MouseMove, QPoint(100, 200));
  SendMouse(QEvent::MouseButtonRelease, QPoint(100, 200));
  EXPECT_EQ(window->geometry(), maxed);
}

TEST_F(ConfMainWindowTest, PressAndDeactivationReturnAnEnlargedMember) {
  StartWindow();
  Join(0, 2);
  // Waits until u1 has a view, because its index is needed to find its rectangle.
  ASSERT_TRUE(RunLoopUntil([&] { return mgr->GetViewIndex("u1") >= 0; }, kWait));
  const auto enlarge = [&] {
    const auto rc = mgr->GetRectOfIndex(mgr->GetViewIndex("u1"));
    // Enlarges u1 from its own view's rectangle; an empty enlarged uid afterwards would mean
    // nothing was enlarged.
    mgr->ShowBiggerView(true, rc.first, rc.second);
    return !mgr->GetBiggerViewUid().empty();
  };
  ASSERT_TRUE(enlarge());
  // A press and release anywhere on the window returns the enlarged member.
  SendMouse(QEvent::MouseButtonPress, QPoint(200, 200));
  SendMouse(QEvent::MouseButtonRelease, QPoint(200, 200));
  EXPECT_TRUE(mgr->GetBiggerViewUid().empty());
  ASSERT_TRUE(enlarge());
  // The application's deactivation signal, emitted directly on the application, returns it as
  // well.
  emit g_app->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(mgr->GetBiggerViewUid().empty());
}

// ---------------------------------------------------------------- toolbar

TEST_F(ConfMainWindowTest, CameraMicrophoneAndSpeakerButtons) {
  StartWindow();
  Join(0, 2);
  // Waits until at least three subscriptions exist, so the muting below runs against members that
  // are already subscribed.
  ASSERT_TRUE(RunLoopUntil([&] { return LibraryCalls({"Subscribe", "SubscribeMcuAudio"}).size() >= 3; }, kWait));
  // Empty while no toast has been made yet.
  const auto toast = [&] { return window->Toast() ? window->Toast()->ToastLabel()->text() : QString(); };
  const struct {
    QPushButton* button;
    const char* bi;
    int track;
    ushort on, off;
    const char *toast_off, *toast_on, *tip_off, *tip_on;
  } media[] = {{ui->btnCamera, "conference_camera_click", 2, 0xE6D8, 0xE6D4, "Conf.Toast.Camera.Close",
                "Conf.Toast.Camera.Open", "Conf.Action.Camera.Open", "Conf.Action.Camera.Close"},
               {ui->btnMute, "conference_mute_click", 1, 0xE6D6, 0xE6D3, "Conf.Toast.Mic.Close", "Conf.Toast.Mic.Open",
                "Conf.Members.UnMute", "Conf.Members.Mute"}};
  for (const auto& m : media) {
    SCOPED_TRACE(m.bi);
    fake_host.ClearFrames();
    // The first click turns the device off: checked, the "off" glyph, a closing toast, and a
    // tooltip offering to turn it on again.
    m.button->click();
    EXPECT_TRUE(m.button->isChecked());
    EXPECT_EQ(Glyph(m.button), QChar(m.off));
    EXPECT_EQ(toast(), Text(m.toast_off));
    EXPECT_EQ(m.button->toolTip(), Text(m.tip_off));
    m.button->click();
    EXPECT_FALSE(m.button->isChecked());
    EXPECT_EQ(Glyph(m.button), QChar(m.on));
    EXPECT_EQ(toast(), Text(m.toast_on));
    EXPECT_EQ(m.button->toolTip(), Text(m.tip_on));
    // Each round of two clicks sends one 803 and one 804. Clearing the frames at the top of each
    // round keeps these counts per device.
    ASSERT_TRUE(RunLoopUntil([&] { return Frames(803).size() == 1 && Frames(804).size() == 1; }, kWait));
    EXPECT_EQ(BiEvents(), (std::vector<std::string>{m.bi, m.bi}));
    const std::string t = " track=" + std::to_string(m.track);
    std::vector<std::string> mutes = LibraryCalls({"Mute"});
    ASSERT_GE(mutes.size(), 2u);
    // Earlier `Mute` calls from the join and the previous device are dropped, keeping only this
    // round's pair: off, then on.
    mutes.erase(mutes.begin(), mutes.end() - 2);
    EXPECT_EQ(mutes, (std::vector<std::string>{"Mute" + t + " mute=true", "Mute" + t + " mute=false"}));
    // The toast is parented to the main window.
    EXPECT_EQ(window->Toast()->parentWidget(), window);
  }
  // the speaker mutes every received audio, the mixed audio included, and
  // sends nothing but its BI event
  fake_host.ClearFrames();
  // Counts `MuteSubscription` calls made before the click, so only the click's own calls are kept
  // below.
  const size_t before = LibraryCalls({"MuteSubscription"}).size();
  ui->btnSpeaker->click();
  EXPECT_TRUE(ui->btnSpeaker->isChecked());
  EXPECT_EQ(Glyph(ui->btnSpeaker), QChar(0xE6D5));
  EXPECT_EQ(ui->btnSpeaker->toolTip(), Text("Conf.Action.Speaker.Open"));
  EXPECT_EQ(toast(), Text("Conf.Toast.Speaker.Close"));
  std::vector<std::string> subs = LibraryCalls({"MuteSubscription"});
  subs.erase(subs.begin(), subs.begin() + before);
  std::sort(subs.begin(), subs.end());
  // the library's three member streams and the mixed audio
  EXPECT_EQ(subs.size(), 4u);
  for (const char* id : {"s1", "s2", "s3"})
    EXPECT_TRUE(std::any_of(subs.begin(), subs.end(), [&](const std::string& s) {
      // The id is followed by a space, so "=s1 " matches the stream s1 and not some longer id that
      // begins with it.
      return s.find(std::string("=") + id + " ") != std::string::npos;
    })) << id;
  // Every one of them mutes track 1 and none unmutes it.
  for (const auto& s : subs) EXPECT_NE(s.find("track=1 mute=true"), std::string::npos) << s;
  EXPECT_TRUE(std::any_of(subs.begin(), subs.end(), [](const std::string& s) { return s.find("mcu") != std::string::npos; }));
  EXPECT_TRUE(std::none_of(subs.begin(), subs.end(), [](const std::string& s) { return s.find("self-cam") != std::string::npos; }));
  Settle();
  // 810 (a stream published) belongs to the camera's steps above: the library
  // reports the camera's new publish whenever it is done, after or before the
  // click.
  for (const auto& f : fake_host.Frames())
    EXPECT_TRUE(f.command == 508u || f.command == 4242u || f.command == 810u) << f.command;
  EXPECT_EQ(BiEvents(), std::vector<std::string>{"conference_speaker_click"});
  // a remote camera changes nothing here
  const QString tip = ui->btnCamera->toolTip();
  // A remote user's camera change leaves the own camera button's state and tip untouched.
  window->UpdateRemoteUserMuteIcon("u1", STREAM_TRACK_VIDEO, true);
  EXPECT_EQ(ui->btnCamera->toolTip(), tip);
  EXPECT_FALSE(ui->btnCamera->isChecked());
}

TEST_F(ConfMainWindowTest, LayoutInviteMembersAndPinButtons) {
  StartWindow();
  Join(0, 2);
  // Setting the button programmatically changes its state and tooltip, which then offers the
  // speaker view.
  window->SetGridModeBtnChecked(true);
  EXPECT_TRUE(ui->btnGridMode->isChecked());
  EXPECT_EQ(ui->btnGridMode->toolTip(), Text("Conf.Mode.SpeakerView"));
  window->SetGridModeBtnChecked(false);
  // A click switches the manager's layout and keeps the button's checked state in step with it.
  ui->btnGridMode->click();
  EXPECT_EQ(mgr->GetConfViewMode(), kConfViewGrid);
  EXPECT_TRUE(ui->btnGridMode->isChecked());
  ui->btnGridMode->click();
  EXPECT_EQ(mgr->GetConfViewMode(), kConfViewSpeaker);
  EXPECT_FALSE(ui->btnGridMode->isChecked());
  // invite: 801 with every uid
  ui->btnInvite->click();
  ASSERT_TRUE(RunLoopUntil([&] { return !Frames(801).empty(); }, kWait));
  for (const char* uid : {"me", "u1", "u2", "u9"})
    EXPECT_NE(Frames(801).back().find(std::string("\"") + uid + "\""), std::string::npos) << Frames(801).back();
  // members: beside the window, raised; a second click hides it
  CConfMembersWindow* members = window->MembersWindow();
  ASSERT_NE(members, nullptr);
  // Moved to (100, 100), the window leaves room on the right of the 1440-wide screen for the
  // member list.
  window->move(100, 100);
  ui->btnMembers->click();
  ASSERT_TRUE(members->isVisible());
  // The list sits just right of the window's frame, at its top, and as tall as the frame.
  EXPECT_EQ(members->pos(), QPoint(window->frameGeometry().right() + 1, window->frameGeometry().top()));
  EXPECT_EQ(members->height(), window->frameGeometry().height());
  EXPECT_TRUE(ui->btnMembers->isChecked());
  ui->btnMembers->click();
  EXPECT_FALSE(members->isVisible());
  EXPECT_FALSE(ui->btnMembers->isChecked());
  // no room on the right: against the screen's right edge
  window->move(1440 - window->width() - 20, 100);
  ui->btnMembers->click();
  EXPECT_EQ(members->x(), 1439 - members->width() - 4);
  ui->btnMembers->click();
  // the hidden title bar's pin
  ui->btnPin->click();
  EXPECT_TRUE(IsAlwaysOnTop(window));
  EXPECT_EQ(Glyph(ui->btnPin), QChar(0xE6DA));
  ui->btnPin->click();
  EXPECT_FALSE(IsAlwaysOnTop(window));
  EXPECT_EQ(Glyph(ui->btnPin), QChar(0xE6D9));
  Settle();
  // Each members click sends an event, so the two open-and-close pairs give four of them.
  EXPECT_EQ(BiEvents(), (std::vector<std::string>{"conference_gridMode_click", "conference_gridMode_click",
                                                  "conference_invite_click", "conference_members_click",
                                                  "conference_members_click", "conference_members_click",
                                                  "conference_members_click", "conference_btnPin_click",
                                                  "conference_btnPin_click"}));
}

// ---------------------------------------------------------------- sharing

TEST_F(ConfMainWindowTest, SharingGrantedAndStopped) {
  StartWindow();
  Join(0, 2);
  // Every 819 request is answered with an 813 frame whose data is "true", which grants the share.
  fake_host.SetRequestHandler(819, 813, [](const std::string&) { return pellum::test::FakeHostReply{0, "true", ""}; });
  ui->btnScreenShare->click();
  EXPECT_TRUE(boxes.empty());
  ASSERT_TRUE(RunLoopUntil([&] { return window->ShareScreenBar() && window->ShareScreenBar()->isVisible(); }, kWait));
  rapidjson::Document request;
  request.Parse(Frames(819).back().c_str());
  // The request's data is the conference id given on the command line.
  EXPECT_EQ(std::string(request["data"].GetString()), "c");
  // Once sharing starts, the window minimises itself and the share bar appears.
  EXPECT_TRUE(window->isMinimized());
  EXPECT_EQ(ui->btnScreenShare->toolTip(), Text("Conf.Action.Share.Close"));
  EXPECT_TRUE(mgr->IsSharingScreen());
  std::vector<std::string> pubs = LibraryCalls({"Publish", "UnPublish"});
  ASSERT_GE(pubs.size(), 3u);
  // The last two publish calls are an `UnPublish` followed by a `Publish`, and that `Publish` has
  // an argument ending in "=1".
  EXPECT_EQ(pubs[pubs.size() - 2], "UnPublish");
  EXPECT_EQ(pubs.back().rfind("Publish", 0), 0u);
  EXPECT_NE(pubs.back().find("=1"), std::string::npos) << pubs.back();
  // unchecking stops it
  ui->btnScreenShare->click();
  EXPECT_FALSE(mgr->IsSharingScreen());
  EXPECT_FALSE(window->ShareScreenBar()->isVisible());
  EXPECT_FALSE(window->isMinimized());
  EXPECT_EQ(ui->btnScreenShare->toolTip(), Text("Conf.Action.Share.Open"));
}

TEST_F(ConfMainWindowTest, ClosingWhileSharingEndsTheShareFirst) {
  StartWindow();
  Join(0, 2);
  // Grants any share request, as in the case above.
  fake_host.SetRequestHandler(819, 813, [](const std::string&) { return pellum::test::FakeHostReply{0, "true", ""}; });
  ui->btnScreenShare->click();
  ASSERT_TRUE(RunLoopUntil([&] { return mgr->IsSharingScreen(); }, kWait));
  ASSERT_TRUE(window->ShareScreenBar()->isVisible());
  // the window closed: the bar hidden, the button unchecked before the leave
  AnswerNextBox(&First);
  EXPECT_TRUE(window->close());
  // Still inside `close()`, the share is already over: the bar is hidden and the button unchecked,
  // before the leave frame arrives.
  EXPECT_FALSE(window->ShareScreenBar()->isVisible());
  EXPECT_FALSE(ui->btnScreenShare->isChecked());
  ASSERT_TRUE(RunLoopUntil([&] { return !Frames(807).empty(); }, kWait));
}

TEST_F(ConfMainWindowTest, SharingRefusedTimedOutAndWithdrawn) {
  // A scale of 0.05 shortens the 15-s wait to 0.75 s, so the no-answer path finishes within the
  // wait limit.
  task_pool::SetTimeScaleForTesting(0.05);  // the 15-s time-out takes 0.75 s
  StartWindow();
  Join(0, 2);
  const auto error_toast = [&] { return window->ErrorToast() ? window->ErrorToast()->ToastLabel()->text() : QString(); };
  // "TRUE" is no permission
  fake_host.SetRequestHandler(819, 813, [](const std::string&) { return pellum::test::FakeHostReply{0, "TRUE", ""}; });
  ui->btnScreenShare->click();
  ASSERT_TRUE(RunLoopUntil([&] { return !ui->btnScreenShare->isChecked(); }, kWait));
  EXPECT_EQ(error_toast(), Text("Conf.Share.OtherSharing"));
  EXPECT_FALSE(mgr->IsSharingScreen());
  // no answer: the same after the time-out
  fake_host.SetRequestHandler(819, 0, nullptr);
  // Clears the toast's text, so the check after the time-out proves that a new toast was shown.
  window->ErrorToast()->ToastLabel()->clear();
  hostlink_test::ClearLog();
  ui->btnScreenShare->click();
  ASSERT_TRUE(ui->btnScreenShare->isChecked());
  ASSERT_TRUE(RunLoopUntil([&] { return !ui->btnScreenShare->isChecked(); }, kWait));
  EXPECT_EQ(error_toast(), Text("Conf.Share.OtherSharing"));
  // withdrawn while waiting, then a late "true": nothing starts
  ASSERT_TRUE(RunLoopUntil([&] { return Frames(819).size() == 2; }, kWait));
  ui->btnScreenShare->click();
  ASSERT_TRUE(RunLoopUntil([&] { return Frames(819).size() == 3; }, kWait));
  rapidjson::Document request;
  // The third request's `seq_id` is read, so the late answer can name exactly that request.
  request.Parse(Frames(819).back().c_str());
  ui->btnScreenShare->click();  // unchecked while waiting
  ASSERT_FALSE(ui->btnScreenShare->isChecked());
  // A reply shaped like the host's own answer, granting the withdrawn request.
  const std::string late =
      R"({"seq_id":)" + std::to_string(request["seq_id"].GetInt64()) + R"(,"data":"true","code":0,"error":""})";
  ASSERT_TRUE(fake_host.SendFrame(813, late));
  // The log line shows the late answer reached the window and was ignored.
  ASSERT_TRUE(RunLoopUntil([&] { return hostlink_test::LogContains("answer true to a withdrawn request ignored"); }, kWait));
  EXPECT_FALSE(mgr->IsSharingScreen());
  EXPECT_FALSE(window->ShareScreenBar() && window->ShareScreenBar()->isVisible());
  EXPECT_FALSE(window->isMinimized());
}

TEST_F(ConfMainWindowTest, SharingWhileAnotherSharesAsksFirst) {
  StartWindow({}, kSharingScript);
  Join(0, 2);
  // u1 shares its screen in this script, so the window knows of another share before the button is
  // clicked.
  ASSERT_TRUE(RunLoopUntil([&] { return mgr->HasShareScreenStream(); }, kWait));
  // Cancel, then closing the question: unchecked, no request
  for (auto answer : {&Second, &CloseBox}) {
    AnswerNextBox(answer);
    ui->btnScreenShare->click();
    EXPECT_FALSE(ui->btnScreenShare->isChecked());
  }
  EXPECT_EQ(boxes, (std::vector<QString>{Text("Continue") + "|" + Text("Cancel"), Text("Continue") + "|" + Text("Cancel")}));
  Settle();
  EXPECT_TRUE(Frames(819).empty());
  // Continue asks the host
  AnswerNextBox(&First);
  ui->btnScreenShare->click();
  ASSERT_TRUE(RunLoopUntil([&] { return !Frames(819).empty(); }, kWait));
  EXPECT_TRUE(ui->btnScreenShare->isChecked());
}

// ---------------------------------------------------------------- devices, members, activation

TEST_F(ConfMainWindowTest, DeviceListsFollowThePointer) {
  StartWindow();
  // This case moves the real X pointer, so it needs the fixture's pointer control and an active
  // window.
  ASSERT_TRUE(pointer.ok());
  ASSERT_TRUE(ShowActive(window));
  CConfDeviceList& list = window->SpeakerList();
  // onto the button: the speaker list above it
  ASSERT_TRUE(PointTo(ui->btnSpeaker, QPoint(18, 18), [&] { return list.Popup()->isVisible(); }));
  const QPoint corner = ui->btnSpeaker->mapToGlobal(QPoint(0, 0));
  // The list sits directly above the button: one row below its bottom-left corner is the button's
  // global top-left.
  EXPECT_EQ(list.Geometry().bottomLeft() + QPoint(0, 1), corner);
  // onto the list at once: it stays past the check
  hostlink_test::ClearLog();
  pointer.MoveTo(list.Geometry().center());
  QTimer reference;
  int ticks = 0;
  QObject::connect(&reference, &QTimer::timeout, [&] { ++ticks; });
  // Six ticks of 100 ms, about 0.6 s, give the hiding check the comment above mentions time to run
  // while the pointer stays on the list.
  reference.start(100);
  ASSERT_TRUE(RunLoopUntil([&] { return ticks >= 6; }, kWait));
  EXPECT_TRUE(list.Popup()->isVisible());
  // back on the button, then elsewhere: hidden after the check
  ASSERT_TRUE(PointTo(ui->btnSpeaker, QPoint(18, 18), [&] { return list.Popup()->isVisible(); }));
  // The predicate is always true, so this only moves the pointer away. The hiding is awaited
  // separately below.
  ASSERT_TRUE(PointTo(window, QPoint(200, 100), [] { return true; }));
  ASSERT_TRUE(RunLoopUntil([&] { return !list.Popup()->isVisible(); }, kWait));
  // the list's test row opens the device test window in the middle
  ASSERT_TRUE(PointTo(ui->btnSpeaker, QPoint(18, 18), [&] { return list.Popup()->isVisible(); }));
  // The last row of the list is its test row.
  list.OnItemClicked(list.List()->item(list.RowCount() - 1));
  CConfDeviceDetectWindow* detect = window->DeviceDetectWindow();
  ASSERT_NE(detect, nullptr);
  EXPECT_TRUE(detect->isVisible());
  const QRect g = window->geometry();
  // Centred on the window with integer division in both directions.
  EXPECT_EQ(detect->pos(), QPoint(g.left() + (g.width() - detect->width()) / 2, g.top() + (g.height() - detect->height()) / 2));
  window->ShowDeviceDetectWindow(false);
  EXPECT_FALSE(detect->isVisible());
}

TEST_F(ConfMainWindowTest, HostCommand106AndActivation) {
  StartWindow();
  Join(0, 2);
  // Command 106 must bring a minimised window back as well as show the member list.
  window->setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(window->isMinimized());
  ASSERT_TRUE(fake_host.SendFrame(106, "{}"));
  CConfMembersWindow* members = window->MembersWindow();
  ASSERT_TRUE(RunLoopUntil([&] { return members->isVisible(); }, kWait));
  EXPECT_FALSE(window->isMinimized());
  // The list opens on its unjoined tab, placed beside the window as in the toolbar case.
  EXPECT_EQ(members->Form()->tabWidget->currentIndex(), kConfMembersUnjoined);
  EXPECT_EQ(members->pos(), QPoint(window->frameGeometry().right() + 1, window->frameGeometry().top()));
  // activation brings a visible member list to the top
  members->setWindowState(Qt::WindowMinimized);
  emit g_app->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_FALSE(members->isMinimized());
  EXPECT_TRUE(members->isVisible());
}

TEST_F(ConfMainWindowTest, TextsExistInBothLocales) {
  // Reads the locale files straight from the source tree, so this case needs `PELLUM_SOURCE_DIR`
  // but not the window.
  const char* dir = getenv("PELLUM_SOURCE_DIR");
  ASSERT_NE(dir, nullptr);
  const char* keys[] = {"Conf.Title", "Conf.Members.Mute", "Conf.Members.UnMute", "Conf.Action.Speaker.Close",
                        "Conf.Action.Speaker.Open", "Conf.Action.Camera.Close", "Conf.Action.Camera.Open",
                        "Conf.Action.Share.Open", "Conf.Action.Share.Close", "Conf.Action.Invite",
                        "Conf.Action.Members", "Conf.Action.EndConf", "Conf.Action.Hangup", "Conf.Action.LeaveConf",
                        "Conf.Mode.GridsView", "Conf.Mode.SpeakerView", "Conf.Confirm.Leave.Desc",
                        "Conf.Confirm.Terminate.OnlyMe.Desc", "Conf.Confirm.Terminate.Desc", "Conf.Toast.Camera.Close",
                        "Conf.Toast.Camera.Open", "Conf.Toast.Mic.Close", "Conf.Toast.Mic.Open",
                        "Conf.Toast.Speaker.Close", "Conf.Toast.Speaker.Open", "Conf.Share.Start",
                        "Conf.Share.Preemption", "Conf.Share.OtherSharing", "Continue", "Cancel"};
  for (const char* locale : {"en-US", "zh-CN"}) {
    const std::string text = ReadFile(std::string(dir) + "/data/studio/locale/" + locale + ".ini");
    for (const char* key : keys) {
      // A key counts only at the start of a line with a quoted value. For example, "Cancel"
      // matches `\nCancel="` but not `\nConf.Cancel="`. Because the pattern needs the newline
      // before it, a key on the very first line of a file is not found.
      const std::string line = "\n" + std::string(key) + "=\"";
      const size_t at = text.find(line);
      ASSERT_NE(at, std::string::npos) << locale << " " << key;
      // The character after the opening quote must not be the closing one, so `Key=""` counts as
      // empty.
      EXPECT_NE(text[at + line.size()], '"') << locale << " " << key << " is empty";
      // Searching on from one past the first match finds a second definition of the same key.
      EXPECT_EQ(text.find(line, at + 1), std::string::npos) << locale << " " << key << " twice";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The skip rules are installed after gtest has read its flags and before any case runs; they
  // also decide the exit status at the end.
  pellum::test::InstallSkipRules();
  // The studio's data folder is "../data/studio" from the working folder.
  const char* build = getenv("PELLUM_BUILD_DIR");
  // Without `PELLUM_BUILD_DIR`, the working folder is left as it is.
  if (build) std::filesystem::current_path(std::string(build) + "/bin");
  char tmpl[] = "/tmp/confmain-home-XXXXXX";
  // A temporary configuration home for the whole process; each case replaces it with its own
  // folder in `StartWindow`.
  const std::string home = mkdtemp(tmpl);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  setenv("PELLUM_TEST_GUI", "1", 1);
  // The process's own switches; `StartWindow` resets them for each case.
  CommandLine::Init(argc, argv);
  profiler_name_store_t* store = profiler_name_store_create();
  profiler_start();
  int ret = 1;
  {
    // The application lives only in this block. `g_app` is cleared and the translator removed
    // before it is destroyed, and the profiler is stopped only after that.
    ConferenceApp app(argc, argv);
    g_app = &app;
    app.AppInit();
    OBSTranslator translator;
    app.installTranslator(&translator);
    // The translator is installed before any case runs, so every window text is looked up through
    // it.
    ret = RUN_ALL_TESTS();
    app.removeTranslator(&translator);
    g_app = nullptr;
  }
  profiler_stop();
  profiler_free();
  profiler_name_store_free(store);
  // The temporary home is removed only after the application is gone.
  std::filesystem::remove_all(home);
  return pellum::test::StatusAfterSkipRules(ret);
}
