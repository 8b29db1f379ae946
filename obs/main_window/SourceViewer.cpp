/*
 * A borderless dialog that draws one libobs source into an OBSQTDisplay, fitted by
 * FitSourceViewer, and can be dragged by any point. The constructor registers DrawPreview once the
 * native display exists, and only for input or scene sources with video; the destructor
 * unregisters it and undoes the showing count taken at construction. DrawPreview runs on the
 * graphics thread and counts frames in an atomic read elsewhere.
 */
#include "SourceViewer.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include <graphics/graphics.h>

#include "FloatingWindows.h"
#include "OBSQTDisplay.h"

SourceViewerFit FitSourceViewer(uint32_t cx, uint32_t cy, uint32_t sw, uint32_t sh) {
  SourceViewerFit fit;
  fit.sourceWidth = sw ? sw : 1;
  fit.sourceHeight = sh ? sh : 1;
  const double sourceAspect = double(fit.sourceWidth) / double(fit.sourceHeight);
  // A display of height 0 counts as wider than any source.
  const double displayAspect = cy ? double(cx) / double(cy) : sourceAspect + 1.0;
  float scale;
  int drawnWidth, drawnHeight;
  // A display wider than the source fills its height, otherwise its width. An 800x600 display with
  // a 1920x1080 source takes the width branch: scale 800/1920, drawn 800x450, x 0, y 300 - 225 =
  // 75.
  if (displayAspect > sourceAspect) {
    scale = float(cy) / float(fit.sourceHeight);
    drawnWidth = int(sourceAspect * double(cy));
    drawnHeight = int(cy);
  } else {
    scale = float(cx) / float(fit.sourceWidth);
    drawnWidth = int(cx);
    drawnHeight = int(double(cx) / sourceAspect);
  }
  fit.x = int(cx) / 2 - drawnWidth / 2;
  fit.y = int(cy) / 2 - drawnHeight / 2;
  fit.width = int(scale * float(fit.sourceWidth));
  fit.height = int(scale * float(fit.sourceHeight));
  return fit;
}

SourceViewer::SourceViewer(QWidget* parent, OBSSource src) : QDialog(parent, Qt::FramelessWindowHint), source(src) {
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  display = new OBSQTDisplay(this, Qt::WindowFlags(), 0x404040);
  display->setMinimumSize(20, 20);
  display->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(display);

  if (source) {
    const obs_source_type type = obs_source_get_type(source);
    const uint32_t flags = obs_source_get_output_flags(source);
    // Other sources, or ones without video, never get a draw callback, and drawing stays false so
    // the destructor removes none.
    if ((type == OBS_SOURCE_TYPE_INPUT || type == OBS_SOURCE_TYPE_SCENE) && (flags & OBS_SOURCE_VIDEO)) {
      drawing = true;
      // The native display may not exist yet, so the callback is added when DisplayCreated
      // arrives.
      connect(display.data(), &OBSQTDisplay::DisplayCreated, this, [this](OBSQTDisplay* window) {
        obs_display_add_draw_callback(window->GetDisplay(), SourceViewer::DrawPreview, this);
      });
    }
    // Every non-null source is counted as showing; the destructor makes the matching decrement.
    obs_source_inc_showing(source);
  }
  SetCameraViewerAlwaysOnTop(this);
}

SourceViewer::~SourceViewer() {
  // GetDisplay is null when no native display was ever created, and then no callback was added
  // either.
  if (drawing && display && display->GetDisplay())
    obs_display_remove_draw_callback(display->GetDisplay(), SourceViewer::DrawPreview, this);
  if (source) obs_source_dec_showing(source);
}

void SourceViewer::DrawPreview(void* data, uint32_t cx, uint32_t cy) {
  auto* viewer = static_cast<SourceViewer*>(data);
  obs_source_t* source = viewer->source;
  if (!source) return;
  const SourceViewerFit fit = FitSourceViewer(cx, cy, obs_source_get_width(source), obs_source_get_height(source));
  gs_viewport_push();
  gs_projection_push();
  // The projection spans the source's own extent and the viewport is the fitted rectangle, so the
  // whole source maps onto that rectangle.
  gs_ortho(0.0f, float(fit.sourceWidth), 0.0f, float(fit.sourceHeight), -100.0f, 100.0f);
  gs_set_viewport(fit.x, fit.y, fit.width, fit.height);
  obs_source_video_render(source);
  gs_projection_pop();
  gs_viewport_pop();
  // Atomic because this runs on the graphics thread while DrawnFrames may be read on another.
  viewer->drawn.fetch_add(1);
}

OBSQTDisplay* SourceViewer::Display() const { return display.data(); }

void SourceViewer::ShowWindow() { ShowCameraViewerAlwaysOnTop(); }

// The floating window deletes the viewer it carries.
void SourceViewer::CloseWindow() { ResetCameraViewerAlwaysOnTop(); }

void SourceViewer::mousePressEvent(QMouseEvent* event) {
  // A later move places the top-level window so that this pressed point stays under the cursor.
  pressPos = event->localPos().toPoint();
  QDialog::mousePressEvent(event);
}

void SourceViewer::mouseMoveEvent(QMouseEvent* event) {
  // Hosted, the viewer moves with the floating window that carries it.
  window()->move(event->globalPos() - pressPos);
  QDialog::mouseMoveEvent(event);
}
