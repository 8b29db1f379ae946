// Locale texts whose key holds a blank, such as "network status". The libobs
// text lookup ends a key at its first blank, so it can neither hold nor find
// these; they are read here from the same locale files and looked up beside
// it. Main thread.
#pragma once

#include <map>
#include <string>

class BlankKeyTexts {
 public:
  void Clear() { texts.clear(); }
  // Reads the file's `key="text"` lines whose key holds a blank; a later
  // file's text of a key replaces an earlier one, as in the lookup. False
  // when the file cannot be read.
  bool AddFile(const std::string& path);
  // Parses one locale file's text (what AddFile reads).
  void AddText(const std::string& text);
  // The text of `key`, or null.
  const char* Find(const char* key) const;
  size_t Size() const { return texts.size(); }

 private:
  std::map<std::string, std::string, std::less<>> texts;
};
