// sorvi-live's column of scene tiles (the multi-scene mode): LiveSceneWidget
// drives a list in the given container, one SceneItemWidget tile a scene,
// matched by display name. Selecting a tile and closing one go to the main
// window while it exists. UI thread only.
#pragma once

#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

class QListWidgetItem;
class QPushButton;

class SceneItemWidget : public QWidget {
  Q_OBJECT

 public:
  explicit SceneItemWidget(QWidget* parent = nullptr);

  QString display_name() const { return displayName; }
  void set_display_name(const QString& name);
  void SetScenePreview(const QPixmap& picture);
  void set_can_close(bool canClose);
  bool can_close() const { return canClose; }
  void SetStreaming(bool streaming);
  bool IsStreaming() const { return streaming; }

 public slots:
  void on_closeBtn_clicked();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString displayName;
  bool canClose = false;
  bool streaming = false;
  QPushButton* closeBtn = nullptr;
  QLabel* name = nullptr;
  QWidget* container = nullptr;
  QLabel* pic = nullptr;
  QLabel* redPoint = nullptr;
};

class LiveSceneWidget : public QObject {
  Q_OBJECT

 public:
  explicit LiveSceneWidget(QWidget* container);
  ~LiveSceneWidget() override;

  void AddScene(const QString& name);
  void RemoveScene(const QString& name);
  void ChangeToScene(const QString& name);
  void SetStreamingScene(const QString& name);
  void UpdateScenePreview(const QString& name, const QPixmap& picture);
  int GetSceneCount() const;
  void UpdateWindowHeight();

  // Tests and the main window: the list and a tile by row.
  QListWidget* List() const { return list.data(); }
  SceneItemWidget* TileAt(int row) const;
  SceneItemWidget* TileOf(const QString& name) const;

 public slots:
  void OnSceneSelectChanged();

 private:
  QPointer<QWidget> container;
  QPointer<QListWidget> list;
};
