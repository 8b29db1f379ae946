/*
 * Keeps one instance each of the hover window, zoom window, camera viewer panel and mask panel in
 * file-level QPointer slots. Its functions create, show, hide and place them. Each create function
 * builds a new window, hosts the caller's widget in it and then hands it to Replace, which deletes
 * the previous one. Placement comes from FloatingGeometry on the first screen, except the mask
 * move, which uses the primary screen. Calls into the rest of the program go through the hooks
 * installed with SetFloatingWindowsHooks.
 */
#include "FloatingWindows.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include "FloatMainMenuWindow.h"
#include "FloatingGeometry.h"
#include "FloatingPanel.h"
#include "PLTrackingMouseView.h"

namespace {
// The tracking view's hooks read this at each call, so hooks installed later still take effect.
FloatingWindowsHooks g_hooks;
// QPointer slots become null when a window is deleted elsewhere, so the functions below test them
// before use.
QPointer<FloatMainMenuWindow> g_hoverWindow;
QPointer<QWidget> g_hoverHosted;
QPointer<FloatMainMenuWindow> g_zoomWindow;
QPointer<FloatingPanel> g_viewerPanel;
QPointer<FloatingPanel> g_maskPanel;

// With no screens this gives an empty rectangle, and placement then starts from 0, 0.
QRect FirstScreen() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  return screens.isEmpty() ? QRect() : screens.first()->geometry();
}

QRect MainScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : FirstScreen();
}

// Deleting the old window also deletes its children, so anything still hosted in it goes too;
// deleting a null slot does nothing.
void Replace(QPointer<FloatMainMenuWindow>& slot, FloatMainMenuWindow* window) {
  delete slot.data();
  slot = window;
}

void Replace(QPointer<FloatingPanel>& slot, FloatingPanel* panel) {
  delete slot.data();
  slot = panel;
}

void HostWidget(QWidget* host, QWidget* widget) {
  // The hosted widget joins the host's layout, which must already exist.
  widget->setAttribute(Qt::WA_LayoutUsesWidgetRect, true);
  widget->setParent(host);
  host->layout()->addWidget(widget);
}

FloatingPanel* CreatePanel(QWidget* widget, const QRect& rect, bool viewer) {
  // The viewer is movable and opaque, the mask fixed and translucent.
  auto* panel = new FloatingPanel(rect.size(), viewer, !viewer);
  panel->setObjectName(viewer ? "cameraViewerPanel" : "cameraViewerMaskPanel");
  panel->setGeometry(rect);
  if (widget) HostWidget(panel->Host(), widget);
  panel->OrderFrontAsKey();
  if (widget) widget->show();
  return panel;
}
}  // namespace

void SetFloatingWindowsHooks(FloatingWindowsHooks hooks) { g_hooks = std::move(hooks); }

FloatMainMenuWindow* HoverWindow() { return g_hoverWindow.data(); }
FloatMainMenuWindow* ZoomWindow() { return g_zoomWindow.data(); }
FloatingPanel* CameraViewerPanel() { return g_viewerPanel.data(); }
FloatingPanel* CameraViewerMaskPanel() { return g_maskPanel.data(); }

// ---- Hover bar and zoom layer ------------------------------------------------------

void SetAlwaysOnMainMenuTop(QWidget* widget, bool) {
  CreateHoverWindow(widget);
  CreateZoomWindow();
}

void CreateHoverWindow(QWidget* widget) {
  if (!widget) return;
  const QRect screen = FirstScreen();
  const QSize size = widget->size();

  // A widget hosted by the window being replaced stays its owner's.
  if (g_hoverHosted && g_hoverHosted != widget && g_hoverWindow && g_hoverWindow->isAncestorOf(g_hoverHosted)) {
    g_hoverHosted->hide();
    // Detached before Replace below deletes the old window, so the old widget survives it.
    g_hoverHosted->setParent(nullptr);
  }
  auto* window = new FloatMainMenuWindow(false);
  window->setObjectName("hoverWindow");
  window->setGeometry(floating::HoverWindowRect(screen, size));
  window->setContentCornerRadius(2.0);

  PLTrackingMouseView::Hooks hooks;
  // Each hook answers false, or does nothing, while no program hook is installed.
  hooks.liveActive = [] { return g_hooks.liveActive && g_hooks.liveActive(); };
  hooks.shareGuideVisible = [] { return g_hooks.shareGuideVisible && g_hooks.shareGuideVisible(); };
  hooks.hideNoMicHint = [] {
    if (g_hooks.hideNoMicHint) g_hooks.hideNoMicHint();
  };
  hooks.setEdgeMode = [](bool edge) { ShowHoverBarEdgeMode(edge); };
  auto* tracking = new PLTrackingMouseView(window, std::move(hooks));
  tracking->setObjectName("trackingView");
  tracking->addTrackingArea();
  auto* windowLayout = new QVBoxLayout(window);
  windowLayout->setContentsMargins(0, 0, 0, 0);
  windowLayout->setSpacing(0);
  windowLayout->addWidget(tracking);

  auto* host = new QWidget(tracking);
  host->setAutoFillBackground(true);
  auto* trackingLayout = new QVBoxLayout(tracking);
  trackingLayout->setContentsMargins(0, 0, 0, 0);
  trackingLayout->addWidget(host);
  auto* hostLayout = new QVBoxLayout(host);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  hostLayout->setSpacing(0);
  // The widget is reparented into the new host here, before the old window is deleted below, so
  // hosting the same widget again keeps it alive.
  HostWidget(host, widget);
  host->show();
  widget->show();

  Replace(g_hoverWindow, window);
  g_hoverHosted = widget;
}

void CreateZoomWindow() {
  auto* window = new FloatMainMenuWindow(true);
  window->setObjectName("zoomWindow");
  window->setGeometry(FirstScreen());
  window->setContentCornerRadius(0.0);
  Replace(g_zoomWindow, window);
}

void ShowShareScreenElement(bool show) {
  if (show) {
    if (g_hoverWindow) g_hoverWindow->OrderFrontAsKey();
    // The bar is shown expanded, 34 high, whatever edge state it had.
    ShowHoverBarEdgeMode(false);
    if (g_zoomWindow) g_zoomWindow->OrderFrontAsKey();
    // The bar stays above the zoom layer it came with.
    if (g_hoverWindow) g_hoverWindow->raise();
  } else {
    if (g_hoverWindow) g_hoverWindow->hide();
    if (g_zoomWindow) g_zoomWindow->hide();
  }
}

void ShowHoverWnd(bool show) {
  if (!g_hoverWindow) return;
  if (show) {
    g_hoverWindow->OrderFrontAsKey();
    ShowHoverBarEdgeMode(false);
  } else {
    g_hoverWindow->hide();
  }
}

void ShowCaptureZoomWnd(bool show) {
  if (!g_zoomWindow) return;
  if (show)
    g_zoomWindow->OrderFrontAsKey();
  else
    g_zoomWindow->hide();
}

void ShowHoverBarEdgeMode(bool edge) {
  if (!g_hoverWindow) return;
  // The height becomes 2 in edge mode or 34 expanded, with the top at the screen's top.
  const QRect rect = floating::HoverBarRect(FirstScreen(), g_hoverWindow->geometry(), edge);
  // The hosted bar keeps its own minimum; the window clips it to the edge.
  g_hoverWindow->setMinimumSize(0, 0);
  g_hoverWindow->setGeometry(rect);
  g_hoverWindow->update();
}

void AddCaptureZoomView(QWidget* view, const QRect& frame) {
  if (!view) return;
  // Each call adds another red mark as a child of view, placed at frame in view's coordinates.
  auto* mark = new QWidget(view);
  mark->setAutoFillBackground(true);
  QPalette p = mark->palette();
  p.setColor(QPalette::Window, Qt::red);
  mark->setPalette(p);
  mark->setGeometry(frame);
  mark->show();
}

// ---- Camera viewer and mask ----------------------------------------------------------

void SetCameraViewerAlwaysOnTop(QWidget* widget) {
  Replace(g_viewerPanel, CreatePanel(widget, floating::CameraViewerRect(FirstScreen()), true));
  // The mask, when there is one, stays one level above the viewer.
  if (g_maskPanel && g_maskPanel->isVisible()) g_maskPanel->raise();
}

void SetCameraViewerMaskAlwaysOnTop(QWidget* widget) {
  Replace(g_maskPanel, CreatePanel(widget, floating::MaskRect(FirstScreen()), false));
}

void ShowCameraViewerAlwaysOnTop() {
  if (g_viewerPanel) g_viewerPanel->OrderFrontAsKey();
  if (g_maskPanel && g_maskPanel->isVisible()) g_maskPanel->raise();
}

void ShowCameraViewerMaskAlwaysOnTop() {
  if (g_maskPanel) g_maskPanel->OrderFrontAsKey();
}

// Deleting the panel deletes its host and the hosted widget with it.
void ResetCameraViewerAlwaysOnTop() {
  // Closing first hides the panel before Replace deletes it.
  if (g_viewerPanel) g_viewerPanel->close();
  Replace(g_viewerPanel, nullptr);
}

void ResetCameraViewerMaskAlwaysOnTop() {
  if (g_maskPanel) g_maskPanel->close();
  Replace(g_maskPanel, nullptr);
}

void MoveCameraViewerMask(int x, int y) {
  // x is taken as absolute; y is measured from the primary screen's top.
  if (g_maskPanel) g_maskPanel->move(floating::MaskOrigin(MainScreen(), x, y));
}
