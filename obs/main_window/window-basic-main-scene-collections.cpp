// Scene collections: listing the collection files, the collection menu, and
// adding, duplicating, renaming, removing and switching collections.
#include <QAction>
#include <QMessageBox>

#include <util/platform.h>

#include "NameDialog.h"
#include "OBSApp.h"
#include "paths.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
const char kRule[] = "------------------------------------------------";

struct CollectionEntry {
  std::string name;
  std::string path;
};

std::vector<CollectionEntry> ListCollections() {
  std::vector<CollectionEntry> entries;
  char pattern[512];
  if (GetConfigPath(pattern, sizeof(pattern), "brisko/basic/scenes/*.json") <= 0) {
    blog(LOG_WARNING, "Failed to get config path for scene collections");
    return entries;
  }
  os_glob_t* glob = nullptr;
  if (os_glob(pattern, 0, &glob) != 0) {
    blog(LOG_WARNING, "Failed to glob scene collections");
    return entries;
  }
  for (size_t i = 0; i < glob->gl_pathc; i++) {
    const char* path = glob->gl_pathv[i].path;
    if (glob->gl_pathv[i].directory) continue;
    OBSDataAutoRelease data = obs_data_create_from_json_file_safe(path, "bak");
    std::string name = data ? obs_data_get_string(data, "name") : "";
    if (name.empty()) {
      std::string file = path;
      const size_t slash = file.find_last_of('/');
      if (slash != std::string::npos) file = file.substr(slash + 1);
      name = file.size() > 5 ? file.substr(0, file.size() - 5) : file;
    }
    entries.push_back({name, path});
  }
  os_globfree(glob);
  return entries;
}

// The file name of a collection's full path: no folder, no ".json".
std::string FileNameOf(const std::string& path) {
  std::string file = path;
  const size_t slash = file.find_last_of('/');
  if (slash != std::string::npos) file = file.substr(slash + 1);
  if (file.size() > 5 && file.compare(file.size() - 5, 5, ".json") == 0) file.resize(file.size() - 5);
  return file;
}
}  // namespace

bool OBSBasic::SceneCollectionExists(const char* name) const {
  for (const CollectionEntry& entry : ListCollections())
    if (entry.name == name) return true;
  return false;
}

bool OBSBasic::AskForTestableName(const QString& title, const QString& text, std::string& name,
                                  const QString& proposal) {
  if (!testNameAnswers.empty()) {
    name = NameDialog::TrimBlanks(testNameAnswers.front());
    testNameAnswers.pop_front();
    return true;
  }
  if (testDialogs) return false;
  return NameDialog::AskForName(this, title, text, name, proposal);
}

void OBSBasic::ShowTestableInformation(const char* titleKey, const char* textKey) {
  blog(LOG_INFO, "information: %s", textKey);
  if (testDialogs) return;
  QMessageBox::information(this, GetString(titleKey), GetString(textKey));
}

bool OBSBasic::AskTestableQuestion(const QString& title, const QString& text) {
  if (testDialogs) return testConfirmAnswer;
  return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool OBSBasic::GetSceneCollectionName(QWidget*, std::string& name, std::string& file, const char* oldName) {
  const bool rename = oldName && *oldName;
  const QString title = GetString(rename ? "Basic.Main.RenameSceneCollection.Title" : "Basic.Main.AddSceneCollection.Title");
  const QString text = GetString("Basic.Main.AddSceneCollection.Text");
  for (;;) {
    if (!AskForTestableName(title, text, name, rename ? QString::fromUtf8(oldName) : QString())) return false;
    if (name.empty()) {
      ShowTestableInformation("NoNameEntered.Title", "NoNameEntered.Text");
      continue;
    }
    if (SceneCollectionExists(name.c_str())) {
      ShowTestableInformation("NameExists.Title", "NameExists.Text");
      continue;
    }
    break;
  }
  // The safe name keeps letters, digits and '_' only, so it never leaves the folder.
  std::string safe;
  if (!GetFileSafeName(name.c_str(), safe)) {
    blog(LOG_WARNING, "Failed to create safe file name for '%s'", name.c_str());
    return false;
  }
  char folder[512];
  if (GetConfigPath(folder, sizeof(folder), "brisko/basic/scenes/") <= 0) {
    blog(LOG_WARNING, "Failed to get scene collection config path");
    return false;
  }
  std::string path = std::string(folder) + safe;
  if (!GetClosestUnusedFileName(path, "json")) {
    blog(LOG_WARNING, "Failed to get closest file name for %s", safe.c_str());
    return false;
  }
  path.resize(path.size() - 5);
  file = path.substr(strlen(folder));
  return true;
}

bool OBSBasic::AddSceneCollection(bool createNew) {
  std::string name, file;
  if (!GetSceneCollectionName(this, name, file, nullptr)) return false;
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
  QMenu* menu = form->sceneCollectionMenu;
  for (QAction* action : menu->actions()) {
    if (action->property("fileName").isValid()) {
      // The triggered action may be the one removed: it goes once its signal returns.
      menu->removeAction(action);
      action->deleteLater();
    }
  }
  const char* current = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection");
  const std::vector<CollectionEntry> entries = ListCollections();
  for (const CollectionEntry& entry : entries) {
    QAction* action = new QAction(QString::fromUtf8(entry.name.c_str()), menu);
    action->setProperty("fileName", QString::fromUtf8(entry.path.c_str()));
    action->setCheckable(true);
    action->setChecked(current && entry.name == current);
    connect(action, &QAction::triggered, this, &OBSBasic::ChangeSceneCollection);
    menu->addAction(action);
  }
  form->actionRemoveSceneCollection->setEnabled(entries.size() > 1);
}

// Collections are written, never read back: loading one builds a fresh
// default scene whatever the file holds.
void OBSBasic::Load(const char*) { CreateDefaultScene(false); }

// The keys follow the collection now shown, so the next save writes its own
// file and never re-creates a removed one or overwrites the previous one.
void OBSBasic::MakeSceneCollectionCurrent(const std::string& name, const std::string& path) {
  config_set_string(App()->GlobalConfig(), "Basic", "SceneCollection", name.c_str());
  config_set_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile", FileNameOf(path).c_str());
  Load(path.c_str());
}

void OBSBasic::on_actionNewSceneCollection_triggered() { AddSceneCollection(true); }

void OBSBasic::on_actionDupSceneCollection_triggered() { AddSceneCollection(false); }

void OBSBasic::on_actionRenameSceneCollection_triggered() {
  std::string oldFile = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile") ?: "";
  std::string oldName = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection") ?: "";
  std::string name, file;
  if (!GetSceneCollectionName(this, name, file, oldName.c_str())) return;
  config_set_string(App()->GlobalConfig(), "Basic", "SceneCollection", name.c_str());
  config_set_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile", file.c_str());
  SaveProjectNow();
  char folder[512];
  if (GetConfigPath(folder, sizeof(folder), "brisko/basic/scenes/") <= 0) {
    blog(LOG_WARNING, "Failed to get scene collection config path");
    return;
  }
  if (!oldFile.empty()) os_unlink((std::string(folder) + oldFile + ".json").c_str());
  blog(LOG_INFO, "%s", kRule);
  blog(LOG_INFO, "Renamed scene collection to '%s' (%s.json)", name.c_str(), file.c_str());
  blog(LOG_INFO, "%s", kRule);
  UpdateTitleBar();
  RefreshSceneCollections();
}

void OBSBasic::on_actionRemoveSceneCollection_triggered() {
  std::string oldFile = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile") ?: "";
  std::string oldName = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection") ?: "";
  CollectionEntry next;
  bool found = false;
  for (const CollectionEntry& entry : ListCollections()) {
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
  char folder[512];
  if (GetConfigPath(folder, sizeof(folder), "brisko/basic/scenes/") <= 0) {
    blog(LOG_WARNING, "Failed to get scene collection config path");
    return;
  }
  const std::string base = std::string(folder) + oldFile + ".json";
  if (!oldFile.empty()) {
    os_unlink(base.c_str());
    os_unlink((base + ".bak").c_str());
  }
  MakeSceneCollectionCurrent(next.name, next.path);
  RefreshSceneCollections();
  blog(LOG_INFO, "Removed scene collection '%s' (%s.json), switched to '%s' (%s.json)", oldName.c_str(),
       oldFile.c_str(), next.name.c_str(),
       config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile"));
  blog(LOG_INFO, "%s", kRule);
  UpdateTitleBar();
}

void OBSBasic::ChangeSceneCollection() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const std::string path = action->property("fileName").toString().toStdString();
  if (path.empty()) return;
  const char* current = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection");
  if (current && action->text() == QString::fromUtf8(current)) {
    action->setChecked(true);
    return;
  }
  SaveProjectNow();
  MakeSceneCollectionCurrent(action->text().toStdString(), path);
  RefreshSceneCollections();
  blog(LOG_INFO, "Switched to scene collection '%s' (%s.json)",
       config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection"),
       config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile"));
  blog(LOG_INFO, "%s", kRule);
  UpdateTitleBar();
}

// Test actions: "coll-new:A|B" answers the name prompt with A, then B when A
// is refused; "coll-dup:…", "coll-rename:…", "coll-remove", "coll-switch:Name".
bool OBSBasic::RunSceneCollectionTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  const QString arg = action.section(':', 1);
  if (!verb.startsWith("coll-")) return RunProfileTestAction(action);
  testDialogs = true;
  testConfirmAnswer = true;
  testNameAnswers.clear();
  for (const QString& answer : arg.split('|')) testNameAnswers.push_back(answer.toStdString());
  if (verb == "coll-new")
    on_actionNewSceneCollection_triggered();
  else if (verb == "coll-dup")
    on_actionDupSceneCollection_triggered();
  else if (verb == "coll-rename")
    on_actionRenameSceneCollection_triggered();
  else if (verb == "coll-remove")
    on_actionRemoveSceneCollection_triggered();
  else if (verb == "coll-switch") {
    QAction* chosen = nullptr;
    for (QAction* a : form->sceneCollectionMenu->actions())
      if (!chosen && a->property("fileName").isValid() && a->text() == arg) chosen = a;
    if (chosen) chosen->trigger();
  }
  testNameAnswers.clear();
  return true;
}
