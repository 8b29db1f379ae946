#include "PLQtClipboardSource.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

PLQtClipboardSource::PLQtClipboardSource() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
  if (data && !data->formats().isEmpty()) change_count_ = 1;
  connect(clipboard, &QClipboard::dataChanged, this, [this] { ++change_count_; });
}

PLClipboardSnapshot PLQtClipboardSource::snapshotOnGuiThread() {
  PLClipboardSnapshot snap;
  snap.changeCount = change_count_.load();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data) return snap;
  // On X11 a foreign clipboard also lists the selection protocol's own
  // targets (TARGETS, MULTIPLE, TIMESTAMP, SAVE_TARGETS): they are no data
  // types, and only MIME types are copied.
  for (const QString& type : data->formats())
    if (type.contains('/')) snap.items.emplace_back(type, data->data(type));
  return snap;
}

PLClipboardSnapshot PLQtClipboardSource::snapshot() {
  if (QThread::currentThread() == thread()) return snapshotOnGuiThread();
  PLClipboardSnapshot snap;
  QMetaObject::invokeMethod(this, [&] { snap = snapshotOnGuiThread(); }, Qt::BlockingQueuedConnection);
  return snap;
}
