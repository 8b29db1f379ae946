// Shared set-up of the properties view tests: libobs with our plug-in module
// and the properties test module, the studio's en-US texts through the
// widgets host, and helpers that find rows, read settings as JSON and answer
// modal dialogs from the test side.
// Thread: the test (UI) thread.
#pragma once

#include <obs.hpp>

#include <QApplication>
#include <QFormLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "properties-view.hpp"

namespace pv_test {

// The en-US text of a studio locale key (the key itself when it has none).
QString Locale(const char* key);

// One form row: its label text (the control's text for field-only rows),
// the label (may be null) and the field item.
struct Row {
  QString text;
  QLabel* label = nullptr;
  QLayoutItem* field = nullptr;
};

QFormLayout* Form(OBSPropertiesView* view);
std::vector<Row> Rows(OBSPropertiesView* view);
// The row with this text; fails the test (returns an empty row) if absent.
Row FindRow(OBSPropertiesView* view, const QString& text);

// Widgets of type T inside a row's field (the field widget itself, or the
// widgets of the field layout, depth first, with their children).
template <typename T>
std::vector<T*> FieldWidgets(const Row& row) {
  std::vector<T*> out;
  std::function<void(QLayoutItem*)> walk = [&](QLayoutItem* item) {
    if (!item)
      return;
    if (QWidget* w = item->widget()) {
      if (auto* t = qobject_cast<T*>(w))
        out.push_back(t);
      for (T* child : w->findChildren<T*>())
        out.push_back(child);
    } else if (QLayout* layout = item->layout()) {
      for (int i = 0; i < layout->count(); ++i)
        walk(layout->itemAt(i));
    }
  };
  walk(row.field);
  return out;
}

template <typename T>
T* FieldWidget(OBSPropertiesView* view, const QString& rowText, size_t index = 0) {
  const std::vector<T*> widgets = FieldWidgets<T>(FindRow(view, rowText));
  return index < widgets.size() ? widgets[index] : nullptr;
}

// The JSON value stored under `key` (undefined when absent).
QJsonValue Json(obs_data_t* settings, const char* key);

// pv_test_counts of a test source.
struct Counts {
  int updates = 0;
  int buttonTrue = 0;
  int buttonFalse = 0;
};
Counts ReadCounts(obs_source_t* source);

// Runs the Qt loop until `done` holds or the time-out passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Delivers every event and queued call already posted (no waiting).
void DrainEvents();

// Answers the next modal dialog (or popup menu) of type T: `fill` runs on it
// from the event loop as soon as it is the active modal widget.
template <typename T>
class Answer {
 public:
  explicit Answer(std::function<void(T*)> fill) : fill_(std::move(fill)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!qobject_cast<T*>(w))
        w = QApplication::activePopupWidget();
      if (auto* t = qobject_cast<T*>(w)) {
        timer_.stop();
        answered_ = true;
        fill_(t);
      }
    });
    timer_.start();
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  bool answered() const { return answered_; }

 private:
  std::function<void(T*)> fill_;
  QTimer timer_;
  bool answered_ = false;
};

// A temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  QString path() const { return path_; }
  QString File(const QString& name, const QByteArray& contents = "x") const;

 private:
  QString path_;
};

}  // namespace pv_test
