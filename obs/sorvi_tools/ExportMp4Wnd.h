// The tools mode's export window: runs one MP4 export on the worker pool,
// shows its progress, lets the user minimise, drag or cancel it and reports
// failures. Thread: UI thread, except the six report functions (any
// thread; each posts its work to the UI thread's message loop).
#pragma once

#include <QMainWindow>
#include <QPoint>

#include <memory>
#include <string>

class Ui_ExportMp4;

class ExportMp4Wnd : public QMainWindow {
  Q_OBJECT

 public:
  explicit ExportMp4Wnd(QWidget* parent = nullptr);
  ~ExportMp4Wnd() override;
  ExportMp4Wnd(const ExportMp4Wnd&) = delete;
  ExportMp4Wnd& operator=(const ExportMp4Wnd&) = delete;

  void SetMediaSrc(std::string source);
  void SetTargetPath(std::string path);
  void BringToTop();
  // Posts the export as one worker-pool task; returns at once.
  void StartExport();

  static void ExportRetry();
  static void ExportMerge();
  static void ExportCancel();
  static void ExportError(std::string key);
  static void ExportOpenInputError();
  static void ExportProgress(int value);

  bool ended() const { return ended_; }
  bool completed() const { return completed_; }
  // True from StartExport until the export task has returned.
  bool exportRunning() const { return taskRunning_; }
  Ui_ExportMp4* form() const { return ui_.get(); }

 public slots:
  void on_closeButton_clicked();
  void on_miniButton_clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void AppendToTitle(const char* key);
  void OnCancel();
  void OnError(const std::string& key);
  void OnOpenInputError();
  void OnProgress(int value);
  void OnTaskReturned();
  void CloseWhenTaskReturned();

  std::unique_ptr<Ui_ExportMp4> ui_;
  std::string mediaSrc_;
  std::string targetPath_;
  QPoint pressPos_;
  bool ended_ = false;
  bool completed_ = false;
  bool taskRunning_ = false;
  bool closePending_ = false;
};
