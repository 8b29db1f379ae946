// Profiles: listing the profile folders, the profile menu, adding,
// duplicating, renaming, removing and switching, and re-initialising what
// depends on the profile.
#include <QAction>

#include <util/platform.h>

#include "OBSApp.h"
#include "paths.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
const char kRule[] = "------------------------------------------------";

struct ProfileEntry {
  std::string name;
  std::string path;
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<ProfileEntry> ListProfiles() {
  std::vector<ProfileEntry> entries;
  char pattern[512];
  if (GetConfigPath(pattern, sizeof(pattern), "brisko/basic/profiles/*") <= 0) {
    blog(LOG_WARNING, "Failed to get profiles config path");
    return entries;
  }
  os_glob_t* glob = nullptr;
  if (os_glob(pattern, 0, &glob) != 0) {
    blog(LOG_WARNING, "Failed to glob profiles");
    return entries;
  }
  for (size_t i = 0; i < glob->gl_pathc; i++) {
    const std::string path = glob->gl_pathv[i].path;
    const std::string folder = BaseName(path);
    if (!glob->gl_pathv[i].directory || folder == "." || folder == "..") continue;
    config_t* config = nullptr;
    if (config_open(&config, (path + "/basic.ini").c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS) continue;
    const char* name = config_get_string(config, "General", "Name");
    entries.push_back({name && *name ? name : folder, path});
    config_close(config);
  }
  os_globfree(glob);
  return entries;
}

void SaveGlobal() { config_save_safe(App()->GlobalConfig(), "tmp", nullptr); }
}  // namespace

void OBSBasic::RefreshProfiles() {
  QMenu* menu = form->profileMenu;
  for (QAction* action : menu->actions()) {
    if (action->property("file_name").isValid()) {
      // The triggered action may be the one removed: it goes once its signal returns.
      menu->removeAction(action);
      action->deleteLater();
    }
  }
  const char* current = config_get_string(App()->GlobalConfig(), "Basic", "Profile");
  const std::vector<ProfileEntry> entries = ListProfiles();
  for (const ProfileEntry& entry : entries) {
    QAction* action = new QAction(QString::fromUtf8(entry.name.c_str()), menu);
    action->setProperty("file_name", QString::fromUtf8(entry.path.c_str()));
    action->setCheckable(true);
    action->setChecked(current && entry.name == current);
    connect(action, &QAction::triggered, this, &OBSBasic::ChangeProfile);
    menu->addAction(action);
  }
  form->actionRemoveProfile->setEnabled(entries.size() > 1);
}

void OBSBasic::ResetProfileData() {
  ResetVideo();
  streamService = nullptr;
  InitService();
  ResetOutputs();
  ClearHotkeys();
  CreateHotkeys();
}

void OBSBasic::UseProfileConfig(config_t* config) {
  if (profileConfig) config_close(profileConfig);
  profileConfig = config;
  InitBasicConfigDefaults();
}

bool OBSBasic::AddProfile(bool createNew, const char* titleKey, const char* textKey, const char* proposal) {
  std::string name;
  for (;;) {
    if (!AskForTestableName(GetString(titleKey), GetString(textKey), name,
                            proposal ? QString::fromUtf8(proposal) : QString()))
      return false;
    if (name.empty()) {
      ShowTestableInformation("NoNameEntered.Title", "NoNameEntered.Text");
      continue;
    }
    bool exists = false;
    for (const ProfileEntry& entry : ListProfiles()) exists = exists || entry.name == name;
    if (exists) {
      ShowTestableInformation("NameExists.Title", "NameExists.Text");
      continue;
    }
    break;
  }
  // The safe name keeps letters, digits and '_' only, so it never leaves the folder.
  std::string folder;
  if (!GetFileSafeName(name.c_str(), folder)) {
    blog(LOG_WARNING, "Failed to create safe file name for '%s'", name.c_str());
    return false;
  }
  char base[512];
  if (GetConfigPath(base, sizeof(base), "brisko/basic/profiles/") <= 0) {
    blog(LOG_WARNING, "Failed to get profiles config path");
    return false;
  }
  std::string path = std::string(base) + folder;
  if (!GetClosestUnusedFileName(path, nullptr)) {
    blog(LOG_WARNING, "Failed to get closest file name for %s", folder.c_str());
    return false;
  }
  folder = path.substr(strlen(base));
  const std::string oldDir = config_get_string(App()->GlobalConfig(), "Basic", "ProfileDir") ?: "";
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
        if (glob->gl_pathv[i].directory) continue;
        const char* from = glob->gl_pathv[i].path;
        const std::string to = path + "/" + BaseName(from);
        if (os_copyfile(from, to.c_str()) != 0)
          blog(LOG_WARNING, "CopyProfile: Failed to copy file %s to %s", from, to.c_str());
      }
      os_globfree(glob);
    }
  }
  config_t* config = nullptr;
  if (config_open(&config, (path + "/basic.ini").c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
    blog(LOG_ERROR, "Failed to open new config file '%s'", folder.c_str());
    return false;
  }
  config_set_string(App()->GlobalConfig(), "Basic", "Profile", name.c_str());
  config_set_string(App()->GlobalConfig(), "Basic", "ProfileDir", folder.c_str());
  config_set_string(config, "General", "Name", name.c_str());
  config_save_safe(config, "tmp", nullptr);
  UseProfileConfig(config);
  RefreshProfiles();
  if (createNew) ResetProfileData();
  blog(LOG_INFO, "Created profile '%s' (%s, %s)", name.c_str(), createNew ? "clean" : "duplicate", folder.c_str());
  blog(LOG_INFO, "%s", kRule);
  SaveGlobal();
  UpdateTitleBar();
  return true;
}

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
  ProfileEntry next;
  bool found = false;
  for (const ProfileEntry& entry : ListProfiles()) {
    if (entry.name != oldName) {
      next = entry;
      found = true;
      break;
    }
  }
  if (!found) return;
  QString text = GetString("ConfirmRemove.Text");
  text.replace("$1", QString::fromUtf8(oldName.c_str()));
  if (!AskTestableQuestion(GetString("ConfirmRemove.Title"), text)) return;
  const std::string file = next.path + "/basic.ini";
  config_t* config = nullptr;
  if (config_open(&config, file.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
    blog(LOG_ERROR, "ChangeProfile: Failed to load file '%s'", file.c_str());
    return;
  }
  const std::string folder = BaseName(next.path);
  config_set_string(App()->GlobalConfig(), "Basic", "Profile", next.name.c_str());
  config_set_string(App()->GlobalConfig(), "Basic", "ProfileDir", folder.c_str());
  UseProfileConfig(config);
  ResetProfileData();
  DeleteProfile(oldName.c_str(), oldDir.c_str());
  RefreshProfiles();
  SaveGlobal();
  blog(LOG_INFO, "Switched to profile '%s' (%s)", next.name.c_str(), folder.c_str());
  blog(LOG_INFO, "%s", kRule);
  UpdateTitleBar();
}

void OBSBasic::ChangeProfile() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const std::string path = action->property("file_name").toString().toStdString();
  if (path.empty()) return;
  const char* current = config_get_string(App()->GlobalConfig(), "Basic", "Profile");
  if (current && action->text() == QString::fromUtf8(current)) {
    action->setChecked(true);
    return;
  }
  const std::string file = path + "/basic.ini";
  config_t* config = nullptr;
  if (config_open(&config, file.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
    blog(LOG_ERROR, "ChangeProfile: Failed to load file '%s'", file.c_str());
    return;
  }
  const std::string folder = BaseName(path);
  const char* stored = config_get_string(config, "General", "Name");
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

// Test actions: "prof-new:A|B", "prof-dup:…", "prof-rename:…", "prof-remove",
// "prof-switch:Name", "key-press:OBS_KEY_F9" (a press and release through libobs).
bool OBSBasic::RunProfileTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  const QString arg = action.section(':', 1);
  if (verb == "key-press") {
    obs_key_combination_t combo = {0, obs_key_from_name(arg.toUtf8().constData())};
    obs_hotkey_inject_event(combo, true);
    obs_hotkey_inject_event(combo, false);
    return true;
  }
  if (!verb.startsWith("prof-")) return RunSceneModelTestAction(action);
  testDialogs = true;
  testConfirmAnswer = true;
  testNameAnswers.clear();
  for (const QString& answer : arg.split('|')) testNameAnswers.push_back(answer.toStdString());
  if (verb == "prof-new")
    on_actionNewProfile_triggered();
  else if (verb == "prof-dup")
    on_actionDupProfile_triggered();
  else if (verb == "prof-rename")
    on_actionRenameProfile_triggered();
  else if (verb == "prof-remove")
    on_actionRemoveProfile_triggered();
  else if (verb == "prof-switch") {
    QAction* chosen = nullptr;
    for (QAction* a : form->profileMenu->actions())
      if (!chosen && a->property("file_name").isValid() && a->text() == arg) chosen = a;
    if (chosen) chosen->trigger();
  }
  testNameAnswers.clear();
  return true;
}
