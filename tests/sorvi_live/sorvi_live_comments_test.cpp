// sorvi-live's live comments over host requests 816-818 with the real main
// window in this process and the fake host answering the requests: one 816
// per live meta info in public live, the list reaching the comment panel
// inside the window's message column, the anchor's own comment (817) listed
// under the host's id, deletes (818), failures, and the end-of-live summary.
// The suites run in order on the one window of the process.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <obs.h>

#include "FakeHost.h"
#include "FinishInfoWindow.h"
#include "HoverToastWidget.h"
#include "HoverMsgWidget.h"
#include "IpcRequestMgr.h"
#include "LiveWindowHarness.h"
#include "log_tap.h"
#include "MsgItemBuddy.h"
#include "OBSApp.h"
#include "platform.h"
#include "support/test_loop.h"
#include "ui_HoverMsg.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using pellum::test::FakeHostReply;

HoverMsgWidget* Panel() { return Window()->HoverMessages(); }
QListWidget* List() { return Panel()->Form()->msgWidget; }
MsgItemBuddy* Row(int i) { return qobject_cast<MsgItemBuddy*>(List()->itemWidget(List()->item(i))); }

using sorvi_live_test::LogTap;

// The request frames of one command the studio has sent so far.
std::vector<std::string> Requests(uint32_t command) {
  std::vector<std::string> out;
  for (const auto& f : Host().Frames())
    if (f.command == command) out.push_back(f.payload);
  return out;
}

// Replies as the host does: one answer per request of `command`.
void Answer(uint32_t command, int code, const std::string& data, const std::string& error = "") {
  Host().SetRequestHandler(command, 813, [=](const std::string&) { return FakeHostReply{code, data, error}; });
}

const char kMeta[] = R"({"cid":"c-1","liveUuid":"u-1","title":"A b&c","uid":"anchor"})";

// ---- Public live (live-type 2) ---------------------------------------------------

TEST(LivePublicComments, PanelLivesInTheMessageColumn) {
  ASSERT_NE(Panel(), nullptr);
  EXPECT_EQ(Panel()->parentWidget(), Form()->msgWidget);
  EXPECT_FALSE(Panel()->isWindow());
  EXPECT_TRUE(Form()->msgWidget->layout()->indexOf(Panel()) >= 0);
}

TEST(LivePublicComments, MetaInfoAsksOnceAndTheRepliesRowsReachThePanel) {
  LogTap log;
  Answer(816, 0,
         R"({"msgs":[{"mid":"101","display_name":"Ann","msg":"hello","type":0},)"
         R"({"mid":"102","display_name":"Bo","msg":"hi there","type":0}]})");
  ASSERT_TRUE(Host().SendFrame(0, kMeta));
  ASSERT_TRUE(WaitFor([] { return List()->count() == 2; }));
  const auto sent = Requests(816);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], IpcRequestMgr::WriteRequestEnvelope(
                         0, R"({"live_uuid":"u-1","date_time":"","count":100,"sort_type":3})"));
  EXPECT_EQ(Row(0)->GetMsgId(), "101");
  EXPECT_EQ(Row(1)->GetMsgId(), "102");
  EXPECT_TRUE(log.Has("HoverMsgWidget::AddMessage mid=101"));
  EXPECT_TRUE(log.Has("HoverMsgWidget::AddMessage mid=102"));
}

TEST(LivePublicComments, ListFailuresGiveAnEmptyList) {
  struct Case {
    int code;
    std::string data, error, line;
  };
  const std::vector<Case> cases = {{0, "not json", "", "GetLiveComment failed, not json"},
                                   {3, "", "e", "GetLiveComment failed, e"}};
  for (const auto& c : cases) {
    LogTap log;
    Answer(816, c.code, c.data, c.error);
    bool called = false;
    size_t rows = 99;
    Window()->GetLiveComment([&](const std::vector<SetGotNewConvMsgData>& msgs) {
      called = true;
      rows = msgs.size();
    });
    ASSERT_TRUE(WaitFor([&] { return called; }));
    EXPECT_EQ(rows, 0u);
    EXPECT_TRUE(log.Has(c.line)) << c.line;
  }
}

TEST(LivePublicComments, OwnCommentIsListedOnlyWhenTheHostAcceptsIt) {
  const int before = List()->count();
  {
    LogTap log;
    Answer(817, 3, "", "refused");
    const size_t asked = Requests(817).size();
    Window()->SendLiveComment("nope");
    ASSERT_TRUE(WaitFor([&] { return log.Has("SendLiveComment failed, refused"); }));
    EXPECT_EQ(Requests(817).size(), asked + 1);
    EXPECT_EQ(List()->count(), before);
  }
  LogTap log;
  Answer(817, 0, R"({"comment_id":"9001","display_name":"Anchor"})");
  Window()->SendLiveComment(" hi 你好 ");
  ASSERT_TRUE(WaitFor([&] { return log.Has("SendLiveComment success, 9001"); }));
  const std::string last = Requests(817).back();
  EXPECT_NE(last.find(R"({\"live_uuid\":\"u-1\",\"content\":\" hi 你好 \",\"live_type\":2})"), std::string::npos)
      << last;
  ASSERT_TRUE(WaitFor([&] { return List()->count() == before + 1; }));
  EXPECT_EQ(Row(List()->count() - 1)->GetMsgId(), "9001");
}

TEST(LivePublicComments, DeleteSendsTheIdsAsNumbers) {
  LogTap log;
  Answer(818, 0, "anything");
  Window()->DeleteLiveComment({9007199254740993LL});
  ASSERT_TRUE(WaitFor([&] { return log.Has("DeleteLiveComment success"); }));
  const std::string last = Requests(818).back();
  EXPECT_NE(last.find(R"({\"live_uuid\":\"u-1\",\"commentids\":[9007199254740993],\"live_type\":2})"),
            std::string::npos)
      << last;
  Answer(818, 7, "", "gone");
  Window()->DeleteLiveComment({1});
  ASSERT_TRUE(WaitFor([&] { return log.Has("DeleteLiveComment failed, gone"); }));
}

// ---- The panel's input and deletes ---------------------------------------------------

void ClearList() {
  while (Panel()->PendingCount() > 0) Panel()->RecvMessageImpl();
  List()->clear();
}

TEST(LivePublicComments, ReturnAndShiftReturnSendKeypadEnterBreaksTheLine) {
  LogTap log;
  QTextEdit* edit = Panel()->SendEdit();
  QPushButton* send = Panel()->SendButton();
  ASSERT_TRUE(edit && send);
  EXPECT_EQ(edit->parentWidget()->objectName(), "sendMsgWidget");
  EXPECT_FALSE(send->isEnabled());
  Answer(817, 0, R"({"comment_id":"7001","display_name":"Anchor"})");

  // Blank input: the button stays disabled, Return sends nothing and keeps it.
  const size_t before = Requests(817).size();
  edit->setPlainText(QStringLiteral("  \n \t"));
  EXPECT_FALSE(send->isEnabled());
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("  \n \t"));

  // Keypad Enter inserts a line break, nothing is sent.
  edit->clear();
  QTest::keyClicks(edit, "ab");
  EXPECT_TRUE(send->isEnabled());
  QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("ab\n"));

  // Return sends the text as typed, surrounding spaces included.
  edit->setPlainText(QStringLiteral(" hi "));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(edit->toPlainText().isEmpty());
  EXPECT_FALSE(send->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return Requests(817).size() == before + 1; }));
  EXPECT_NE(Requests(817).back().find(R"(\"content\":\" hi \")"), std::string::npos) << Requests(817).back();

  edit->setPlainText(QStringLiteral("x"));
  QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
  ASSERT_TRUE(WaitFor([&] { return Requests(817).size() == before + 2; }));
  EXPECT_TRUE(edit->toPlainText().isEmpty());
  // Nothing was sent for the blank input or the keypad Enter.
  EXPECT_NE(Requests(817)[before].find(R"(\" hi \")"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return log.Count("SendLiveComment success, 7001") == 2; }));
}

TEST(LivePublicComments, DeletingAThreeRowCommentLeavesOneNoticeWhereItBegan) {
  ClearList();
  SetGotNewConvMsgData head, longOne, tail;
  head.mid = "1";
  head.display_name = "Ann";
  head.msg = "first";
  longOne.mid = "555";
  longOne.display_name = "Bob";
  {
    // About 520 px of text: the first row (227 px less the name and the more
    // button) and one more row cannot hold it, three rows can.
    MsgItemBuddy probe(Panel(), false);
    const int each = std::max(1, probe.GetStrWidth(QString(100, 'a')) / 100);
    longOne.msg = std::string(static_cast<size_t>(520 / each), 'a');
  }
  tail.mid = "2";
  tail.display_name = "Cy";
  tail.msg = "last";
  Panel()->RecvMessages({head, longOne, tail});
  int first = -1, rows = 0;
  for (int i = 0; i < List()->count(); ++i) {
    if (Row(i)->GetMsgId() != "555") continue;
    if (first < 0) first = i;
    ++rows;
  }
  ASSERT_EQ(rows, 3) << "the test text must take three rows";
  ASSERT_EQ(first, 1);
  MsgItemBuddy* top = Row(first);
  ASSERT_NE(top->MoreButton(), nullptr);
  EXPECT_EQ(top->MoreFunctionWidth(), 15);
  EXPECT_EQ(Row(first + 1)->MoreButton(), nullptr);
  EXPECT_EQ(top->GetDisplayName(), QStringLiteral("Bob: "));

  // A failed delete: the error as the window's toast, rows unchanged.
  Answer(818, 9, "", "not allowed");
  const size_t asked = Requests(818).size();
  Panel()->DeleteComment(QStringLiteral("555"));
  ASSERT_TRUE(WaitFor([] { return Window()->Toast() && Window()->Toast()->ToastLabel()->text() == "not allowed"; }));
  EXPECT_EQ(List()->count(), 5);

  // Malformed ids send nothing.
  Panel()->DeleteComment(QStringLiteral("12a"));
  Panel()->DeleteComment(QString());
  LogTap log;
  Answer(818, 0, "");
  Panel()->DeleteComment(QStringLiteral("555"));
  ASSERT_TRUE(WaitFor([&] { return log.Has("HoverMsgWidget::DeleteComment takeItem mid=555"); }));
  const auto sent = Requests(818);
  ASSERT_EQ(sent.size(), asked + 2);
  EXPECT_NE(sent.back().find(R"(\"commentids\":[555],\"live_type\":2)"), std::string::npos) << sent.back();
  std::string dump;
  for (int i = 0; i < List()->count(); ++i)
    dump += Row(i)->GetMsgId() + "|" + Row(i)->NameLabel()->text().toStdString() + "|" +
            Row(i)->TextLabel()->text().toStdString() + "\n";
  ASSERT_EQ(List()->count(), 3) << dump;
  MsgItemBuddy* notice = Row(1);
  EXPECT_TRUE(notice->GetMsgId().empty());
  EXPECT_EQ(notice->NameLabel()->text(), QStringLiteral("Bob: "));
  EXPECT_EQ(Row(0)->GetMsgId(), "1");
  EXPECT_EQ(Row(2)->GetMsgId(), "2");
}

TEST(LivePublicComments, MoreButtonShowsLaterAndARowGoneMeanwhileIsLeftAlone) {
  ClearList();
  SetGotNewConvMsgData a, b;
  a.mid = "31";
  a.display_name = "Ann";
  a.msg = "stay";
  b.mid = "32";
  b.display_name = "Bo";
  b.msg = "go";
  Panel()->RecvMessages({a, b});
  ASSERT_EQ(List()->count(), 2);
  MsgItemBuddy* stay = Row(0);
  Panel()->OnItemEnter(List()->item(0), "31");
  Panel()->OnItemEnter(List()->item(1), "32");
  delete List()->takeItem(1);  // the row goes before its delayed step runs
  ASSERT_TRUE(WaitFor([&] { return !stay->MoreButton()->isHidden(); }));
  Panel()->OnItemLeave(List()->item(0), "31");
  ASSERT_TRUE(WaitFor([&] { return stay->MoreButton()->isHidden(); }));
}

int g_exitRequests = 0;
void NoteExitRequest() { ++g_exitRequests; }

// ---- The counter bar at the top of the panel (public run and an en-US run) ----------

QString T(const char* key) { return pellum::live_test::App()->GetString(key); }

QLabel* GridLabel(int row, int column) {
  QLayoutItem* item = Panel()->InteractGrid()->itemAtPosition(row, column);
  return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

TEST(LivePanelCounters, BarLeadsThePanelWithCaptionsOverTheCounts) {
  Ui_HoverMsg* f = Panel()->Form();
  ASSERT_NE(Panel()->InteractGrid(), nullptr);
  Panel()->layout()->activate();
  QWidget* bar = f->interactWidget;
  EXPECT_EQ(QRect(0, 0, 260, 98), bar->geometry());
  EXPECT_TRUE(bar->isVisibleTo(Panel()));
  EXPECT_TRUE(f->titleWidget->isHidden());
  EXPECT_FALSE(f->label_3->isVisibleTo(Panel()));
  EXPECT_FALSE(f->label_5->isVisibleTo(Panel()));
  EXPECT_EQ(98, f->tabWidget->y());
  EXPECT_EQ(Panel()->height(), f->tabWidget->geometry().bottom() + 1);

  // Both locales carry the captions; the run's locale shows its own.
  struct Captions {
    const char* locale;
    QString views, likes;
  };
  const std::vector<Captions> table = {{"en-US", "Views", "Likes"},
                                       {"zh-CN", QString::fromUtf8("观看"), QString::fromUtf8("点赞")}};
  const std::string locale = pellum::live_test::App()->GetLocale();
  const auto row = std::find_if(table.begin(), table.end(), [&](const Captions& c) { return locale == c.locale; });
  ASSERT_NE(row, table.end()) << locale;
  ASSERT_NE(GridLabel(0, 0), nullptr);
  ASSERT_NE(GridLabel(0, 1), nullptr);
  EXPECT_EQ(row->views, GridLabel(0, 0)->text());
  EXPECT_EQ(row->likes, GridLabel(0, 1)->text());
  EXPECT_TRUE(GridLabel(0, 0)->isVisibleTo(Panel()));
  EXPECT_TRUE(GridLabel(0, 1)->isVisibleTo(Panel()));

  // Row 1: the counters the shared count steps fill.
  EXPECT_EQ(f->viewsCnt, GridLabel(1, 0));
  EXPECT_EQ(f->likesCnt, GridLabel(1, 1));
  for (QLabel* count : {f->viewsCnt, f->likesCnt}) {
    SCOPED_TRACE(count->objectName().toStdString());
    count->ensurePolished();
    EXPECT_EQ(bar, count->parentWidget());
    EXPECT_TRUE(count->isVisibleTo(Panel()));
    EXPECT_EQ(QSize(130, 20), count->size());
    EXPECT_EQ(Qt::AlignCenter, count->alignment() & Qt::AlignCenter);
    EXPECT_EQ(QStringLiteral("kxiconfont"), QFontInfo(count->font()).family());
    EXPECT_EQ(16, count->font().pixelSize());
    EXPECT_EQ(QFont::AbsoluteSpacing, count->font().letterSpacingType());
    EXPECT_EQ(-3.0, count->font().letterSpacing());
    EXPECT_EQ(QColor(255, 255, 255, 0xCD).rgba(), count->palette().color(QPalette::WindowText).rgba());
    // Before any count arrives the figure stands alone (the icon font draws only figures).
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+$")).match(count->text()).hasMatch())
        << count->text().toStdString();
  }

  // Row 2: one label across both columns, hidden.
  ASSERT_NE(GridLabel(2, 0), nullptr);
  EXPECT_EQ(GridLabel(2, 0), GridLabel(2, 1));
  EXPECT_TRUE(GridLabel(2, 0)->isHidden());

  // The bar's background, as drawn.
  const QImage shot = bar->grab().toImage();
  EXPECT_EQ(QColor("#252628").rgb(), shot.pixel(2, 2));
  EXPECT_EQ(QColor("#252628").rgb(), shot.pixel(257, 95));
}

// The panel sits in the window's message column: a drag on its top strip
// must not move it by screen coordinates out of the column.
TEST(LivePanelCounters, PanelInTheColumnIsNeverDragged) {
  HoverMsgWidget* panel = Panel();
  Panel()->layout()->activate();
  const QPoint start = panel->pos();
  auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, panel->mapToGlobal(local) + QPoint(500, 300), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(panel, &event);
  };
  send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
  send(QEvent::MouseMove, {40, 30}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {40, 30}, Qt::NoButton);
  EXPECT_EQ(start, panel->pos());
}

// The captions sit in the row above: each counter shows its number alone.
TEST(LivePanelCounters, CountsFollowNotificationsNineAndTen) {
  Ui_HoverMsg* f = Panel()->Form();
  ASSERT_TRUE(Host().SendFrame(10, R"({"cid":"c","count":12})"));
  ASSERT_TRUE(WaitFor([&] { return f->viewsCnt->text() == "12"; })) << f->viewsCnt->text().toStdString();
  ASSERT_TRUE(Host().SendFrame(9, R"({"cid":"c","count":3})"));
  ASSERT_TRUE(WaitFor([&] { return f->likesCnt->text() == "3"; })) << f->likesCnt->text().toStdString();
  EXPECT_EQ("+3", Panel()->RisingLabel()->text());
  // A negative count changes nothing; the next one shows.
  ASSERT_TRUE(Host().SendFrame(10, R"({"cid":"c","count":-1})"));
  ASSERT_TRUE(Host().SendFrame(10, R"({"cid":"c","count":40})"));
  ASSERT_TRUE(WaitFor([&] { return f->viewsCnt->text() == "40"; }));
  // Texts, never keys.
  EXPECT_EQ(T("LinkMic.NoMsgTips"), f->label_no_msg->text());
  for (QLabel* label : {f->viewsCnt, f->likesCnt, GridLabel(0, 0), GridLabel(0, 1), f->label_no_msg})
    EXPECT_FALSE(label->text().startsWith("Sorvi.")) << label->text().toStdString();
  // Every figure of a count is a glyph of the counter's font.
  const QFontMetrics metrics(f->viewsCnt->font());
  for (QChar c : f->viewsCnt->text() + f->likesCnt->text())
    EXPECT_TRUE(metrics.inFont(c)) << QString(c).toStdString();
}

TEST(LivePublicCommentsZ, FinishWindowShowsTheCountsAndEndsTheStudio) {
  struct Seen {
    QString pv, uv, likes, title;
    int height = 0;
    bool durationHidden = false;
  } seen;
  bool found = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* finish = qobject_cast<FinishInfoWindow*>(w);
      if (!finish || !finish->isVisible() || found) continue;
      found = true;
      auto* f = finish->Form();
      seen = {f->labelPv->text(), f->labelUv->text(), f->labelLikes->text(), f->labelLiveTitle->text(),
              finish->height(), !f->labelDuration->isVisible()};
      f->btnDone->click();
    }
  });
  poll.start(20);
  SetForceExitObserverForTesting(&NoteExitRequest);
  ASSERT_TRUE(Host().SendFrame(4, R"({"pv":12,"uv":5,"likes_count":3})"));
  ASSERT_TRUE(WaitFor([&] { return found && g_exitRequests == 1; }, std::chrono::seconds(20)));
  SetForceExitObserverForTesting(nullptr);
  EXPECT_EQ(seen.pv, "12");
  EXPECT_EQ(seen.uv, "5");
  EXPECT_EQ(seen.likes, "3");
  EXPECT_EQ(seen.title, "A b&c");
  EXPECT_EQ(seen.height, 305);
  EXPECT_TRUE(seen.durationHidden);
}

// ---- Not a public live (live-type 1) ---------------------------------------------

TEST(LiveGroupComments, ReturnSendsToTheGroupOnly) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_FALSE(Panel()->IsPublicLive());
  QTest::keyClicks(Panel()->SendEdit(), "hey");
  QTest::keyClick(Panel()->SendEdit(), Qt::Key_Return);
  ASSERT_TRUE(WaitFor([] { return !Requests(517).empty(); }));
  EXPECT_EQ(Requests(517)[0], R"({"message":"hey"})");
  EXPECT_TRUE(Requests(817).empty());
}

TEST(LiveNotPublicComments, MetaInfoAsksNothing) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_TRUE(Host().SendFrame(0, kMeta));
  // Frames are handled in order: the 817 sent after the notification was
  // handled comes after any 816 it caused.
  ASSERT_TRUE(WaitFor([] { return Window()->GetLiveMetaInfo().liveUuid == "u-1"; }));
  Window()->SendLiveComment("x");
  ASSERT_TRUE(WaitFor([] { return !Requests(817).empty(); }));
  EXPECT_TRUE(Requests(816).empty());
}

}  // namespace
