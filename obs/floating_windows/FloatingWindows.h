// The studio's process-wide floating windows: the hover bar's window with
// its transparent zoom layer (screen-sharing live) and the link-mic camera
// viewer with its mask. Each creation replaces the previous one of its kind.
// The hosted widgets are built by their owners and reparented here.
// Thread: UI thread only.
#pragma once

#include <QRect>

#include <functional>

class QWidget;
class FloatMainMenuWindow;
class FloatingPanel;

// What the floating windows ask of the main window; unset hooks answer no.
struct FloatingWindowsHooks {
  std::function<bool()> liveActive;         // streaming or in a link-mic call
  std::function<bool()> shareGuideVisible;  // the share-screen mode guide is visible
  std::function<void()> hideNoMicHint;
};
void SetFloatingWindowsHooks(FloatingWindowsHooks hooks);

// Hover bar and zoom layer.
void SetAlwaysOnMainMenuTop(QWidget* widget, bool flag);
void ShowShareScreenElement(bool show);
void ShowHoverWnd(bool show);
void ShowCaptureZoomWnd(bool show);
void ShowHoverBarEdgeMode(bool edge);
void AddCaptureZoomView(QWidget* view, const QRect& frame);
void CreateHoverWindow(QWidget* widget);
void CreateZoomWindow();

// Camera viewer and mask.
void SetCameraViewerAlwaysOnTop(QWidget* widget);
void SetCameraViewerMaskAlwaysOnTop(QWidget* widget);
void ShowCameraViewerAlwaysOnTop();
void ShowCameraViewerMaskAlwaysOnTop();
void ResetCameraViewerAlwaysOnTop();
void ResetCameraViewerMaskAlwaysOnTop();
void MoveCameraViewerMask(int x, int y);

// The current windows (null when none), for their owners and for tests.
FloatMainMenuWindow* HoverWindow();
FloatMainMenuWindow* ZoomWindow();
FloatingPanel* CameraViewerPanel();
FloatingPanel* CameraViewerMaskPanel();
