/*
 * Shows a frameless always-on-top window for the link-mic partner. It holds an avatar-and-text
 * panel and an OBSQTDisplay that renders a private libobs source through a draw callback on the
 * graphics thread. UpdateLinkliveWndStatus picks which of the two is visible, and
 * SetRemoteWindowValid gates both drawing and the switch layer. Hovering the shown, valid window
 * brings up the HoverRemoteSwitchWidget at its top-left. When the preview snapshot reports the
 * remote layout on, the callback draws the snapshot's scene instead of the partner.
 */
#include "HoverRemoteWidget.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <optional>

#include "PopupText.h"
#include "QtWrappers.h"

#include <graphics/graphics.h>

#include "HoverRemoteSwitchWidget.h"
#include "OBSQTDisplay.h"
#include "PreviewSnapshot.h"
#include "RemoteLayoutFit.h"
#include "window-basic-main.h"
#include "platform.h"

HoverRemoteWidget::HoverRemoteWidget(QWidget* parent, const PreviewSnapshot* snapshot)
    : QDialog(parent, Qt::FramelessWindowHint), previewSnapshot(snapshot) {
  setObjectName("HoverRemote");
  setWindowTitle("Dialog");
  resize(240, 180);
  setMinimumSize(240, 180);
  setStyleSheet("QWidget#HoverRemote { background: rgba(25,31,37,1.0); border-radius: 3px; }");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  callingInfo = new QWidget(this);
  callingInfo->setObjectName("callingInfo");
  callingInfo->setMinimumSize(192, 144);
  callingInfo->setMaximumHeight(144);
  callingInfo->setStyleSheet("background: rgba(89, 89, 89,0); color: white;");
  auto* info = new QVBoxLayout(callingInfo);
  info->setContentsMargins(0, 0, 0, 0);
  info->setSpacing(0);
  info->addSpacerItem(new QSpacerItem(20, 18, QSizePolicy::Minimum, QSizePolicy::Fixed));
  calleeAvatar = new QLabel(callingInfo);
  calleeAvatar->setObjectName("calleeAvatar");
  calleeAvatar->setFixedSize(72, 72);
  calleeAvatar->setAlignment(Qt::AlignCenter);
  info->addWidget(calleeAvatar, 0, Qt::AlignHCenter | Qt::AlignBottom);
  callingTipsLabel = new QLabel(callingInfo);
  callingTipsLabel->setObjectName("callingTipsLabel");
  callingTipsLabel->setMaximumHeight(30);
  callingTipsLabel->setAlignment(Qt::AlignCenter);
  // The partner's nick comes from the host: never rendered as markup.
  callingTipsLabel->setTextFormat(Qt::PlainText);
  info->addWidget(callingTipsLabel, 0, Qt::AlignBottom);
  info->addSpacerItem(new QSpacerItem(20, 7, QSizePolicy::Minimum, QSizePolicy::Fixed));
  // The panel starts hidden; only the Calling, Rejected and CallTimeout statuses show it.
  callingInfo->hide();
  layout->addWidget(callingInfo);
  SetAlwaysOnTop(this, true);
  // Runs before the switch layer exists and adds the display after callingInfo in the same
  // horizontal layout.
  InitLinkPreview();
  switchLayer = new HoverRemoteSwitchWidget(this);
  switchLayer->hide();
  setAttribute(Qt::WA_MouseTracking, true);
  // Filtering its own events lets eventFilter react when the pointer enters the window.
  installEventFilter(this);
  setFocusPolicy(Qt::NoFocus);
}

HoverRemoteWidget::~HoverRemoteWidget() {
  // Without a source, no callback or showing count was ever added. The callback is removed before
  // the showing count drops, so the graphics thread stops calling DrawPreview with this object.
  // The OBSSource member releases its reference afterwards.
  if (remoteSource) {
    if (display && display->GetDisplay())
      obs_display_remove_draw_callback(display->GetDisplay(), HoverRemoteWidget::DrawPreview, this);
    obs_source_dec_showing(remoteSource);
  }
}

void HoverRemoteWidget::InitLinkPreview() {
  ResetCalleeAvatar();
  // A second call adds no second display or source; the avatar is still reset.
  if (remoteSource) return;
  display = new OBSQTDisplay(this, Qt::WindowFlags(), 0x404040);
  display->setMinimumSize(240, 180);
  display->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  layout()->addWidget(display);
  // The source is set here, once, before the draw callback can be added: the
  // graphics thread only ever reads it.
  OBSSourceAutoRelease source = obs_source_create("kivo_source", "kivo_reomte_source", nullptr, nullptr);
  // The member takes its own reference, and the auto-release holder drops the creation reference
  // when the function returns.
  remoteSource = source.Get();
  if (!remoteSource) {
    blog(LOG_WARNING, "remote window: no kivo_source");
    return;
  }
  const uint32_t flags = obs_source_get_output_flags(remoteSource);
  const obs_source_type type = obs_source_get_type(remoteSource);
  // Only a video input or scene gets a draw callback; any other source leaves the display blank.
  // The callback is added on DisplayCreated because the libobs display exists only once the native
  // window is made.
  if ((type == OBS_SOURCE_TYPE_INPUT || type == OBS_SOURCE_TYPE_SCENE) && (flags & OBS_SOURCE_VIDEO)) {
    connect(display.data(), &OBSQTDisplay::DisplayCreated, this, [this](OBSQTDisplay* window) {
      obs_display_add_draw_callback(window->GetDisplay(), HoverRemoteWidget::DrawPreview, this);
    });
  }
  // Marks the source as shown for the window's lifetime; the destructor undoes this.
  obs_source_inc_showing(remoteSource);
  // The display stays hidden until ShowLinkliveWnd or the InCall status shows it.
  display->hide();
}

void HoverRemoteWidget::DrawPreview(void* data, uint32_t cx, uint32_t cy) {
  auto* window = static_cast<HoverRemoteWidget*>(data);
  // Skips drawing while the window is marked invalid or has no source.
  if (!window->valid.load() || !window->remoteSource) return;
  // With the remote layout switched the partner has the big tile: the small
  // window shows the studio's current scene instead.
  std::optional<PreviewSnapshot::DrawScope> drawing;
  // The scope is built only when a snapshot exists, and is held until return, across the scene
  // read and the render.
  if (window->previewSnapshot) drawing.emplace(*window->previewSnapshot);
  OBSSource scene;
  if (window->previewSnapshot && window->previewSnapshot->RemoteOn()) scene = window->previewSnapshot->ReadScene();
  obs_source_t* source = scene ? scene.Get() : window->remoteSource.Get();
  const uint32_t width = obs_source_get_width(source);
  // FitRemoteLayout turns the display size and the source size into a viewport and the source
  // extent used by the projection.
  const RemoteLayoutFit fit = FitRemoteLayout(cx, cy, width, obs_source_get_height(source));
  // Viewport and projection are pushed and popped around the render, so other draw callbacks of
  // the display find them unchanged.
  gs_viewport_push();
  gs_projection_push();
  gs_set_viewport(fit.x, fit.y, fit.width, fit.height);
  gs_ortho(0.0f, float(fit.sourceWidth), 0.0f, float(fit.sourceHeight), -100.0f, 100.0f);
  obs_source_video_render(source);
  gs_projection_pop();
  gs_viewport_pop();
  // Records the source's own width, not the fitted one; drawn counts each completed render.
  window->lastDrawnWidth.store(width);
  window->drawn.fetch_add(1);
}

void HoverRemoteWidget::ShowLinkliveWnd() {
  if (display) display->show();
  show();
}

void HoverRemoteWidget::CloseLinkliveWnd() {
  hide();
  // The switch layer is a window of its own, so it is hidden separately.
  HideSwitchWindow();
}

void HoverRemoteWidget::HideSwitchWindow() {
  if (switchLayer && switchLayer->isVisible()) switchLayer->HideSwitch();
}

void HoverRemoteWidget::SetRemoteWindowValid(bool isValid) {
  valid = isValid;
  // Invalidating makes the switch layer refresh its caption and hide 200 ms later.
  if (!isValid && switchLayer) switchLayer->Reset();
}

bool HoverRemoteWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::Enter) {
    // The layer appears at the window's top-left only while the window is visible and valid; any
    // other Enter hides it.
    if (isVisible() && valid.load()) {
      switchLayer->ShowSwitchToPos(pos());
      if (OBSBasic* main = OBSBasic::Get()) main->HideNoMicHintTipsInMain();
    } else {
      HideSwitchWindow();
    }
  }
  return QDialog::eventFilter(watched, event);
}

void HoverRemoteWidget::SetTopWindow(bool top) { SetAlwaysOnTop(this, top); }
// const_cast because IsAlwaysOnTop takes a non-const widget.
bool HoverRemoteWidget::IsTopWindow() const { return IsAlwaysOnTop(const_cast<HoverRemoteWidget*>(this)); }

void HoverRemoteWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void HoverRemoteWidget::UpdateCalleeAvatar(const std::string& bytes) {
  QPixmap picture;
  picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), uint(bytes.size()));
  // Bytes that do not decode to an image leave the current avatar in place.
  if (picture.isNull()) return;
  // Scaled into the 72×72 label keeping aspect ratio, then rounded with 36, half the label's side.
  calleeAvatar->setPixmap(
      PixmapToRound(picture.scaled(calleeAvatar->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation), 36));
}

void HoverRemoteWidget::ResetCalleeAvatar() {
  const QPixmap picture(":/res/images/obs.png");
  if (picture.isNull()) return;
  calleeAvatar->setPixmap(
      PixmapToRound(picture.scaled(calleeAvatar->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation), 36));
}

void HoverRemoteWidget::UpdateLinkliveWndStatus(LinkMicStatus status, int countdown) {
  auto showDisplay = [this](bool on) {
    // display is a guarded pointer and may already be null.
    if (display) display->setVisible(on);
  };
  switch (status) {
    case LinkMicStatus::Idle:
    case LinkMicStatus::Ended:
      callingInfo->hide();
      showDisplay(false);
      break;
    case LinkMicStatus::Calling:
      callingInfo->show();
      showDisplay(false);
      // The countdown argument is used only by this status.
      callingTipsLabel->setText(PopupText("Sorvi.Calling").arg(countdown));
      break;
    case LinkMicStatus::InCall:
      callingInfo->hide();
      showDisplay(true);
      break;
    case LinkMicStatus::Rejected:
      callingInfo->show();
      showDisplay(false);
      callingTipsLabel->setText(QString::fromUtf8(calleeNick.c_str()) + PopupText("Sorvi.RejectCall"));
      // Invalidating stops DrawPreview and resets the switch layer before the window hides.
      SetRemoteWindowValid(false);
      hide();
      HideSwitchWindow();
      break;
    case LinkMicStatus::CallTimeout:
      // Nothing sets it yet; the bridge may report a time-out this way.
      callingInfo->show();
      showDisplay(false);
      callingTipsLabel->setText(PopupText("Sorvi.CallTimeout"));
      break;
    default:
      break;  // unknown values leave the window as it is
  }
}

// Returns null once the display widget has been destroyed.
OBSQTDisplay* HoverRemoteWidget::Display() const { return display.data(); }
