// The tools mode's MP4 export window. The export runs as one task on the
// shared worker pool through the export engine registered with
// SetExportMp4Engine; without an engine the window says that the export is
// not available (nothing is written).
// Thread: main thread; the engine runs on a worker-pool thread.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QLabel;

class ExportMp4Wnd : public QWidget {
  Q_OBJECT

 public:
  // Runs the export; returns 0 on success, else an error number.
  using Engine = std::function<int(const std::string& source, const std::string& target)>;
  static void SetExportMp4Engine(Engine engine);

  explicit ExportMp4Wnd(QWidget* parent = nullptr);
  ExportMp4Wnd(const ExportMp4Wnd&) = delete;
  ExportMp4Wnd& operator=(const ExportMp4Wnd&) = delete;

  void SetMediaSrc(const std::string& source);
  void SetTargetPath(const std::string& path);
  void BringToTop();
  void StartExport();

 private:
  void OnFinished(int result);

  std::string source_;
  std::string target_;
  QLabel* titleLabel_ = nullptr;
  QLabel* stateLabel_ = nullptr;
};
