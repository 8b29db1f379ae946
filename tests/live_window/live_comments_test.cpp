// The live comments and counters (host notifications 8, 9 and 10) and the
// floating comment panel, with the real main window in this process and the
// fake host sending the notifications. The suites run in order on the one
// window of the process; the first runs before the panel exists.
#include <gtest/gtest.h>

#include <QColor>
#include <QScrollBar>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBoundaryFinder>

#include <obs.h>
#include <util/base.h>

#include <chrono>
#include <cstdarg>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "HoverMsgWidget.h"
#include "LiveWindowHarness.h"
#include "CommentListWidget.h"
#include "MsgItemBuddy.h"
#include "support/log_tap.h"
#include "support/test_loop.h"
#include "ui_HoverMsg.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// Expected texts come through the window's own string lookup rather than being written out, so the
// checks follow whatever the string table holds.
QString T(const char* key) { return Window()->GetString(key); }
// Returns nullptr until the panel has been made, which the first suite relies on.
HoverMsgWidget* Panel() { return Window()->HoverMessages(); }
Ui_HoverMsg* PanelForm() { return Panel()->Form(); }
QListWidget* List() { return PanelForm()->msgWidget; }

// The row widget placed over list item i. qobject_cast yields nullptr if the item carries no
// widget or a widget of another type.
MsgItemBuddy* Row(int i) { return qobject_cast<MsgItemBuddy*>(List()->itemWidget(List()->item(i))); }
// The colour a row label draws its text in (its styles applied).
QColor Drawn(QLabel* label) {
  // Polishing applies the style sheets first; reading the palette before that could return the
  // unstyled default colour.
  label->ensurePolished();
  return label->palette().color(label->foregroundRole());
}

// Handles every waiting record now, as the 50-ms timer would one by one.
void Drain() {
  while (Panel()->PendingCount() > 0) Panel()->RecvMessageImpl();
}

// Draining first keeps waiting records from landing after the clear. Only the rows go; the panel
// keeps its own state, so each test below uses fresh message ids.
void Clear() {
  Drain();
  List()->clear();
}

// Builds a record with only the id, type, name and text set; server_mid and attention keep their
// defaults. Type 0 is a plain comment, and type 1 is used below as a recall.
SetGotNewConvMsgData Chat(const std::string& mid, const std::string& name, const std::string& msg, int type = 0) {
  SetGotNewConvMsgData r;
  r.mid = mid;
  r.type = type;
  r.display_name = name;
  r.msg = msg;
  return r;
}


// The ".png)" suffix keeps states apart: for "msg_panel" the search text is
// "url(:/res/images/msg_panel.png)", which does not occur inside "...msg_panel_new.png)".
bool StyleNames(const char* image) {
  return Form()->msgBtn->styleSheet().contains(QStringLiteral("url(:/res/images/%1.png)").arg(image));
}

// ---- Before the panel exists --------------------------------------------------------

TEST(LiveCommentsNoPanel, CommentsAreDroppedAndTheButtonMarksANewOne) {
  // Frames can only be sent once the fake host has a connected client.
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  // Confirms this suite runs before anything has made the panel.
  ASSERT_EQ(nullptr, Panel());
  ASSERT_TRUE(Host().SendFrame(8, R"([{"mid":"early","type":0,"display_name":"Ann","msg":"hi"}])"));
  // Although the comment is dropped for lack of a panel, the button still switches to the "new"
  // image, and its hover variant changes with it.
  ASSERT_TRUE(WaitFor([] { return StyleNames("msg_panel_new"); }));
  EXPECT_TRUE(StyleNames("msg_panel_new_hover"));
  EXPECT_EQ(nullptr, Panel());
  // Counters without a panel are dropped (frames are handled in order: once
  // the comment after them has marked the button, they were handled).
  Window()->UpdateMsgPanelStatus();
  // Resetting the button to its plain image means the next "new" mark can only come from a frame
  // sent after this point.
  ASSERT_TRUE(StyleNames("msg_panel"));
  ASSERT_TRUE(Host().SendFrame(9, R"({"cid":"c","count":3})"));
  ASSERT_TRUE(Host().SendFrame(10, R"({"cid":"c","count":4})"));
  // An empty comment array still marks the button, and it serves here as the marker after the two
  // counter frames.
  ASSERT_TRUE(Host().SendFrame(8, "[]"));
  ASSERT_TRUE(WaitFor([] { return StyleNames("msg_panel_new"); }));
  EXPECT_EQ(nullptr, Panel());
}

// ---- Placement, buttons and showing ---------------------------------------------------

TEST(LiveComments, PanelSitsRightOfTheWindowAndIsMadeOnce) {
  // The first call creates the panel; it must exist before any PanelForm or List call.
  Window()->ShowHoverMsgWnd();
  HoverMsgWidget* panel = Panel();
  ASSERT_NE(nullptr, panel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(QSize(280, 588), panel->size());
  // QRect::right() is left + width - 1, so adding 1 puts the panel flush against the frame's outer
  // edge. For example, a frame at x=100 and 800 wide has right 899, so the panel sits at x=900.
  EXPECT_EQ(Window()->frameGeometry().right() + 1, panel->x());
  EXPECT_EQ(Window()->frameGeometry().top(), panel->y());
  EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
  // A non-modal panel leaves the main window usable while it is open.
  EXPECT_FALSE(panel->isModal());
  // Only the comment tab without the link-mic anchor's switches; the bar hides.
  EXPECT_EQ(1, PanelForm()->tabWidget->count());
  EXPECT_TRUE(PanelForm()->tabWidget->tabBar()->isHidden());
  EXPECT_EQ(T("Sorvi.ShowMsg"), PanelForm()->tabWidget->tabText(0));
  EXPECT_TRUE(PanelForm()->label_no_msg->isVisibleTo(panel));
  EXPECT_EQ(T("Sorvi.Views").arg(0), PanelForm()->viewsCnt->text());
  EXPECT_EQ(T("Sorvi.Likes").arg(0), PanelForm()->likesCnt->text());
  EXPECT_EQ(T("LinkMic.NoMsgTips"), PanelForm()->label_no_msg->text());
  EXPECT_EQ(T("Sorvi.HoverMsg"), PanelForm()->titleLabel->text());
  // Fails if the lookup only echoed the key back instead of finding a text.
  EXPECT_NE(QString("Sorvi.HoverMsg"), PanelForm()->titleLabel->text());
  Window()->ShowHoverMsgWnd();
  // The second show reuses the same object, so the panel is made once.
  EXPECT_EQ(panel, Panel());
  EXPECT_TRUE(StyleNames("msg_panel_open"));
}

TEST(LiveComments, MessageButtonTogglesAndCloseButtonHides) {
  // Relies on the previous test having left the panel shown; the tests in a suite run in order.
  ASSERT_TRUE(Window()->IsMsgPanelVisible());
  Form()->msgBtn->show();
  Form()->msgBtn->click();
  EXPECT_FALSE(Window()->IsMsgPanelVisible());
  EXPECT_TRUE(StyleNames("msg_panel"));
  // The hover image reverts together with the normal one.
  EXPECT_TRUE(StyleNames("msg_panel_hover"));
  Form()->msgBtn->click();
  EXPECT_TRUE(Window()->IsMsgPanelVisible());
  EXPECT_TRUE(StyleNames("msg_panel_open"));
  PanelForm()->closeButton->click();
  EXPECT_FALSE(Window()->IsMsgPanelVisible());
  EXPECT_TRUE(StyleNames("msg_panel"));
  // Leaves the panel open because the tests after this one expect it visible.
  Window()->ClickMsgPanel();
  EXPECT_TRUE(Window()->IsMsgPanelVisible());
}

TEST(LiveComments, DragMovesOnlyFromTheTopSeventyPixels) {
  HoverMsgWidget* panel = Panel();
  const QPoint start = panel->pos();
  auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    // The global position is computed from the panel's current position, so local points stay
    // relative to the panel after it moves.
    QMouseEvent event(type, local, panel->pos() + local, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(panel, &event);
  };
  send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
  send(QEvent::MouseMove, {40, 30}, Qt::LeftButton);
  // The press at local (10,10) lies inside the top strip, and the move to (40,30) shifts the panel
  // by the same (30,20).
  EXPECT_EQ(start + QPoint(30, 20), panel->pos());
  const QPoint moved = panel->pos();
  send(QEvent::MouseMove, {40, 100}, Qt::LeftButton);
  // A move whose point lies at y=100, below the top seventy pixels, leaves the panel where it is.
  EXPECT_EQ(moved, panel->pos());
  send(QEvent::MouseButtonRelease, {40, 30}, Qt::NoButton);
  // Restores the placement so later tests see the position ShowHoverMsgWnd gave.
  panel->move(start);
}

// ---- Comments --------------------------------------------------------------------------

TEST(LiveComments, NotificationEightShowsOneRowPerMessageId) {
  ASSERT_TRUE(Window()->IsMsgPanelVisible());
  Clear();
  // Both records share mid "1", so the second, Bob's, is dropped and Ann's row stays.
  ASSERT_TRUE(Host().SendFrame(8, R"([{"mid":"1","type":0,"display_name":"Ann","msg":"hi"},)"
                                  R"({"mid":"1","type":0,"display_name":"Bob","msg":"dup"}])"));
  // Both records are handled by the panel's own timer.
  ASSERT_TRUE(WaitFor([] { return List()->count() == 1 && Panel()->PendingCount() == 0; }));
  // Letting the 50-ms timer tick a few more times shows that no late row arrives.
  pellum::test::RunLoopFor(150ms);
  ASSERT_EQ(1, List()->count());
  // Names get ": " appended for ordinary comment types.
  EXPECT_EQ("Ann: ", Row(0)->NameLabel()->text());
  EXPECT_EQ(QColor("#3296fa"), Drawn(Row(0)->NameLabel()));
  EXPECT_EQ("hi", Row(0)->TextLabel()->text());
  EXPECT_EQ(QSize(281, 20), List()->item(0)->sizeHint());
  EXPECT_TRUE(StyleNames("msg_panel_open"));
  EXPECT_FALSE(PanelForm()->label_no_msg->isVisibleTo(Panel()));

  // Empty ids are never duplicates; a repeated non-empty server id is.
  for (const auto& r : {Chat("", "A", "x"), Chat("", "A", "x")}) Panel()->RecvMessage(r);
  SetGotNewConvMsgData s1 = Chat("s-a", "B", "y"), s2 = Chat("s-b", "B", "z");
  s1.server_mid = s2.server_mid = "srv";
  Panel()->RecvMessage(s1);
  Panel()->RecvMessage(s2);
  Drain();
  EXPECT_EQ(4, List()->count());
}

TEST(LiveComments, HiddenPanelKeepsTakingCommentsAndMarksTheButton) {
  Clear();
  Window()->HideHoverMsgWnd();
  // Once the panel is hidden, even an empty array marks the button as new.
  ASSERT_TRUE(Host().SendFrame(8, "[]"));
  ASSERT_TRUE(WaitFor([] { return StyleNames("msg_panel_new"); }));
  ASSERT_TRUE(Host().SendFrame(8, R"([{"mid":"h1","type":0,"display_name":"Ann","msg":"while hidden"}])"));
  // The queue drains while the panel is hidden.
  ASSERT_TRUE(WaitFor([] { return List()->count() == 1; }));
  // Showing the panel replaces the "new" mark with the open image.
  Window()->ShowHoverMsgWnd();
  EXPECT_TRUE(StyleNames("msg_panel_open"));
}

TEST(LiveComments, TypesColoursNamesAndCleaning) {
  Clear();
  // Type 6 shows the name without ": " and in white. Other named types append ": " and draw the
  // name in blue. Type 2 text is red, types 3 to 6 are orange, and the rest keep the panel's
  // white. An empty name hides the name label.
  struct Case {
    int type;
    const char* name;
    const char* msg;
    const char* shownName;  // nullptr: no name label shown
    const char* textColour;
    const char* shownText;
  } cases[] = {
      {6, "Host", "gift", "Host", "orange", "gift"},
      {0, "", "anonymous", nullptr, nullptr, "anonymous"},
      {2, "", "alert", nullptr, "red", "alert"},
      {3, "", "n3", nullptr, "orange", "n3"},
      {4, "", "n4", nullptr, "orange", "n4"},
      {5, "", "n5", nullptr, "orange", "n5"},
      {9, "", "plain", nullptr, nullptr, "plain"},
      {0, "C", "  a\r\nb\xe2\x80\xa8" "c  ", "C: ", nullptr, "abc"},
      {0, "D", " \r\n\xe2\x80\xa8 ", "D: ", nullptr, ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    // A distinct id per case ("t0", "t1", ...) keeps any case from being dropped as a duplicate.
    Panel()->RecvMessage(Chat("t" + std::to_string(i++), c.name, c.msg, c.type));
    Drain();
    // Each case text fits one row, so the last row is the row for this case.
    MsgItemBuddy* row = Row(List()->count() - 1);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(c.shownName != nullptr, row->NameLabel()->isVisibleTo(row));
    if (c.shownName) EXPECT_EQ(c.shownName, row->NameLabel()->text());
    EXPECT_EQ(c.shownText, row->TextLabel()->text());
    // The panel's own text colour (white) unless the type gives one.
    EXPECT_EQ(QColor(c.textColour ? c.textColour : "white"), Drawn(row->TextLabel()));
    EXPECT_EQ(QColor(c.type == 6 ? "white" : "#3296fa"), Drawn(row->NameLabel()));
  }
}

TEST(LiveComments, ViewerTextIsShownLiterally) {
  Clear();
  Panel()->RecvMessage(Chat("p1", "<b>x</b>", "<img src=\"file.png\">", 6));
  Drain();
  MsgItemBuddy* row = Row(0);
  EXPECT_EQ("<b>x</b>", row->NameLabel()->text());
  EXPECT_EQ("<img src=\"file.png\">", row->TextLabel()->text());
  // Plain text format is what keeps the tags shown as characters rather than rendered.
  EXPECT_EQ(Qt::PlainText, row->NameLabel()->textFormat());
  EXPECT_EQ(Qt::PlainText, row->TextLabel()->textFormat());
}

// A text of exactly `target` pixels for name + text in the rows' own measures.
QString TextOfWidth(const QString& name, int target) {
  // The probe is parented to the panel so it measures with the same inherited styles as real rows.
  // It tries up to 80 times 40 mixes of 'a' and 'l', returning the first exact match or an empty
  // string, which callers assert against.
  MsgItemBuddy probe(Panel());
  for (int a = 0; a < 80; ++a)
    for (int l = 0; l < 40; ++l) {
      const QString text = QString(a, 'a') + QString(l, 'l');
      if (probe.GetNameWidth(name) + probe.GetStrWidth(text) == target) return text;
    }
  return QString();
}

// A step places the rows in the list once, however many rows its comment
// (and the trim before it) adds or removes, and every row widget then sits
// over its own item with the newest row in view.
TEST(LiveComments, AStepPlacesItsRowsOnceAndEveryRowSitsOverItsItem) {
  // Geometry checks need the panel shown so that the list has a real viewport.
  ASSERT_TRUE(Window()->IsMsgPanelVisible());
  Clear();
  auto* list = qobject_cast<CommentListWidget*>(List());
  ASSERT_NE(nullptr, list);
  // 120 short comments fill more than the viewport, so the list has to scroll.
  for (int i = 0; i < 120; ++i) Panel()->RecvMessage(Chat("placed" + std::to_string(i), "V", "hello"));
  Drain();
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "word" + std::to_string(i) + " ";
  Panel()->RecvMessage(Chat("placed-long", "Ann", longText));
  const int rowsBefore = List()->count(), passesBefore = list->PlacementPasses();
  // One call handles exactly one record, here the long comment, which splits into several rows.
  Panel()->RecvMessageImpl();
  ASSERT_GT(List()->count() - rowsBefore, 3);
  EXPECT_EQ(1, list->PlacementPasses() - passesBefore);
  // Running the loop once lets queued events such as scrolling take effect before positions are
  // read.
  pellum::test::RunLoopFor(0ms);
  EXPECT_EQ(List()->verticalScrollBar()->maximum(), List()->verticalScrollBar()->value());
  const QRect view = List()->viewport()->rect();
  int shown = 0;
  for (int i = 0; i < List()->count(); ++i) {
    const QRect item = List()->visualItemRect(List()->item(i));
    QWidget* row = Row(i);
    // Each row widget must match its item's top and height, or it would draw over a neighbouring
    // row.
    EXPECT_EQ(item.topLeft().y(), row->geometry().top()) << i;
    EXPECT_EQ(item.height(), row->height()) << i;
    if (view.intersects(item)) ++shown;
  }
  EXPECT_GT(shown, 0);
  EXPECT_TRUE(view.intersects(List()->visualItemRect(List()->item(List()->count() - 1))));
}

TEST(LiveComments, RowsSplitByTheirMeasuredWidthAndARecallRemovesEveryPiece) {
  Clear();
  // Name plus text measure exactly 256 and exactly 257 pixels; the first fits one row and the
  // second splits.
  const QString at256 = TextOfWidth("N: ", 256), at257 = TextOfWidth("N: ", 257);
  ASSERT_FALSE(at256.isEmpty());
  ASSERT_FALSE(at257.isEmpty());
  Panel()->RecvMessage(Chat("w256", "N", at256.toStdString()));
  Drain();
  EXPECT_EQ(1, List()->count());
  Panel()->RecvMessage(Chat("w257", "N", at257.toStdString()));
  Drain();
  // The 257-pixel comment adds 2 rows to the existing 1, so one pixel over the threshold causes a
  // split.
  EXPECT_EQ(3, List()->count());

  Clear();
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "word" + std::to_string(i) + " ";
  SetGotNewConvMsgData r = Chat("long", "Ann", longText);
  // Setting attention and a server id checks that every piece carries the ids while only the first
  // shows the mark.
  r.attention = true;
  r.server_mid = "srv-long";
  Panel()->RecvMessage(r);
  Drain();
  ASSERT_GT(List()->count(), 2);
  QString joined;
  for (int i = 0; i < List()->count(); ++i) {
    MsgItemBuddy* row = Row(i);
    EXPECT_EQ(QSize(281, 20), List()->item(i)->sizeHint());
    EXPECT_EQ("long", row->GetMsgId());
    EXPECT_EQ("srv-long", row->GetServerMsgId());
    EXPECT_EQ(i == 0, row->NameLabel()->isVisibleTo(row)) << i;
    EXPECT_EQ(i == 0, row->AttentionMark() && row->AttentionMark()->isVisibleTo(row)) << i;
    // The first row must fit in 252 minus the attention mark and name widths, while continuation
    // rows get 257. The widths are compared strictly.
    const int limit = i == 0 ? 252 - row->AttentionWidth() - row->GetNameWidth("Ann: ") : 257;
    EXPECT_LT(row->GetStrWidth(row->TextLabel()->text()), limit) << i;
    joined += row->TextLabel()->text();
  }
  // Joining the pieces returns the trimmed text, so splitting loses no characters; only the
  // trailing space is trimmed away.
  EXPECT_EQ(QString::fromStdString(longText).trimmed(), joined);

  SetGotNewConvMsgData recall;
  recall.type = 1;
  recall.mid = "long";
  // A recall (type 1) names only the mid and removes every row split from that message.
  Panel()->RecvMessage(recall);
  Drain();
  EXPECT_EQ(0, List()->count());
  // An emptied list is hidden and the no-message label is shown in its place.
  EXPECT_TRUE(PanelForm()->label_no_msg->isVisibleTo(Panel()));
  EXPECT_FALSE(List()->isVisibleTo(Panel()));
  // A recalled id stays known: the same message is not shown again.
  Panel()->RecvMessage(r);
  Drain();
  EXPECT_EQ(0, List()->count());
}

TEST(LiveComments, TheOldestRowGoesBeforeTheFiveHundredAndFirstRecord) {
  Clear();
  // One call per record puts exactly 501 rows in the list.
  for (int i = 0; i < 501; ++i) {
    Panel()->RecvMessage(Chat("r" + std::to_string(i), "", "m" + std::to_string(i)));
    Panel()->RecvMessageImpl();
  }
  ASSERT_EQ(501, List()->count());
  Panel()->RecvMessage(Chat("r501", "", "m501"));
  // The 502nd record first trims "r0", keeping the count at 501.
  Panel()->RecvMessageImpl();
  EXPECT_EQ(501, List()->count());
  EXPECT_EQ("r1", Row(0)->GetMsgId());
  // A message trimmed away is shown again when it is delivered again.
  Panel()->RecvMessage(Chat("r0", "", "m0"));
  Panel()->RecvMessageImpl();
  EXPECT_EQ("r0", Row(List()->count() - 1)->GetMsgId());
}

TEST(LiveComments, ABurstKeepsAtMostFiveHundredWaitingAndTheRecall) {
  Clear();
  pellum::test::LogTap& log = pellum::test::LogTap::Start();
  std::string payload = "[";
  for (int i = 0; i < 5000; ++i)
    payload += (i ? "," : "") + std::string(R"({"mid":"b)") + std::to_string(i) + R"(","type":0,"msg":"c)" +
               std::to_string(i) + "\"}";
  // The recall of "b0" comes last, after 5000 comments.
  payload += R"(,{"mid":"b0","type":1}])";
  ASSERT_TRUE(Host().SendFrame(8, payload));
  ASSERT_TRUE(WaitFor([] { return Panel()->PendingCount() > 0; }));
  // The waiting queue is capped while the burst arrives, yet the newest comment survives and the
  // recall is still carried out.
  EXPECT_LE(Panel()->PendingCount(), HoverMsgWidget::kMaxPendingMessages);
  size_t most = 0;
  // Drained by hand with no event loop running, so the largest queue size is seen without the
  // timer interfering.
  while (Panel()->PendingCount() > 0) {
    most = std::max(most, Panel()->PendingCount());
    Panel()->RecvMessageImpl();
  }
  EXPECT_LE(most, HoverMsgWidget::kMaxPendingMessages);
  ASSERT_GT(List()->count(), 0);
  EXPECT_EQ("b4999", Row(List()->count() - 1)->GetMsgId());
  // Both log lines must appear exactly once: one recall, and one drop message for the whole burst.
  EXPECT_EQ(1u, log.CountContaining("HoverMsgWidget::RecallMessage mid=b0, before"));
  EXPECT_EQ(1u, log.CountContaining("waiting comments dropped in a burst"));
}

// Random texts: every call ends, nothing is lost, no row is wider than its
// limit unless it holds a single character.
TEST(LiveComments, RandomTextsAreSplitWithoutLoss) {
  // A fixed seed makes every round reproducible.
  std::mt19937 random(20261213);
  // The pool mixes ASCII, characters beyond 0xFFFF (surrogate pairs in a QString), combining
  // marks, a joiner and line breaks, so splits are tested against multi-unit graphemes.
  const std::vector<uint32_t> pool = {'a', 'W', ' ', 0x4E2D, 0x6587, 0x0627, 0x05D0, 0x0301, 0x0308,
                                      0x1F600, 0x1F9D1, 0x200D, 0x1F4BB, 0xFDFD, 0x2028, '\n'};
  for (int round = 0; round < 60; ++round) {
    Clear();
    std::u32string chars;
    const int length = 1 + int(random() % 400);
    for (int i = 0; i < length; ++i) chars += char32_t(pool[random() % pool.size()]);
    const QString text = QString::fromUcs4(chars.data(), int(chars.size()));
    // Odd rounds have a name, and every third round uses type 2, so different first-row limits are
    // exercised.
    SetGotNewConvMsgData r = Chat("rand" + std::to_string(round), round % 2 ? "Name" : "", text.toStdString(),
                                  round % 3 == 0 ? 2 : 0);
    Panel()->RecvMessage(r);
    Drain();
    // Mirrors the panel's cleaning: trim first, then remove CR, LF and U+2028.
    QString cleaned = text.trimmed();
    cleaned.remove('\r');
    cleaned.remove('\n');
    cleaned.remove(QChar(0x2028));
    QString joined;
    for (int i = 0; i < List()->count(); ++i) {
      MsgItemBuddy* row = Row(i);
      const QString piece = row->TextLabel()->text();
      joined += piece;
      QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, piece);
      // A row holding one grapheme is exempt from the width check because it cannot be split
      // further.
      const bool single = piece.isEmpty() || graphemes.toNextBoundary() == piece.size();
      // Only continuation rows are checked against 257; the first row's limit depends on the name.
      if (!single && i > 0) EXPECT_LT(row->GetStrWidth(piece), 257) << round << " row " << i;
    }
    EXPECT_EQ(cleaned, joined) << round;
  }
  // A glyph wider than a row, in a large font: each takes a row of its own.
  MsgItemBuddy wide(Panel());
  // A 400-pixel font makes a single "W" wider than 257, so each grapheme must go to its own row.
  wide.TextLabel()->setStyleSheet("font-size:400px;");
  const QString text = "WW\U0001F600W";
  ASSERT_GT(wide.GetStrWidth("W"), 257);
  const QStringList pieces = wide.SplitText(text, 257);
  EXPECT_EQ(text, pieces.join(QString()));
  // "WW", then the emoji, then "W" gives 4 pieces; the emoji's surrogate pair stays together.
  EXPECT_EQ(4, pieces.size());
  for (const QString& piece : pieces) EXPECT_FALSE(piece.isEmpty());
}

// ---- Counters -------------------------------------------------------------------------

TEST(LiveComments, LikesRiseAndBounceViewsFollow) {
  HoverMsgWidget* panel = Panel();
  QLabel* likes = PanelForm()->likesCnt;
  likes->ensurePolished();
  const QRect before = QFontMetrics(likes->font()).boundingRect(likes->text());
  // The rising label starts 9 pixels past the right end of the likes text and 47 pixels below the
  // label's top.
  const int expectedX = likes->x() + before.right() + 9, expectedY = likes->y() + 47;
  ASSERT_TRUE(Host().SendFrame(9, R"({"cid":"c","count":5})"));
  ASSERT_TRUE(WaitFor([&] { return likes->text() == T("Sorvi.Likes").arg(5); }));
  QLabel* rising = panel->RisingLabel();
  // The rise shows the change from the previous count, here 0 to 5.
  EXPECT_EQ("+5", rising->text());
  EXPECT_EQ(QPoint(expectedX, expectedY), rising->pos());
  EXPECT_TRUE(rising->isVisible());
  EXPECT_TRUE(panel->Rising());
  // The rise ends on the 17th tick (driven here tick by tick), then the bounce runs.
  for (int tick = 1; tick <= 16; ++tick) panel->TimerDrawLikeCount();
  EXPECT_TRUE(rising->isVisible());
  // Each tick lifts the label one pixel, so 16 ticks move it up 16.
  EXPECT_EQ(QPoint(expectedX, expectedY - 16), rising->pos());
  panel->TimerDrawLikeCount();
  EXPECT_FALSE(rising->isVisible());
  EXPECT_FALSE(panel->Rising());
  EXPECT_EQ(QAbstractAnimation::Running, panel->BounceAnimation()->state());
  EXPECT_EQ(500, panel->BounceAnimation()->duration());
  ASSERT_TRUE(WaitFor([&] { return panel->BounceAnimation()->state() == QAbstractAnimation::Stopped; }));

  // The same count again: no rise.
  ASSERT_TRUE(Host().SendFrame(9, R"({"cid":"c","count":5})"));
  ASSERT_TRUE(Host().SendFrame(10, R"({"cid":"c","count":12})"));
  ASSERT_TRUE(WaitFor([] { return PanelForm()->viewsCnt->text() == T("Sorvi.Views").arg(12); }));
  EXPECT_FALSE(panel->Rising());
  // A count that is not an integer is 0; the drop shows as "+-5".
  ASSERT_TRUE(Host().SendFrame(9, R"({"cid":"c","count":"7"})"));
  ASSERT_TRUE(WaitFor([&] { return likes->text() == T("Sorvi.Likes").arg(0); }));
  EXPECT_EQ("+-5", rising->text());
  // A negative count is ignored.
  ASSERT_TRUE(Host().SendFrame(10, R"({"cid":"c","count":-1})"));
  // Frames are handled in order, so once 13 shows, the -1 frame has already been handled and
  // ignored.
  ASSERT_TRUE(Host().SendFrame(10, R"({"cid":"c","count":13})"));
  ASSERT_TRUE(WaitFor([] { return PanelForm()->viewsCnt->text() == T("Sorvi.Views").arg(13); }));
}

// ---- Screen mode (--live-mode=1) -------------------------------------------------------

TEST(LiveCommentsScreenMode, PanelSitsAtTheScreensRightEdge) {
  // This suite needs the process to have started in screen mode.
  ASSERT_EQ(LIVE_MODE_SCREEN, Window()->GetLiveMode());
  Window()->InitHoverMsgWnd();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // For a screen spanning 0 to 1919, right() is 1919, so x = 1919 - 0 - 280 = 1639.
  EXPECT_EQ(screen.right() - screen.left() - 280, Panel()->x());
  EXPECT_EQ(0 + 181, Panel()->y());
  EXPECT_EQ(QSize(280, 588), Panel()->size());
  // Init only places the panel; it stays hidden until shown.
  EXPECT_FALSE(Panel()->isVisible());
}

}  // namespace
