// An event filter that calls one function; CreateShortcutFilter makes the
// one that forwards hotkey input to libobs. Thread: main thread.
#pragma once

#include <QObject>

#include <functional>

class OBSEventFilter : public QObject {
  Q_OBJECT

 public:
  using EventFilterFunc = std::function<bool(QObject* obj, QEvent* event)>;
  explicit OBSEventFilter(EventFilterFunc filter) : filter_(std::move(filter)) {}
  bool eventFilter(QObject* obj, QEvent* event) override { return filter_(obj, event); }

 private:
  EventFilterFunc filter_;
};

// A new filter without parent; the caller installs it on itself and owns it.
OBSEventFilter* CreateShortcutFilter();
