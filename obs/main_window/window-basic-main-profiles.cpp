// Profiles: listing the profile folders, the profile menu, adding,
// duplicating, renaming, removing and switching, and re-initialising what
// depends on the profile.
#include <QAction>

#include <util/platform.h>

#include <thread>

#include "NamedConfigFolder.h"
#include "OBSApp.h"
#include "OwnerOnlyConfig.h"
#include "paths.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
// Separator line written to the log around profile changes.
const char kRule[] = "------------------------------------------------";
}  // namespace

// Built once, on the first call, and shared by every profile method below.
const NamedConfigFolder& Profiles() {
  static const NamedConfigFolder folder({
      "brisko/basic/profiles/",
      "brisko/basic/profiles/*",
      nullptr,
      "file_name",
      "Failed to get profiles config path",
      "Failed to get profiles config path",
      "Failed to glob profiles",
      [](const std::string& path, bool directory, std::string& name) {
        const std::string folder = ConfigBaseName(path);
        // A profile is a subfolder, other than "." and "..", whose basic.ini opens; a folder
        // without that file is skipped.
        if (!directory || folder == "." || folder == "..") return false;
        config_t* config = nullptr;
        if (config_open(&config, (path + "/basic.ini").c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS) return false;
        const char* stored = config_get_string(config, "General", "Name");
        // The stored General/Name wins; when it is missing or empty, the folder name is used, so a
        // folder "Work" with no Name is listed as "Work".
        name = stored && *stored ? stored : folder;
        config_close(config);
        return true;
      },
  });
  return folder;
}

namespace {
// config_save_safe writes through a "tmp" file and keeps no backup copy.
void SaveGlobal() { config_save_safe(App()->GlobalConfig(), "tmp", nullptr); }
}  // namespace

// The menu entry whose name matches the global Profile key is the checked one; each entry is wired
// to ChangeProfile.
void OBSBasic::RefreshProfiles() {
  Profiles().FillMenu(form->profileMenu, form->actionRemoveProfile,
                      config_get_string(App()->GlobalConfig(), "Basic", "Profile"),
                      [this](QAction* action) { connect(action, &QAction::triggered, this, &OBSBasic::ChangeProfile); });
}

// Outputs are reset only after video and the streaming service are rebuilt for the new profile,
// and hotkeys are cleared before being created again.
void OBSBasic::ResetProfileData() {
  ResetVideo();
  streamService = nullptr;
  InitService();
  blog(LOG_INFO, "streaming service re-created for the profile (%s)",
       streamService ? obs_service_get_id(streamService) : "none");
  ResetOutputs();
  ClearHotkeys();
  CreateHotkeys();
}

// The handler owns one profile config at a time: the previous one is closed before the new one is
// taken and given its defaults.
void OBSBasic::UseProfileConfig(config_t* config) {
  if (profileConfig) config_close(profileConfig);
  profileConfig = config;
  InitBasicConfigDefaults();
}

// Flow: ask for a name no profile uses, derive an unused folder name, create the folder, copy the
// current profile's files when duplicating, then open basic.ini and make it current. Returns
// false, with the global keys unchanged, when any step up to opening the config fails.
bool OBSBasic::AddProfile(bool createNew, const char* titleKey, const char* textKey, const char* proposal) {
  std::string name, folder;
  if (!AskForConfigName(Profiles(), GetString(titleKey), GetString(textKey),
                        proposal ? QString::fromUtf8(proposal) : QString(), name))
    return false;
  if (!Profiles().MakeUnusedName(name, folder)) return false;
  std::string base;
  if (!Profiles().FolderPath(base)) return false;
  const std::string path = base + folder;
  // Read before the global keys are overwritten below, so it still names the profile being
  // duplicated.
  const std::string oldDir = config_get_string(App()->GlobalConfig(), "Basic", "ProfileDir") ?: "";
  // Only MKDIR_ERROR stops here; a folder that already exists is used as it is.
  if (os_mkdir(path.c_str()) == MKDIR_ERROR) {
    blog(LOG_WARNING, "Failed to create profile directory '%s'", folder.c_str());
    return false;
  }
  if (!createNew) {
    const std::string pattern = std::string(base) + oldDir + "/*";
    os_glob_t* glob = nullptr;
    if (os_glob(pattern.c_str(), 0, &glob) != 0) {
      blog(LOG_WARNING, "Failed to glob profile '%s'", oldDir.c_str());
    } else {
      for (size_t i = 0; i < glob->gl_pathc; i++) {
        // Only the files at the top of the old profile folder are copied; subfolders are skipped.
        if (glob->gl_pathv[i].directory) continue;
        const char* from = glob->gl_pathv[i].path;
        const std::string to = path + "/" + ConfigBaseName(from);
        // A failed copy is logged and the remaining files are still copied.
        if (os_copyfile(from, to.c_str()) != 0)
          blog(LOG_WARNING, "CopyProfile: Failed to copy file %s to %s", from, to.c_str());
      }
      os_globfree(glob);
    }
  }
  config_t* config = nullptr;
  // CONFIG_OPEN_ALWAYS creates the file when it is missing; when duplicating, it opens the copied
  // basic.ini, so only the name changes below.
  if (config_open(&config, (path + "/basic.ini").c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
    blog(LOG_ERROR, "Failed to open new config file '%s'", folder.c_str());
    return false;
  }
  // The global keys point to the new profile only once its config has opened.
  config_set_string(App()->GlobalConfig(), "Basic", "Profile", name.c_str());
  config_set_string(App()->GlobalConfig(), "Basic", "ProfileDir", folder.c_str());
  config_set_string(config, "General", "Name", name.c_str());
  SaveConfigOwnerOnly(config, path + "/basic.ini");
  UseProfileConfig(config);
  RefreshProfiles();
  // Only a clean profile rebuilds video, service, outputs and hotkeys; a duplicate carries the
  // same settings as the running one.
  if (createNew) ResetProfileData();
  blog(LOG_INFO, "Created profile '%s' (%s, %s)", name.c_str(), createNew ? "clean" : "duplicate", folder.c_str());
  blog(LOG_INFO, "%s", kRule);
  SaveGlobal();
  UpdateTitleBar();
  return true;
}

// Removes the files directly inside the folder and then the folder itself.
void OBSBasic::DeleteProfile(const char* name, const char* folder) {
  char base[512];
  if (GetConfigPath(base, sizeof(base), "brisko/basic/profiles") <= 0) {
    blog(LOG_WARNING, "Failed to get profiles config path");
    return;
  }
  // Only a plain folder name below the profiles folder is ever deleted.
  if (!folder || !*folder || strchr(folder, '/') || !strcmp(folder, ".") || !strcmp(folder, "..")) {
    blog(LOG_WARNING, "Failed to get path for profile dir '%s'", folder ? folder : "");
    return;
  }
  const std::string dir = std::string(base) + "/" + folder;
  os_glob_t* glob = nullptr;
  if (os_glob((dir + "/*").c_str(), 0, &glob) != 0) {
    blog(LOG_WARNING, "Failed to glob profile dir '%s'", folder);
    return;
  }
  for (size_t i = 0; i < glob->gl_pathc; i++)
    if (!glob->gl_pathv[i].directory) os_unlink(glob->gl_pathv[i].path);
  os_globfree(glob);
  os_rmdir(dir.c_str());
  blog(LOG_INFO, "%s", kRule);
  blog(LOG_INFO, "Removed profile '%s' (%s)", name, folder);
  blog(LOG_INFO, "%s", kRule);
}

void OBSBasic::on_actionNewProfile_triggered() { AddProfile(true, "AddProfile.Title", "AddProfile.Text"); }

void OBSBasic::on_actionDupProfile_triggered() { AddProfile(false, "AddProfile.Title", "AddProfile.Text"); }

// A rename duplicates the profile under the new name, which also makes it current, then deletes
// the old folder. Old name and folder are read first because AddProfile overwrites those keys.
// Proposing the unchanged name only shows the name-exists notice, since that name is still taken.
void OBSBasic::on_actionRenameProfile_triggered() {
  const std::string oldDir = config_get_string(App()->GlobalConfig(), "Basic", "ProfileDir") ?: "";
  const std::string oldName = config_get_string(App()->GlobalConfig(), "Basic", "Profile") ?: "";
  if (!AddProfile(false, "RenameProfile.Title", "AddProfile.Text", oldName.c_str())) return;
  DeleteProfile(oldName.c_str(), oldDir.c_str());
  RefreshProfiles();
}

void OBSBasic::on_actionRemoveProfile_triggered() {
  const std::string oldDir = config_get_string(App()->GlobalConfig(), "Basic", "ProfileDir") ?: "";
  const std::string oldName = config_get_string(App()->GlobalConfig(), "Basic", "Profile") ?: "";
  NamedConfigEntry next;
  // With no other profile to switch to, nothing is removed.
  if (!Profiles().FirstOther(oldName, oldDir, next)) return;
  if (!ConfirmConfigRemoval(oldName)) return;
  const std::string file = next.path + "/basic.ini";
  config_t* config = nullptr;
  // When the next profile's config cannot be opened, the old profile stays current and is not
  // deleted.
  if (config_open(&config, file.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
    blog(LOG_ERROR, "ChangeProfile: Failed to load file '%s'", file.c_str());
    return;
  }
  const std::string folder = ConfigBaseName(next.path);
  config_set_string(App()->GlobalConfig(), "Basic", "Profile", next.name.c_str());
  config_set_string(App()->GlobalConfig(), "Basic", "ProfileDir", folder.c_str());
  UseProfileConfig(config);
  // The switch completes before the old files are deleted, so the profile being removed is never
  // the current one.
  ResetProfileData();
  DeleteProfile(oldName.c_str(), oldDir.c_str());
  RefreshProfiles();
  SaveGlobal();
  blog(LOG_INFO, "Switched to profile '%s' (%s)", next.name.c_str(), folder.c_str());
  blog(LOG_INFO, "%s", kRule);
  UpdateTitleBar();
}

void OBSBasic::ChangeProfile() {
  std::string path;
  bool isCurrent = false;
  QAction* action =
      Profiles().ChosenAction(sender(), config_get_string(App()->GlobalConfig(), "Basic", "Profile"), path, isCurrent);
  // No matching action, or the profile already checked: nothing is reopened or reset.
  if (!action || isCurrent) return;
  const std::string file = path + "/basic.ini";
  config_t* config = nullptr;
  if (config_open(&config, file.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
    blog(LOG_ERROR, "ChangeProfile: Failed to load file '%s'", file.c_str());
    return;
  }
  const std::string folder = ConfigBaseName(path);
  const char* stored = config_get_string(config, "General", "Name");
  // The same fallback as in the listing: an empty stored name gives the folder name.
  const std::string name = stored && *stored ? stored : folder;
  config_set_string(App()->GlobalConfig(), "Basic", "Profile", name.c_str());
  config_set_string(App()->GlobalConfig(), "Basic", "ProfileDir", folder.c_str());
  UseProfileConfig(config);
  ResetProfileData();
  RefreshProfiles();
  SaveGlobal();
  UpdateTitleBar();
  blog(LOG_INFO, "Switched to profile '%s' (%s)", name.c_str(), folder.c_str());
  blog(LOG_INFO, "%s", kRule);
}

