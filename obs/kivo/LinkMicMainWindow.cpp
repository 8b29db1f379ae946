/*
 * Keeps the registered implementation beside a QPointer to its owner, so the accessors give null
 * once that QObject is destroyed.
 */
#include "LinkMicMainWindow.h"

#include <QObject>
#include <QPointer>

namespace {
QPointer<QObject> g_owner;
ILinkMicMainWindow* g_window = nullptr;
}  // namespace

void SetLinkMicMainWindow(QObject* owner, ILinkMicMainWindow* window) {
  g_owner = owner;
  g_window = window;
}

ILinkMicMainWindow* LinkMicMainWindow() {
  if (g_window == nullptr || g_owner.isNull()) return nullptr;
  return g_window;
}

QObject* LinkMicMainWindowObject() { return LinkMicMainWindow() ? g_owner.data() : nullptr; }
