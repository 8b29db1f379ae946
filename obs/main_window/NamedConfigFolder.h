// A folder of user-named configuration entries (scene collection files,
// profile folders): listing them with their display names, turning a new
// name into an unused file-safe name inside the folder, and the menu of
// entries. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QObject;

struct NamedConfigEntry {
  std::string name;  // display name
  std::string path;  // full path of the file or folder
};

class NamedConfigFolder {
 public:
  // Decides whether a listed path is an entry and gives its display name.
  using Reader = std::function<bool(const std::string& path, bool directory, std::string& name)>;

  struct Settings {
    const char* folder;          // under the configuration path, ending in '/'
    const char* pattern;         // glob under the configuration path
    const char* extension;       // "json", or nullptr for folders
    const char* menuProperty;    // property holding an entry action's full path
    const char* pathFailure;     // logged when the folder path can't be formed
    const char* listPathFailure; // logged when the glob pattern can't be formed
    const char* globFailure;     // logged when the glob fails
    Reader reader;
  };

  explicit NamedConfigFolder(Settings settings);
  NamedConfigFolder(const NamedConfigFolder&) = delete;
  NamedConfigFolder& operator=(const NamedConfigFolder&) = delete;

  // The entries in listing order; empty (and logged) when the folder can't be listed.
  std::vector<NamedConfigEntry> List() const;
  bool Contains(const std::string& name) const;
  // The first listed entry that is neither named `name` nor stored under the
  // bare file (or folder) name `current`: a display name that differs from
  // the one in global.ini must not make the current entry its own successor.
  bool FirstOther(const std::string& name, const std::string& current, NamedConfigEntry& found) const;
  // The bare file (or folder) name of an entry's full path.
  std::string BareName(const std::string& path) const;

  // The bare file (or folder) name for a new entry called `name`: file-safe,
  // never leaving the folder, numbered from 2 when taken. Failures are logged.
  bool MakeUnusedName(const std::string& name, std::string& bare) const;
  // The full path of the folder itself (with its trailing '/'); logged on failure.
  bool FolderPath(std::string& path) const;

  // Replaces the entry actions of `menu` with one checkable action per entry
  // (checked when its name equals `current`), each passed to `connect`;
  // `removeAction` is enabled only when there is more than one entry.
  void FillMenu(QMenu* menu, QAction* removeAction, const char* current,
                const std::function<void(QAction*)>& connect) const;
  // The entry action that sent a menu signal, with its path; null when the
  // sender is none or has no path. The action of the current entry is checked
  // again and `isCurrent` set.
  QAction* ChosenAction(QObject* sender, const char* current, std::string& path, bool& isCurrent) const;
  // The entry action of `menu` whose text is `name`; null when there is none.
  QAction* ActionNamed(QMenu* menu, const std::string& name) const;

 private:
  Settings settings;
};

// The last path component of `path`.
std::string ConfigBaseName(const std::string& path);

// The studio's two folders of named configurations.
const NamedConfigFolder& Profiles();
const NamedConfigFolder& Collections();
