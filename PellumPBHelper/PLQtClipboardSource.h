// IClipboardSource over QClipboard (Clipboard mode). The change count starts
// at 1 when the clipboard holds something at start (else 0) and grows by one
// on every QClipboard::dataChanged.
// Thread use: create on the GUI thread; changeCount() and snapshot() from any
// thread (the clipboard itself is only touched on the GUI thread).
#pragma once

#include <QObject>
#include <atomic>

#include "IClipboardSource.h"

class PLQtClipboardSource : public QObject, public IClipboardSource {
 public:
  PLQtClipboardSource();
  PLQtClipboardSource(const PLQtClipboardSource&) = delete;
  PLQtClipboardSource& operator=(const PLQtClipboardSource&) = delete;

  long changeCount() override { return change_count_.load(); }
  PLClipboardSnapshot snapshot() override;

 private:
  PLClipboardSnapshot snapshotOnGuiThread();
  std::atomic<long> change_count_{0};
};
