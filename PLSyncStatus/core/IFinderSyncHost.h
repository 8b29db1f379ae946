// What the file manager offers the sync-status extension: a badge registry
// and per-file badges.
// Thread use: setBadgeIdentifier may be called from any thread.
#pragma once

#include <string>

class IFinderSyncHost {
 public:
  virtual ~IFinderSyncHost() = default;
  virtual void registerBadge(const std::string& identifier, const std::string& image, const std::string& label) = 0;
  // "" shows no badge.
  virtual void setBadgeIdentifier(const std::string& identifier, const std::string& path) = 0;
};
