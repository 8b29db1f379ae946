#include "PLQtClipboardSource.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <memory>

#include "base/happens_before.h"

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
  PLClipboardSnapshot closed;
  closed.taken = false;
  // closed_ changes on the GUI thread only; the clipboard is read without the
  // lock, since reading a foreign clipboard may run events of its own.
  if (QThread::currentThread() == thread()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return closed;
    }
    return snapshotOnGuiThread();
  }
  // The request outlives this call when close() releases the wait first.
  struct Request {
    bool done = false;
    PLClipboardSnapshot snap;
  };
  auto request = std::make_shared<Request>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return closed;
  }
  // Qt's posted-event queue hands the request over; its lock is one TSan
  // cannot see, hence the mark (base::HandedOver).
  QMetaObject::invokeMethod(
      this,
      base::HandedOver([this, request] {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (closed_) return;
        }
        PLClipboardSnapshot snap = snapshotOnGuiThread();
        std::lock_guard<std::mutex> lock(mutex_);
        request->snap = std::move(snap);
        request->done = true;
        cv_.notify_all();
      }),
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return request->done || closed_; });
  return request->done ? request->snap : closed;
}

void PLQtClipboardSource::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  cv_.notify_all();
}
