/*
 * Creates a libobs display for the widget's native window lazily, once that window exists and is
 * exposed, and keeps the display's size in device pixels in step with the widget. Paint, resize,
 * show and screen-change events all try creation, so an attempt that comes too early or fails is
 * retried by a later event. Resize and show events also resize an existing display. Qt's own
 * painting is switched off so that libobs alone draws into the window.
 */
#include "OBSQTDisplay.h"

#include "DisplayInitData.h"

#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <obs-nix-platform.h>

#include <cstring>

// The window is Qt's; libobs draws into it over its own X connection.
void QTToGSWindow(WId windowId, gs_window& gswindow) {
  gswindow.id = static_cast<uint32_t>(windowId);
  gswindow.display = obs_get_nix_platform_display();
}

OBSQTDisplay::OBSQTDisplay(QWidget* parent, Qt::WindowFlags flags, uint32_t backgroundColor)
    : QWidget(parent, flags), backgroundColor(backgroundColor) {
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_StaticContents);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setAttribute(Qt::WA_NativeWindow);

  if (QWindow* window = windowHandle()) {
    connect(window, &QWindow::visibleChanged, this, &OBSQTDisplay::OnVisibleChanged);
    connect(window, &QWindow::screenChanged, this, &OBSQTDisplay::OnScreenChanged);
  }
}

OBSQTDisplay::~OBSQTDisplay() {
  // QWidget's destructor hides the native window; no slot of ours may run then.
  if (QWindow* window = windowHandle())
    disconnect(window, nullptr, this, nullptr);
  display = nullptr;
}

QSize OBSQTDisplay::PixelSize() const {
  // The widget size is scaled to device pixels: with ratio 2, a 640x360 widget gives a 1280x720
  // display.
  const int ratio = devicePixelRatio();
  return QSize(qRound(double(width()) * ratio), qRound(double(height()) * ratio));
}

void OBSQTDisplay::OnVisibleChanged(bool visible) {
  if (!visible)
    return;
  if (!display) {
    CreateDisplay();
  } else {
    const QSize size = PixelSize();
    obs_display_resize(display, uint32_t(size.width()), uint32_t(size.height()));
  }
}

// Another screen may have another pixel ratio, so the display is resized to the newly computed
// device-pixel size.
void OBSQTDisplay::OnScreenChanged(QScreen*) {
  CreateDisplay();
  const QSize size = PixelSize();
  obs_display_resize(display, uint32_t(size.width()), uint32_t(size.height()));
}

void OBSQTDisplay::CreateDisplay() {
  // An existing display is never recreated here; later size changes reach it only through
  // obs_display_resize.
  if (display)
    return;
  QWindow* window = windowHandle();
  // libobs needs a native window that is already on screen. Before exposure this returns without
  // effect, and a later paint, resize, show or screen change tries again.
  if (!window || !window->isExposed())
    return;

  const QSize size = PixelSize();
  DisplayInitData info;
  // Zeroed so that every field not set below reaches libobs as zero.
  std::memset(&info, 0, sizeof(info));
  info.gs.cx = uint32_t(size.width());
  info.gs.cy = uint32_t(size.height());
  info.gs.format = GS_RGBA;
  info.gs.zsformat = GS_ZS_NONE;
  info.background_color = backgroundColor;
  QTToGSWindow(winId(), info.gs.window);

  display = CreateObsDisplay(info);
  if (!display && !creationFailureLogged) {
    // Retried on the next paint, resize, show or screen change; say it once.
    blog(LOG_WARNING, "OBSQTDisplay: failed to create the display (%ux%u); will retry",
         info.gs.cx, info.gs.cy);
    creationFailureLogged = true;
  }

  emit DisplayCreated(this);
}

void OBSQTDisplay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  CreateDisplay();
  if (isVisible() && display) {
    const QSize size = PixelSize();
    obs_display_resize(display, uint32_t(size.width()), uint32_t(size.height()));
  }
  emit DisplayResized();
}

void OBSQTDisplay::paintEvent(QPaintEvent* event) {
  CreateDisplay();
  QWidget::paintEvent(event);
}

QPaintEngine* OBSQTDisplay::paintEngine() const { return nullptr; }
