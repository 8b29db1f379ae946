#include "HoverRemoteWidget.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include <graphics/graphics.h>

#include "OBSQTDisplay.h"
#include "RemoteWindowGeometry.h"
#include "platform.h"

HoverRemoteWidget::HoverRemoteWidget(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
  setObjectName("HoverRemote");
  setWindowTitle("Dialog");
  resize(240, 180);
  setMinimumSize(240, 180);
  setStyleSheet("QWidget#HoverRemote { background: rgba(25,31,37,1.0); border-radius: 3px; }");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  callingInfo = new QLabel(this);
  callingInfo->setObjectName("callingInfo");
  callingInfo->hide();
  layout->addWidget(callingInfo);
  SetAlwaysOnTop(this, true);
  InitLinkPreview();
  setAttribute(Qt::WA_MouseTracking, true);
  setFocusPolicy(Qt::NoFocus);
}

HoverRemoteWidget::~HoverRemoteWidget() {
  if (remoteSource) {
    if (display && display->GetDisplay())
      obs_display_remove_draw_callback(display->GetDisplay(), HoverRemoteWidget::DrawPreview, this);
    obs_source_dec_showing(remoteSource);
  }
}

void HoverRemoteWidget::InitLinkPreview() {
  if (remoteSource) return;
  display = new OBSQTDisplay(this, Qt::WindowFlags(), 0x404040);
  display->setMinimumSize(240, 180);
  display->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  layout()->addWidget(display);
  OBSSourceAutoRelease source = obs_source_create("kivo_source", "kivo_reomte_source", nullptr, nullptr);
  remoteSource = source.Get();
  if (!remoteSource) {
    blog(LOG_WARNING, "remote window: no kivo_source");
    return;
  }
  const uint32_t flags = obs_source_get_output_flags(remoteSource);
  const obs_source_type type = obs_source_get_type(remoteSource);
  if ((type == OBS_SOURCE_TYPE_INPUT || type == OBS_SOURCE_TYPE_SCENE) && (flags & OBS_SOURCE_VIDEO)) {
    connect(display.data(), &OBSQTDisplay::DisplayCreated, this, [this](OBSQTDisplay* window) {
      obs_display_add_draw_callback(window->GetDisplay(), HoverRemoteWidget::DrawPreview, this);
    });
  }
  obs_source_inc_showing(remoteSource);
  display->hide();
}

void HoverRemoteWidget::DrawPreview(void* data, uint32_t cx, uint32_t cy) {
  auto* window = static_cast<HoverRemoteWidget*>(data);
  if (!window->valid.load() || !window->remoteSource) return;
  obs_source_t* source = window->remoteSource;
  const uint32_t w = obs_source_get_width(source);
  const uint32_t h = obs_source_get_height(source);
  const remote_window::PictureFit fit = remote_window::FitPicture(int(cx), int(cy), w, h);
  gs_viewport_push();
  gs_projection_push();
  gs_set_viewport(fit.x, fit.y, fit.width, fit.height);
  gs_ortho(0.0f, float(w ? w : 1), 0.0f, float(h ? h : 1), -100.0f, 100.0f);
  obs_source_video_render(source);
  gs_projection_pop();
  gs_viewport_pop();
}

void HoverRemoteWidget::ShowLinkliveWnd() {
  if (display) display->show();
  show();
}

void HoverRemoteWidget::CloseLinkliveWnd() {
  hide();
  HideSwitchWindow();
}

// The layout-switch layer belongs to the link-mic bridge; there is none yet.
void HoverRemoteWidget::HideSwitchWindow() {}

void HoverRemoteWidget::SetRemoteWindowValid(bool isValid) { valid = isValid; }

void HoverRemoteWidget::SetTopWindow(bool top) { SetAlwaysOnTop(this, top); }
bool HoverRemoteWidget::IsTopWindow() const { return IsAlwaysOnTop(const_cast<HoverRemoteWidget*>(this)); }

void HoverRemoteWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}
