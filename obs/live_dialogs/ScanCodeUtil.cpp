/*
 * Builds the QR landing-page address from a push address and a title, and decides whether the QR
 * image file the host wrote may be deleted. KeepReason runs its checks in a fixed order and
 * returns the first reason that fails. DisposeQrFile deletes the file only when that reason is
 * empty.
 */
#include "ScanCodeUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <obs/util/base.h>

#ifndef SORVI_QR_PAGE_BASE
#define SORVI_QR_PAGE_BASE "https://live.sorvi.app"
#endif

namespace scan_code {

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // The cast to unsigned makes bytes of 0x80 and above index kHex by their true value. 'é' in
    // UTF-8 (0xC3 0xA9) gives "%C3%A9", and "a b/" gives "a+b%2F".
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string PageBase() {
  return SORVI_QR_PAGE_BASE;
}

std::string PageUrl(const std::string& address, const std::string& title) {
  return PageBase() + "/page/live_stream?pushUrl=" + UrlEncode(address) + "&title=" + UrlEncode(title);
}

namespace {

QString CanonicalFolder(const char* env, const QString& fallback) {
  const char* value = std::getenv(env);
  // An unset or empty variable uses the fallback. A folder that does not exist gives an empty
  // canonical path, which Inside treats as no folder.
  const QString folder = (value && *value) ? QString::fromLocal8Bit(value) : fallback;
  if (folder.isEmpty())
    return {};
  return QFileInfo(folder).canonicalFilePath();
}

bool Inside(const QString& file, const QString& folder) {
  if (folder.isEmpty())
    return false;
  // The trailing slash keeps "/tmpx/f" from counting as inside "/tmp"; the folder itself is not
  // inside itself.
  const QString prefix = folder.endsWith('/') ? folder : folder + '/';
  return file.startsWith(prefix);
}

}  // namespace

std::string KeepReason(const std::string& path, bool loaded_as_image) {
  if (path.empty())
    return "no file named";
  struct stat st {};
  // lstat does not follow a symbolic link, so the link test below sees the link itself and not its
  // target.
  if (lstat(path.c_str(), &st) != 0)
    return "file not found";
  if (S_ISLNK(st.st_mode))
    return "symbolic link";
  if (!S_ISREG(st.st_mode))
    return "not a regular file";
  if (st.st_uid != geteuid())
    return "not owned by this user";
  // Comparing canonical paths resolves links inside the folders too, so a temporary folder reached
  // through a link still matches.
  const QString canonical = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
  const QString tmp = CanonicalFolder("TMPDIR", QStringLiteral("/tmp"));
  const QString runtime = CanonicalFolder("XDG_RUNTIME_DIR", QString());
  if (canonical.isEmpty() || !(Inside(canonical, tmp) || Inside(canonical, runtime)))
    return "outside the temporary and runtime folders";
  if (!loaded_as_image)
    return "not an image";
  return {};
}

bool DisposeQrFile(const std::string& path, bool loaded_as_image) {
  const std::string reason = KeepReason(path, loaded_as_image);
  if (!reason.empty()) {
    blog(LOG_WARNING, "QR code file kept (%s): %s", reason.c_str(), path.c_str());
    return false;
  }
  // std::remove reports failure as nonzero; the file then stays and the call returns false.
  if (std::remove(path.c_str()) != 0) {
    blog(LOG_WARNING, "QR code file could not be deleted: %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace scan_code
