// The link-mic anchor's panels: the call card and the applicant tab of the
// comment panel, the applicant rows, their avatars (fetched from a local HTTP
// server of solid-colour pictures that counts requests) and the remote guest
// window's call states. The call control is a recording double of the
// link-mic facade; the suites run in order on the one window of the process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AvatarDownloads.h"
#include "HoverMsgWidget.h"
#include "HoverRemoteSwitchWidget.h"
#include "HoverRemoteWidget.h"
#include "support/linkmic/RecordingHostLinkMic.h"
#include "LiveWindowHarness.h"
#include "OBSQTDisplay.h"
#include "hostlink/http_util.h"
#include "kivo-source-push.h"
#include "live_road_helpers.h"
#include "req-link-item-buddy.h"
#include "screen_grab.h"
#include "support/test_loop.h"
#include "ui_HoverMsg.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// Looks up a display string through the main window, so expected texts follow whatever locale the
// process runs in rather than fixed literals.
QString T(const char* key) { return Window()->GetString(key); }
// May return null until the comment panel has been shown once; the fixture's SetUp creates it on
// demand before any test touches the form.
HoverMsgWidget* Panel() { return Window()->HoverMessages(); }
Ui_HoverMsg* PanelForm() { return Panel()->Form(); }
// The link-mic facade the panels and the remote window reach (a recording double).
pellum::test::RecordingHostLinkMic* Kivo() {
  // One instance for the whole process: every test's records and call state live here, which is
  // why the fixture clears them in Idle before each case.
  static pellum::test::RecordingHostLinkMic linkMic;
  // Re-installs the double whenever the window's link-mic facade is something else, so each call
  // leaves the panels and the remote window talking to this recorder.
  if (HostLinkMic() != &linkMic) SetHostLinkMic(&linkMic);
  return &linkMic;
}

// The avatar server: /avatar/RRGGBB.png and /count/<path>.
class AvatarServer {
 public:
  // The server prints its port as the first line of output; the port is read from a line of the
  // form "port N". If the process does not start, or prints nothing within the waits, or the line
  // has another shape, port_ stays 0, and the fixture's SetUp fails on that.
  AvatarServer() {
    const QString script = QString::fromUtf8(std::getenv("PELLUM_SOURCE_DIR")) + "/tests/support/http_test_server.py";
    process_.start("/usr/bin/python3", QStringList{script});
    if (process_.waitForStarted(5000) && process_.waitForReadyRead(10000)) {
      const QString line = QString::fromUtf8(process_.readLine()).trimmed();
      if (line.startsWith("port ")) port_ = line.mid(5).toInt();
    }
  }
  // Kills the server process and waits up to five seconds for it to exit.
  ~AvatarServer() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  // Zero means the server never reported a port.
  int port() const { return port_; }
  // The path names the colour as six hex digits, e.g. "ff0000" gives .../avatar/ff0000.png; the
  // tests identify applicants by the colour they read back from the drawn avatar.
  std::string Url(const std::string& rgb) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/avatar/" + rgb + ".png";
  }
  // Asks the server's /count/ endpoint how many times it has served that exact avatar path. It
  // returns -1 when the HTTP request fails, so a dead server never looks like zero requests.
  int Requests(const std::string& rgb) const {
    std::string body;
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/count/avatar/" + rgb + ".png";
    return http_util::HttpGet(url, &body) ? std::stoi(body) : -1;
  }

 private:
  QProcess process_;
  int port_ = 0;
};

// Created on the first call and kept for the rest of the process, so every test shares one server
// and its request counters.
AvatarServer* Server() {
  static AvatarServer* server = new AvatarServer();
  return server;
}

// Builds a QColor from the same hex digits used in the avatar URL, so a drawn pixel can be
// compared with the colour the server was asked for.
QColor Rgb(const std::string& hex) { return QColor(QString::fromStdString("#" + hex)); }

// Compares the three channels within a tolerance and ignores alpha. An invalid colour from a
// missing picture or an out-of-range pixel always gives false, so a polling check keeps waiting
// instead of passing by accident.
bool Near(const QColor& a, const QColor& b, int tolerance = 8) {
  return a.isValid() && std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// An empty QImage stands for "no pixmap set", and the helpers below treat that as no match.
QImage Picture(const QLabel* label) {
  const QPixmap* pixmap = label->pixmap();
  return pixmap ? pixmap->toImage() : QImage();
}

// Out-of-range coordinates and missing pictures give an invalid QColor, which Near rejects.
QColor PixelAt(const QLabel* label, int x, int y) {
  const QImage image = Picture(label);
  // Only the upper bounds are checked; every caller passes non-negative coordinates.
  if (image.isNull() || x >= image.width() || y >= image.height()) return QColor();
  return image.pixelColor(x, y);
}

// The centre pixel is used because avatars are cut round and veiled overlays leave the middle to
// the number; for a plain avatar the centre holds the picture's own colour.
QColor CentreColour(const QLabel* label) {
  const QImage image = Picture(label);
  return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// Thresholds each channel above 200, so a mid grey or a veiled colour never counts as white.
bool IsWhite(const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }

// Some white pixel within the central square of the given half size.
bool WhiteNearCentre(const QImage& image, int half) {
  // image.valid skips coordinates outside the image, so a half size larger than the picture is
  // harmless.
  const int cx = image.width() / 2, cy = image.height() / 2;
  for (int y = cy - half; y <= cy + half; ++y)
    for (int x = cx - half; x <= cx + half; ++x)
      if (image.valid(x, y) && IsWhite(image.pixelColor(x, y))) return true;
  return false;
}

// A solid colour under the panel's veil (25, 31, 37, 142).
QColor Veiled(const QColor& c) {
  // Alpha blend with alpha 142 of 255 (113 is 255 - 142), rounded to nearest. Worked for red
  // ff0000: red 25*142/255 + 255*113/255 + 0.5 = 127.4, so 127; green 17.8, so 17; blue 21.1, so
  // 21. Veiled(ff0000) is (127, 17, 21).
  auto mix = [](int under, int veil) { return int(veil * 142 / 255.0 + under * (113 / 255.0) + 0.5); };
  return QColor(mix(c.red(), 25), mix(c.green(), 31), mix(c.blue(), 37));
}

// Field order id, nick, rgb; an empty rgb means the applicant has no avatar URL.
struct User {
  std::string id, nick, rgb;
};

// Maps each user to the panel's entry in the order id, avatar URL, nick. An empty rgb becomes an
// empty URL, which the panel answers with its default picture.
SetReqLinkMicData List(const std::vector<User>& users) {
  SetReqLinkMicData data;
  for (const User& u : users) data.users.push_back({u.id, u.rgb.empty() ? "" : Server()->Url(u.rgb), u.nick});
  return data;
}

// Five distinct pure colours, so the centre colour of any avatar tells which applicant it shows.
const std::vector<User> kFive = {{"u1", "User1", "ff0000"},
                                 {"u2", "User2", "00ff00"},
                                 {"u3", "User3", "0000ff"},
                                 {"u4", "User4", "ffff00"},
                                 {"u5", "User5", "00ffff"}};

// Resets the double's call state and its recorded calls, then tells the window the call is idle
// with countdown 0, so each test starts from a panel with no call in progress.
void Idle() {
  Kivo()->SetCallStateForTest(LinkMicStatus::Idle, "");
  Kivo()->ClearRecordsForTest();
  Window()->UpdateHoverMsgWndStatus(LinkMicStatus::Idle, 0);
}

// Sets the double's call state and the window's status to the same value, so the facade and the
// panel agree on who is being called.
void Status(LinkMicStatus status, int countdown, const std::string& remote) {
  Kivo()->SetCallStateForTest(status, remote);
  Window()->UpdateHoverMsgWndStatus(status, countdown);
}

class LinkMicPanel : public ::testing::Test {
 protected:
  // The server is checked first because every avatar assertion depends on it. The panel is shown
  // and put on tab 0 so the applicant tab's visibility checks start from the same place each time.
  void SetUp() override {
    ASSERT_GT(Server()->port(), 0);
    if (!Panel()) Window()->ShowHoverMsgWnd();
    ASSERT_NE(nullptr, Panel());
    Panel()->show();
    PanelForm()->tabWidget->setCurrentIndex(0);
    Idle();
  }
};

// ---- The call card and the applicant tab -------------------------------------------------

TEST_F(LinkMicPanel, CardFollowsTheApplicantList) {
  // Tab 0 holds the comments and tab 1 the applicants; the tab text checks below read index 1.
  ASSERT_EQ(2, PanelForm()->tabWidget->count());
  struct Case {
    int users;
    int height;
    int smallAvatars;
  };
  // Each case gives the applicant count, the card's fixed height and the number of small avatars.
  // The small avatars show applicants 2 to 4, so 5 users give 3 of them, 2 users give 1, and a
  // single user gives none and a card shrunk to 56.
  for (const Case& c : {Case{5, 90, 3}, Case{2, 90, 1}, Case{1, 56, 0}}) {
    SCOPED_TRACE(c.users);
    // Takes the first c.users entries of kFive, so applicant 1 is always User1 with the red
    // avatar.
    Panel()->OnRecvReqLinkMic(List(std::vector<User>(kFive.begin(), kFive.begin() + c.users)));
    Ui_HoverMsg* f = PanelForm();
    EXPECT_TRUE(f->calleeWidget->isVisibleTo(Panel()));
    EXPECT_EQ("User1", f->label_name->text());
    // The pale button style is the idle "request call" look; the red style checked in later tests
    // marks a call in progress.
    EXPECT_TRUE(f->btnCall->styleSheet().contains("background: #FBFBFB;"));
    EXPECT_EQ(T("Sorvi.ReqCallBtn"), f->btnCall->text());
    EXPECT_EQ(T("LinkMic.StatusApply"), f->label_status->text());
    // Minimum and maximum are checked together because the card is pinned to a fixed height.
    EXPECT_EQ(c.height, f->calleeWidget->minimumHeight());
    EXPECT_EQ(c.height, f->calleeWidget->maximumHeight());
    EXPECT_EQ(T("Sorvi.LinkLiveReqLabel").arg(c.users), f->tabWidget->tabText(1));
    EXPECT_EQ(c.users, Panel()->ReqLinkRowCount());
    // The list only has to be visible when the applicant tab is the current one, because the
    // fixture leaves tab 0 selected.
    EXPECT_TRUE(f->reqListWidget->isVisibleTo(Panel()) || f->tabWidget->currentIndex() != 1);
    EXPECT_TRUE(f->label_no_apply->isHidden());
    // The count label is only checked from two applicants up.
    if (c.users >= 2) EXPECT_EQ(QString::number(c.users), f->label_count->text());
    QLabel* smalls[3] = {f->label_avatar1, f->label_avatar2, f->label_avatar3};
    // Below two rows the strip is cut off by the card's height alone.
    if (c.users >= 2)
      for (int i = 0; i < 3; ++i) EXPECT_EQ(i < c.smallAvatars, !smalls[i]->isHidden()) << i;
    // The small avatars show applicants 2 to 4, the big one applicant 1.
    ASSERT_TRUE(WaitFor([&] {
      // Polls until the downloads have arrived and been drawn: the big avatar must be red, and
      // small avatar i must show applicant i+2.
      if (!Near(CentreColour(f->label_avatar), Rgb("ff0000"))) return false;
      for (int i = 0; i < c.smallAvatars; ++i)
        if (!Near(CentreColour(smalls[i]), Rgb(kFive[i + 1].rgb))) return false;
      return true;
    }));
  }
  // An empty list hides the card and the list and shows the "no applicants" text, and the tab
  // count drops to 0.
  Panel()->OnRecvReqLinkMic(List({}));
  EXPECT_TRUE(PanelForm()->calleeWidget->isHidden());
  EXPECT_FALSE(PanelForm()->label_no_apply->isHidden());
  EXPECT_EQ(T("LinkMic.NoApplyTips"), PanelForm()->label_no_apply->text());
  EXPECT_TRUE(PanelForm()->reqListWidget->isHidden());
  EXPECT_EQ(T("Sorvi.LinkLiveReqLabel").arg(0), PanelForm()->tabWidget->tabText(1));
  // An entry without open id is left out.
  Panel()->OnRecvReqLinkMic(List({{"", "Nobody", ""}, {"u9", "NoPicture", ""}}));
  // Of the two entries only u9 keeps its row.
  ASSERT_EQ(1, Panel()->ReqLinkRowCount());
  EXPECT_EQ("u9", Panel()->ReqLinkRow(0)->GetOpenId());
  // No avatar URL: the default picture, cut round (corners transparent).
  EXPECT_FALSE(Picture(PanelForm()->label_avatar).isNull());
  // The top-left pixel lies outside the round cut, so its alpha is 0.
  EXPECT_EQ(0, Picture(PanelForm()->label_avatar).pixelColor(0, 0).alpha());
}

TEST_F(LinkMicPanel, CallStatesDriveTheCardAndTheCalleeRow) {
  // Three applicants, so rejecting u1 below leaves exactly two.
  Panel()->OnRecvReqLinkMic(List({kFive[0], kFive[1], kFive[2]}));
  ASSERT_TRUE(WaitFor([] { return Near(CentreColour(PanelForm()->label_avatar), Rgb("ff0000")); }));
  Ui_HoverMsg* f = PanelForm();

  // The callee's nick "Ann" differs from the list's "User1", which shows that the card takes its
  // name from the callee info while a call is placed.
  Window()->UpdateCalleeInfo("u1", "Ann", Server()->Url("ff0000"));
  // A countdown of 5 is drawn as a number over the veiled avatar.
  Status(LinkMicStatus::Calling, 5, "u1");
  EXPECT_EQ(T("LinkMic.StatusCalling"), f->label_status->text());
  EXPECT_TRUE(f->btnCall->styleSheet().contains("background: #F25643;"));
  EXPECT_EQ(T("Hotkeys.End"), f->btnCall->text());
  EXPECT_EQ("Ann", f->label_name->text());
  // The avatar under the veil with a white number in the middle.
  EXPECT_TRUE(Near(PixelAt(f->label_avatar, 20, 5), Veiled(Rgb("ff0000"))));
  EXPECT_TRUE(WhiteNearCentre(Picture(f->label_avatar), 8));
  // The callee's row reflects the call too: its button offers to end it.
  ReqLinkItemBuddy* row = Panel()->ReqLinkRow(0);
  ASSERT_EQ("u1", row->GetOpenId());
  EXPECT_EQ(T("Hotkeys.End"), row->GetCallButton()->text());

  Status(LinkMicStatus::InCall, 0, "u1");
  EXPECT_EQ(T("LinkMic.StatusInCall"), f->label_status->text());
  // The draw counter shows which volume values repaint the callee avatar. Here 19 causes no
  // repaint, while 20 and then 100 each add exactly one.
  const int draws = Panel()->VolumeDrawCount();
  Panel()->OnVolumeChange(19);
  EXPECT_EQ(draws, Panel()->VolumeDrawCount());
  Panel()->OnVolumeChange(20);
  EXPECT_EQ(draws + 1, Panel()->VolumeDrawCount());
  Panel()->OnVolumeChange(100);
  EXPECT_EQ(draws + 2, Panel()->VolumeDrawCount());

  // A rejection drops u1's row, and the card moves on to the next applicant, u2, with the idle
  // look and the "apply" status.
  Status(LinkMicStatus::Rejected, 0, "u1");
  ASSERT_EQ(2, Panel()->ReqLinkRowCount());
  EXPECT_EQ("u2", Panel()->ReqLinkRow(0)->GetOpenId());
  EXPECT_EQ(T("Sorvi.LinkLiveReqLabel").arg(2), f->tabWidget->tabText(1));
  EXPECT_EQ("User2", f->label_name->text());
  EXPECT_EQ(T("Sorvi.ReqCallBtn"), f->btnCall->text());
  EXPECT_EQ(T("LinkMic.StatusApply"), f->label_status->text());
  // The volume only counts in a call.
  Panel()->OnVolumeChange(60);
  EXPECT_EQ(draws + 2, Panel()->VolumeDrawCount());

  // An ended call leaves the list and the card as they were after the rejection.
  Status(LinkMicStatus::Ended, 0, "");
  EXPECT_EQ(2, Panel()->ReqLinkRowCount());
  EXPECT_TRUE(f->calleeWidget->isVisibleTo(Panel()));
  EXPECT_EQ("User2", f->label_name->text());
  EXPECT_TRUE(f->btnCall->styleSheet().contains("background: #FBFBFB;"));
}

TEST_F(LinkMicPanel, ListDuringACallPutsTheCalleeFirstOnce) {
  // The callee is set before the list arrives, so the list is built during a call.
  Window()->UpdateCalleeInfo("u1", "User1", Server()->Url("ff0000"));
  Status(LinkMicStatus::InCall, 0, "u1");
  // u1 is both in the list and the current callee, yet it gets one row, placed first with the
  // InCall status.
  Panel()->OnRecvReqLinkMic(List({kFive[0], kFive[1]}));
  ASSERT_EQ(2, Panel()->ReqLinkRowCount());
  EXPECT_EQ("u1", Panel()->ReqLinkRow(0)->GetOpenId());
  EXPECT_EQ(LinkMicStatus::InCall, Panel()->ReqLinkRow(0)->GetStatus());
  EXPECT_EQ("u2", Panel()->ReqLinkRow(1)->GetOpenId());
  EXPECT_EQ(LinkMicStatus::Idle, Panel()->ReqLinkRow(1)->GetStatus());

  Panel()->RemoveReqLinkItem("u2");
  ASSERT_EQ(1, Panel()->ReqLinkRowCount());
  EXPECT_EQ(T("Sorvi.LinkLiveReqLabel").arg(1), PanelForm()->tabWidget->tabText(1));
  // Removing an unknown id leaves the rows alone.
  Panel()->RemoveReqLinkItem("nobody");
  EXPECT_EQ(1, Panel()->ReqLinkRowCount());
  // Removing the last row brings back the "no applicants" label.
  Panel()->RemoveReqLinkItem("u1");
  EXPECT_EQ(0, Panel()->ReqLinkRowCount());
  EXPECT_FALSE(PanelForm()->label_no_apply->isHidden());
}

TEST_F(LinkMicPanel, ButtonsCallEndAndOpenTheTab) {
  Panel()->OnRecvReqLinkMic(List({kFive[0], kFive[1]}));
  // With no call running, the card's button places a call to applicant 1 through the facade,
  // passing its id, avatar URL and nick.
  PanelForm()->btnCall->click();
  ASSERT_EQ(1u, Kivo()->PlacedCalls().size());
  EXPECT_EQ("u1", Kivo()->PlacedCalls()[0].userId);
  EXPECT_EQ(Server()->Url("ff0000"), Kivo()->PlacedCalls()[0].avatarUrl);
  EXPECT_EQ("User1", Kivo()->PlacedCalls()[0].nick);

  Window()->UpdateCalleeInfo("u1", "User1", Server()->Url("ff0000"));
  Status(LinkMicStatus::InCall, 0, "u1");
  // The card's button asks for confirmation before ending a call. "No" leaves the call running and
  // "Yes" ends it, so both rounds show the confirm text and the stop count ends at 1. The count of
  // placed calls stays at 1, because an active call's button never places a new one.
  for (const char* answer : {"No", "Yes"}) {
    BoxAnswer box;
    AnswerNextBox(T(answer), &box);
    PanelForm()->btnCall->click();
    ASSERT_TRUE(box.answered);
    EXPECT_EQ(T("ConfirmStopLinkMic.Text"), box.text);
  }
  EXPECT_EQ(1, Kivo()->StopLinkMicCount());
  EXPECT_EQ(1u, Kivo()->PlacedCalls().size());

  // The "more" button switches to the applicant tab; the tab is set back so later tests start on
  // tab 0.
  PanelForm()->btnMore->click();
  EXPECT_EQ(1, PanelForm()->tabWidget->currentIndex());
  PanelForm()->tabWidget->setCurrentIndex(0);
}

TEST_F(LinkMicPanel, RowCallButtonAndCallingLook) {
  Panel()->OnRecvReqLinkMic(List({kFive[0], kFive[1]}));
  // Row 1 is u2, so the placed call must carry u2's data rather than the card's applicant.
  ReqLinkItemBuddy* row = Panel()->ReqLinkRow(1);
  ASSERT_TRUE(WaitFor([&] { return Near(CentreColour(row->GetAvatarLabel()), Rgb("00ff00")); }));
  // The old frames are cleared so WaitForCommand sees the 508 sent by this click rather than an
  // earlier one.
  Host().ClearFrames();
  row->GetCallButton()->click();
  auto frame = Host().WaitForCommand(508);
  ASSERT_TRUE(frame.has_value());
  // The click sends a usage event (command 508) with the link-mic call key, as well as placing the
  // call.
  EXPECT_EQ(R"({"gm_key":"im_live_linkmic_click_call","go_key":""})", frame->payload);
  ASSERT_EQ(1u, Kivo()->PlacedCalls().size());
  EXPECT_EQ("u2", Kivo()->PlacedCalls()[0].userId);
  EXPECT_EQ(Server()->Url("00ff00"), Kivo()->PlacedCalls()[0].avatarUrl);
  EXPECT_EQ("User2", Kivo()->PlacedCalls()[0].nick);

  // The row is driven directly, without the window, to check its own calling look: a red button
  // and the veiled avatar with the number 3.
  row->UpdateLinkMicStatus(LinkMicStatus::Calling, 3);
  EXPECT_TRUE(row->GetCallButton()->styleSheet().contains("#F25643"));
  EXPECT_EQ(T("Hotkeys.End"), row->GetCallButton()->text());
  // Kept to show later that ending the call leaves the drawn picture as it is.
  const QImage painted = Picture(row->GetAvatarLabel());
  EXPECT_TRUE(WhiteNearCentre(painted, 8));
  EXPECT_TRUE(Near(PixelAt(row->GetAvatarLabel(), 20, 5), Veiled(Rgb("00ff00"))));
  // The row asks before ending the call it shows.
  BoxAnswer no;
  // Answering "No" keeps the call, so the double's stop count stays at 0.
  AnswerNextBox(T("No"), &no);
  row->GetCallButton()->click();
  ASSERT_TRUE(no.answered);
  EXPECT_EQ(0, Kivo()->StopLinkMicCount());

  // Ended restores the button's idle text and style, but the avatar keeps the veiled picture drawn
  // for the call.
  row->UpdateLinkMicStatus(LinkMicStatus::Ended, 0);
  EXPECT_FALSE(row->GetCallButton()->styleSheet().contains("#F25643"));
  EXPECT_EQ(T("Sorvi.ReqCallBtn"), row->GetCallButton()->text());
  EXPECT_EQ(painted, Picture(row->GetAvatarLabel()));
}

// ---- Avatars ---------------------------------------------------------------------------

TEST_F(LinkMicPanel, OneDownloadPerUrlServesEveryRow) {
  // Five applicants share one avatar URL, to show that the downloads are shared.
  std::vector<User> same;
  for (int i = 0; i < 5; ++i) same.push_back({"s" + std::to_string(i), "Same", "123456"});
  // The cache for this URL must start empty, or the single request counted below would prove
  // nothing.
  ASSERT_TRUE(Window()->GetAvatarUrlCache(Server()->Url("123456")).empty());
  Panel()->OnRecvReqLinkMic(List(same));
  ASSERT_TRUE(WaitFor([] {
    for (int i = 0; i < 5; ++i)
      if (!Near(CentreColour(Panel()->ReqLinkRow(i)->GetAvatarLabel()), Rgb("123456"))) return false;
    return Near(CentreColour(PanelForm()->label_avatar), Rgb("123456"));
  }));
  // All six labels, five rows and the card, were filled from a single request to the server.
  EXPECT_EQ(1, Server()->Requests("123456"));
  EXPECT_FALSE(Window()->GetAvatarUrlCache(Server()->Url("123456")).empty());
  // Cached now: a new list asks the server nothing.
  Panel()->OnRecvReqLinkMic(List(same));
  EXPECT_TRUE(Near(CentreColour(Panel()->ReqLinkRow(4)->GetAvatarLabel()), Rgb("123456")));
  EXPECT_EQ(0, avatar_downloads::InFlightCount());
  EXPECT_EQ(1, Server()->Requests("123456"));
}

TEST_F(LinkMicPanel, LabelGoneBeforeItsPictureArrives) {
  const std::string url = Server()->Url("abcdef");
  // A label owned by the test alone, so it can be deleted while its download is still in flight.
  auto* label = new QLabel();
  label->resize(40, 40);
  Panel()->UpdateLabelAvatar(label, url, false, 0);
  delete label;  // the drawing step comes back through the UI loop, later
  // The download still completes and fills the cache for the URL, even though its label is gone.
  ASSERT_TRUE(WaitFor([&] { return !Window()->GetAvatarUrlCache(url).empty(); }));
  EXPECT_EQ(0, avatar_downloads::InFlightCount());
}

TEST_F(LinkMicPanel, FailedDownloadKeepsThePictureUntilTheNextUpdate) {
  // The server has no picture at this path, so the download fails.
  const std::string url = "http://127.0.0.1:" + std::to_string(Server()->port()) + "/avatar/nothing.png";
  QLabel label;
  label.resize(24, 24);
  // A magenta picture set beforehand shows that a failed download leaves the label's existing
  // pixmap untouched.
  QPixmap before(24, 24);
  before.fill(Qt::magenta);
  label.setPixmap(before);
  const int started = avatar_downloads::StartedCount();
  Panel()->UpdateLabelAvatar(&label, url, false, 0);
  ASSERT_TRUE(WaitFor([] { return avatar_downloads::InFlightCount() == 0; }));
  EXPECT_EQ(before.toImage(), Picture(&label));
  // A failure stores nothing in the cache, so the next update for the same URL starts a new
  // download, as the second StartedCount check confirms.
  EXPECT_TRUE(Window()->GetAvatarUrlCache(url).empty());
  EXPECT_EQ(started + 1, avatar_downloads::StartedCount());
  Panel()->UpdateLabelAvatar(&label, url, false, 0);
  ASSERT_TRUE(WaitFor([] { return avatar_downloads::InFlightCount() == 0; }));
  EXPECT_EQ(started + 2, avatar_downloads::StartedCount());
}

TEST_F(LinkMicPanel, NicksAreShownAsPlainText) {
  // A nick that looks like rich text must show as the literal characters in the card, the row's
  // label and the row's stored nick.
  Panel()->OnRecvReqLinkMic(List({{"m1", "<b>N</b>", ""}}));
  EXPECT_EQ(Qt::PlainText, PanelForm()->label_name->textFormat());
  EXPECT_TRUE(PanelForm()->label_name->text().startsWith("<b>"));
  ReqLinkItemBuddy* row = Panel()->ReqLinkRow(0);
  EXPECT_EQ(Qt::PlainText, row->GetNickLabel()->textFormat());
  EXPECT_EQ("<b>N</b>", row->GetNickLabel()->text());
  EXPECT_EQ("<b>N</b>", row->GetNick());
}

// ---- Picture functions -----------------------------------------------------------------

// In a call the microphone's level reaches the callee avatar: a tone raises
// its volume bars, silence lets them fall to the lowest.
TEST_F(LinkMicPanel, AToneRaisesTheCalleeVolumeBarsAndSilenceLetsThemFall) {
  // A single applicant, who becomes the callee below.
  Panel()->OnRecvReqLinkMic(List({kFive[0]}));
  ASSERT_TRUE(WaitFor([] { return Near(CentreColour(PanelForm()->label_avatar), Rgb("ff0000")); }));
  Window()->UpdateCalleeInfo("u1", "User1", Server()->Url("ff0000"));
  Status(LinkMicStatus::InCall, 0, "u1");
  ASSERT_TRUE(WaitFor([] { return PanelForm()->label_avatar->isVisible(); }));
  // Volume 0 puts the bars at level 1, the lowest level drawn.
  Panel()->OnVolumeChange(0);
  ASSERT_EQ(1, Panel()->VolumeBarLevel());
  const int draws = Panel()->VolumeDrawCount();

  // Only the test's microphone is heard: the scene's own audio goes first.
  OBSScene scene = Window()->GetCurrentScene();
  ASSERT_TRUE(scene);
  std::vector<OBSSceneItem> audio;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        const char* id = obs_source_get_id(obs_sceneitem_get_source(item));
        // Matches ids that start with "coreaudio_"; rfind at position 0 is a prefix test.
        if (id && std::string(id).rfind("coreaudio_", 0) == 0)
          static_cast<std::vector<OBSSceneItem>*>(param)->push_back(item);
        return true;
      },
      &audio);
  // The items are removed after the enumeration has finished, not from inside the callback.
  for (const OBSSceneItem& a : audio) obs_sceneitem_remove(a);
  // The window reports no microphone once the old items are gone; the wait confirms this before
  // the new one is added.
  ASSERT_TRUE(WaitFor([] { return Window()->CurrentMicName().empty(); }));
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_string(settings, "device_id", "default");  // the fake microphone's tone
  OBSSourceAutoRelease mic = obs_source_create("coreaudio_input_capture", "CallTone", settings, nullptr);
  OBSSceneItem item = obs_scene_add(scene, mic);
  // Up to ten seconds for the window to pick up the new source as its microphone.
  ASSERT_TRUE(WaitFor([] { return Window()->CurrentMicName() == "CallTone"; }, 10s));
  // Level 3 or above only comes from real audio reaching the panel, since it started at 1.
  EXPECT_TRUE(WaitFor([] { return Panel()->VolumeBarLevel() >= 3; }, 10s)) << Panel()->VolumeBarLevel();
  EXPECT_GT(Panel()->VolumeDrawCount(), draws);

  // Silence: the microphone still delivers, at level 0.
  obs_source_set_volume(mic, 0.0f);
  EXPECT_TRUE(WaitFor([] { return Panel()->VolumeBarLevel() == 1; }, 10s)) << Panel()->VolumeBarLevel();
  obs_sceneitem_remove(item);
  // Removes the test microphone and resets the call, so later suites see no call and no extra
  // source.
  Idle();
}

TEST(LinkMicPictures, VolumeBarsSitWhereTheLevelSays) {
  struct Case {
    int level;
    int half[5];
  };
  // Centre columns of the five bars on a 72 x 72 picture; every bar is centred on row 36.
  const int xs[5] = {14, 24, 35, 46, 57};
  // Each case gives the level and the half height of each bar. Worked for level 6, middle bar, h =
  // 14: rows 23 and 49 (36 ± 13) must be white, and rows 19 and 53 (36 ± 17) must not. The
  // unchecked rows between leave room for anti-aliased edges.
  for (const Case& c : {Case{6, {6, 11, 14, 11, 6}}, Case{1, {3, 5, 7, 5, 3}}}) {
    SCOPED_TRACE(c.level);
    QPixmap picture(72, 72);
    picture.fill(Qt::black);
    PixmapAddVolume(picture, c.level);
    const QImage image = picture.toImage();
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      const int h = c.half[i];
      EXPECT_TRUE(IsWhite(image.pixelColor(xs[i], 36)));
      EXPECT_TRUE(IsWhite(image.pixelColor(xs[i], 36 - h + 1)));
      EXPECT_TRUE(IsWhite(image.pixelColor(xs[i], 36 + h - 1)));
      EXPECT_FALSE(IsWhite(image.pixelColor(xs[i], 36 - h - 3)));
      EXPECT_FALSE(IsWhite(image.pixelColor(xs[i], 36 + h + 3)));
    }
    // Column 19 falls in the gap between the first two bars, so it must not be white.
    EXPECT_FALSE(IsWhite(image.pixelColor(19, 36)));
    // The bars are drawn over the veil, so a corner away from them holds veiled black: (14, 17,
    // 21) by the blend in Veiled.
    EXPECT_TRUE(Near(image.pixelColor(2, 70), Veiled(Qt::black)));
  }
}

TEST(LinkMicPictures, NumberIsWhiteOverTheVeil) {
  QPixmap picture(72, 72);
  picture.fill(Qt::black);
  // Draws the digit 3 over the veil.
  PixmapAddNumber(picture, 3);
  const QImage image = picture.toImage();
  // Two opposite corners show the veil covers the whole picture, not just the middle.
  EXPECT_TRUE(Near(image.pixelColor(1, 1), Veiled(Qt::black)));
  EXPECT_TRUE(Near(image.pixelColor(70, 70), Veiled(Qt::black)));
  EXPECT_TRUE(WhiteNearCentre(image, 10));
}

// ---- The remote guest window -------------------------------------------------------------

TEST(LinkMicRemoteWindow, StatusTable) {
  // Opens the remote guest window, which the rest of the test drives directly through
  // UpdateLinkliveWndStatus.
  Window()->ShowLinkliveWnd();
  HoverRemoteWidget* remote = Window()->RemoteWindow();
  ASSERT_NE(nullptr, remote);
  ASSERT_TRUE(WaitFor([&] { return remote->isVisible(); }));
  EXPECT_TRUE(remote->IsVaild());
  ASSERT_NE(nullptr, remote->GetRemoteSource());
  EXPECT_STREQ("kivo_reomte_source", obs_source_get_name(remote->GetRemoteSource()));
  QWidget* info = remote->CallingInfo();
  QWidget* display = remote->Display();
  ASSERT_NE(nullptr, display);
  // An empty avatar URL, and a nick in markup, used for the rejection text below.
  Window()->UpdateCalleeInfo("g1", "<b>N</b>", "");

  // Calling shows the info panel with the countdown in its text and hides the video display.
  remote->UpdateLinkliveWndStatus(LinkMicStatus::Calling, 3);
  EXPECT_FALSE(info->isHidden());
  EXPECT_TRUE(display->isHidden());
  EXPECT_EQ(T("Sorvi.Calling").arg(3), remote->CallingTipsLabel()->text());
  remote->UpdateLinkliveWndStatus(LinkMicStatus::InCall, 0);
  EXPECT_TRUE(info->isHidden());
  EXPECT_FALSE(display->isHidden());
  // Values outside the table change nothing.
  for (int unknown : {6, -1}) {
    remote->UpdateLinkliveWndStatus(static_cast<LinkMicStatus>(unknown), 0);
    EXPECT_TRUE(info->isHidden());
    EXPECT_FALSE(display->isHidden());
  }
  remote->UpdateLinkliveWndStatus(LinkMicStatus::CallTimeout, 0);
  EXPECT_FALSE(info->isHidden());
  EXPECT_TRUE(display->isHidden());
  EXPECT_EQ(T("Sorvi.CallTimeout"), remote->CallingTipsLabel()->text());
  // From InCall, both Idle and Ended hide both the info panel and the display.
  for (LinkMicStatus idle : {LinkMicStatus::Idle, LinkMicStatus::Ended}) {
    remote->UpdateLinkliveWndStatus(LinkMicStatus::InCall, 0);
    remote->UpdateLinkliveWndStatus(idle, 0);
    EXPECT_TRUE(info->isHidden());
    EXPECT_TRUE(display->isHidden());
  }
  // Escape closes nothing.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(remote, &escape);
  EXPECT_TRUE(remote->isVisible());

  // A rejection shows the callee's nick followed by the rejection text, as plain text, then hides
  // the window and marks it invalid.
  remote->UpdateLinkliveWndStatus(LinkMicStatus::Rejected, 0);
  EXPECT_FALSE(info->isHidden());
  EXPECT_EQ(Qt::PlainText, remote->CallingTipsLabel()->textFormat());
  EXPECT_EQ(QString("<b>N</b>") + T("Sorvi.RejectCall"), remote->CallingTipsLabel()->text());
  EXPECT_FALSE(remote->isVisible());
  EXPECT_FALSE(remote->IsVaild());
}

// ---- The big-screen switch layer -------------------------------------------------------

HoverRemoteWidget* ValidRemote() {
  // Reopens the guest window, which the status table test left hidden and invalid.
  Window()->ShowLinkliveWnd();
  HoverRemoteWidget* remote = Window()->RemoteWindow();
  // The guest's window may be hidden at this point: the remote window then waits.
  if (remote && !remote->isVisible()) remote->ShowLinkliveWnd();
  return remote;
}

void Enter(QWidget* widget) {
  // The event goes straight to the widget without the window system, so the test does not need a
  // real pointer.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(widget, &enter);
}

void Mouse(QWidget* widget, QEvent::Type type, QPoint at) {
  // The event carries the left button as both the trigger and the held button, and its global
  // position is mapped from the widget point.
  QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// The --as-fans switch runs the process as the guest instead of the anchor, which changes the
// button texts and whether the engine is told of a switch.
bool FansRole() { return Has("as-fans"); }

// Back to the partner in the small window, the layer hidden, nothing recorded.
void ResetLayout() {
  // Puts the partner back in the small window, clears the double's records, and hides the layer
  // with its title restored, so each case starts the same way.
  Window()->SwitchRemoteLayout(false);
  Kivo()->ClearRecordsForTest();
  HoverRemoteWidget* remote = Window()->RemoteWindow();
  if (remote) {
    remote->SwitchLayer()->HideSwitch();
    remote->SwitchLayer()->SwitchTitle();
  }
}

TEST(LinkMicSwitchLayer, EnteringTheValidWindowShowsTheLayer) {
  HoverRemoteWidget* remote = ValidRemote();
  ASSERT_NE(nullptr, remote);
  ResetLayout();
  HoverRemoteSwitchWidget* layer = remote->SwitchLayer();
  ASSERT_TRUE(layer->isHidden());
  // Sets the hover icon first, so the check after entering the window shows that entering puts the
  // plain icon back.
  layer->HoverIcon();
  Window()->ShowNoMicHintTipsInMain();
  const bool tipShown = Window()->IsNoMicTipsVisibleinMain();
  // The guest role is excused from this check: the bar test shows that no-microphone tips are
  // refused for a guest.
  if (!FansRole()) EXPECT_TRUE(tipShown);
  Enter(remote);
  EXPECT_TRUE(layer->isVisible());
  // Entering the window hides the main window's no-microphone tip.
  if (tipShown) EXPECT_FALSE(Window()->IsNoMicTipsVisibleinMain());
  // The layer is placed at the remote window's own position.
  EXPECT_EQ(remote->pos(), layer->pos());
  EXPECT_FALSE(layer->HoverIconShown());
  // The button's own enter and leave swap the icon.
  Enter(layer->SwitchButton());
  EXPECT_TRUE(layer->HoverIconShown());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(layer->SwitchButton(), &leave);
  EXPECT_FALSE(layer->HoverIconShown());
  // Escape closes neither the window nor the layer.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(layer, &escape);
  EXPECT_TRUE(layer->isVisible());
  // Not valid: entering shows nothing (and hides a shown layer).
  remote->SetRemoteWindowValid(false);
  Enter(remote);
  EXPECT_TRUE(layer->isHidden());
  remote->SetRemoteWindowValid(true);
  remote->hide();
  Enter(remote);
  EXPECT_TRUE(layer->isHidden());
  remote->show();
}

TEST(LinkMicSwitchLayer, ButtonTextAndSwitching) {
  HoverRemoteWidget* remote = ValidRemote();
  ASSERT_NE(nullptr, remote);
  ResetLayout();
  HoverRemoteSwitchWidget* layer = remote->SwitchLayer();
  QPushButton* button = layer->SwitchButton();
  // The anchor sees the _Fans text before switching and the _Anchor text after; the guest sees the
  // same text both ways.
  const QString before = FansRole() ? T("Sorvi.SwitchToBigScreen") : T("Sorvi.SwitchToBigScreen_Fans");
  const QString after = FansRole() ? T("Sorvi.SwitchToBigScreen") : T("Sorvi.SwitchToBigScreen_Anchor");
  EXPECT_EQ(before, button->text());
  // The button is sized to its text: the text's advance plus 37 pixels, and 20 pixels high.
  EXPECT_EQ(QFontMetrics(button->font()).horizontalAdvance(before) + 37, button->width());
  EXPECT_EQ(20, button->height());

  Enter(remote);
  // A click switches the layout and hides the layer. For the anchor the engine receives the
  // previous value, false; the guest role tells the engine nothing.
  button->click();
  EXPECT_TRUE(Window()->GetSwitchRemoteLayout());
  EXPECT_EQ(after, button->text());
  EXPECT_TRUE(layer->isHidden());
  if (FansRole()) {
    EXPECT_TRUE(Kivo()->LayoutSwitches().empty());
  } else {
    // The first switch hands the engine the previous layout value, false.
    EXPECT_EQ(std::vector<bool>{false}, Kivo()->LayoutSwitches());
  }
  // The switch works both ways and hands the engine the previous value.
  Enter(remote);
  button->click();
  EXPECT_FALSE(Window()->GetSwitchRemoteLayout());
  EXPECT_EQ(before, button->text());
  // Switching back appends true, the value held before the second click.
  if (!FansRole()) EXPECT_EQ((std::vector<bool>{false, true}), Kivo()->LayoutSwitches());
}

TEST(LinkMicSwitchLayer, PressesWithinTheTopStripLeftOfTheButtonEndSwitch) {
  HoverRemoteWidget* remote = ValidRemote();
  ASSERT_NE(nullptr, remote);
  HoverRemoteSwitchWidget* layer = remote->SwitchLayer();
  // The x coordinate, in layer coordinates, of the button's last pixel column: the right edge of
  // the top strip that switches.
  const int right = layer->SwitchButton()->mapTo(layer, QPoint(layer->SwitchButton()->width() - 1, 0)).x();
  struct Case {
    QEvent::Type type;
    QPoint at;
    bool switches;
  };
  // Worked cases: single presses at y 30 and 39 switch, while y 40 does not, so the strip is rows
  // 0 to 39. Column right switches and right + 1 does not. A press at (200, 100) does nothing, but
  // a double click anywhere switches.
  const Case cases[] = {
      {QEvent::MouseButtonPress, {10, 30}, true},
      {QEvent::MouseButtonPress, {10, 39}, true},
      {QEvent::MouseButtonPress, {10, 40}, false},
      {QEvent::MouseButtonPress, {right, 5}, true},
      {QEvent::MouseButtonPress, {right + 1, 5}, false},
      {QEvent::MouseButtonPress, {200, 100}, false},
      {QEvent::MouseButtonDblClick, {200, 150}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y() << " type " << c.type);
    // Each case starts from the small layout with the layer freshly shown by an enter.
    ResetLayout();
    Enter(remote);
    ASSERT_TRUE(layer->isVisible());
    Mouse(layer, c.type, c.at);
    EXPECT_EQ(c.switches, Window()->GetSwitchRemoteLayout());
    EXPECT_EQ(c.switches, layer->isHidden());
  }
  ResetLayout();
}

TEST(LinkMicSwitchLayer, ResetHidesLaterAndNotAGoneLayer) {
  HoverRemoteWidget* remote = ValidRemote();
  ASSERT_NE(nullptr, remote);
  ResetLayout();
  HoverRemoteSwitchWidget* layer = remote->SwitchLayer();
  Enter(remote);
  ASSERT_TRUE(layer->isVisible());
  // The hide is posted, so the layer is still visible right after Reset and hides once the event
  // loop runs.
  layer->Reset();
  EXPECT_TRUE(layer->isVisible());  // the hide comes back through the UI loop
  ASSERT_TRUE(WaitFor([&] { return layer->isHidden(); }, 5s));

  // A layer destroyed before its delayed hide: the hide finds nothing.
  const int gone = HoverRemoteSwitchWidget::GoneLayerHides();
  // A parentless layer, owned by the test alone, so it can be deleted before its posted hide runs.
  auto* spare = new HoverRemoteSwitchWidget(nullptr);
  spare->show();
  spare->Reset();
  delete spare;
  ASSERT_TRUE(WaitFor([&] { return HoverRemoteSwitchWidget::GoneLayerHides() == gone + 1; }, 5s));
}

// ---- The graphics thread's drawing ---------------------------------------------------------

// One solid green 640 x 360 picture (BT.601, limited range).
void PushGreen(obs_source_t* source) {
  // I420 stores a full-size Y plane and quarter-size U and V planes: 640 x 360 luma bytes and 320
  // x 180 bytes each of U and V.
  constexpr uint32_t w = 640, h = 360;
  // Static, so the buffers are filled once and stay alive while the pusher thread keeps passing
  // them in.
  static const std::vector<uint8_t> y(w * h, 145), u((w / 2) * (h / 2), 54), v((w / 2) * (h / 2), 34);
  kivo_source_push_i420(source, y.data(), u.data(), v.data(), w, h, 0);
}

TEST(LinkMicRemoteDrawing, EmptySourceThenFramesWhileTheUiFlipsEverything) {
  HoverRemoteWidget* remote = ValidRemote();
  ASSERT_NE(nullptr, remote);
  remote->SetRemoteWindowValid(true);
  remote->UpdateLinkliveWndStatus(LinkMicStatus::InCall, 0);
  obs_source_t* source = remote->GetRemoteSource();
  ASSERT_NE(nullptr, source);
  // Drawing needs both a visible display widget and its native display.
  ASSERT_TRUE(WaitFor([&] { return remote->Display()->isVisible() && remote->Display()->GetDisplay(); }));
  // No frame yet: the partner's picture is 0 x 0 and is drawn as 1 x 1.
  ASSERT_EQ(0u, obs_source_get_width(source));
  const uint64_t first = remote->DrawnCount();
  // Five more pictures drawn with no frame show that an empty source does not stop the drawing.
  ASSERT_TRUE(WaitFor([&] { return remote->DrawnCount() >= first + 5; }));

  // Frames arrive on another thread, as from the link-mic bridge, while the UI
  // thread flips the valid flag, the layout and the status.
  kivo_source_set_size(source, 640, 360);
  std::atomic<bool> stop{false};
  // Pushes frames from a second thread until told to stop; the stop flag is atomic because the UI
  // thread writes it.
  std::thread pusher([&] {
    while (!stop.load()) {
      PushGreen(source);
      std::this_thread::sleep_for(5ms);  // a frame rate, not a synchronisation
    }
  });
  const uint64_t start = remote->DrawnCount();
  int flips = 0;
  // WaitFor polls this body on the UI thread. Each poll flips the state: the window is invalid on
  // every third flip, the layout is switched on even flips, Calling appears every fifth flip with
  // countdown flips % 6, and InCall otherwise. Polling stops once 120 more pictures have been
  // drawn.
  const bool drew = WaitFor([&] {
    ++flips;
    remote->SetRemoteWindowValid(flips % 3 != 0);
    Window()->SwitchRemoteLayout(flips % 2 == 0);
    remote->UpdateLinkliveWndStatus(flips % 5 == 0 ? LinkMicStatus::Calling : LinkMicStatus::InCall, flips % 6);
    return remote->DrawnCount() >= start + 120;
  });
  // The pusher is stopped and joined before the state is restored and the source cleared, so no
  // frame arrives after the clear.
  stop = true;
  pusher.join();
  EXPECT_TRUE(drew) << remote->DrawnCount() - start << " pictures in " << flips << " flips";
  // Restores the layout, validity and status that later tests expect, then clears the source.
  Window()->SwitchRemoteLayout(false);
  remote->SetRemoteWindowValid(true);
  remote->UpdateLinkliveWndStatus(LinkMicStatus::Ended, 0);
  kivo_source_clear(source);
}

TEST(LinkMicRemoteDrawing, SwitchedLayoutDrawsTheCurrentScene) {
  HoverRemoteWidget* remote = ValidRemote();
  ASSERT_NE(nullptr, remote);
  remote->SetRemoteWindowValid(true);
  remote->UpdateLinkliveWndStatus(LinkMicStatus::InCall, 0);
  obs_source_t* source = remote->GetRemoteSource();
  ASSERT_TRUE(WaitFor([&] { return remote->Display()->isVisible() && remote->Display()->GetDisplay(); }));
  obs_video_info ovi = {};
  ASSERT_TRUE(obs_get_video_info(&ovi));
  // The studio width must differ from the partner's 640 for the drawn width to tell the two
  // layouts apart.
  ASSERT_NE(640u, ovi.base_width);
  kivo_source_set_size(source, 640, 360);
  Window()->SwitchRemoteLayout(false);
  // Each condition holds only once a picture drawn after the change shows it.
  auto drawsWidth = [&](uint32_t width) {
    // A frame is pushed on every poll so that a picture is drawn after each layout change.
    return WaitFor([&] {
      PushGreen(source);
      return remote->LastDrawnWidth() == width;
    });
  };
  EXPECT_TRUE(drawsWidth(640));
  Window()->SwitchRemoteLayout(true);
  // Switched, the display draws the studio scene at its base width.
  EXPECT_TRUE(drawsWidth(ovi.base_width));
  Window()->SwitchRemoteLayout(false);
  EXPECT_TRUE(drawsWidth(640));
  remote->UpdateLinkliveWndStatus(LinkMicStatus::Ended, 0);
}

// ---- What the screen shows -------------------------------------------------------------

QImage GrabDisplay(QWidget* display) {
  // Grabs the real screen over the display's global rectangle, so anything in front of the remote
  // window would spoil the colours; that is why the panel is hidden and the window raised.
  return GrabScreenRect(QRect(display->mapToGlobal(QPoint(0, 0)), display->size()));
}

// The hex name of a colour, for failure messages.
std::string Name(const QColor& c) { return c.name().toStdString(); }

TEST(LinkMicRemotePicture, PartnerLetterboxedAndTheSceneWhenSwitched) {
  // Nothing of ours over the remote window.
  if (Panel()) Panel()->hide();
  HoverRemoteWidget* remote = ValidRemote();
  ASSERT_NE(nullptr, remote);
  remote->SetRemoteWindowValid(true);
  remote->raise();
  Window()->SwitchRemoteLayout(false);
  obs_source_t* source = remote->GetRemoteSource();
  remote->UpdateLinkliveWndStatus(LinkMicStatus::InCall, 0);
  OBSQTDisplay* display = remote->Display();
  ASSERT_TRUE(WaitFor([&] { return display->isVisible() && display->GetDisplay(); }));
  // The display is 240 x 180. A 640 x 360 partner picture scaled to the full width is 360 * 240 /
  // 640 = 135 rows high, with about 22 grey rows above and below.
  ASSERT_EQ(QSize(240, 180), display->size());
  kivo_source_set_size(source, 640, 360);
  // Green allows a tolerance of 24 for the conversion from YUV; the grey background must match
  // within 4.
  const QColor green(0, 255, 0), grey(0x40, 0x40, 0x40), red(255, 0, 0);
  QImage image;
  // Frames keep coming, as from the link-mic bridge, until the screen shows them.
  ASSERT_TRUE(WaitFor([&] {
    PushGreen(source);
    image = GrabDisplay(display);
    // Waits until the centre shows green and the top shows the grey background, both read from the
    // same grab.
    return !image.isNull() && Near(image.pixelColor(120, 90), green, 24) && Near(image.pixelColor(120, 5), grey, 4);
  })) << "centre " << Name(image.pixelColor(120, 90)) << " top " << Name(image.pixelColor(120, 5));
  // A 240 x 135 band, centred: rows 23 to 157.
  for (int y : {25, 90, 155}) EXPECT_TRUE(Near(image.pixelColor(120, y), green, 24)) << y;
  // Columns 1 and 238 are green, so the picture fills the full width with no side bars.
  for (int x : {1, 238}) EXPECT_TRUE(Near(image.pixelColor(x, 90), green, 24)) << x;
  for (int y : {5, 20, 160, 175}) EXPECT_TRUE(Near(image.pixelColor(120, y), grey, 4)) << y;

  // Switched: the small window shows the studio's current scene, a red colour source.
  OBSScene scene = Window()->GetCurrentScene();
  ASSERT_NE(nullptr, scene.Get());
  obs_video_info ovi = {};
  ASSERT_TRUE(obs_get_video_info(&ovi));
  OBSDataAutoRelease settings = obs_data_create();
  // Width and height are set to the studio's base size, so the colour source covers the whole
  // scene and the centre pixel is red whatever else the scene holds.
  obs_data_set_int(settings, "color", 0xFF0000FF);  // ABGR: opaque red
  obs_data_set_int(settings, "width", ovi.base_width);
  obs_data_set_int(settings, "height", ovi.base_height);
  OBSSourceAutoRelease colour = obs_source_create("color_source", "remote test red", settings, nullptr);
  // Added inside an atomic update, the way the studio adds its own items (the
  // studio's item-added handler takes the scene's locks again).
  struct Add {
    obs_source_t* source;
    obs_sceneitem_t* item;
  } add{colour, nullptr};
  // The item is added inside the scene's atomic update, the same way the studio adds items.
  obs_scene_atomic_update(
      scene, [](void* data, obs_scene_t* target) {
        auto* a = static_cast<Add*>(data);
        a->item = obs_scene_add(target, a->source);
      },
      &add);
  obs_sceneitem_t* item = add.item;
  ASSERT_NE(nullptr, item);
  // Switched, the small window shows the scene instead of the partner, so the centre turns red
  // even though green frames keep coming.
  Window()->SwitchRemoteLayout(true);
  EXPECT_TRUE(WaitFor([&] {
    PushGreen(source);
    image = GrabDisplay(display);
    return Near(image.pixelColor(120, 90), red, 24);
  })) << "centre " << Name(image.pixelColor(120, 90));
  // Restores the small layout, removes the red item and ends the call, so the scene and window
  // return to their earlier state.
  Window()->SwitchRemoteLayout(false);
  obs_sceneitem_remove(item);
  remote->UpdateLinkliveWndStatus(LinkMicStatus::Ended, 0);
}

}  // namespace
