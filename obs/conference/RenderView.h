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

#include "quorel/quorel.h"

class RenderView : public QWidget, public IConfRenderView {
  Q_OBJECT

 public:
  explicit RenderView(QWidget* parent = nullptr);
  ~RenderView() override;

  RenderView(const RenderView&) = delete;
  RenderView& operator=(const RenderView&) = delete;

  // Copies the frame (width x height pixels, bytes A, R, G, B, rows without
  // padding), converting it to the painter's format on the way, and asks for
  // one repaint on the UI thread.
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
  // Guarded by mu_: the latest frame, already in the painter's format, and
  // whether the paint has yet to take it; clear asks the paint to drop the
  // picture it shows. The delivering thread writes only `pending_`; the paint
  // swaps it with `shown_` under the lock and draws `shown_` outside it, so
  // delivery and painting never touch the same pixels.
  QImage pending_;
  QSize frame_size_;
  bool data_ready_ = false;
  bool drop_shown_ = false;

  std::atomic<bool> mirror_{false};
  std::atomic<bool> following_{false};
  std::atomic<bool> repaint_queued_{false};
  std::atomic<int> repaint_requests_{0};

  // UI thread: the picture on screen.
  QImage shown_;
};
