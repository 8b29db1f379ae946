// sorvi-live's additions to the comment panel: the counter bar at the top,
// the comment input (request 817 in public live, command 517 otherwise),
// deleting a comment through request 818 with a notice row in its place,
// and the more button's delayed show and hide.
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <obs.h>

#include "HoverMsgWidget.h"
#include "IconFontHelper.h"
#include "IPCClientManager.h"
#include "IpcCmds.h"
#include "IpcNotifyMgr.h"
#include "IpcRecords.h"
#include "IpcRequestMgr.h"
#include "LiveCommentPanelHost.h"
#include "LiveCommentRequests.h"
#include "MsgItemBuddy.h"
#include "OBSApp.h"
#include "OBSEventFilter.h"
#include "PopupText.h"
#include "base/string_number_conversions.h"
#include "obs/base/switches.h"
#include "ui_HoverMsg.h"

namespace {

const char kSendButtonIdle[] =
    "QPushButton#sendButton {font-size: 12px;color: #51FFFFFF;background-color: #2C2D2F;border: "
    "none;}QPushButton#sendButton:hover{color: #2877C7;}";
const char kSendButtonReady[] =
    "QPushButton#sendButton {font-size: 12px;color: #FFFFFFFF;background-color: #2C2D2F;border: "
    "none;}QPushButton#sendButton:hover{color: #2877C7;}";

}  // namespace

// Null when there is no application or when its main window does not implement
// LiveCommentPanelHost; every caller checks for null.
LiveCommentPanelHost* GetLiveCommentPanelHost() {
  OBSApp* app = App();
  return app ? dynamic_cast<LiveCommentPanelHost*>(app->GetMainWindow()) : nullptr;
}

// Rebuilds the form's counter bar as a 260 x 98 grid and puts the bar and the tab widget in one
// column; the constructor calls it for the live-only program.
void HoverMsgWidget::InitInteractWidget() {
  // No title bar here (the window's message column is the frame); the
  // counter bar leads the panel, the list below takes the rest.
  ui->titleWidget->hide();
  QWidget* bar = ui->interactWidget;
  delete bar->layout();  // sorvi's one-line bar with its two pictures
  // Deleting the old layout does not delete its widgets: they stay children of the bar, so the
  // ones not moved into the grid are hidden here.
  ui->label_3->hide();
  ui->label_5->hide();
  bar->setFixedSize(260, 98);
  bar->setStyleSheet(QStringLiteral("QWidget#interactWidget {background-color: #252628;}"));

  // Row 0 holds the captions and row 1 the counts (column 0 views, column 1 likes); the hidden
  // tips label spans both columns in row 2.
  interactGrid = new QGridLayout(bar);
  interactGrid->setObjectName(QStringLiteral("interactGrid"));
  interactGrid->setContentsMargins(0, 24, 0, 24);
  interactGrid->setHorizontalSpacing(0);
  interactGrid->setVerticalSpacing(6);

  auto caption = [bar](const char* name, const char* key) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size: 12px; color: #7AFFFFFF; background-color: #252628;"));
    label->setText(PopupText(key));
    return label;
  };
  interactGrid->addWidget(caption("viewsCaption", "Sorvi.Views2"), 0, 0);
  interactGrid->addWidget(caption("likesCaption", "Sorvi.Likes2"), 0, 1);

  IconFontHelper::instance();  // the icon font's family is known from here on
  int column = 0;
  for (QLabel* count : {ui->viewsCnt, ui->likesCnt}) {
    count->setParent(bar);
    count->setFixedSize(130, 20);
    count->setAlignment(Qt::AlignCenter);
    count->setStyleSheet(QStringLiteral(
        "font-family: \"kxiconfont\"; font-size: 16px; color: #CDFFFFFF; background-color: #252628;"));
    QFont font = count->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, -3);
    count->setFont(font);
    interactGrid->addWidget(count, 1, column++, Qt::AlignCenter);
    // setParent above hid the label, as Qt does on any reparent; without this call the counts
    // would stay invisible.
    count->show();
  }
  // Counts set before the grid existed carry the caption with the number:
  // from here on the number stands alone under its caption.
  ui->viewsCnt->setText(CountText("Sorvi.Views", lastViewsCount));
  ui->likesCnt->setText(CountText("Sorvi.Likes", lastLikesCount));

  auto* third = new QLabel(bar);
  third->setObjectName(QStringLiteral("interactTips"));
  third->setTextFormat(Qt::PlainText);
  third->setAlignment(Qt::AlignCenter);
  interactGrid->addWidget(third, 2, 0, 1, 2);
  third->hide();

  // The dialog's own column: the counter bar on top at its fixed size, the tab widget under it
  // with stretch 1.
  auto* panelColumn = new QVBoxLayout(this);
  panelColumn->setObjectName(QStringLiteral("panelLayout"));
  panelColumn->setContentsMargins(0, 0, 0, 0);
  panelColumn->setSpacing(0);
  panelColumn->addWidget(bar);
  panelColumn->addWidget(ui->tabWidget, 1);
}

void HoverMsgWidget::InitCommentInput() {
  // The input box goes into msgContainerLayout after whatever the form put there; the send button
  // starts disabled until TextChanged sees non-blank text.
  sendMsgWidget = new QWidget(ui->msgContainerWidget);
  sendMsgWidget->setObjectName(QStringLiteral("sendMsgWidget"));
  sendMsgWidget->setFixedWidth(260);
  auto* layout = new QVBoxLayout(sendMsgWidget);
  layout->setObjectName(QStringLiteral("verticalLayout_3"));
  layout->setSpacing(0);
  sendEdit = new QTextEdit(sendMsgWidget);
  sendEdit->setObjectName(QStringLiteral("sendEdit"));
  sendEdit->setMouseTracking(true);
  sendEdit->setAcceptRichText(false);
  sendEdit->setPlaceholderText(PopupText("Sorvi.EnterMsg"));
  sendEdit->setStyleSheet(QStringLiteral("border: none; color:rgba(170,170,170,0.32);"));
  layout->addWidget(sendEdit);
  sendButton = new QPushButton(sendMsgWidget);
  sendButton->setObjectName(QStringLiteral("sendButton"));
  sendButton->setFixedSize(48, 20);
  sendButton->setCursor(Qt::PointingHandCursor);
  sendButton->setText(PopupText("Sorvi.Send"));
  sendButton->setStyleSheet(QString::fromLatin1(kSendButtonIdle));
  sendButton->setEnabled(false);
  layout->addWidget(sendButton, 0, Qt::AlignRight);
  ui->msgContainerLayout->addWidget(sendMsgWidget);

  connect(sendButton, &QPushButton::clicked, this, &HoverMsgWidget::on_sendButton_clicked);
  connect(sendEdit, &QTextEdit::textChanged, this, &HoverMsgWidget::TextChanged);
  // Parented to the panel; the destructor removes it from sendEdit and deletes it before the input
  // widgets go.
  inputFilter = CreateTextInputFilter();
  inputFilter->setParent(this);
  sendEdit->installEventFilter(inputFilter);
}

OBSEventFilter* HoverMsgWidget::CreateTextInputFilter() {
  return new OBSEventFilter([this](QObject* obj, QEvent* event) {
    // Only key presses on sendEdit are examined; every other event passes through because false is
    // returned.
    if (obj == sendEdit && event->type() == QEvent::KeyPress) {
      // Return sends (with any modifier); the keypad's Enter is not caught
      // and inserts a line break.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
        on_sendButton_clicked();
        // Returning true consumes the key, so QTextEdit never inserts the line break.
        return true;
      }
    }
    return false;
  });
}

// Keeps the button in step with the text: text that is empty after trimming disables it, the first
// non-blank text enables it.
void HoverMsgWidget::TextChanged() {
  if (!sendEdit) return;
  const bool blank = sendEdit->toPlainText().trimmed().isEmpty();
  if (blank) {
    sendEdit->setStyleSheet(QStringLiteral("border: none; color:rgba(150,150,150,0.32);"));
    sendButton->setEnabled(false);
    sendButton->setStyleSheet(QString::fromLatin1(kSendButtonIdle));
  } else if (!sendButton->isEnabled()) {
    sendEdit->setStyleSheet(QStringLiteral("border: none; color:rgba(255,255,255,0.8);"));
    sendButton->setEnabled(true);
    sendButton->setStyleSheet(QString::fromLatin1(kSendButtonReady));
  }
}

// Reached from the button and from Return in sendEdit; does nothing when the input was never
// built.
void HoverMsgWidget::on_sendButton_clicked() {
  if (!sendEdit) return;
  const QString text = sendEdit->toPlainText();
  // Blank text is not sent, but the text that is sent keeps its surrounding white space.
  if (text.trimmed().isEmpty()) return;
  const std::string content = text.toStdString();
  const int liveType = switches::LiveType();
  // Any non-zero live type goes through the main window's live comment path; type 0 goes to the
  // group through the notify manager.
  if (liveType != 0) {
    if (LiveCommentPanelHost* host = GetLiveCommentPanelHost()) host->SendLiveComment(content);
  } else {
    NtfSendMessage message;
    message.message = content;
    if (auto notify = IPCClientManager::instance()->GetNotifyMgr()) notify->NtfSendMessageToGroup(message);
  }
  // Cleared even when no host or notify manager was found; clearing fires textChanged, which
  // disables the button again.
  sendEdit->clear();
}

void HoverMsgWidget::DeleteComment(const QString& id) {
  const std::string mid = id.toStdString();
  int64_t number = 0;
  // Only ids ParseCommentId accepts are sent; anything else is logged with its length alone and no
  // request is made.
  if (!live_comment::ParseCommentId(mid, &number)) {
    blog(LOG_WARNING, "HoverMsgWidget::DeleteComment: comment id is not a number (%zu bytes), nothing sent",
         mid.size());
    return;
  }
  DeleteLiveCommentRequest request;
  request.commentids = {number};
  request.live_type = switches::LiveType();
  // Without a main window host the request goes out with live_uuid left at its default.
  if (LiveCommentPanelHost* host = GetLiveCommentPanelHost()) request.live_uuid = host->CurrentLiveUuid();
  std::string text;
  ClassToJsonStr(&text, request, false);
  // The completions find the panel again through the main window: a reply
  // after the window (and its panel) has gone touches nothing.
  auto ok = [mid](const std::string&) {
    blog(LOG_INFO, "DeleteLiveComment success");
    LiveCommentPanelHost* host = GetLiveCommentPanelHost();
    if (HoverMsgWidget* panel = host ? host->CommentPanel() : nullptr) panel->OnDeleteCommentDone(mid);
  };
  auto fail = [](const ErrorResult& error) {
    blog(LOG_WARNING, "DeleteLiveComment failed, %s", error.error.c_str());
    if (LiveCommentPanelHost* host = GetLiveCommentPanelHost())
      host->ShowToast(QString::fromUtf8(error.error.c_str()));
  };
  // The context holds both completions; the reply to DeleteLiveComment decides which one runs.
  IPCClientManager::instance()->GetRequestMgr()->SendRequest(
      IPC_CMDS_EX::DeleteLiveComment, text, std::make_shared<IpcRequestContextImpl<std::string>>(ok, fail));
}

// Runs when the delete request succeeds, with the panel found again through the main window.
void HoverMsgWidget::OnDeleteCommentDone(const std::string& id) {
  QString name;
  int index = -1;
  // Walks from the last row down to row 0 and removes every row with this id, continuation rows
  // included; going downward keeps the lower indices valid. When the loop ends, index and name
  // come from the lowest matching row, the head row that carries the name.
  for (int i = ui->msgWidget->count() - 1; i >= 0; --i) {
    auto* row = qobject_cast<MsgItemBuddy*>(ui->msgWidget->itemWidget(ui->msgWidget->item(i)));
    if (!row || row->GetMsgId() != id) continue;
    blog(LOG_INFO, "HoverMsgWidget::DeleteComment takeItem mid=%s", row->GetMsgId().c_str());
    name = row->GetDisplayName();
    index = i;
    delete ui->msgWidget->takeItem(i);
  }
  // No row had this id (trimmed, recalled or never shown): no notice is added.
  if (index < 0) return;
  SetGotNewConvMsgData notice;
  notice.type = 0;
  notice.display_name = name.toStdString();
  notice.msg = PopupText("Sorvi.Comment.DeleteNotice").arg(PopupText("Sorvi.Comment.You")).toStdString();
  // The type 0 notice is inserted where the comment's head row was; with a position of 0 or more,
  // AddMessage adds no colon after the name and does not scroll.
  AddMessage(notice, index);
}

void HoverMsgWidget::OnItemEnter(QListWidgetItem* item, const std::string& mid) {
  // With no item, start is -1 and the loop does not run.
  const int start = item ? ui->msgWidget->row(item) : -1;
  // From the hovered row upward, each row with the same id is highlighted; the walk stops at the
  // first row of another comment, so rows below the hovered one are not reached.
  for (int i = start; i >= 0; --i) {
    auto* row = qobject_cast<MsgItemBuddy*>(ui->msgWidget->itemWidget(ui->msgWidget->item(i)));
    if (!row || row->GetMsgId() != mid) break;
    row->OnItemEnter();
  }
}

void HoverMsgWidget::OnItemLeave(QListWidgetItem* item, const std::string& mid) {
  // The same upward walk as OnItemEnter, clearing the highlight instead.
  const int start = item ? ui->msgWidget->row(item) : -1;
  for (int i = start; i >= 0; --i) {
    auto* row = qobject_cast<MsgItemBuddy*>(ui->msgWidget->itemWidget(ui->msgWidget->item(i)));
    if (!row || row->GetMsgId() != mid) break;
    row->OnItemLeave();
  }
}

void HoverMsgWidget::enterEvent(QEvent* event) {
  setCursor(Qt::ArrowCursor);
  QDialog::enterEvent(event);
}
