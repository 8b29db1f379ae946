/*
 * Keeps one named pasteboard as a folder of files under the user's runtime folder. replaceContents
 * builds the new contents in a hidden staging folder beside the target. It then swaps that folder
 * in with one rename and deletes what was swapped out. read walks the "types" index and loads each
 * type's file. clear deletes the folder.
 */
#include "PLPasteboardStore.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>
#include <filesystem>
#include <fstream>
#include <set>

#include "pllog/pllog.h"

namespace fs = std::filesystem;

namespace {

bool MakePrivateDir(const std::string& path) {
  // An existing path is accepted only when lstat reports a directory, not a symlink, owned by the
  // effective user.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

bool WriteFile(const std::string& path, const char* data, size_t size) {
  // O_EXCL makes the call fail if the file already exists. Each file goes into a freshly made
  // staging folder.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += size_t(n);
  }
  // fsync runs before the rename publishes the folder, so the data is on disk first.
  return fsync(fd) == 0 && close(fd) == 0;
}

}  // namespace

PLPasteboardStore::PLPasteboardStore(std::string name) : name_(std::move(name)) {}

namespace {
std::string RuntimeBase() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // This fallback is used when XDG_RUNTIME_DIR is unset or empty, for example
  // "/tmp/pellum-runtime-1000".
  return runtime && *runtime ? runtime : "/tmp/pellum-runtime-" + std::to_string(geteuid());
}
}  // namespace

std::string PLPasteboardStore::rootFolder() { return RuntimeBase() + "/pellum/pasteboards"; }

std::string PLPasteboardStore::path() const { return rootFolder() + "/" + name_; }

std::string PLPasteboardStore::fileNameForType(const QString& type) {
  // Percent-encode everything but unreserved characters; "types" cannot clash
  // because no MIME type lacks a '/'.
  return QUrl::toPercentEncoding(type).toStdString();
}

bool PLPasteboardStore::replaceContents(const std::vector<std::pair<QString, QByteArray>>& items) {
  const std::string base = RuntimeBase(), root = rootFolder();
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // The base folder is created only in the fallback case.
  if ((!(runtime && *runtime) && !MakePrivateDir(base)) || !MakePrivateDir(base + "/pellum") || !MakePrivateDir(root)) {
    PLLogError("PL-IPC", "Cannot make the pasteboard folder %s", root.c_str());
    return false;
  }
  std::string tmpl = root + "/." + name_ + ".XXXXXX";
  // mkdtemp fills in the XXXXXX in place. Because the staging folder sits in the same root as the
  // target, the later rename stays on one filesystem.
  if (!mkdtemp(tmpl.data())) return false;
  const std::string staging = tmpl;
  std::string index;
  std::set<QString> seen;
  bool ok = true;
  for (const auto& [type, data] : items) {
    // An empty type is skipped. A type containing a newline is skipped because it would break the
    // one-per-line index. When a type repeats, only its first entry is kept.
    if (type.isEmpty() || type.contains('\n') || !seen.insert(type).second) continue;
    ok = ok && WriteFile(staging + "/" + fileNameForType(type), data.constData(), size_t(data.size()));
    index += type.toStdString() + "\n";
  }
  ok = ok && WriteFile(staging + "/types", index.data(), index.size());
  const std::string target = path();
  if (ok) {
    // RENAME_EXCHANGE swaps an existing target atomically.
    if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      std::error_code ec;
      fs::remove_all(staging, ec);  // now the old contents
      return true;
    }
    // This rename is used when the exchange fails, for example on the first write when no target
    // exists yet.
    if (rename(staging.c_str(), target.c_str()) == 0) return true;
  }
  std::error_code ec;
  fs::remove_all(staging, ec);
  return false;
}

std::vector<std::pair<QString, QByteArray>> PLPasteboardStore::read() const {
  std::vector<std::pair<QString, QByteArray>> out;
  std::ifstream index(path() + "/types");
  std::string type;
  // If the index is missing, the result is empty. If a type's file is missing, that type gets
  // empty data.
  while (std::getline(index, type)) {
    std::ifstream f(path() + "/" + fileNameForType(QString::fromStdString(type)), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    out.emplace_back(QString::fromStdString(type), QByteArray::fromStdString(bytes));
  }
  return out;
}

void PLPasteboardStore::clear() {
  std::error_code ec;
  // The error_code overload does not throw, so clearing a pasteboard that was never written is
  // harmless.
  fs::remove_all(path(), ec);
}
