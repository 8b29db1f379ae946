/*
 * Describes a configuration folder through its Settings. List globs the pattern and keeps the
 * paths the reader accepts, and Contains, FirstOther and FillMenu list the disk again on each
 * call. MakeUnusedName and FolderPath together give the location of a new entry. Menu actions are
 * marked by the menuProperty holding their full path; that property is how FillMenu finds old
 * actions to replace, how ChosenAction reads the path back, and how ActionNamed tells entry
 * actions from the menu's other actions.
 */
#include "NamedConfigFolder.h"

#include <QAction>
#include <QMenu>

#include <obs.h>
#include <util/platform.h>

#include <cstring>

#include "paths.h"

// Only '/' separates components: "a/b/c.json" gives "c.json", and a path without a slash comes
// back whole.
std::string ConfigBaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

NamedConfigFolder::NamedConfigFolder(Settings settings_) : settings(std::move(settings_)) {}

std::vector<NamedConfigEntry> NamedConfigFolder::List() const {
  std::vector<NamedConfigEntry> entries;
  char pattern[512];
  // A result of zero or less counts as failure, and the empty list is returned.
  if (GetConfigPath(pattern, sizeof(pattern), settings.pattern) <= 0) {
    blog(LOG_WARNING, "%s", settings.listPathFailure);
    return entries;
  }
  os_glob_t* glob = nullptr;
  if (os_glob(pattern, 0, &glob) != 0) {
    blog(LOG_WARNING, "%s", settings.globFailure);
    return entries;
  }
  for (size_t i = 0; i < glob->gl_pathc; i++) {
    NamedConfigEntry entry;
    entry.path = glob->gl_pathv[i].path;
    // The reader decides both whether a path is an entry and its display name; rejected paths are
    // skipped.
    if (settings.reader(entry.path, glob->gl_pathv[i].directory, entry.name)) entries.push_back(std::move(entry));
  }
  os_globfree(glob);
  return entries;
}

bool NamedConfigFolder::Contains(const std::string& name) const {
  for (const NamedConfigEntry& entry : List())
    if (entry.name == name) return true;
  return false;
}

std::string NamedConfigFolder::BareName(const std::string& path) const {
  std::string bare = ConfigBaseName(path);
  if (settings.extension && *settings.extension) {
    const std::string suffix = std::string(".") + settings.extension;
    // The strict size check keeps a file named only ".json" whole; "x.json" becomes "x". The match
    // is case-sensitive.
    if (bare.size() > suffix.size() && bare.compare(bare.size() - suffix.size(), suffix.size(), suffix) == 0)
      bare.resize(bare.size() - suffix.size());
  }
  return bare;
}

bool NamedConfigFolder::FirstOther(const std::string& name, const std::string& current,
                                   NamedConfigEntry& found) const {
  for (NamedConfigEntry& entry : List()) {
    // Both conditions must hold, so the current entry is skipped whether it is matched by display
    // name or by file name.
    if (entry.name != name && BareName(entry.path) != current) {
      found = std::move(entry);
      return true;
    }
  }
  return false;
}

bool NamedConfigFolder::FolderPath(std::string& path) const {
  char folder[512];
  if (GetConfigPath(folder, sizeof(folder), settings.folder) <= 0) {
    blog(LOG_WARNING, "%s", settings.pathFailure);
    return false;
  }
  path = folder;
  return true;
}

bool NamedConfigFolder::MakeUnusedName(const std::string& name, std::string& bare) const {
  // The safe name keeps letters, digits and '_' only, so it never leaves the folder.
  std::string safe;
  if (!GetFileSafeName(name.c_str(), safe)) {
    blog(LOG_WARNING, "Failed to create safe file name for '%s'", name.c_str());
    return false;
  }
  // A file name has at most 255 bytes; the number, the extension and the
  // ".tmp"/".bak" of safe writes must still fit, or the entry could never be written.
  const size_t kMaxSafeName = 200;
  if (safe.size() > kMaxSafeName) {
    size_t cut = kMaxSafeName;
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) cut--;
    safe.resize(cut);
  }
  std::string folder;
  if (!FolderPath(folder)) return false;
  std::string path = folder + safe;
  if (!GetClosestUnusedFileName(path, settings.extension)) {
    blog(LOG_WARNING, "Failed to get closest file name for %s", safe.c_str());
    return false;
  }
  // The unused path comes back with "." and the extension appended; those bytes are cut off so
  // only the bare name remains.
  if (settings.extension && *settings.extension) path.resize(path.size() - strlen(settings.extension) - 1);
  // The bare name is relative to the folder, without its trailing '/'.
  bare = path.substr(folder.size());
  return true;
}

void NamedConfigFolder::FillMenu(QMenu* menu, QAction* removeAction, const char* current,
                                 const std::function<void(QAction*)>& connect) const {
  // actions() returns a copy of the list, so removing actions inside the loop is allowed.
  for (QAction* action : menu->actions()) {
    if (action->property(settings.menuProperty).isValid()) {
      // The triggered action may be the one removed: it goes once its signal returns.
      menu->removeAction(action);
      action->deleteLater();
    }
  }
  const std::vector<NamedConfigEntry> entries = List();
  for (const NamedConfigEntry& entry : entries) {
    auto* action = new QAction(QString::fromUtf8(entry.name.c_str()), menu);
    action->setProperty(settings.menuProperty, QString::fromUtf8(entry.path.c_str()));
    action->setCheckable(true);
    // With a null current, no entry is checked.
    action->setChecked(current && entry.name == current);
    connect(action);
    menu->addAction(action);
  }
  // Removing is offered only while at least one entry would remain.
  removeAction->setEnabled(entries.size() > 1);
}

QAction* NamedConfigFolder::ChosenAction(QObject* sender, const char* current, std::string& path,
                                         bool& isCurrent) const {
  isCurrent = false;
  auto* action = qobject_cast<QAction*>(sender);
  if (!action) return nullptr;
  path = action->property(settings.menuProperty).toString().toStdString();
  // An action without the path property is not an entry action.
  if (path.empty()) return nullptr;
  // The comparison uses the action's text, which is the entry's display name.
  if (current && action->text() == QString::fromUtf8(current)) {
    // A click on the checked entry must not uncheck it.
    action->setChecked(true);
    isCurrent = true;
  }
  return action;
}

QAction* NamedConfigFolder::ActionNamed(QMenu* menu, const std::string& name) const {
  for (QAction* action : menu->actions())
    if (action->property(settings.menuProperty).isValid() && action->text() == QString::fromUtf8(name.c_str()))
      return action;
  return nullptr;
}
