/*
 * Moves old keys in each profile's basic.ini to their newer places. UpgradeProfileSettings walks
 * the profile folders and opens each existing basic.ini. It offers the file to
 * UpgradeFileOutputKeys first, and to UpgradeReconnectKeys only when that made no change. The file
 * is saved owner-only when either returns true. Both upgrades leave a file untouched and return
 * false when its data does not have the old shape.
 */
#include "profile-upgrade.h"

#include <string>

#include <util/platform.h>

#include "OwnerOnlyConfig.h"
#include "paths.h"

bool UpgradeFileOutputKeys(config_t* basic) {
  // A user value for FFOutputToFile means the file was already upgraded, so running again changes
  // nothing.
  if (config_has_user_value(basic, "AdvOut", "FFOutputToFile")) return false;
  const char* url_value = config_get_string(basic, "AdvOut", "FFURL");
  if (!url_value) return false;
  std::string url = url_value;
  // A value with a scheme is a network output and keeps its URL key.
  if (url.find("://") != std::string::npos) return false;

  // The path is the text before the last separator; the extension the text
  // after the first "." of the last component.
  std::string path = url, extension;
  // Scanning leftward, each '.' overwrites the extension until a separator stops the loop:
  // "/rec/a.b.mp4" gives path "/rec" and extension "b.mp4".
  for (size_t i = url.size(); i-- > 0;) {
    char c = url[i];
    if (c == '.') {
      extension = url.substr(i + 1);
    } else if (c == '/' || c == '\\') {
      path = url.substr(0, i);
      break;
    }
  }
  if (url.empty() || extension.empty()) return false;

  config_remove_value(basic, "AdvOut", "FFURL");
  config_set_string(basic, "AdvOut", "FFFilePath", path.c_str());
  config_set_string(basic, "AdvOut", "FFExtension", extension.c_str());
  config_set_bool(basic, "AdvOut", "FFOutputToFile", true);
  return true;
}

bool UpgradeReconnectKeys(config_t* basic) {
  if (!config_has_user_value(basic, "Output", "Mode")) return false;
  const char* mode = config_get_string(basic, "Output", "Mode");
  if (!mode) return false;
  // Any mode other than "Advanced" reads the simple-output keys.
  const char* section = std::string(mode) == "Advanced" ? "AdvOut" : "SimpleOutput";

  bool copied = false;
  if (config_has_user_value(basic, section, "Reconnect")) {
    config_set_bool(basic, "Output", "Reconnect", config_get_bool(basic, section, "Reconnect"));
    copied = true;
  }
  for (const char* key : {"RetryDelay", "MaxRetries"}) {
    if (config_has_user_value(basic, section, key)) {
      int value = static_cast<int>(config_get_uint(basic, section, key));
      config_set_uint(basic, "Output", key, static_cast<uint64_t>(static_cast<uint32_t>(value)));
      copied = true;
    }
  }
  // The old keys are removed from both sections, but only after at least one value was copied into
  // Output.
  if (!copied) return false;
  for (const char* s : {"SimpleOutput", "AdvOut"}) {
    config_remove_value(basic, s, "Reconnect");
    config_remove_value(basic, s, "RetryDelay");
    config_remove_value(basic, s, "MaxRetries");
  }
  return true;
}

void UpgradeProfileSettings() {
  std::string profiles = GetConfigPathString("brisko/basic/profiles");
  if (profiles.empty() || !os_file_exists(profiles.c_str())) return;
  os_dir_t* dir = os_opendir(profiles.c_str());
  if (!dir) return;
  while (struct os_dirent* entry = os_readdir(dir)) {
    if (!entry->directory) continue;
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string ini_path = profiles + "/" + name + "/basic.ini";
    config_t* basic = nullptr;
    if (config_open(&basic, ini_path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS) {
      config_close(basic);
      continue;
    }
    if (UpgradeFileOutputKeys(basic))
      SaveConfigOwnerOnly(basic, ini_path);
    else if (UpgradeReconnectKeys(basic))
      SaveConfigOwnerOnly(basic, ini_path);
    config_close(basic);
  }
  os_closedir(dir);
}
