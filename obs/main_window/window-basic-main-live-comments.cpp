// The audience's comments and the like and view counters (host
// notifications 8, 9 and 10), the floating comment panel that shows them and
// the message button's marks.
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>

#include <memory>

#include "HoverBarWidget.h"
#include "HoverMsgWidget.h"
#include "IPCClientManager.h"
#include "IpcCmds.h"
#include "IpcRequestMgr.h"
#include "LiveCommentRecords.h"
#include "LiveCommentRequests.h"
#include "OBSApp.h"
#include "base/string_number_conversions.h"
#include "base/json_reader.h"
#include "base/values.h"
#include "obs/app/platform.h"
#include "obs/base/switches.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {

// Style sheet for the message button with two placeholders: %1 is the normal image and %2 the
// hover image. SetMsgButtonState fills both with QString::arg, and the text colours stay fixed in
// every state.
const char kMsgButtonStyle[] =
    "QPushButton#msgBtn{\n  border-image: url(%1);\n  background-color: transparent;\n  padding-top:35px;  "
    "color: #7D8082;\n}\nQPushButton#msgBtn:hover{\n  border-image: url(%2);\n  background-color: transparent;\n  "
    "color: #3296fa;\n}\n";

// The count of notification 9 or 10: 0 unless the payload is an object whose
// "count" is an integer.
int ReadCount(const std::string& payload) {
  LiveCounterData data;
  JsonValueToClass(payload, &data);
  return data.count;
}

}  // namespace

// The payload is read as a JSON list of comment records, and each element goes to the panel in
// list order. If the panel is showing, the function returns there; otherwise the bar and the
// message button are marked as having a new comment.
void OBSBasic::SetGotNewConvMsg(const std::string& payload) {
  if (hoverMessages) {
    std::unique_ptr<base::Value> root = base::JSONReader::Read(payload);
    const base::ListValue* list = nullptr;
    // A payload that does not parse, or parses to something other than a list, delivers nothing to
    // the panel, but control still falls through to the visibility check and the new-comment
    // marks.
    if (root && root->GetAsList(&list)) {
      for (size_t i = 0; i < list->GetSize(); ++i) {
        const base::Value* element = nullptr;
        SetGotNewConvMsgData record;
        // The record is declared inside the loop, so fields missing from one element never carry
        // over from the previous one.
        if (list->Get(i, &element)) json_record::ReadRecordFromTreeRoot(element, &record);
        hoverMessages->RecvMessage(record);
      }
    }
    if (hoverMessages->isVisible()) return;
  }
  // No panel, or a hidden one: the buttons say a comment came in.
  if (hoverBar) hoverBar->NtfNewMsg();
  SetMsgButtonState(MsgButtonState::NewComment);
}

// A count that arrives before any panel exists is dropped; it is not kept anywhere here.
void OBSBasic::SetLikesCount(const std::string& payload) {
  const int count = ReadCount(payload);
  if (hoverMessages) hoverMessages->SetLikesCount(count);
}

void OBSBasic::SetViewsCount(const std::string& payload) {
  const int count = ReadCount(payload);
  if (hoverMessages) hoverMessages->SetViewsCount(count);
}

// Under SORVI_LIVE_BUILD the panel is embedded in msgWidget's layout, and the early return skips
// the floating setup below. In other builds it is a free, non-modal window that is placed and then
// hidden.
void OBSBasic::InitHoverMsgWnd() {
#ifdef SORVI_LIVE_BUILD
  // The live-only window keeps its one comment panel inside its message
  // column, created while the window is built, so no comment waits for a
  // panel to exist.
  if (hoverMessages) return;
  hoverMessages = new HoverMsgWidget(form->msgWidget);
  // Clearing the window flags to Qt::Widget makes the panel an ordinary child, so the layout can
  // hold it. The size limits are widened so the layout alone decides its size.
  hoverMessages->setWindowFlags(Qt::Widget);
  hoverMessages->setMinimumSize(0, 0);
  hoverMessages->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  form->msgWidget->layout()->addWidget(hoverMessages);
  hoverMessages->show();
  return;
#endif
  hoverMessages = new HoverMsgWidget();
  hoverMessages->setModal(false);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const int w = hoverMessages->width();
  const int h = hoverMessages->height();
  // In screen mode the panel sits against the primary screen's right edge. For example, a screen
  // from 0 to 1919 gives right() - left() = 1919, so a 400 px panel goes to x 1519. Its top is 181
  // px below the menu bar.
  if (GetLiveMode() == LIVE_MODE_SCREEN) {
    hoverMessages->move((screen.right() - screen.left()) - w, GetMenubarHeight() + 181);
  } else {
    // The panel's size is fixed, so it keeps its 588 px.
    hoverMessages->resize(w, h + 22);
    hoverMessages->move(frameGeometry().right() + 1, frameGeometry().top());
  }
  // The panel starts hidden; only ShowHoverMsgWnd, or ClickMsgPanel through it, shows it.
  hoverMessages->hide();
}

// The panel is created on first use. With the kAsFans switch it is docked beside the window again
// on every show. Showing happens before UpdateMsgPanelStatus, so the button reads the panel as
// open.
void OBSBasic::ShowHoverMsgWnd() {
  if (!hoverMessages) InitHoverMsgWnd();
  if (switches::HasSwitch(switches::kAsFans))
    hoverMessages->move(frameGeometry().right() + 1, frameGeometry().top());
  hoverMessages->show();
  if (hoverBar) hoverBar->UpdateMsgPanel();
  UpdateMsgPanelStatus();
}

void OBSBasic::HideHoverMsgWnd() {
  if (hoverMessages) hoverMessages->hide();
  if (hoverBar) hoverBar->UpdateMsgPanel();
  UpdateMsgPanelStatus();
}

// A click toggles the panel. Showing goes through ShowHoverMsgWnd so a missing panel is created
// first; hiding repeats HideHoverMsgWnd's steps.
void OBSBasic::ClickMsgPanel() {
  if (!hoverMessages || !hoverMessages->isVisible()) {
    ShowHoverMsgWnd();
    return;
  }
  hoverMessages->hide();
  if (hoverBar) hoverBar->UpdateMsgPanel();
  UpdateMsgPanelStatus();
}

void OBSBasic::on_msgBtn_clicked() { ClickMsgPanel(); }

bool OBSBasic::IsMsgPanelVisible() const { return hoverMessages && hoverMessages->isVisible(); }

// Any show or hide replaces a NewComment mark with the open or closed image.
void OBSBasic::UpdateMsgPanelStatus() {
  SetMsgButtonState(IsMsgPanelVisible() ? MsgButtonState::Open : MsgButtonState::Closed);
}

// Closed keeps the default msg_panel image. NewComment, for example, gives
// ":/res/images/msg_panel_new.png" with ":/res/images/msg_panel_new_hover.png" on hover.
void OBSBasic::SetMsgButtonState(MsgButtonState state) {
  const char* image = "msg_panel";
  if (state == MsgButtonState::Open) image = "msg_panel_open";
  if (state == MsgButtonState::NewComment) image = "msg_panel_new";
  const QString normal = QStringLiteral(":/res/images/%1.png").arg(image);
  const QString hover = QStringLiteral(":/res/images/%1_hover.png").arg(image);
  form->msgBtn->setStyleSheet(QString::fromLatin1(kMsgButtonStyle).arg(normal, hover));
}

// ---- Live comments through host requests (public live) ---------------------

namespace {

// The main window while it exists; completions of requests that may come
// after it has gone reach it only through here.
OBSBasic* GuardedMain() {
  // qobject_cast yields null when the application's main window is not an OBSBasic, so every
  // caller checks the result.
  OBSApp* app = App();
  return app ? qobject_cast<OBSBasic*>(app->GetMainWindow()) : nullptr;
}

IpcRequestMgr* Requests() { return IPCClientManager::instance()->GetRequestMgr(); }

}  // namespace

// The request carries the current live uuid. The callback receives the response's messages on
// success and an empty vector on failure, so an empty result can mean either case. The callback is
// copied into both completions and may run after this call returns.
void OBSBasic::GetLiveComment(std::function<void(const std::vector<SetGotNewConvMsgData>&)> callback) {
  GetLiveCommentListRequest request;
  request.live_uuid = liveMetaInfo.liveUuid;
  std::string text;
  ClassToJsonStr(&text, request, false);
  auto ok = [callback](const GetLiveCommentListResponse& response) {
    if (callback) callback(response.msgs);
  };
  auto fail = [callback](const ErrorResult& error) {
    blog(LOG_WARNING, "GetLiveComment failed, %s", error.error.c_str());
    if (callback) callback({});
  };
  Requests()->SendRequest(IPC_CMDS_EX::GetLiveComment, text,
                          std::make_shared<IpcRequestContextImpl<GetLiveCommentListResponse>>(ok, fail));
}

void OBSBasic::InitPublicLiveComment() {
  // This runs only when LiveType() is 2. The completion captures no window pointer and looks the
  // window up through GuardedMain when it arrives.
  if (switches::LiveType() != 2) return;
  GetLiveComment([](const std::vector<SetGotNewConvMsgData>& msgs) {
    if (OBSBasic* main = GuardedMain()) main->ReceiveComments(msgs);
  });
}

// Batches and single comments both reach the panel only when it exists; otherwise they are
// dropped.
void OBSBasic::ReceiveComments(const std::vector<SetGotNewConvMsgData>& msgs) {
  if (hoverMessages) hoverMessages->RecvMessages(msgs);
}

void OBSBasic::ReceiveComment(const SetGotNewConvMsgData& msg) {
  if (hoverMessages) hoverMessages->RecvMessage(msg);
}

void OBSBasic::SendLiveComment(const std::string& content) {
  SendLiveCommentRequest request;
  request.live_uuid = liveMetaInfo.liveUuid;
  request.content = content;
  request.live_type = switches::LiveType();
  std::string text;
  ClassToJsonStr(&text, request, false);
  // The comment appears in the panel only after the host confirms it. The record is built from the
  // returned id and display name plus the content captured by value when the request was sent.
  auto ok = [content](const SendLiveCommentResponse& response) {
    blog(LOG_INFO, "SendLiveComment success, %s", response.comment_id.c_str());
    SetGotNewConvMsgData msg;
    msg.mid = response.comment_id;
    msg.display_name = response.display_name;
    msg.msg = content;
    OBSBasic* main = GuardedMain();
    if (main && main->hoverMessages) main->hoverMessages->RecvMessage(msg);
  };
  auto fail = [](const ErrorResult& error) { blog(LOG_WARNING, "SendLiveComment failed, %s", error.error.c_str()); };
  Requests()->SendRequest(IPC_CMDS_EX::SendLiveComment, text,
                          std::make_shared<IpcRequestContextImpl<SendLiveCommentResponse>>(ok, fail));
}

// The host's reply is only logged; no comment is removed from the panel here.
void OBSBasic::DeleteLiveComment(const std::vector<int64_t>& ids) {
  DeleteLiveCommentRequest request;
  request.live_uuid = liveMetaInfo.liveUuid;
  request.commentids = ids;
  request.live_type = switches::LiveType();
  std::string text;
  ClassToJsonStr(&text, request, false);
  auto ok = [](const std::string&) { blog(LOG_INFO, "DeleteLiveComment success"); };
  auto fail = [](const ErrorResult& error) {
    blog(LOG_WARNING, "DeleteLiveComment failed, %s", error.error.c_str());
  };
  Requests()->SendRequest(IPC_CMDS_EX::DeleteLiveComment, text,
                          std::make_shared<IpcRequestContextImpl<std::string>>(ok, fail));
}
