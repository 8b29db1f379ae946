// Watches the mouse over the hover bar's window: entering expands the bar,
// leaving it while a live or a link-mic call runs collapses it to a thin
// edge after a delay unless the mouse has come back.
// Thread: UI thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class PLTrackingMouseView : public QWidget {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<bool()> liveActive;             // streaming or in a link-mic call
    std::function<bool()> shareGuideVisible;      // the share-screen guide is shown
    std::function<void()> hideNoMicHint;
    std::function<void(bool edge)> setEdgeMode;   // resizes the window
    std::function<QPoint()> cursorPos;            // global mouse position
  };

  explicit PLTrackingMouseView(QWidget* parent, Hooks hooks);
  ~PLTrackingMouseView() override;
  PLTrackingMouseView(const PLTrackingMouseView&) = delete;
  PLTrackingMouseView& operator=(const PLTrackingMouseView&) = delete;

  bool enabled = true;  // stored for the owner; the view does not consult it

  void addTrackingArea() { setMouseTracking(true); }
  void removeTrackingArea() { setMouseTracking(false); }
  bool mouseInView() const;
  bool HasPendingTimer() const { return localTimer && localTimer->isActive(); }

  // Tests shorten the 3-second collapse delay.
  static void SetCollapseDelay(std::chrono::milliseconds delay);
  static std::chrono::milliseconds CollapseDelay();

  void mouseEntered();
  void mouseExited();
  void timerArrived();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void Schedule();

  Hooks hooks;
  QPointer<QTimer> localTimer;
};
