// The main window's source list: left-button-only double click, and a drop
// that writes the new row order into the scene. UI thread only.
#pragma once

#include <QListWidget>

class SourceListWidget : public QListWidget {
  Q_OBJECT

 public:
  explicit SourceListWidget(QWidget* parent = nullptr);
  SourceListWidget(const SourceListWidget&) = delete;
  SourceListWidget& operator=(const SourceListWidget&) = delete;

  // True only while a drop writes the new order into libobs; the scene's own
  // "reorder" notification is to be ignored then.
  bool IgnoreReorder() const { return ignoreReorder; }

  // Writes the rows' order into their scene (top row = top-most item); what
  // an accepted drop does after the list has moved its rows.
  void WriteOrderToScene();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool ignoreReorder = false;
};
