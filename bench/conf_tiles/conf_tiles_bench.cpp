// Frames painted per CPU second: 25 conference frame views (RenderView: copy
// on the library's thread, conversion and stretched paint on the UI thread)
// against plain widgets that paint the same frames, converted in advance,
// with a bare QPainter::drawImage. One feeding thread delivers 640 x 360
// frames to all 25 views at 15 frames per second, as the conference library's
// render thread does. Usage: conf_tiles_bench [seconds for each side, default 6]
#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QWidget>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "RenderView.h"

namespace {

constexpr int kViews = 25;
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kRate = 15;

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Frames in the library's byte order (A, R, G, B), one colour a view, two
// phases so that consecutive frames differ.
std::vector<std::vector<uint8_t>> MakeFrames() {
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < kViews * 2; ++i) {
    std::vector<uint8_t> f(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int p = 0; p < kWidth * kHeight; ++p) {
      f[p * 4] = 0xFF;
      f[p * 4 + 1] = static_cast<uint8_t>(i * 37);
      f[p * 4 + 2] = static_cast<uint8_t>(p % kWidth < kWidth / 8 ? 0xFF : i * 11);
      f[p * 4 + 3] = static_cast<uint8_t>(i * 53);
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

// The alternative: the picture is already a QImage; the feeder only swaps a
// pointer and asks for a repaint.
class PlainView : public QWidget {
 public:
  explicit PlainView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  void Show(const QImage* image) {
    current_.store(image);
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
  }
  std::atomic<int> paints{0};

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QImage* image = current_.load();
    if (image) p.drawImage(rect(), *image);
    ++paints;
  }

 private:
  std::atomic<const QImage*> current_{nullptr};
};

class CountingRenderView : public RenderView {
 public:
  using RenderView::RenderView;
  std::atomic<int> paints{0};

 protected:
  void paintEvent(QPaintEvent* e) override {
    RenderView::paintEvent(e);
    ++paints;
  }
};

struct Result {
  int paints = 0;
  double cpu = 0;
  int delivered = 0;
};

template <class View, class Deliver>
Result Run(double seconds, Deliver deliver) {
  QWidget window;
  window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  auto* grid = new QGridLayout(&window);
  grid->setSpacing(2);
  grid->setContentsMargins(0, 0, 0, 0);
  std::vector<View*> views;
  for (int i = 0; i < kViews; ++i) {
    auto* v = new View(&window);
    v->setFixedSize(278, 156);
    grid->addWidget(v, i / 5, i % 5);
    views.push_back(v);
  }
  window.show();
  for (int i = 0; i < 50; ++i) QApplication::processEvents();

  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  const double cpu0 = CpuSeconds();
  int paints0 = 0;
  for (auto* v : views) paints0 += v->paints;
  std::thread feeder([&] {
    auto next = std::chrono::steady_clock::now();
    for (int tick = 0; !stop; ++tick) {
      for (int i = 0; i < kViews; ++i) deliver(views[i], i, tick);
      delivered += kViews;
      next += std::chrono::microseconds(1000000 / kRate);
      std::this_thread::sleep_until(next);
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 5);
  stop = true;
  feeder.join();
  QApplication::processEvents();
  Result r;
  r.cpu = CpuSeconds() - cpu0;
  for (auto* v : views) r.paints += v->paints;
  r.paints -= paints0;
  r.delivered = delivered;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 6.0;
  const auto frames = MakeFrames();
  std::vector<QImage> converted;
  for (const auto& f : frames) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
      auto* d = reinterpret_cast<uint32_t*>(image.scanLine(y));
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* s = f.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
        d[x] = 0xFF000000u | (s[1] << 16) | (s[2] << 8) | s[3];
      }
    }
    converted.push_back(image);
  }

  // Alternating rounds, so that a busy machine weighs on both alike.
  const int rounds = 3;
  Result ours, plain;
  for (int round = 0; round < rounds; ++round) {
    const Result a = Run<CountingRenderView>(seconds / rounds, [&](CountingRenderView* v, int i, int tick) {
      const auto& f = frames[static_cast<size_t>(i * 2 + (tick & 1))];
      v->onFrame(f.data(), kWidth, kHeight);
    });
    const Result b = Run<PlainView>(seconds / rounds, [&](PlainView* v, int i, int tick) {
      v->Show(&converted[static_cast<size_t>(i * 2 + (tick & 1))]);
    });
    ours.paints += a.paints;
    ours.cpu += a.cpu;
    ours.delivered += a.delivered;
    plain.paints += b.paints;
    plain.cpu += b.cpu;
    plain.delivered += b.delivered;
  }

  const double ours_rate = ours.paints / ours.cpu;
  const double plain_rate = plain.paints / plain.cpu;
  std::printf("conference frame views: %d views, %dx%d frames at %d/s, %.1f s each, in 3 alternating rounds\n", kViews,
              kWidth, kHeight, kRate, seconds);
  std::printf("ours  (RenderView: copy + convert + paint): %6d frames delivered, %6d painted, %.2f CPU s, %.1f painted/CPU s\n",
              ours.delivered, ours.paints, ours.cpu, ours_rate);
  std::printf("plain (pre-converted QImage, drawImage):   %6d frames delivered, %6d painted, %.2f CPU s, %.1f painted/CPU s\n",
              plain.delivered, plain.paints, plain.cpu, plain_rate);
  std::printf("ratio ours/plain (painted per CPU second): %.2f\n", plain_rate > 0 ? ours_rate / plain_rate : 0.0);
  return 0;
}
