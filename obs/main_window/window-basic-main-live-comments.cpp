// The audience's comments and the like and view counters (host
// notifications 8, 9 and 10), the floating comment panel that shows them and
// the message button's marks.
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>

#include <memory>

#include "HoverMsgWidget.h"
#include "LiveCommentRecords.h"
#include "base/json_reader.h"
#include "base/values.h"
#include "obs/app/platform.h"
#include "obs/base/switches.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {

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

void OBSBasic::SetGotNewConvMsg(const std::string& payload) {
  if (hoverMessages) {
    std::unique_ptr<base::Value> root = base::JSONReader::Read(payload);
    const base::ListValue* list = nullptr;
    if (root && root->GetAsList(&list)) {
      for (size_t i = 0; i < list->GetSize(); ++i) {
        const base::Value* element = nullptr;
        SetGotNewConvMsgData record;
        if (list->Get(i, &element)) json_record::ReadRecordFromTreeRoot(element, &record);
        hoverMessages->RecvMessage(record);
      }
    }
    if (hoverMessages->isVisible()) return;
  }
  // No panel, or a hidden one: the buttons say a comment came in.
  SetMsgButtonState(MsgButtonState::NewComment);
}

void OBSBasic::SetLikesCount(const std::string& payload) {
  const int count = ReadCount(payload);
  if (hoverMessages) hoverMessages->SetLikesCount(count);
}

void OBSBasic::SetViewsCount(const std::string& payload) {
  const int count = ReadCount(payload);
  if (hoverMessages) hoverMessages->SetViewsCount(count);
}

void OBSBasic::InitHoverMsgWnd() {
  hoverMessages = new HoverMsgWidget();
  hoverMessages->setModal(false);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const int w = hoverMessages->width();
  const int h = hoverMessages->height();
  if (GetLiveMode() == LIVE_MODE_SCREEN) {
    hoverMessages->move((screen.right() - screen.left()) - w, GetMenubarHeight() + 181);
  } else {
    // The panel's size is fixed, so it keeps its 588 px.
    hoverMessages->resize(w, h + 22);
    hoverMessages->move(frameGeometry().right() + 1, frameGeometry().top());
  }
  hoverMessages->hide();
}

void OBSBasic::ShowHoverMsgWnd() {
  if (!hoverMessages) InitHoverMsgWnd();
  if (switches::HasSwitch(switches::kAsFans))
    hoverMessages->move(frameGeometry().right() + 1, frameGeometry().top());
  hoverMessages->show();
  UpdateMsgPanelStatus();
}

void OBSBasic::HideHoverMsgWnd() {
  if (hoverMessages) hoverMessages->hide();
  UpdateMsgPanelStatus();
}

void OBSBasic::ClickMsgPanel() {
  if (!hoverMessages || !hoverMessages->isVisible()) {
    ShowHoverMsgWnd();
    return;
  }
  hoverMessages->hide();
  UpdateMsgPanelStatus();
}

void OBSBasic::on_msgBtn_clicked() { ClickMsgPanel(); }

bool OBSBasic::IsMsgPanelVisible() const { return hoverMessages && hoverMessages->isVisible(); }

void OBSBasic::UpdateMsgPanelStatus() {
  SetMsgButtonState(IsMsgPanelVisible() ? MsgButtonState::Open : MsgButtonState::Closed);
}

void OBSBasic::SetMsgButtonState(MsgButtonState state) {
  const char* image = "msg_panel";
  if (state == MsgButtonState::Open) image = "msg_panel_open";
  if (state == MsgButtonState::NewComment) image = "msg_panel_new";
  const QString normal = QStringLiteral(":/res/images/%1.png").arg(image);
  const QString hover = QStringLiteral(":/res/images/%1_hover.png").arg(image);
  form->msgBtn->setStyleSheet(QString::fromLatin1(kMsgButtonStyle).arg(normal, hover));
}
