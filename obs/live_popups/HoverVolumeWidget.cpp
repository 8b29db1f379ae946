/*
 * A frameless tool window with a vertical 0 to 100 slider that sets the volume of one source
 * through a cubic fader. SetSource replaces the fader. Each slider change is passed on as a
 * deflection of value × 0.01. The window watches its own events and hides itself when it is
 * deactivated.
 */
#include "HoverVolumeWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QSlider>

#include "PopupPlacement.h"

HoverVolumeWidget::HoverVolumeWidget(QWidget* parent) : QMainWindow(parent, Qt::FramelessWindowHint | Qt::Tool) {
  setObjectName("HoverVolume");
  setAttribute(Qt::WA_TranslucentBackground);
  resize(40, 130);
  auto* contents = new QWidget(this);
  contents->setObjectName("widgetContents");
  contents->setAttribute(Qt::WA_StyledBackground);
  contents->setStyleSheet(
      "QWidget#widgetContents { background-color: #2C2D2F; border: 1px solid rgba(255,255,255,0.08); "
      "border-radius: 3px; }\n"
      "QSlider::groove:vertical { width: 5px; border: 1px solid #4A708B; }\n"
      "QSlider::add-page:vertical { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5DCCFF, stop:1 "
      "#1874CD); }\n"
      "QSlider::sub-page:vertical { background: #575757; }\n"
      "QSlider::handle:vertical { height: 11px; margin: 0 -3px; border-radius: 5px; background: #45ADED; }");
  setCentralWidget(contents);
  auto* layout = new QHBoxLayout(contents);
  slider = new QSlider(Qt::Vertical, contents);
  slider->setObjectName("slider");
  slider->setRange(0, 100);
  layout->addWidget(slider);
  // The filter is installed on the window itself, so eventFilter sees the window's own
  // deactivation.
  installEventFilter(this);
  connect(slider, &QSlider::valueChanged, this, &HoverVolumeWidget::VolumeValueChanged);
  // The slider starts at 0, so this emits valueChanged, but the fader is still null and nothing
  // reaches any source.
  slider->setValue(100);
}

HoverVolumeWidget::~HoverVolumeWidget() {
  if (fader) obs_fader_destroy(fader);
}

void HoverVolumeWidget::SetSource(OBSSource source) {
  if (!source) return;
  // Only one fader exists at a time. The old one is freed before the new one is made, and the
  // destructor frees the last.
  if (fader) obs_fader_destroy(fader);
  fader = obs_fader_create(OBS_FADER_CUBIC);
  obs_fader_attach_source(fader, source);
  // When this changes the slider's value, the new fader goes to 1.0 at once.
  slider->setValue(100);
}

void HoverVolumeWidget::ShowAt(int x, int y) {
  show();
  MovePopupOnScreen(this, QPoint(x, y));
  raise();
}

void HoverVolumeWidget::VolumeValueChanged() {
  // For example, a value of 50 gives a deflection of 0.5. Changes made before any source is set
  // are ignored.
  if (fader) obs_fader_set_deflection(fader, float(slider->value()) * 0.01f);
}

bool HoverVolumeWidget::eventFilter(QObject* watched, QEvent* event) {
  // The activity is checked again so that a window that is still active stays shown. Returning
  // true swallows the event.
  if (watched == this && event->type() == QEvent::WindowDeactivate && !isActiveWindow()) {
    hide();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}
