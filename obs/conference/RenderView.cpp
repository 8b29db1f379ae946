#include "RenderView.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <cstring>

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
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (width != width_ || height != height_) {
      // A new buffer only on a size change; the paint reads under the same
      // lock, so it never sees a buffer being replaced.
      std::vector<uint8_t>(size, 0).swap(buffer_);
      width_ = width;
      height_ = height;
    }
    std::memcpy(buffer_.data(), data, size);
    data_ready_ = true;
  }
  RequestRepaint();
}

void RenderView::initContext() { following_ = true; }

void RenderView::clear() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<uint8_t>().swap(buffer_);
    width_ = 0;
    height_ = 0;
    data_ready_ = false;
  }
  mirror_ = false;
  following_ = false;
  RequestRepaint();
}

void RenderView::setMirrorEnabled(bool enabled) { mirror_ = enabled; }

void RenderView::resetRenderContent() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (buffer_.empty()) return;
    std::memset(buffer_.data(), 0, buffer_.size());
    data_ready_ = true;
  }
  RequestRepaint();
}

QSize RenderView::FrameSize() const {
  std::lock_guard<std::mutex> lock(mu_);
  return QSize(width_, height_);
}

void RenderView::RequestRepaint() {
  ++repaint_requests_;
  // One queued repaint at a time; frames arriving before it runs are shown
  // by that paint. update() itself belongs to the UI thread.
  if (repaint_queued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        repaint_queued_ = false;
        update();
      },
      Qt::QueuedConnection);
}

void RenderView::paintEvent(QPaintEvent*) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (buffer_.empty()) {
      image_ = QImage();
    } else if (data_ready_ || image_.width() != width_ || image_.height() != height_) {
      if (image_.width() != width_ || image_.height() != height_)
        image_ = QImage(width_, height_, QImage::Format_RGB32);
      ConvertRows(buffer_.data(), image_, width_, height_);
    }
    data_ready_ = false;
  }
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (image_.isNull()) return;
  if (mirror_) {
    painter.translate(width(), 0);
    painter.scale(-1, 1);
  }
  painter.drawImage(QRect(0, 0, width(), height()), image_);
}
