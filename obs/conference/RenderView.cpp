#include "RenderView.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <cstring>

#include "base/happens_before.h"

namespace {

// Larger frames are refused: width x height x 4 must stay far from overflow.
constexpr int kMaxSide = 16384;

// A, R, G, B bytes to the 0xFFRRGGBB words of QImage::Format_RGB32 (alpha is
// dropped, as the picture is opaque).
void ConvertRows(const uint8_t* src, QImage& dst, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * width * 4;
    auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(y));
    for (int x = 0; x < width; ++x) {
      uint32_t word;
      std::memcpy(&word, s + x * 4, 4);
      d[x] = __builtin_bswap32(word) | 0xFF000000u;
    }
  }
}

}  // namespace

RenderView::RenderView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

RenderView::~RenderView() = default;

void RenderView::onFrame(const uint8_t* data, int width, int height) {
  if (!data || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A new buffer only when this one has another size (after a size change
    // each of the two buffers is replaced once).
    if (pending_.width() != width || pending_.height() != height)
      pending_ = QImage(width, height, QImage::Format_RGB32);
    ConvertRows(data, pending_, width, height);
    frame_size_ = QSize(width, height);
    data_ready_ = true;
  }
  RequestRepaint();
}

void RenderView::initContext() { following_ = true; }

void RenderView::clear() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    pending_ = QImage();
    frame_size_ = QSize();
    data_ready_ = false;
    drop_shown_ = true;
  }
  mirror_ = false;
  following_ = false;
  RequestRepaint();
}

void RenderView::setMirrorEnabled(bool enabled) { mirror_ = enabled; }

void RenderView::resetRenderContent() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (frame_size_.isEmpty()) return;
    if (pending_.size() != frame_size_) pending_ = QImage(frame_size_, QImage::Format_RGB32);
    pending_.fill(0xFF000000u);
    data_ready_ = true;
  }
  RequestRepaint();
}

QSize RenderView::FrameSize() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frame_size_;
}

void RenderView::RequestRepaint() {
  ++repaint_requests_;
  // One queued repaint at a time; frames arriving before it runs are shown
  // by that paint. update() itself belongs to the UI thread.
  if (repaint_queued_.exchange(true)) return;
  QMetaObject::invokeMethod(this, base::HandedOver([this] {
                              repaint_queued_ = false;
                              update();
                            }),
                            Qt::QueuedConnection);
}

void RenderView::paintEvent(QPaintEvent*) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (drop_shown_) {
      shown_ = QImage();
      drop_shown_ = false;
    }
    if (data_ready_) {
      std::swap(pending_, shown_);
      data_ready_ = false;
    }
  }
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (shown_.isNull()) return;
  if (mirror_) {
    painter.translate(width(), 0);
    painter.scale(-1, 1);
  }
  painter.drawImage(QRect(0, 0, width(), height()), shown_);
}
