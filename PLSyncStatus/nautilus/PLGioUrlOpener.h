// Opens action URLs with the handler registered for their scheme
// (x-scheme-handler/pellum, registered by the main application).
// Thread use: Nautilus's main thread.
#pragma once

#include "IUrlOpener.h"

class PLGioUrlOpener : public IUrlOpener {
 public:
  PLGioUrlOpener() = default;
  PLGioUrlOpener(const PLGioUrlOpener&) = delete;
  PLGioUrlOpener& operator=(const PLGioUrlOpener&) = delete;
  bool openURL(const std::string& url) override;
};
