// IClipboardSource over QClipboard (Clipboard mode). The change count starts
// at 1 when the clipboard holds something at start (else 0) and grows by one
// on every QClipboard::dataChanged.
// Thread use: create and close() on the GUI thread; changeCount() and
// snapshot() from any thread (the clipboard itself is only touched on the GUI
// thread). A snapshot from another thread waits for the GUI loop; close()
// (called when that loop has ended) releases such waits, and every later
// snapshot comes back not taken.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "IClipboardSource.h"

class PLQtClipboardSource : public QObject, public IClipboardSource {
 public:
  PLQtClipboardSource();
  PLQtClipboardSource(const PLQtClipboardSource&) = delete;
  PLQtClipboardSource& operator=(const PLQtClipboardSource&) = delete;

  long changeCount() override { return change_count_.load(); }
  PLClipboardSnapshot snapshot() override;
  void close();

 private:
  PLClipboardSnapshot snapshotOnGuiThread();
  std::atomic<long> change_count_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool closed_ = false;
};
