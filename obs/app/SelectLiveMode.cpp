#include "SelectLiveMode.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "OBSApp.h"
#include "OBSMainWindow.h"
#include "obs/base/switches.h"

SelectLiveMode::SelectLiveMode(QWidget* parent) : QWidget(parent) {
  setObjectName("SelectLiveMode");
  setFixedSize(530, 230);
  OBSApp* app = App();
  auto text = [app](const char* key) { return QString::fromUtf8(app ? app->GetString(key) : key); };
  setWindowTitle(text("Sorvi.SelectLiveMode.Title"));

  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(text("Sorvi.SelectLiveMode.Title"), this);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  auto* row = new QHBoxLayout;
  const char* keys[3] = {"Sorvi.LiveMode.Camera", "Sorvi.LiveMode.Screen", "Sorvi.LiveMode.Professional"};
  const char* names[3] = {"cameraModeBtn", "screenModeBtn", "professionalModeBtn"};
  for (int mode = 0; mode < 3; ++mode) {
    buttons_[mode] = new QPushButton(text(keys[mode]), this);
    buttons_[mode]->setObjectName(names[mode]);
    buttons_[mode]->setCheckable(true);
    connect(buttons_[mode], &QPushButton::clicked, this, [this, mode] { Pick(mode); });
    row->addWidget(buttons_[mode]);
  }
  layout->addLayout(row);

  if (OBSMainWindow* window = app ? app->GetMainWindow() : nullptr) {
    int current = window->GetLiveMode();
    if (current >= 0 && current < 3) buttons_[current]->setChecked(true);
  }
  // The link-mic guest always runs in professional mode and can't pick it.
  if (switches::HasSwitch(switches::kAsFans)) buttons_[2]->hide();
}

void SelectLiveMode::BringToTop() {
  showNormal();
  raise();
  activateWindow();
}

void SelectLiveMode::Pick(int mode) {
  close();
  OBSApp* app = App();
  if (!app) return;
  if (OBSMainWindow* window = app->GetMainWindow()) {
    window->ChangeLiveMode(mode);
    return;
  }
  bool started = false;
  try {
    started = app->OBSInit();
  } catch (const char* error) {
    blog(LOG_ERROR, "%s", error);
  }
  if (!started) {
    QCoreApplication::quit();
    return;
  }
  if (OBSMainWindow* window = app->GetMainWindow()) window->ChangeLiveMode(mode);
}
