// The interaction window of one source: the source drawn in a libobs display.
// Thread: UI thread, except DrawSource (libobs graphics thread; it reads only
// the source handle, which is set at construction and never changed).
#pragma once

#include <QDialog>

#include <obs.hpp>

#include <atomic>
#include <cstdint>

class OBSQTDisplay;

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

 private:
  static void DrawSource(void* data, uint32_t cx, uint32_t cy);

  const OBSSource source;
  OBSQTDisplay* preview = nullptr;
  bool drawing = false;
  std::atomic<uint64_t> framesDrawn{0};
};
