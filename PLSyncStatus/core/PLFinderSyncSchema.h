// The action URL that hands a menu choice to the main application.
#pragma once

#include <string>

class PLFinderSyncSchema {
 public:
  // 0 startsync, 1 cancelsync, 2 share (folder = path), 3 history (file = path);
  // other types set no action.
  PLFinderSyncSchema(unsigned type, const std::string& path);

  const std::string& baseSchema() const { return base_schema_; }
  const std::string& action() const { return action_; }
  const std::string& folder() const { return folder_; }
  const std::string& file() const { return file_; }

  // The URL, or "" when there is no action.
  std::string fullSchema() const;
  // Standard Base64 of the path's bytes, padded, no line breaks; "" for "".
  static std::string based64Path(const std::string& path);

 private:
  std::string base_schema_ = "pellum://pellumclient/action/voresync";
  std::string action_, folder_, file_;
};
