// The interaction window of one source: the source drawn in a libobs display,
// and the mouse, wheel, key and focus events over it passed to the source in
// its own pixel coordinates. Thread: UI thread, except DrawPreview (libobs
// graphics thread; it reads only the source handle, set at construction and
// never changed) and the static libobs signal handlers (any thread; they only
// post to the window).
#pragma once

#include <QDialog>

#include <obs.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

class ISourceDialogsHost;
class OBSEventFilter;
class OBSQTDisplay;
class QEnterEvent;
class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QVBoxLayout;
class QWheelEvent;

class OBSBasicInteraction : public QDialog {
  Q_OBJECT

 public:
  OBSBasicInteraction(QWidget* parent, OBSSource source);
  ~OBSBasicInteraction() override;
  OBSBasicInteraction(const OBSBasicInteraction&) = delete;
  OBSBasicInteraction& operator=(const OBSBasicInteraction&) = delete;

  obs_source_t* Source() const { return source; }
  OBSQTDisplay* Display() const { return preview; }
  // Shows the window; the display starts drawing once it is exposed.
  void Init();
  // Frames the display has drawn so far (any thread).
  uint64_t FramesDrawn() const { return framesDrawn.load(); }

  // A preview position (device pixels) in source pixels; true when inside.
  bool GetSourceRelativeXY(int mouseX, int mouseY, int& relX, int& relY);

  bool HandleMouseClickEvent(QMouseEvent* event);
  bool HandleMouseMoveEvent(QEvent* event);
  bool HandleMouseWheelEvent(QWheelEvent* event);
  bool HandleFocusEvent(QFocusEvent* event);
  bool HandleKeyEvent(QKeyEvent* event);

  static void DrawPreview(void* data, uint32_t cx, uint32_t cy);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  OBSEventFilter* BuildEventFilter();
  // Logical preview coordinates to device pixels.
  QPoint DevicePosition(const QPointF& logical) const;
  void StopDrawing();

  static void SourceRemoved(void* data, calldata_t* params);
  static void SourceRenamed(void* data, calldata_t* params);

  ISourceDialogsHost* main = nullptr;
  const OBSSource source;
  OBSSignal removedSignal;
  OBSSignal renamedSignal;
  OBSQTDisplay* preview = nullptr;
  std::unique_ptr<OBSEventFilter> previewFilter;
  bool drawing = false;
  std::atomic<uint64_t> framesDrawn{0};
};
