// Scene collections: listing the collection files, the collection menu, and
// adding, duplicating, renaming, removing and switching collections.
#include <QAction>
#include <QMessageBox>

#include <util/platform.h>

#include "NameDialog.h"
#include "NamedConfigFolder.h"
#include "OBSApp.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
// Separator line written to the log around collection changes.
const char kRule[] = "------------------------------------------------";
}  // namespace

// Built once, on the first call, and shared by every collection method below.
const NamedConfigFolder& Collections() {
  static const NamedConfigFolder folder({
      "brisko/basic/scenes/",
      "brisko/basic/scenes/*.json",
      "json",
      "fileName",
      "Failed to get scene collection config path",
      "Failed to get config path for scene collections",
      "Failed to glob scene collections",
      [](const std::string& path, bool directory, std::string& name) {
        if (directory) return false;
        // The "bak" argument lets the backup file be read when the main JSON file cannot be.
        OBSDataAutoRelease data = obs_data_create_from_json_file_safe(path.c_str(), "bak");
        name = data ? obs_data_get_string(data, "name") : "";
        if (name.empty()) {
          const std::string file = ConfigBaseName(path);
          // Without a stored name the file name loses its five-character ".json" ending:
          // "Game.json" gives "Game"; a name of five characters or fewer is kept whole.
          name = file.size() > 5 ? file.substr(0, file.size() - 5) : file;
        }
        return true;
      },
  });
  return folder;
}

bool OBSBasic::AskForTestableName(const QString& title, const QString& text, std::string& name,
                                  const QString& proposal) {
  // Queued test answers are used first, one per prompt, trimmed the way the dialog trims; the
  // proposal is only logged.
  if (!testNameAnswers.empty()) {
    blog(LOG_INFO, "name prompt: proposal [%s]", proposal.toUtf8().constData());
    name = NameDialog::TrimBlanks(testNameAnswers.front());
    testNameAnswers.pop_front();
    return true;
  }
  // In test mode an empty queue acts as a cancel, so no dialog ever opens.
  if (testDialogs) return false;
  return NameDialog::AskForName(this, title, text, name, proposal);
}

void OBSBasic::ShowTestableInformation(const char* titleKey, const char* textKey) {
  // The key is logged before the test check, so tests can see which notice would have shown.
  blog(LOG_INFO, "information: %s", textKey);
  if (testDialogs) return;
  QMessageBox::information(this, GetString(titleKey), GetString(textKey));
}

bool OBSBasic::AskTestableQuestion(const QString& title, const QString& text) {
  // Test mode returns the preset answer instead of asking.
  if (testDialogs) return testConfirmAnswer;
  return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Repeats until a non-empty, unused name is given or the prompt is cancelled. In test mode each
// retry takes the next queued answer, so answers "", "Old", "New" with "Old" taken show two
// notices and return "New"; an exhausted queue ends the loop with false.
bool OBSBasic::AskForUnusedName(const QString& title, const QString& text, const QString& proposal, std::string& name,
                                const std::function<bool(const std::string&)>& taken) {
  for (;;) {
    if (!AskForTestableName(title, text, name, proposal)) return false;
    if (name.empty()) {
      ShowTestableInformation("NoNameEntered.Title", "NoNameEntered.Text");
      continue;
    }
    if (taken(name)) {
      ShowTestableInformation("NameExists.Title", "NameExists.Text");
      continue;
    }
    return true;
  }
}

bool OBSBasic::AskForConfigName(const NamedConfigFolder& folder, const QString& title, const QString& text,
                                const QString& proposal, std::string& name) {
  // A name counts as taken when the folder already lists an entry with it.
  return AskForUnusedName(title, text, proposal, name, [&folder](const std::string& n) { return folder.Contains(n); });
}

bool OBSBasic::ConfirmConfigRemoval(const std::string& name) {
  QString text = GetString("ConfirmRemove.Text");
  // "$1" in the text is replaced by the collection or profile name.
  text.replace("$1", QString::fromUtf8(name.c_str()));
  return AskTestableQuestion(GetString("ConfirmRemove.Title"), text);
}

bool OBSBasic::GetSceneCollectionName(QWidget*, std::string& name, std::string& file, const char* oldName) {
  // A non-empty old name selects the rename title and is offered as the proposal; the widget
  // argument is ignored.
  const bool rename = oldName && *oldName;
  const QString title = GetString(rename ? "Basic.Main.RenameSceneCollection.Title" : "Basic.Main.AddSceneCollection.Title");
  if (!AskForConfigName(Collections(), title, GetString("Basic.Main.AddSceneCollection.Text"),
                        rename ? QString::fromUtf8(oldName) : QString(), name))
    return false;
  // Derives a file name that no existing collection uses.
  return Collections().MakeUnusedName(name, file);
}

bool OBSBasic::AddSceneCollection(bool createNew) {
  std::string name, file;
  if (!GetSceneCollectionName(this, name, file, nullptr)) return false;
  // The first save writes the current collection under its old keys; the second writes what is
  // shown under the new file. So a duplicate saves an unchanged copy, and a new collection saves
  // the fresh default scene.
  SaveProjectNow();
  config_set_string(App()->GlobalConfig(), "Basic", "SceneCollection", name.c_str());
  config_set_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile", file.c_str());
  if (createNew) CreateDefaultScene(false);
  SaveProjectNow();
  RefreshSceneCollections();
  blog(LOG_INFO, "Added scene collection '%s' (%s, %s.json)", name.c_str(), createNew ? "clean" : "duplicate",
       file.c_str());
  blog(LOG_INFO, "%s", kRule);
  UpdateTitleBar();
  return true;
}

void OBSBasic::RefreshSceneCollections() {
  Collections().FillMenu(form->sceneCollectionMenu, form->actionRemoveSceneCollection,
                         config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection"),
                         [this](QAction* action) {
                           connect(action, &QAction::triggered, this, &OBSBasic::ChangeSceneCollection);
                         });
}

// Collections are written, never read back: loading one builds a fresh
// default scene whatever the file holds.
void OBSBasic::Load(const char*) { CreateDefaultScene(false); }

// The keys follow the collection now shown, so the next save writes its own
// file and never re-creates a removed one or overwrites the previous one.
void OBSBasic::MakeSceneCollectionCurrent(const std::string& name, const std::string& path) {
  config_set_string(App()->GlobalConfig(), "Basic", "SceneCollection", name.c_str());
  // The file key holds the file name without folder or ".json" ending, the form the other methods
  // extend with folder and ".json".
  config_set_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile", Collections().BareName(path).c_str());
  Load(path.c_str());
}

void OBSBasic::on_actionNewSceneCollection_triggered() { AddSceneCollection(true); }

void OBSBasic::on_actionDupSceneCollection_triggered() { AddSceneCollection(false); }

void OBSBasic::on_actionRenameSceneCollection_triggered() {
  std::string oldFile = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile") ?: "";
  std::string oldName = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection") ?: "";
  std::string name, file;
  // Keys switch to the new name before the save, so the scene is written to the new file before
  // the old one is deleted.
  if (!GetSceneCollectionName(this, name, file, oldName.c_str())) return;
  config_set_string(App()->GlobalConfig(), "Basic", "SceneCollection", name.c_str());
  config_set_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile", file.c_str());
  SaveProjectNow();
  std::string folder;
  if (!Collections().FolderPath(folder)) return;
  // An empty old file key deletes nothing.
  if (!oldFile.empty()) os_unlink((folder + oldFile + ".json").c_str());
  blog(LOG_INFO, "%s", kRule);
  blog(LOG_INFO, "Renamed scene collection to '%s' (%s.json)", name.c_str(), file.c_str());
  blog(LOG_INFO, "%s", kRule);
  UpdateTitleBar();
  RefreshSceneCollections();
}

void OBSBasic::on_actionRemoveSceneCollection_triggered() {
  std::string oldFile = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile") ?: "";
  std::string oldName = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection") ?: "";
  NamedConfigEntry next;
  // With no other collection to switch to, nothing is removed.
  if (!Collections().FirstOther(oldName, oldFile, next)) return;
  if (!ConfirmConfigRemoval(oldName)) return;
  std::string folder;
  if (!Collections().FolderPath(folder)) return;
  const std::string base = folder + oldFile + ".json";
  if (!oldFile.empty()) {
    // The backup file is deleted too, so the removed collection cannot be read back from it.
    os_unlink(base.c_str());
    os_unlink((base + ".bak").c_str());
  }
  // No save happens before this switch, so the removed collection is not written again.
  MakeSceneCollectionCurrent(next.name, next.path);
  RefreshSceneCollections();
  blog(LOG_INFO, "Removed scene collection '%s' (%s.json), switched to '%s' (%s.json)", oldName.c_str(),
       oldFile.c_str(), next.name.c_str(),
       config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile"));
  blog(LOG_INFO, "%s", kRule);
  UpdateTitleBar();
}

void OBSBasic::ChangeSceneCollection() {
  std::string path;
  bool isCurrent = false;
  QAction* action = Collections().ChosenAction(
      sender(), config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection"), path, isCurrent);
  if (!action || isCurrent) return;
  // Saving before the keys change writes the current scene into its own file rather than the
  // chosen one.
  SaveProjectNow();
  // The menu entry's text becomes the stored collection name.
  MakeSceneCollectionCurrent(action->text().toStdString(), path);
  RefreshSceneCollections();
  blog(LOG_INFO, "Switched to scene collection '%s' (%s.json)",
       config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection"),
       config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile"));
  blog(LOG_INFO, "%s", kRule);
  UpdateTitleBar();
}

// Logs the entries of a collection or profile menu ("*" marks the checked
// one) and whether removing is enabled.
void OBSBasic::DumpConfigMenu(const char* label, QMenu* menu, QAction* removeAction, const char* property) {
  QStringList entries;
  for (QAction* action : menu->actions())
    if (action->property(property).isValid()) entries << action->text() + (action->isChecked() ? "*" : "");
  blog(LOG_INFO, "%s menu: [%s] remove=%d", label, entries.join(",").toUtf8().constData(),
       removeAction->isEnabled() ? 1 : 0);
}

