// A file system path (UTF-8 bytes on Linux).
#pragma once

#include <string>

namespace base {

class FilePath {
 public:
  using StringType = std::string;
  using CharType = char;
  // Only '/' separates components.
  static constexpr char kSeparators[] = "/";
  static constexpr char kCurrentDirectory[] = ".";
  static constexpr char kParentDirectory[] = "..";
  static constexpr char kExtensionSeparator = '.';

  FilePath() = default;
  explicit FilePath(const std::string& path) : path_(path) {}

  const std::string& value() const { return path_; }
  bool empty() const { return path_.empty(); }
  // Only a leading '/' counts: "" and "./a" are relative.
  bool IsAbsolute() const { return !path_.empty() && path_[0] == '/'; }

  // The folder part: "/a/b" -> "/a", "b" -> ".", "/" -> "/".
  FilePath DirName() const;
  // The last component: "/a/b" -> "b", "/" -> "/".
  FilePath BaseName() const;
  // ".txt" of "a/b.txt"; empty without one.
  std::string Extension() const;
  FilePath RemoveExtension() const;
  FilePath Append(const std::string& component) const;
  FilePath Append(const FilePath& component) const { return Append(component.value()); }
  FilePath AppendASCII(const std::string& component) const { return Append(component); }
  FilePath StripTrailingSeparators() const;
  bool ReferencesParent() const;

  // Both directions copy the bytes unchanged; no UTF-8 check is made.
  static FilePath FromUTF8Unsafe(const std::string& utf8) { return FilePath(utf8); }
  std::string AsUTF8Unsafe() const { return path_; }
  std::string MaybeAsASCII() const;

  bool operator==(const FilePath& o) const { return path_ == o.path_; }
  bool operator!=(const FilePath& o) const { return path_ != o.path_; }
  // Ordering is plain byte comparison, so "a-b" sorts before "a/b" because '-' precedes '/'.
  bool operator<(const FilePath& o) const { return path_ < o.path_; }

 private:
  std::string path_;
};

}  // namespace base
