// The general clipboard as the pasteboard helper sees it.
// Thread use: snapshot() from any thread (implementations marshal to the
// thread that owns the clipboard).
#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

struct PLClipboardSnapshot {
  long changeCount = 0;
  std::vector<std::pair<QString, QByteArray>> items;  // MIME type -> data, in the clipboard's order
  bool taken = true;  // false: the clipboard could not be read (the helper is quitting)
};

class IClipboardSource {
 public:
  virtual ~IClipboardSource() = default;
  virtual long changeCount() = 0;
  // Change count and every type with its data, taken at one moment.
  virtual PLClipboardSnapshot snapshot() = 0;
};
