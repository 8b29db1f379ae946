// A named pasteboard kept in files: "$XDG_RUNTIME_DIR/pellum/pasteboards/<name>/"
// (folders 0700, files 0600) holding one file per MIME type (name
// percent-encoded) and a "types" index with the types in order. Contents are
// replaced as a whole: written into a new folder and swapped in with one
// rename, so a reader never sees a mix and removed types vanish. The
// clipboard may hold secrets: the store lives in the user's private runtime
// folder and is removed when the helper ends.
// Thread use: one writer at a time (the messenger's reader thread); readers
// from any process of the user.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <utility>
#include <vector>

class PLPasteboardStore {
 public:
  explicit PLPasteboardStore(std::string name);
  PLPasteboardStore(const PLPasteboardStore&) = delete;
  PLPasteboardStore& operator=(const PLPasteboardStore&) = delete;

  const std::string& name() const { return name_; }
  // Folder of the pasteboard (it exists only after a write).
  std::string path() const;
  static std::string rootFolder();

  // clearContents + setData:forType: for every item, applied at once.
  bool replaceContents(const std::vector<std::pair<QString, QByteArray>>& items);
  // Types in order with their data, as stored.
  std::vector<std::pair<QString, QByteArray>> read() const;
  // Removes the pasteboard's folder.
  void clear();

  static std::string fileNameForType(const QString& type);

 private:
  const std::string name_;
};
