/*
 * Finds a widget's host by walking up its parent chain, and holds the one main-window host
 * installed through SetSourceDialogsMainWindow.
 */
#include "ISourceDialogsHost.h"

#include <QWidget>

namespace {
ISourceDialogsHost* g_mainWindow = nullptr;
}  // namespace

ISourceDialogsHost* SourceDialogsHostOf(QWidget* widget) {
  for (; widget; widget = widget->parentWidget()) {
    if (auto* host = dynamic_cast<ISourceDialogsHost*>(widget))
      return host;
  }
  return nullptr;
}

ISourceDialogsHost* SourceDialogsMainWindow() { return g_mainWindow; }

void SetSourceDialogsMainWindow(ISourceDialogsHost* host) { g_mainWindow = host; }
