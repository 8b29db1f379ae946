/*
 * Registers a gtest global environment that, before any test, calls sorvi_test::StartObs, opens
 * and initialises the module named by PELLUM_TEST_PROPERTIES_MODULE, loads the en-US locale file
 * under PELLUM_SOURCE_DIR into a text lookup and installs a widgets host that answers strings from
 * it. TearDown undoes these steps in reverse order. Form, Rows and FindRow turn an
 * OBSPropertiesView's form layout into Row records that are matched by their visible text. Json,
 * ReadCounts, WaitUntil and DrainEvents read settings, query a test source's proc handler and pump
 * the Qt loop, and TempFolder owns a folder for as long as the object lives.
 */
#include "PropertiesViewTestEnv.h"

#include <gtest/gtest.h>
#include <obs-module.h>
#include <util/text-lookup.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <optional>

#include "WidgetsHost.h"
#include "obs_test_env.h"

namespace pv_test {
namespace {

// Created in SetUp and destroyed and reset to null in TearDown, so it is null outside the
// environment's lifetime or when loading failed.
lookup_t* g_lookup = nullptr;

class LocaleHost : public IWidgetsHost {
 public:
  // Falls back to the key itself when no lookup is loaded or the key has no entry, so an
  // untranslated key shows up as its own text.
  QString GetString(const char* key) const override {
    const char* text = nullptr;
    if (g_lookup && text_lookup_getstr(g_lookup, key, &text))
      return QString::fromUtf8(text);
    return QString::fromUtf8(key);
  }
  // No shortcut filter and no main window sample rate are provided, so both report none.
  QObject* CreateShortcutFilter() const override { return nullptr; }
  std::optional<int> MainWindowSampleRate() const override { return std::nullopt; }
};

// Static, so the pointer handed to SetWidgetsHost stays valid until TearDown detaches it.
LocaleHost g_host;

class Environment : public ::testing::Environment {
 public:
  // An ASSERT failure returns from SetUp at once, so a missing variable or module skips every
  // later step, and the host is installed only after the lookup loaded.
  void SetUp() override {
    sorvi_test::StartObs();
    const char* module = std::getenv("PELLUM_TEST_PROPERTIES_MODULE");
    ASSERT_NE(module, nullptr);
    obs_module_t* handle = nullptr;
    // The module's own absolute folder is passed as its data path.
    const std::string dir = QFileInfo(QString::fromUtf8(module)).absolutePath().toStdString();
    ASSERT_EQ(obs_open_module(&handle, module, dir.c_str()), MODULE_SUCCESS) << module;
    ASSERT_TRUE(obs_init_module(handle));

    const char* source = std::getenv("PELLUM_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string ini = std::string(source) + "/data/studio/locale/en-US.ini";
    g_lookup = text_lookup_create(ini.c_str());
    ASSERT_NE(g_lookup, nullptr) << ini;
    SetWidgetsHost(&g_host);
  }
  // The host is detached before the lookup it reads is freed, and StopObs runs last, mirroring the
  // order of SetUp.
  void TearDown() override {
    SetWidgetsHost(nullptr);
    text_lookup_destroy(g_lookup);
    g_lookup = nullptr;
    sorvi_test::StopObs();
  }
};

// Registering during static initialisation makes gtest run this environment around every test;
// gtest takes ownership of the Environment, and the pointer is kept only so the call is made.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

// Uses the same host the views use, so tests compare against exactly the text a view shows.
QString Locale(const char* key) { return g_host.GetString(key); }

QFormLayout* Form(OBSPropertiesView* view) {
  // Null when the view or its widget is null, or when the widget's layout is not a QFormLayout.
  return view && view->widget() ? qobject_cast<QFormLayout*>(view->widget()->layout()) : nullptr;
}

std::vector<Row> Rows(OBSPropertiesView* view) {
  std::vector<Row> rows;
  QFormLayout* form = Form(view);
  if (!form)
    return rows;
  // Each row's text comes from its label, or else from a button or label that is the field widget;
  // otherwise it stays empty. Rows that span both columns have no FieldRole item, hence the
  // SpanningRole fallback.
  for (int r = 0; r < form->rowCount(); ++r) {
    Row row;
    QLayoutItem* labelItem = form->itemAt(r, QFormLayout::LabelRole);
    row.field = form->itemAt(r, QFormLayout::FieldRole);
    if (!row.field)
      row.field = form->itemAt(r, QFormLayout::SpanningRole);
    if (labelItem)
      row.label = qobject_cast<QLabel*>(labelItem->widget());
    if (row.label) {
      row.text = row.label->text();
    } else if (row.field && row.field->widget()) {
      QWidget* w = row.field->widget();
      if (auto* button = qobject_cast<QAbstractButton*>(w))
        row.text = button->text();
      else if (auto* label = qobject_cast<QLabel*>(w))
        row.text = label->text();
    }
    rows.push_back(row);
  }
  return rows;
}

// Returns the first match in row order, so of two rows with equal text only the first is
// reachable.
Row FindRow(OBSPropertiesView* view, const QString& text) {
  for (const Row& row : Rows(view)) {
    if (row.text == text)
      return row;
  }
  // ADD_FAILURE is non-fatal, so the caller carries on with an empty Row whose pointers are null.
  ADD_FAILURE() << "no row " << text.toStdString();
  return {};
}

// Serialises the whole settings object to JSON and parses it back; Undefined tells an absent key
// apart from a stored null.
QJsonValue Json(obs_data_t* settings, const char* key) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(obs_data_get_json(settings)));
  const QJsonObject object = doc.object();
  return object.contains(key) ? object.value(key) : QJsonValue(QJsonValue::Undefined);
}

Counts ReadCounts(obs_source_t* source) {
  Counts counts;
  calldata_t cd = {};
  // Values are read back from the calldata by name after the "pv_test_counts" proc fills it.
  proc_handler_call(obs_source_get_proc_handler(source), "pv_test_counts", &cd);
  counts.updates = int(calldata_int(&cd, "updates"));
  counts.buttonTrue = int(calldata_int(&cd, "button_true"));
  counts.buttonFalse = int(calldata_int(&cd, "button_false"));
  calldata_free(&cd);
  return counts;
}

// Each round handles events for up to 10 ms, delivers pending deleteLater deletions (which
// processEvents alone does not run), then sleeps 2 ms. At the deadline, done is checked once more,
// so a condition met in the last round still counts.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(2);
  }
  return true;
}

void DrainEvents() {
  // Delivers already posted events first, then processes whatever is pending without waiting for
  // more.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TempFolder::TempFolder() {
  // QTemporaryDir fills in the XXXXXX; auto-removal is turned off so the folder outlives this
  // local and is removed by the destructor instead.
  QTemporaryDir dir(QDir::tempPath() + "/pv-test-XXXXXX");
  dir.setAutoRemove(false);
  path_ = dir.path();
}

TempFolder::~TempFolder() { QDir(path_).removeRecursively(); }

// Writes the file under the folder; an open failure is silent, and the path is returned either
// way.
QString TempFolder::File(const QString& name, const QByteArray& contents) const {
  const QString file = path_ + "/" + name;
  QFile f(file);
  if (f.open(QIODevice::WriteOnly))
    f.write(contents);
  return file;
}

}  // namespace pv_test
