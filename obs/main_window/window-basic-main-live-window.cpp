// The live-only window's additions that use its own form (sorvi-live only):
// the live title, the first-switch tip, the network pop-up relay and the
// window buttons that follow the window state. UI thread only.
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "HoverNetworkWidget.h"
#include "LiveSceneWidget.h"
#include "MsgBoxDialog.h"
#include "OBSApp.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"

namespace {
constexpr int kTitleMaxCodePoints = 40;
constexpr int kTitleKeptCodePoints = 37;
}  // namespace

void OBSBasic::SetLiveTitle(const std::string& title) {
  if (!form || !form->title_label) return;
  std::u32string points = QString::fromStdString(title).toStdU32String();
  if (points.size() > size_t(kTitleMaxCodePoints)) {
    points.resize(kTitleKeptCodePoints);
    points += U"...";
  }
  // Host text: never guessed as markup ("Q&A <live>" must stay whole).
  form->title_label->setTextFormat(Qt::PlainText);
  form->title_label->setText(QString::fromStdU32String(points));
}

void OBSBasic::FirstSwitchSenceTip() {
  if (!outputHandler || !(outputHandler->StreamingActive() || outputHandler->LinkMicActive())) return;
  if (!liveSceneWidget || liveSceneWidget->GetSceneCount() < 2) return;
  config_t* global = App()->GlobalConfig();
  if (!config_get_bool(global, "BasicWindow", "FirstSwitchSenceTip")) return;
  MsgBoxDialog box(this);
  box.SetInfoContent(GetString("Sorvi.FirstSwitchTips"));
  box.SetBtnMode(MsgBoxBtnMode(0), {GetString("Yes")});
  box.SetTitle(GetString("Sorvi.MsgTip"));
  box.exec();
  // However the box was closed.
  config_set_bool(global, "BasicWindow", "FirstSwitchSenceTip", false);
  config_save_safe(global, "tmp", nullptr);
}

void OBSBasic::UpdateNetworkWidget(NetWorkStatus state, int kbps) {
  if (networkWidget) networkWidget->SetSpeed(int(state), kbps);
}

HoverNetworkWidget* OBSBasic::NetworkWidget() const { return networkWidget.data(); }

void OBSBasic::InitNetworkWidget() {
  if (networkWidget) return;
  networkWidget = new HoverNetworkWidget(nullptr);
  networkWidget->hide();
}

void OBSBasic::UpdateWindowStateButtons() {
  if (!form) return;
  const bool maximized = windowState() & Qt::WindowMaximized;
  form->pushbt_main_max_mac->setVisible(!maximized);
  form->pushbt_main_restore_mac->setVisible(maximized);
}
