/*
 * Runs the floating comment panel: records wait in a queue and are drained one per timer tick,
 * each becoming fixed-height rows in the CommentListWidget, a recall that removes rows, or a
 * system line. Long comments are split over continuation rows that share the comment's id and
 * server id, which is how recall and delete find every row of a comment. Two id sets reject
 * duplicates and forget ids as the oldest rows are trimmed. Each drain step runs inside a Batch,
 * so the list places its rows and scrolls once per record. The likes counter animates a rising +n
 * label.
 */
#include "HoverMsgWidget.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <algorithm>
#include <QListWidget>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>

#include <obs.h>

#include "CommentListWidget.h"
#include "MsgItemBuddy.h"
#include "OBSEventFilter.h"
#include <QTextEdit>
#include "OBSApp.h"
#include "OBSMainWindow.h"
#include "PopupText.h"
#include "obs/app/platform.h"
#include "obs/base/switches.h"
#include "ui_HoverMsg.h"

namespace {

constexpr int kDrainIntervalMs = 50;
constexpr int kRiseIntervalMs = 30;
constexpr int kRowHeight = 20;
constexpr int kDragAreaHeight = 70;  // title bar and counter bar

// Surrounding blanks go; line breaks of any kind inside are removed.
QString CleanText(const std::string& utf8) {
  QString text = QString::fromUtf8(utf8.data(), int(utf8.size())).trimmed();
  text.remove(QChar('\r'));
  text.remove(QChar('\n'));
  text.remove(QChar(0x2028));
  return text;
}

}  // namespace

HoverMsgWidget::HoverMsgWidget(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint), ui(new Ui_HoverMsg) {
  EnsurePopupResources();
  ui->setupUi(this);
  SetAlwaysOnTop(this, true);
  ui->msgWidget->setAttribute(Qt::WA_MacShowFocusRect, false);
  ui->reqListWidget->setAttribute(Qt::WA_MacShowFocusRect, false);

  // The rise timer, label and effect exist before SetLikesCount below, which may start the rise.
  risingTimer = new QTimer(this);
  connect(risingTimer, &QTimer::timeout, this, &HoverMsgWidget::TimerDrawLikeCount);
  risingLabel = new QLabel(this);
  risingLabel->setTextFormat(Qt::PlainText);
  QFont risingFont(QStringLiteral("微软雅黑"));
  risingFont.setPointSize(10);
  risingLabel->setFont(risingFont);
  risingLabel->setStyleSheet("color:orange;");
  risingLabel->hide();
  bounce = new QPropertyAnimation(ui->label_5, "geometry", this);
  risingEffect = new QGraphicsOpacityEffect(risingLabel);
  risingEffect->setOpacity(1.0);
  risingLabel->setGraphicsEffect(risingEffect);

  // Before InitInteractWidget these counts use the caption-and-number text; InitInteractWidget
  // rewrites them once its grid exists.
  SetViewsCount(0);
  SetLikesCount(0);

  ui->msgWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ui->msgWidget->setFocusPolicy(Qt::NoFocus);
  ui->tabWidget->setTabText(0, PopupText("Sorvi.ShowMsg"));
  ui->tabWidget->setTabText(1, PopupText("Sorvi.LinkLiveReqLabel").arg(0));
  ui->tabWidget->tabBar()->setAutoHide(true);
  ui->reqListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ui->reqListWidget->setFocusPolicy(Qt::NoFocus);

  ui->calleeWidget->hide();
  ui->label_no_apply->setText(PopupText("LinkMic.NoApplyTips"));
  // The form holds keys; the user reads the texts.
  ui->label_no_msg->setText(PopupText("LinkMic.NoMsgTips"));
  ui->titleLabel->setText(PopupText("Sorvi.HoverMsg"));
  setWindowTitle(PopupText("Sorvi.HoverMsg"));
  ui->reqListWidget->setFocusPolicy(Qt::NoFocus);
  ui->msgWidget->hide();
  ui->reqListWidget->hide();

  // Only the link-mic anchor keeps the applicant area and tab 1; for anyone else tab 1 is removed,
  // leaving a single tab, so autoHide hides the tab bar.
  const bool linkMicAnchor = switches::HasSwitch(switches::kLinkMic) && !switches::HasSwitch(switches::kAsFans);
  if (!linkMicAnchor) {
    ui->linkliveReqWidget->hide();
    ui->tabWidget->removeTab(1);
  }

  drainTimer = new QTimer(this);
  connect(drainTimer, &QTimer::timeout, this, &HoverMsgWidget::RecvMessageImpl);

  // sorvi-live's panel is narrower and takes the anchor's own comments.
  publicLive = switches::LiveType() == 2;
  // The live-only program narrows rows to 260 px with a one-row limit of 232 px and a head-row
  // limit of 227 px, then builds the counter grid and the input; other programs keep the members'
  // starting values.
  if (OBSApp::IsLiveOnlyProgram()) {
    rowWidth = 260;
    oneRowLimit = 232;
    firstRowLimit = 227;
    InitInteractWidget();
    InitCommentInput();
  }

  // The width comes from the form; equal minimum and maximum pin the height to 588.
  const int w = width();
  setMinimumSize(w, 588);
  setMaximumSize(w, 588);
  resize(w, 588);
}

HoverMsgWidget::~HoverMsgWidget() {
  // The input's children die with the base class: its filter, which calls
  // into this panel, must go while the panel is still whole.
  if (sendEdit && inputFilter) sendEdit->removeEventFilter(inputFilter);
  delete inputFilter;
  inputFilter = nullptr;
  drainTimer->stop();
  risingTimer->stop();
}

// When the queue is full, the oldest waiting non-recall record makes room; if every waiting record
// is a recall, a new non-recall record is dropped instead, while a new recall is still added, so
// recalls alone can grow the queue past kMaxPendingMessages.
void HoverMsgWidget::RecvMessage(const SetGotNewConvMsgData& record) {
  if (pending.size() >= kMaxPendingMessages) {
    // A burst larger than the queue: the oldest chat line or notice waiting
    // gives way; recalls always stay.
    auto oldest = std::find_if(pending.begin(), pending.end(), [](const auto& r) { return r.type != 1; });
    if (oldest != pending.end()) {
      pending.erase(oldest);
      ++droppedInBurst;
    } else if (record.type != 1) {
      ++droppedInBurst;
      return;
    }
  }
  pending.push_back(record);
  if (!drainTimer->isActive()) drainTimer->start(kDrainIntervalMs);
}

// Queues every record first, so the full-queue rule applies within a large vector too, then drains
// the queue on the spot instead of waiting for ticks.
void HoverMsgWidget::RecvMessages(const std::vector<SetGotNewConvMsgData>& records) {
  for (const auto& record : records) RecvMessage(record);
  while (!pending.empty()) RecvMessageImpl();
}

void HoverMsgWidget::RecvMessageImpl() {
  if (pending.empty()) {
    drainTimer->stop();
    return;
  }
  // Copied out; the front stays queued until its rows are in and is popped afterwards.
  const SetGotNewConvMsgData record = pending.front();
  {
    // One placing of the rows (and one scroll) for the trim and the new rows.
    CommentListWidget::Batch batch(ui->msgWidget);
    // CheckMsgCount and AddMessage open batches of their own; the list counts the depth, so only
    // this outer batch places the rows, and the scroll AddMessage asks for waits until it ends.
    CheckMsgCount();
    if (record.type == 0 || record.type == 6)
      AddMessage(record, -1);
    else if (record.type == 1)
      RecallMessage(record.mid);
    else
      SysMessage(record);
  }
  pending.pop_front();
  // The dropped count is logged once per burst, when the queue runs dry.
  if (pending.empty()) {
    drainTimer->stop();
    if (droppedInBurst) {
      blog(LOG_WARNING, "HoverMsgWidget: %zu waiting comments dropped in a burst", droppedInBurst);
      droppedInBurst = 0;
    }
  }
}

// Trims from the top until at most kMaxRows remain; the trimmed rows' ids leave both sets, so that
// comment is accepted again if delivered later.
void HoverMsgWidget::CheckMsgCount() {
  CommentListWidget::Batch batch(ui->msgWidget);
  while (ui->msgWidget->count() > kMaxRows) {
    QListWidgetItem* item = ui->msgWidget->item(0);
    if (auto* row = qobject_cast<MsgItemBuddy*>(ui->msgWidget->itemWidget(item))) {
      knownMsgIds.erase(row->GetMsgId());
      knownServerMsgIds.erase(row->GetServerMsgId());
    }
    delete ui->msgWidget->takeItem(0);
  }
}

void HoverMsgWidget::ShowList(bool rows) {
  ui->msgWidget->setVisible(rows);
  ui->label_no_msg->setVisible(!rows);
}

void HoverMsgWidget::AppendRow(MsgItemBuddy* row) {
  auto* item = new QListWidgetItem();
  item->setSizeHint(QSize(rowWidth, kRowHeight));
  ui->msgWidget->addItem(item);
  ui->msgWidget->setItemWidget(item, row);
  row->SetItemContainer(item);
}

void HoverMsgWidget::AddMessage(const SetGotNewConvMsgData& record, int position) {
  blog(LOG_INFO, "HoverMsgWidget::AddMessage mid=%s, type=%d, text_len=%d", record.mid.c_str(), record.type,
       int(record.msg.size()));
  // A record is a duplicate when its non-empty mid or non-empty server mid was seen; an empty id
  // is never checked, though it is still inserted.
  if (!record.mid.empty() && knownMsgIds.count(record.mid)) return;
  if (!record.server_mid.empty() && knownServerMsgIds.count(record.server_mid)) return;
  knownMsgIds.insert(record.mid);
  knownServerMsgIds.insert(record.server_mid);
  ShowList(true);

  QString name = QString::fromUtf8(record.display_name.data(), int(record.display_name.size()));
  // Only appended chat lines (type 0) with a name get the colon; an inserted notice shows its name
  // bare.
  if (record.type == 0 && !name.isEmpty() && position < 0) name += ": ";
  QString text = CleanText(record.msg);

  // at grows with each inserted row, so the head row and its continuation rows keep their order
  // from position on.
  int at = position;
  auto place = [this, &at](MsgItemBuddy* row) {
    if (at < 0) {
      AppendRow(row);
      return;
    }
    auto* item = new QListWidgetItem();
    item->setSizeHint(QSize(rowWidth, kRowHeight));
    ui->msgWidget->insertItem(at++, item);
    ui->msgWidget->setItemWidget(item, row);
    row->SetItemContainer(item);
  };

  // The rows of one comment are placed in the list once, when all are in.
  CommentListWidget::Batch batch(ui->msgWidget);
  auto* row = new MsgItemBuddy(this, publicLive);
  row->SetDisplayName(name);
  row->SetMsg(text);
  row->SetMsgType(record.type);
  row->SetAttention(record.attention);
  row->SetMsgId(record.mid);
  row->SetServerMsgId(record.server_mid);

  // lead is the width before the text: attention mark, more button and name. With oneRowLimit 232
  // and firstRowLimit 227, lead 60 and text 150 fit one row (210 < 232); text 300 does not, so
  // GetSubText gets 167 px for the head row and SplitText cuts the rest at 232 px.
  const int lead = row->AttentionWidth() + row->MoreFunctionWidth() + row->GetNameWidth(name);
  if (lead + row->GetStrWidth(text) < oneRowLimit) {
    place(row);
    blog(LOG_INFO, "HoverMsgWidget::AddMessage msg.size=%d", int(text.size()));
  } else {
    QString head = row->GetSubText(text, firstRowLimit - lead);
    row->SetMsg(head);
    blog(LOG_INFO, "HoverMsgWidget::AddMessage subText.size=%d", int(head.size()));
    place(row);
    // Continuation rows: no name, no mark, no more button; each takes at
    // least one whole character, however wide.
    for (const QString& piece : row->SplitText(text.mid(head.size()), oneRowLimit)) {
      auto* more = new MsgItemBuddy(this, false);
      more->SetMsg(piece);
      blog(LOG_INFO, "HoverMsgWidget::AddMessage subText.size=%d", int(piece.size()));
      more->SetMsgType(record.type);
      more->SetMsgId(record.mid);
      more->SetServerMsgId(record.server_mid);
      place(more);
    }
  }
  batch.End();
  // Appended comments scroll to the end; an inserted notice leaves the scroll where it was. Inside
  // RecvMessageImpl's batch the scroll waits for that batch.
  if (position < 0) ui->msgWidget->ScrollToEnd();
  blog(LOG_INFO, "HoverMsgWidget::AddMessage after add, count=%d", ui->msgWidget->count());
}

// System lines have no name and no duplicate check and are always appended and scrolled to. The
// first piece reuses the first row; later pieces get new rows with the type, and no row of a
// system line gets an id, so RecallMessage never matches them.
void HoverMsgWidget::SysMessage(const SetGotNewConvMsgData& record) {
  blog(LOG_INFO, "HoverMsgWidget::SysMessage mid=%s, type=%d, text_len=%d", record.mid.c_str(), record.type,
       int(record.msg.size()));
  ShowList(true);
  QString text = CleanText(record.msg);
  CommentListWidget::Batch batch(ui->msgWidget);
  auto* row = new MsgItemBuddy(this);
  row->SetMsg(text);
  row->SetMsgType(record.type);
  if (row->GetStrWidth(text) < oneRowLimit) {
    blog(LOG_INFO, "HoverMsgWidget::SysMessage msg.size=%d", int(text.size()));
    AppendRow(row);
  } else {
    MsgItemBuddy* current = row;
    for (const QString& piece : row->SplitText(text, oneRowLimit)) {
      if (!current) {
        current = new MsgItemBuddy(this);
        current->SetMsgType(record.type);
      }
      current->SetMsg(piece);
      blog(LOG_INFO, "HoverMsgWidget::SysMessage subText.size=%d", int(piece.size()));
      AppendRow(current);
      current = nullptr;
    }
  }
  batch.End();
  ui->msgWidget->ScrollToEnd();
  blog(LOG_INFO, "HoverMsgWidget::SysMessage after add, count=%d", ui->msgWidget->count());
}

// Removes every row with this id from the last row down, so lower indices stay valid; an empty id
// is ignored. The id stays in knownMsgIds, so the same comment delivered again is still rejected.
void HoverMsgWidget::RecallMessage(const std::string& mid) {
  if (mid.empty()) return;
  blog(LOG_INFO, "HoverMsgWidget::RecallMessage mid=%s, before count=%d", mid.c_str(), ui->msgWidget->count());
  CommentListWidget::Batch batch(ui->msgWidget);
  for (int i = ui->msgWidget->count() - 1; i >= 0; --i) {
    auto* row = qobject_cast<MsgItemBuddy*>(ui->msgWidget->itemWidget(ui->msgWidget->item(i)));
    if (!row || row->GetMsgId() != mid) continue;
    blog(LOG_INFO, "HoverMsgWidget::RecallMessage takeItem mid=%s", mid.c_str());
    delete ui->msgWidget->takeItem(i);
  }
  ShowList(ui->msgWidget->count() > 0);
  blog(LOG_INFO, "HoverMsgWidget::RecallMessage mid=%s, after count=%d", mid.c_str(), ui->msgWidget->count());
}

// The counter's text: with the captions in a row of their own (the live-only
// panel) the count is the number alone, in the icon font's figures; the
// panel without them shows the caption with the number.
QString HoverMsgWidget::CountText(const char* key, int count) const {
  if (interactGrid) return QString::number(count);
  return PopupText(key).arg(count);
}

void HoverMsgWidget::SetViewsCount(int count) {
  if (count < 0) return;
  ui->viewsCnt->setText(CountText("Sorvi.Views", count));
  lastViewsCount = count;
}

void HoverMsgWidget::SetLikesCount(int count) {
  if (count < 0) return;
  // The rise shows the new count minus the previous one: from 10 to 13 it shows +3; an unchanged
  // count shows nothing.
  DrawAddLikeCount(count - lastLikesCount);
  ui->likesCnt->setText(CountText("Sorvi.Likes", count));
  lastLikesCount = count;
}

bool HoverMsgWidget::Rising() const { return risingTimer->isActive(); }

// Restarts the rise at full opacity just right of the likes text, replacing any rise still
// running.
void HoverMsgWidget::DrawAddLikeCount(int delta) {
  if (delta == 0) return;
  risingTimer->stop();
  risingOpacity = 1.0f;
  QLabel* likes = ui->likesCnt;
  likes->ensurePolished();
  const QRect textRect = QFontMetrics(likes->font()).boundingRect(likes->text());
  risingX = likes->x() + textRect.right() + 9;
  risingY = likes->y() + 47;
  risingLabel->setText(QStringLiteral("+%1").arg(delta));
  risingLabel->adjustSize();
  risingEffect->setOpacity(1.0);
  risingLabel->move(risingX, risingY);
  risingLabel->show();
  risingLabel->raise();
  risingTimer->start(kRiseIntervalMs);
}

// Each 30 ms tick lifts the label 1 px and lowers its opacity by 0.04375; from 1.0 the 0.3 floor
// comes after about 16 or 17 ticks, or earlier once y falls under 4. Then the label hides and
// label_5 rises 25 px and falls back over 500 ms with a bounce.
void HoverMsgWidget::TimerDrawLikeCount() {
  const int before = risingY;
  risingY -= 1;
  risingOpacity -= 0.04375f;
  if (before < 4 || double(risingOpacity) <= 0.3) {
    risingLabel->hide();
    risingTimer->stop();
    bounce->stop();
    const QRect start = ui->label_5->geometry();
    QRect raised = start;
    raised.setTop(start.top() - 25);
    bounce->setDuration(500);
    bounce->setKeyValueAt(0.0, start);
    bounce->setKeyValueAt(0.5, raised);
    bounce->setKeyValueAt(1.0, start);
    bounce->setEasingCurve(QEasingCurve::OutBounce);
    bounce->start();
    return;
  }
  risingEffect->setOpacity(risingOpacity);
  risingLabel->move(risingX, risingY);
}

void HoverMsgWidget::on_closeButton_clicked() {
  // The main window hides the panel and restyles its message buttons.
  OBSApp* app = App();
  // Called by name with a direct connection, so HideHoverMsgWnd runs before this returns;
  // invokeMethod returns false and does nothing if no such slot exists.
  if (OBSMainWindow* main = app ? app->GetMainWindow() : nullptr)
    QMetaObject::invokeMethod(main, "HideHoverMsgWnd", Qt::DirectConnection);
}

void HoverMsgWidget::mousePressEvent(QMouseEvent* event) {
  // Kept in panel coordinates so mouseMoveEvent can keep the grabbed point under the pointer.
  pressPoint = event->localPos().toPoint();
  QDialog::mousePressEvent(event);
}

void HoverMsgWidget::mouseMoveEvent(QMouseEvent* event) {
  // Embedded in a window (sorvi-live's message column) the panel is part of
  // that window: the motion belongs to the window (its frameless move and
  // resize), and the panel never moves itself inside the column.
  if (!isWindow()) {
    QDialog::mouseMoveEvent(event);
    return;
  }
  // The test uses where the pointer is now, not where it was pressed: a drag that leaves the top
  // 70 px stops moving the panel.
  if (event->pos().y() > kDragAreaHeight) return;
  move(event->globalPos() - pressPoint);
}
