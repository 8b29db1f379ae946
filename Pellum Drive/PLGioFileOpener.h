// Opens documents with the user's default application through GIO (content
// type, then the default GAppInfo from mimeapps.list and the desktop files).
// Files whose content type is a program, a shared library, a desktop
// launcher or a script are refused: the helper opens documents, it does not
// run programs. The decision is made by content type, not by the executable
// bit, which synced documents often carry.
// Thread use: any thread.
#pragma once

#include <string>

#include "IFileOpener.h"

class PLGioFileOpener : public IFileOpener {
 public:
  PLGioFileOpener() = default;
  PLGioFileOpener(const PLGioFileOpener&) = delete;
  PLGioFileOpener& operator=(const PLGioFileOpener&) = delete;

  bool openWithDefaultApp(const std::string& path, std::string* error) override;
  std::string defaultAppId(const std::string& path) override;

  // Content type of the file (name and data), "" when it cannot be read.
  static std::string contentType(const std::string& path);
  static bool isRunnableContentType(const std::string& content_type);
};
