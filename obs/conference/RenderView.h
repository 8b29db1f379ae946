// The video view the conference library draws one picture into.
// Thread: onFrame, initContext, clear, setMirrorEnabled and
// resetRenderContent may be called on any thread (the library calls them on
// its render thread); every other member runs on the UI thread.
#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "quorel/quorel.h"

class RenderView : public QWidget, public IConfRenderView {
  Q_OBJECT

 public:
  explicit RenderView(QWidget* parent = nullptr);
  ~RenderView() override;

  RenderView(const RenderView&) = delete;
  RenderView& operator=(const RenderView&) = delete;

  // Copies the frame (width x height pixels, bytes A, R, G, B, rows without
  // padding) and asks for one repaint on the UI thread.
  void onFrame(const uint8_t* data, int width, int height) override;
  // From now on the view follows its size.
  void initContext() override;
  // Drops the frame, turns mirroring off and stops following the size.
  void clear() override;
  void setMirrorEnabled(bool enabled) override;
  // Blackens a held frame at its size; does nothing without one.
  void resetRenderContent() override;

  bool mirror() const { return mirror_.load(); }
  bool IsFollowingSize() const { return following_.load(); }
  // The size of the frame held; empty without one.
  QSize FrameSize() const;
  // Repaints asked for by frames, blanking and clear.
  int RepaintRequests() const { return repaint_requests_.load(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void RequestRepaint();

  mutable std::mutex mu_;
  // Guarded by mu_: the latest frame (A, R, G, B bytes) and whether it
  // changed since the last paint.
  std::vector<uint8_t> buffer_;
  int width_ = 0;
  int height_ = 0;
  bool data_ready_ = false;

  std::atomic<bool> mirror_{false};
  std::atomic<bool> following_{false};
  std::atomic<bool> repaint_queued_{false};
  std::atomic<int> repaint_requests_{0};

  // UI thread: the frame in the painter's format.
  QImage image_;
};
