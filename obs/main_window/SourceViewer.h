// A small borderless window that draws one libobs source: the floating camera
// viewer of the screen mode. It is carried by the camera-viewer floating
// window (SetCameraViewerAlwaysOnTop), which it hands itself to on creation.
// Thread: UI thread, except DrawPreview (libobs's graphics thread).
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>

#include <obs.hpp>

#include <atomic>
#include <cstdint>

class OBSQTDisplay;

// Where a source of sw x sh is drawn in a display of cx x cy: centred, with
// its aspect ratio kept. A side of 0 counts as 1.
struct SourceViewerFit {
  int x = 0, y = 0;
  int width = 0, height = 0;  // the viewport
  uint32_t sourceWidth = 1, sourceHeight = 1;
};
SourceViewerFit FitSourceViewer(uint32_t cx, uint32_t cy, uint32_t sw, uint32_t sh);

class SourceViewer : public QDialog {
  Q_OBJECT

 public:
  SourceViewer(QWidget* parent, OBSSource source);
  ~SourceViewer() override;
  SourceViewer(const SourceViewer&) = delete;
  SourceViewer& operator=(const SourceViewer&) = delete;

  static void DrawPreview(void* data, uint32_t cx, uint32_t cy);
  void ShowWindow();
  void CloseWindow();
  void AdjustCameraViewerMaskPos() {}
  void UpdateStreamingTime(int) {}

  obs_source_t* Source() const { return source.Get(); }
  OBSQTDisplay* Display() const;
  // Frames drawn so far (tests).
  uint64_t DrawnFrames() const { return drawn.load(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPointer<OBSQTDisplay> display;
  OBSSource source;
  QPoint pressPos;
  bool drawing = false;
  std::atomic<uint64_t> drawn{0};
};
