/*
 * Pure string manipulation of slash-separated paths: each operation copies path_, works on the
 * copy and returns a new FilePath or string, leaving the original unchanged. Most operations first
 * strip trailing slashes without ever reducing a root "/" to nothing, and Extension and
 * RemoveExtension build on BaseName.
 */
#include "base/file_path.h"

namespace base {

FilePath FilePath::StripTrailingSeparators() const {
  // The size > 1 guard keeps a lone "/" as root, while "a//" becomes "a".
  std::string p = path_;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return FilePath(p);
}

FilePath FilePath::DirName() const {
  std::string p = StripTrailingSeparators().value();
  auto slash = p.rfind('/');
  // With no slash, as in "foo", the parent is the current directory; "/foo" has its slash at 0 and
  // yields root.
  if (slash == std::string::npos) return FilePath(kCurrentDirectory);
  if (slash == 0) return FilePath("/");
  // Cuts off the last component; the second strip turns "a//b" into "a" rather than "a/".
  p.resize(slash);
  return FilePath(p).StripTrailingSeparators();
}

FilePath FilePath::BaseName() const {
  std::string p = StripTrailingSeparators().value();
  if (p == "/") return FilePath(p);
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return FilePath(p);
  return FilePath(p.substr(slash + 1));
}

std::string FilePath::Extension() const {
  std::string base = BaseName().value();
  if (base == "." || base == "..") return std::string();
  auto dot = base.rfind(kExtensionSeparator);
  // A dot at 0 is a leading dot, as in ".bashrc", which counts as no extension; "a.tar.gz" gives
  // ".gz".
  if (dot == std::string::npos || dot == 0) return std::string();
  return base.substr(dot);
}

FilePath FilePath::RemoveExtension() const {
  std::string ext = Extension();
  if (ext.empty()) return *this;
  std::string p = StripTrailingSeparators().value();
  // The extension is a suffix of the stripped path, so "dir/a.txt/" becomes "dir/a".
  return FilePath(p.substr(0, p.size() - ext.size()));
}

FilePath FilePath::Append(const std::string& component) const {
  std::string c = component;
  if (c.empty()) return *this;
  // An empty or current-directory path is replaced by the component as given, leading slashes
  // included.
  if (path_.empty() || path_ == kCurrentDirectory) return FilePath(c);
  std::string p = StripTrailingSeparators().value();
  if (p != "/") p += '/';
  // Leading slashes of the component are skipped, so appending "/x" nests under this path.
  size_t start = 0;
  while (start < c.size() && c[start] == '/') ++start;
  return FilePath(p + c.substr(start));
}

bool FilePath::ReferencesParent() const {
  size_t start = 0;
  // Using <= visits the empty component after a trailing slash; a component matches only if it
  // equals kParentDirectory and is exactly two bytes long.
  while (start <= path_.size()) {
    size_t end = path_.find('/', start);
    if (end == std::string::npos) end = path_.size();
    if (path_.compare(start, end - start, kParentDirectory) == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

std::string FilePath::MaybeAsASCII() const {
  // Any byte of 0x80 or above gives an empty string instead of the path.
  for (unsigned char c : path_)
    if (c >= 0x80) return std::string();
  return path_;
}

}  // namespace base
