// Opening documents with the user's default application.
// Thread use: implementations are safe from any thread.
#pragma once

#include <string>

class IFileOpener {
 public:
  virtual ~IFileOpener() = default;
  // Opens `path` with its default application; false (with *error) when the
  // file cannot be opened or must not be (programs, launchers, scripts).
  virtual bool openWithDefaultApp(const std::string& path, std::string* error) = 0;
  // Id of the default application of `path` without ".desktop", or "".
  virtual std::string defaultAppId(const std::string& path) = 0;
};
