// Opens an action URL with the handler the main application registered.
// Thread use: the file manager's main thread.
#pragma once

#include <string>

class IUrlOpener {
 public:
  virtual ~IUrlOpener() = default;
  virtual bool openURL(const std::string& url) = 0;
};
