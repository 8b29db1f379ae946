#include "OBSBasicInteraction.h"

#include <QVBoxLayout>

#include <graphics/graphics.h>

#include <algorithm>

#include "OBSQTDisplay.h"
#include "WidgetsHost.h"

OBSBasicInteraction::OBSBasicInteraction(QWidget* parent, OBSSource source_)
    : QDialog(parent), source(std::move(source_)) {
  QString title = WidgetsText("Basic.InteractionWindow");
  title.replace("%1", QString::fromUtf8(obs_source_get_name(source)));
  setWindowTitle(title);
  setObjectName("OBSBasicInteraction");
  resize(480, 300);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  preview = new OBSQTDisplay(this);
  preview->setMinimumSize(20, 150);
  layout->addWidget(preview);
  connect(preview, &OBSQTDisplay::DisplayCreated, this, [this](OBSQTDisplay* display) {
    if (drawing || !display->GetDisplay()) return;
    obs_display_add_draw_callback(display->GetDisplay(), OBSBasicInteraction::DrawSource, this);
    drawing = true;
  });
  InstallShortcutFilter(this);
}

OBSBasicInteraction::~OBSBasicInteraction() {
  if (drawing && preview->GetDisplay())
    obs_display_remove_draw_callback(preview->GetDisplay(), OBSBasicInteraction::DrawSource, this);
}

void OBSBasicInteraction::Init() { show(); }

void OBSBasicInteraction::DrawSource(void* data, uint32_t cx, uint32_t cy) {
  auto* window = static_cast<OBSBasicInteraction*>(data);
  const uint32_t sourceCX = std::max(obs_source_get_width(window->source), 1u);
  const uint32_t sourceCY = std::max(obs_source_get_height(window->source), 1u);
  // Fit the source inside the display, keeping its aspect ratio.
  const float scale = std::min(float(cx) / float(sourceCX), float(cy) / float(sourceCY));
  const int width = int(scale * float(sourceCX));
  const int height = int(scale * float(sourceCY));
  const int x = (int(cx) - width) / 2;
  const int y = (int(cy) - height) / 2;
  gs_viewport_push();
  gs_projection_push();
  gs_ortho(0.0f, float(sourceCX), 0.0f, float(sourceCY), -100.0f, 100.0f);
  gs_set_viewport(x, y, width, height);
  obs_source_video_render(window->source);
  gs_projection_pop();
  gs_viewport_pop();
  window->framesDrawn++;
}
