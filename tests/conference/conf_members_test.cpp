// The member list window and its rows under a real X server, with the
// conference manager, the scripted conference library and the fake host
// in-process; the roster arrives as host notifications 101 and 102. One
// process a case (the manager is a process-wide object).
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidgetAction>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <obs/util/base.h>

#include "CConfMemberItem.h"
#include "CConfMembersWindow.h"
#include "conf_windows_fixture.h"
#include "ui_CConfMemberItem.h"
#include "ui_CConfMembersWindow.h"

namespace conf_windows_test {
namespace {

using hostlink_test::CountLog;
using hostlink_test::LogContains;

// A host notification 101 with every field the rows read.
std::string Member(const std::string& uid, int status, int64_t stamp, int sub = 0, const std::string& reject = "",
                   int mic = 0, const std::string& nick = "") {
  std::ostringstream s;
  s << R"({"conference_id":"c","user_id":")" << uid << R"(","nick":")" << (nick.empty() ? uid : nick)
    << R"(","role":0,"attend_status":)" << status << R"(,"sub_status":)" << sub << R"(,"reject_description":")"
    << reject << R"(","camera_status":0,"mic_status":)" << mic << R"(,"device_id":"","start_timestamp":)" << stamp
    << "}";
  return s.str();
}

std::string Profile(const std::string& uid, const std::string& nick, const std::string& header_image = "") {
  return R"({"user_id":")" + uid + R"(","nick":")" + nick + R"(","header_image":")" + header_image +
         R"(","org":""})";
}

QString Text(const char* key) { return QString::fromStdString(ConfText(key)); }

// Serves GET requests on a loopback port the kernel picks: "/red.png" a
// 64 x 48 red PNG, "/junk.png" bytes no picture loader reads, anything else
// 404. Counts the requests by path.
class AvatarServer {
 public:
  AvatarServer() {
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QByteArray png;
    {
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      red.save(&buffer, "PNG");
    }
    red_png_ = png.toStdString();
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  ~AvatarServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int Requests(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_[path];
  }

 private:
  void Serve() {
    for (;;) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[1024];
      while (req.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(c, buf, sizeof(buf));
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      std::string path;
      if (req.rfind("GET ", 0) == 0) path = req.substr(4, req.find(' ', 4) - 4);
      std::string body = "missing";
      std::string status = "404 Not Found";
      if (path == "/red.png") {
        body = red_png_;
        status = "200 OK";
      } else if (path == "/junk.png") {
        body = "\x89PNG this is no picture";
        status = "200 OK";
      }
      // Counted before the reply goes out: a test that has seen the reply's
      // effect must find the request counted.
      {
        std::lock_guard<std::mutex> lock(mu_);
        ++requests_[path];
      }
      const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
      (void)!write(c, reply.data(), reply.size());
      close(c);
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string red_png_;
  std::mutex mu_;
  std::map<std::string, int> requests_;
  std::thread thread_;
};

// Opens with the row menu (inside the menu's own loop), records its entries
// as (glyph, text) with separators as ("-", "-"), runs `act`, closes it.
struct MenuProbe {
  bool opened = false;
  std::vector<std::pair<QString, QString>> rows;
  std::function<void(QMenu*)> act;

  void Arm() {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [this, timer] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || !menu->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      opened = true;
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
          rows.emplace_back("-", "-");
          continue;
        }
        auto* wa = qobject_cast<QWidgetAction*>(a);
        QWidget* row = wa ? wa->defaultWidget() : nullptr;
        auto* icon = row ? row->findChild<QLabel*>("moreMenuIcon") : nullptr;
        auto* text = row ? row->findChild<QLabel*>("moreMenuText") : nullptr;
        rows.emplace_back(icon ? icon->text() : QString(), text ? text->text() : QString());
      }
      if (act) act(menu);
      menu->close();
    });
    timer->start();
    stop_timer = timer;
  }
  ~MenuProbe() {
    if (stop_timer) stop_timer->deleteLater();
  }
  QPointer<QTimer> stop_timer;
};

QAction* ActionWithText(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    auto* wa = qobject_cast<QWidgetAction*>(a);
    if (!wa || !wa->defaultWidget()) continue;
    auto* label = wa->defaultWidget()->findChild<QLabel*>("moreMenuText");
    if (label && label->text() == text) return a;
  }
  return nullptr;
}

std::pair<QString, QString> Entry(char16_t glyph, const char* key) { return {QString(QChar(glyph)), Text(key)}; }
const std::pair<QString, QString> kSeparator{"-", "-"};

// Counts the mouse moves that reach a widget (also those its children pass
// up).
class MoveCounter : public QObject {
 public:
  explicit MoveCounter(QWidget* w) { w->installEventFilter(this); }
  int moves = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseMove) ++moves;
    return false;
  }
};

class ConfMembersTest : public ConfWindowsTest {
 protected:
  void TearDown() override {
    if (mgr) mgr->Init(&main_window, nullptr, nullptr);
    ConfWindowsTest::TearDown();
    members.reset();
  }

  // The manager with a member list window, joined as "me"; `before_join`
  // sees the new window before the manager has it.
  void StartMembers(bool caller, const std::function<void()>& before_join = nullptr) {
    Start(caller);
    members = std::make_unique<CConfMembersWindow>(nullptr);
    if (before_join) before_join();
    mgr->Init(&main_window, nullptr, members.get());
    ASSERT_TRUE(fake_host.SendFrame(100, kJoin));
    ASSERT_TRUE(RunLoopUntil([&] { return !Frames(800).empty(); }, kWait));
  }

  // 101 for each, then waits until both lists hold that many rows.
  void Roster(const std::vector<std::string>& notifications, int joined, int unjoined) {
    for (const auto& n : notifications) ASSERT_TRUE(fake_host.SendFrame(101, n));
    ASSERT_TRUE(RunLoopUntil(
        [&] {
          return members->RowCount(kConfMembersJoined) == joined && members->RowCount(kConfMembersUnjoined) == unjoined;
        },
        kWait))
        << members->RowCount(kConfMembersJoined) << " " << members->RowCount(kConfMembersUnjoined);
  }

  // The usual roster: me, u1 (microphone off) and u2 joined; u3 being called.
  void UsualRoster() {
    Roster({Member("me", 3, 1), Member("u1", 3, 1, 0, "", /*mic=*/1), Member("u2", 3, 1), Member("u3", 1, 1)}, 3, 1);
  }

  CConfMemberItem* Row(ConfMembersTab tab, const std::string& uid) { return members->FindItem(tab, uid); }
  QString TabText(int tab) { return members->Form()->tabWidget->tabText(tab); }

  // Opens the row's menu (by its button where the row shows it); `probe`
  // records it and runs its action.
  static void OpenMenu(MenuProbe& probe, CConfMemberItem* row) {
    probe.Arm();
    if (row->Form()->btnMore->isHidden())
      row->on_btnMore_clicked();
    else
      row->Form()->btnMore->click();
  }

  // The request text of the latest "C2S_NTF_CONF_KICKMEMBER:" line.
  static std::string KickLine() {
    std::string out;
    const std::string prefix = "C2S_NTF_CONF_KICKMEMBER:";
    for (const auto& line : hostlink_test::LogLines())
      if (line.text.rfind(prefix, 0) == 0) out = line.text.substr(prefix.size());
    return out;
  }

  std::vector<uint32_t> Commands(std::initializer_list<uint32_t> of) {
    std::vector<uint32_t> out;
    for (const auto& f : fake_host.Frames())
      for (uint32_t c : of)
        if (f.command == c) out.push_back(c);
    return out;
  }

  int BiLogs(const std::string& gm_key) {
    int n = 0;
    for (const auto& p : Frames(508))
      if (p.find(R"("gm_key":")" + gm_key + "\"") != std::string::npos) ++n;
    return n;
  }

  std::unique_ptr<CConfMembersWindow> members;
};

TEST_F(ConfMembersTest, RosterFillsBothTabs) {
  const QString joined = Text("Conf.Members.Joined");
  const QString unjoined = Text("Conf.Members.Unjoined");
  StartMembers(/*caller=*/false, [&] {
    EXPECT_EQ(TabText(0), joined + "(0)");
    EXPECT_EQ(TabText(1), unjoined + "(0)");
  });

  Roster({Member("me", 3, 1), Member("u1", 3, 1), Member("u2", 3, 1), Member("u3", 1, 1),
          Member("u4", 4, 1, /*sub=*/4, "Away <b>until</b> 5"), Member("u5", 4, 1, /*sub=*/3)},
         3, 3);
  EXPECT_EQ(TabText(0), joined + "(3)");
  EXPECT_EQ(TabText(1), unjoined + "(3)");
  // Rows in the order of arrival, named from the roster.
  QListWidget* list = members->Form()->joinMemberListWidget;
  std::vector<std::string> order;
  for (int i = 0; i < list->count(); ++i)
    order.push_back(qobject_cast<CConfMemberItem*>(list->itemWidget(list->item(i)))->uid());
  EXPECT_EQ(order, (std::vector<std::string>{"me", "u1", "u2"}));
  EXPECT_EQ(Row(kConfMembersJoined, "u1")->Form()->labelNick->text(), "u1");
  EXPECT_EQ(Row(kConfMembersJoined, "u1")->size(), QSize(258, 48));
  EXPECT_EQ(list->item(1)->sizeHint(), QSize(258, 48));

  // Status lines of the not-joined rows.
  struct Case {
    const char* uid;
    QString status;
  } cases[] = {
      {"u3", Text("Conf.Members.Calling")},
      {"u4", "Away <b>until</b> 5"},
      {"u5", Text("Conf.Members.Status.Busy")},
  };
  for (const auto& c : cases) {
    CConfMemberItem* row = Row(kConfMembersUnjoined, c.uid);
    ASSERT_NE(row, nullptr) << c.uid;
    EXPECT_FALSE(row->Form()->labelStatus->isHidden()) << c.uid;
    EXPECT_EQ(row->Form()->labelStatus->text(), c.status) << c.uid;
    EXPECT_EQ(row->Form()->labelStatus->textFormat(), Qt::PlainText) << c.uid;
    EXPECT_FALSE(row->Form()->btnCall->isHidden()) << c.uid;
  }
  for (const char* uid : {"me", "u1", "u2"}) {
    EXPECT_TRUE(Row(kConfMembersJoined, uid)->Form()->labelStatus->isHidden()) << uid;
    EXPECT_TRUE(Row(kConfMembersJoined, uid)->Form()->btnCall->isHidden()) << uid;
  }

  // A profile change (102) renames the row.
  ASSERT_TRUE(fake_host.SendFrame(102, Profile("u2", "Second")));
  ASSERT_TRUE(RunLoopUntil([&] { return Row(kConfMembersJoined, "u2")->Form()->labelNick->text() == "Second"; }, kWait));

  // A member who joins moves from one tab to the other.
  Roster({Member("u3", 3, 2)}, 4, 2);
  EXPECT_EQ(Row(kConfMembersUnjoined, "u3"), nullptr);
  EXPECT_TRUE(Row(kConfMembersJoined, "u3")->Form()->labelStatus->isHidden());
  EXPECT_EQ(TabText(0), joined + "(4)");
  EXPECT_EQ(TabText(1), unjoined + "(2)");

  // The same uid again: one row, refreshed from the second profile, the
  // tab text left alone.
  members->Form()->tabWidget->setTabText(0, "marker");
  ConfMemberProfile again;
  again.user_id = "u1";
  again.nick = "u1 again";
  members->AddJoinedMember("u1", again);
  EXPECT_EQ(members->RowCount(kConfMembersJoined), 4);
  EXPECT_EQ(Row(kConfMembersJoined, "u1")->Form()->labelNick->text(), "u1 again");
  EXPECT_EQ(TabText(0), "marker");
  EXPECT_EQ(CountLog("CConfMembersWindow::AddJoinedMember, uid exist, uid=u1", LOG_INFO), 1);
  // An unknown uid: the tab text is written again, with the same count.
  members->RemoveJoinedMember("nobody");
  EXPECT_EQ(TabText(0), joined + "(4)");
  members->Form()->tabWidget->setTabText(1, "marker");
  members->RemoveUnjoinedMember("nobody");
  EXPECT_EQ(TabText(1), unjoined + "(2)");

  // A new joined row never shows a status line or call button, even while
  // its profile says it is being called.
  ConfMemberProfile calling;
  calling.user_id = "u9";
  calling.nick = "u9";
  calling.attend_status = 1;
  members->AddJoinedMember("u9", calling);
  CConfMemberItem* u9 = Row(kConfMembersJoined, "u9");
  ASSERT_NE(u9, nullptr);
  EXPECT_TRUE(u9->Form()->labelStatus->isHidden());
  EXPECT_TRUE(u9->Form()->btnCall->isHidden());
  EXPECT_EQ(u9->status(), 3);
  EXPECT_EQ(TabText(0), joined + "(5)");
  // ... while a second add of the same row follows its profile.
  members->AddJoinedMember("u9", calling);
  EXPECT_FALSE(u9->Form()->labelStatus->isHidden());
  EXPECT_EQ(u9->Form()->labelStatus->text(), Text("Conf.Members.Calling"));

  // A profile without uid is refused; unknown uids change nothing.
  ConfMemberProfile nobody;
  members->AddUnjoinedMember("x", nobody);
  EXPECT_EQ(CountLog("CConfMembersWindow::AddUnjoinedMember, uid=null", LOG_WARNING), 1);
  EXPECT_EQ(members->RowCount(kConfMembersUnjoined), 2);
  members->UpdateMemberInfo("nobody", again);
  members->UpdateMemberMuteStatus(STREAM_TRACK_AUDIO, "nobody", true);

  // A removed member (status 5) leaves both lists; the row goes at once.
  QPointer<CConfMemberItem> u5 = Row(kConfMembersUnjoined, "u5");
  Roster({Member("u5", 5, 2)}, 5, 1);
  EXPECT_TRUE(u5.isNull());
}

TEST_F(ConfMembersTest, WithoutTheCallerSwitchThereAreNoHostControls) {
  StartMembers(/*caller=*/false);
  UsualRoster();
  for (const char* uid : {"me", "u1", "u2"}) EXPECT_TRUE(Row(kConfMembersJoined, uid)->Form()->btnMore->isHidden());
  EXPECT_TRUE(Row(kConfMembersUnjoined, "u3")->Form()->btnMore->isHidden());
  auto* ui = members->Form();
  EXPECT_TRUE(ui->btnMuteAll->isHidden());
  EXPECT_TRUE(ui->btnCallAll->isHidden());
  members->SwitchTap(kConfMembersUnjoined);
  EXPECT_EQ(ui->tabWidget->currentIndex(), 1);
  EXPECT_FALSE(ui->btnCallAll->isHidden());
  EXPECT_TRUE(ui->btnMuteAll->isHidden());
  members->SwitchTap(kConfMembersJoined);
  EXPECT_TRUE(ui->btnCallAll->isHidden());
  EXPECT_TRUE(ui->btnMuteAll->isHidden());
  // The glyph is on the button even where it is hidden.
  EXPECT_EQ(Row(kConfMembersJoined, "u1")->Form()->btnMore->text(), QString(QChar(0xE926)));
}

TEST_F(ConfMembersTest, TheCallerHasMuteAllAndRowMenus) {
  StartMembers(/*caller=*/true);
  UsualRoster();
  auto* ui = members->Form();
  EXPECT_FALSE(ui->btnMuteAll->isHidden());
  EXPECT_TRUE(ui->btnCallAll->isHidden());
  for (const char* uid : {"me", "u1", "u2"}) EXPECT_FALSE(Row(kConfMembersJoined, uid)->Form()->btnMore->isHidden());
  // Being called hides it, and nothing shows it again.
  CConfMemberItem* u3 = Row(kConfMembersUnjoined, "u3");
  EXPECT_TRUE(u3->Form()->btnMore->isHidden());
  Roster({Member("u6", 4, 1, /*sub=*/3)}, 3, 2);
  EXPECT_FALSE(Row(kConfMembersUnjoined, "u6")->Form()->btnMore->isHidden());
  ASSERT_TRUE(fake_host.SendFrame(101, Member("u3", 6, 2)));
  ASSERT_TRUE(RunLoopUntil([&] { return u3->Form()->labelStatus->text() == Text("Conf.Members.Status.Leave"); }, kWait));
  EXPECT_TRUE(u3->Form()->btnMore->isHidden());
  members->SwitchTap(kConfMembersUnjoined);
  EXPECT_TRUE(ui->btnMuteAll->isHidden());
  EXPECT_FALSE(ui->btnCallAll->isHidden());
  members->SwitchTap(kConfMembersJoined);
  EXPECT_FALSE(ui->btnMuteAll->isHidden());
  EXPECT_TRUE(ui->btnCallAll->isHidden());
}

TEST_F(ConfMembersTest, RowMenusOfTheCaller) {
  StartMembers(/*caller=*/true);
  UsualRoster();
  const QString mute = Text("Conf.Members.Mute");
  const QString unmute = Text("Conf.Members.UnMute");
  const QString kick = Text("Conf.Members.Kicked");

  // The mute entry follows the row's flag as reported back; the action asks
  // for the other state and leaves the flag alone.
  CConfMemberItem* u1 = Row(kConfMembersJoined, "u1");
  EXPECT_TRUE(u1->mute());  // microphone off in the roster
  members->UpdateMemberMuteStatus(STREAM_TRACK_AUDIO, "u1", false);
  members->UpdateMemberMuteStatus(STREAM_TRACK_VIDEO, "u1", true);
  EXPECT_FALSE(u1->mute());
  EXPECT_TRUE(u1->camera_mute());
  {
    MenuProbe probe;
    probe.act = [&](QMenu* m) { ActionWithText(m, mute)->trigger(); };
    OpenMenu(probe, u1);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.rows, (std::vector<std::pair<QString, QString>>{Entry(0xE6D3, "Conf.Members.Mute"), kSeparator,
                                                                    Entry(0xE6D1, "Conf.Members.Kicked")}));
    ASSERT_TRUE(RunLoopUntil([&] { return !Frames(803).empty(); }, kWait));
    EXPECT_NE(Frames(803)[0].find(R"("user_id":"u1")"), std::string::npos) << Frames(803)[0];
    EXPECT_FALSE(u1->mute());
  }
  members->UpdateMemberMuteStatus(STREAM_TRACK_AUDIO, "u1", true);
  {
    MenuProbe probe;
    probe.act = [&](QMenu* m) { ActionWithText(m, unmute)->trigger(); };
    OpenMenu(probe, u1);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.rows.front(), Entry(0xE6D6, "Conf.Members.UnMute"));
    ASSERT_TRUE(RunLoopUntil([&] { return !Frames(804).empty(); }, kWait));
    EXPECT_NE(Frames(804)[0].find(R"("user_id":"u1")"), std::string::npos) << Frames(804)[0];
  }
  EXPECT_EQ(CountLog("on_mute_action", LOG_INFO), 2);

  // The own row: mute is the own microphone, and end instead of remove.
  CConfMemberItem* own = Row(kConfMembersJoined, "me");
  {
    MenuProbe probe;
    probe.act = [&](QMenu* m) { ActionWithText(m, mute)->trigger(); };
    OpenMenu(probe, own);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.rows, (std::vector<std::pair<QString, QString>>{Entry(0xE6D3, "Conf.Members.Mute"), kSeparator,
                                                                    Entry(0xE6D1, "Conf.Action.EndConf")}));
    ASSERT_TRUE(RunLoopUntil([&] { return main_window.Count("UpdateMuteIcon:1:1") == 1; }, kWait));
  }

  // A not-joined row: remove only. The request goes out synchronously with
  // the member's participant id.
  CConfMemberItem* u3 = Row(kConfMembersUnjoined, "u3");
  {
    MenuProbe probe;
    probe.act = [&](QMenu* m) { ActionWithText(m, kick)->trigger(); };
    OpenMenu(probe, u3);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.rows, (std::vector<std::pair<QString, QString>>{Entry(0xE6D1, "Conf.Members.Kicked")}));
    const std::string pid = mgr->GetParticipantId("u3");
    ASSERT_FALSE(pid.empty());
    const std::string sent = KickLine();
    for (const std::string& field :
         {std::string(R"("conference_id":"c")"), std::string(R"("user_id":"u3")"), R"("participant_id":")" + pid + "\""})
      EXPECT_NE(sent.find(field), std::string::npos) << sent;
    ASSERT_TRUE(RunLoopUntil([&] { return !Frames(802).empty(); }, kWait));
    EXPECT_EQ(Frames(802)[0], sent);
  }
  // The row stays until the host reports the member removed.
  EXPECT_EQ(Row(kConfMembersUnjoined, "u3"), u3);
  EXPECT_EQ(CountLog("on_kick_action", LOG_INFO), 1);
}

TEST_F(ConfMembersTest, TheOwnRowOfAParticipantHangsUp) {
  StartMembers(/*caller=*/false);
  UsualRoster();
  CConfMemberItem* own = Row(kConfMembersJoined, "me");
  const QString hangup = Text("Conf.Action.Hangup");
  MenuProbe probe;
  probe.act = [&](QMenu* m) { ActionWithText(m, hangup)->trigger(); };
  OpenMenu(probe, own);
  ASSERT_TRUE(probe.opened);
  EXPECT_EQ(probe.rows, (std::vector<std::pair<QString, QString>>{Entry(0xE6D3, "Conf.Members.Mute"), kSeparator,
                                                                  Entry(0xE6D1, "Conf.Action.Hangup")}));
  ASSERT_TRUE(RunLoopUntil([&] { return BiLogs("on_hungup_action") == 1; }, kWait));
  EXPECT_EQ(main_window.Count("close"), 1);
  EXPECT_TRUE(LogContains("on_hungup_action"));
  // A participant's remote rows offer remove as well (the host decides).
  MenuProbe other;
  OpenMenu(other, Row(kConfMembersJoined, "u2"));
  ASSERT_TRUE(other.opened);
  EXPECT_EQ(other.rows.back(), Entry(0xE6D1, "Conf.Members.Kicked"));
}

TEST_F(ConfMembersTest, WindowButtonsSendTheirRequests) {
  StartMembers(/*caller=*/true);
  UsualRoster();
  auto* ui = members->Form();
  ASSERT_TRUE(ShowActive(members.get()));

  ui->btnMuteAll->click();
  EXPECT_TRUE(ui->btnMuteAll->isChecked());
  EXPECT_EQ(ui->btnMuteAll->text(), Text("Conf.Members.UnMute"));
  EXPECT_TRUE(members->IsMuteAll());
  ui->btnMuteAll->click();
  EXPECT_FALSE(ui->btnMuteAll->isChecked());
  EXPECT_EQ(ui->btnMuteAll->text(), Text("Conf.Members.MuteAll"));
  ASSERT_TRUE(RunLoopUntil([&] { return Commands({805, 806}).size() == 2; }, kWait));
  EXPECT_EQ(Commands({805, 806}), (std::vector<uint32_t>{805, 806}));
  EXPECT_NE(Frames(805)[0].find(R"("is_mute_all":true)"), std::string::npos) << Frames(805)[0];
  ASSERT_TRUE(RunLoopUntil([&] { return BiLogs("conference_mute_all_click") == 2; }, kWait));

  members->SwitchTap(kConfMembersUnjoined);
  ui->btnCallAll->click();
  ASSERT_TRUE(RunLoopUntil([&] { return Frames(809).size() == 1 && BiLogs("conference_call_all_click") == 1; }, kWait));
  EXPECT_EQ(Frames(809)[0], R"({"conference_id":"c","recall_uids":["u3"]})");

  ui->btnAddMember->click();
  ASSERT_TRUE(
      RunLoopUntil([&] { return Frames(801).size() == 1 && BiLogs("conference_add_member_click") == 1; }, kWait));
  const std::string add = Frames(801)[0];
  for (const char* uid : {"me", "u1", "u2", "u3"})
    EXPECT_NE(add.find(std::string("\"") + uid + "\""), std::string::npos) << add;

  // A row's own call button: that member only.
  Row(kConfMembersUnjoined, "u3")->Form()->btnCall->click();
  ASSERT_TRUE(RunLoopUntil([&] { return Frames(809).size() == 2; }, kWait));
  EXPECT_EQ(Frames(809)[1], R"({"conference_id":"c","recall_uids":["u3"]})");
  EXPECT_EQ(BiLogs("conference_call_all_click"), 1);
  for (const char* line : {"on_btnMuteAll_clicked", "on_btnCallAll_clicked", "on_btnAddMember_clicked",
                           "on_btnCall_clicked"})
    EXPECT_TRUE(LogContains(line)) << line;
}

TEST_F(ConfMembersTest, AvatarsComeRoundFromTheServerOrTheCache) {
  StartMembers(/*caller=*/false);
  UsualRoster();
  AvatarServer server;
  const std::string red = server.Url("/red.png");
  auto avatar = [&](ConfMembersTab tab, const std::string& uid) {
    const QPixmap p = Row(tab, uid)->Form()->labelAvatar->pixmap(Qt::ReturnByValue);
    return p.isNull() ? QImage() : p.toImage().convertToFormat(QImage::Format_ARGB32);
  };
  // The form's own picture until one arrives.
  EXPECT_FALSE(avatar(kConfMembersJoined, "u1").isNull());

  ASSERT_TRUE(fake_host.SendFrame(102, Profile("u1", "u1", red)));
  ASSERT_TRUE(RunLoopUntil([&] { return !Row(kConfMembersJoined, "u1")->avatar_data().empty(); }, kWait));
  const QImage picture = avatar(kConfMembersJoined, "u1");
  ASSERT_EQ(picture.size(), QSize(32, 32));
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(picture.pixel(31, 31)), 0);
  EXPECT_EQ(picture.pixel(16, 16), qRgba(255, 0, 0, 255));
  EXPECT_EQ(server.Requests("/red.png"), 1);

  // The same picture for another member: from the cache, no second request.
  ASSERT_TRUE(fake_host.SendFrame(102, Profile("u3", "u3", red)));
  ASSERT_TRUE(RunLoopUntil([&] { return !Row(kConfMembersUnjoined, "u3")->avatar_data().empty(); }, kWait));
  EXPECT_EQ(avatar(kConfMembersUnjoined, "u3"), picture);
  // ... and a row added later with that picture has it at once.
  ConfMemberProfile u8;
  u8.user_id = "u8";
  u8.header_image = red;
  members->AddUnjoinedMember("u8", u8);
  EXPECT_EQ(avatar(kConfMembersUnjoined, "u8"), picture);
  EXPECT_EQ(server.Requests("/red.png"), 1);

  // Bytes no loader reads: an empty picture.
  ASSERT_TRUE(fake_host.SendFrame(102, Profile("u2", "u2", server.Url("/junk.png"))));
  ASSERT_TRUE(RunLoopUntil([&] { return !Row(kConfMembersJoined, "u2")->avatar_data().empty(); }, kWait));
  EXPECT_TRUE(avatar(kConfMembersJoined, "u2").isNull());
  EXPECT_EQ(server.Requests("/junk.png"), 1);
}

TEST_F(ConfMembersTest, WindowShowsHidesDragsByItsTitleAndShowsNamesAsText) {
  StartMembers(/*caller=*/false);
  UsualRoster();
  auto* ui = members->Form();
  EXPECT_TRUE(members->windowFlags() & Qt::Tool);
  EXPECT_TRUE(members->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(members->width(), 260);
  members->move(300, 150);
  members->BringToTop();
  ASSERT_TRUE(RunLoopUntil([&] { return members->isVisible() && members->isActiveWindow(); }, kWait));
  EXPECT_EQ(main_window.Last("SetMembersBtnChecked"), "SetMembersBtnChecked:1");

  // A press 10 px down (the title strip) and moves drag the window.
  MoveCounter counter(members.get());
  const QPoint start = members->pos();
  ASSERT_TRUE(PointTo(members.get(), QPoint(100, 10), [] { return true; }));
  pointer.Press();
  // Each move stays within the strip of the window where it stands.
  pointer.MoveTo(start + QPoint(100 + 40, 10 + 10));
  ASSERT_TRUE(RunLoopUntil([&] { return members->pos() == start + QPoint(40, 10); }, kWait)) << members->pos().x();
  pointer.MoveTo(start + QPoint(100 + 70, 10 + 2));
  ASSERT_TRUE(RunLoopUntil([&] { return members->pos() == start + QPoint(70, 2); }, kWait));
  pointer.Release();
  // A press 30 px down (below the strip): moves reach the window and move
  // nothing.
  const QPoint here = members->pos();
  ASSERT_TRUE(PointTo(members.get(), QPoint(5, 30), [] { return true; }));
  pointer.Press();
  const int before = counter.moves;
  pointer.MoveTo(here + QPoint(5 + 60, 30 + 20));
  ASSERT_TRUE(RunLoopUntil([&] { return counter.moves > before; }, kWait));
  EXPECT_EQ(members->pos(), here);
  pointer.Release();

  // The close button hides it and unchecks the members button.
  ui->closeButton->click();
  EXPECT_FALSE(members->isVisible());
  EXPECT_EQ(main_window.Last("SetMembersBtnChecked"), "SetMembersBtnChecked:0");
  EXPECT_EQ(main_window.Count("SetMembersBtnChecked:1"), 1);

  // A name is shown as the characters it has.
  Roster({Member("u7", 3, 1, 0, "", 0, "<i>n</i>")}, 4, 1);
  QLabel* nick = Row(kConfMembersJoined, "u7")->Form()->labelNick;
  EXPECT_EQ(nick->text(), "<i>n</i>");
  EXPECT_EQ(nick->textFormat(), Qt::PlainText);
  members->BringToTop();
  ASSERT_TRUE(RunLoopUntil([&] { return members->isVisible(); }, kWait));
  EXPECT_GT(nick->sizeHint().width(), QFontMetrics(nick->font()).horizontalAdvance("n") * 3);
}

TEST_F(ConfMembersTest, TextsExistInBothLocales) {
  const std::string dir = std::string(getenv("PELLUM_SOURCE_DIR") ? getenv("PELLUM_SOURCE_DIR") : ".") +
                          "/data/studio/locale/";
  const std::string en = ReadFile(dir + "en-US.ini");
  const std::string zh = ReadFile(dir + "zh-CN.ini");
  ASSERT_FALSE(en.empty());
  for (const char* key :
       {"Conf.Action.Members", "Conf.Action.EndConf", "Conf.Action.Hangup", "Conf.Members.Call",
        "Conf.Members.AddMember", "Conf.Members.MuteAll", "Conf.Members.CallAll", "Conf.Members.Joined",
        "Conf.Members.Unjoined", "Conf.ShareScreen", "Conf.EndShare", "HoverTips"}) {
    EXPECT_NE(en.find(std::string("\n") + key + "=\""), std::string::npos) << key;
    EXPECT_NE(zh.find(std::string("\n") + key + "=\""), std::string::npos) << key;
  }
  // The bar's time placeholder must stay without a text.
  EXPECT_EQ(en.find("\nText="), std::string::npos);
}

}  // namespace
}  // namespace conf_windows_test
