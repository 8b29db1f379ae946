/*
 * A frameless window that shows one source, or the main view when it has none, scaled to fit one
 * monitor. The constructor follows the source's removal and takes a sleep inhibition.
 * DisplayCreated adds the draw callback. Init picks the monitor and raises the source's showing
 * count. OBSRender fits the base size into the window on each frame. The destructor undoes these
 * steps. Monitor rectangles come from a process-wide layout string when it holds a valid entry,
 * otherwise from the screens.
 */
#include "OBSProjector.h"

#include "ProjectorFit.h"
#include "WidgetsHost.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

OBSProjector::OBSProjector(QWidget* parent, obs_source_t* source_)
    : OBSQTDisplay(parent, Qt::Window | Qt::FramelessWindowHint, 0xF8F8F8), source(source_) {
  // A null source means the main view, which has no remove signal to follow.
  if (source)
    removedSignal.Connect(obs_source_get_signal_handler(source), "remove", OBSSourceRemoved, this);

  setAttribute(Qt::WA_DeleteOnClose, true);
  InstallShortcutFilter(this);

  // The draw callback can only be added once the display exists, so it waits for DisplayCreated.
  connect(this, &OBSQTDisplay::DisplayCreated, this, &OBSProjector::AddRenderCallback);
  // The computer stays awake while a projector is open.
  WidgetsHost().HoldSleepInhibition();
}

// The showing count is lowered only when Init raised it, which keeps libobs's count balanced for a
// window that was never shown.
OBSProjector::~OBSProjector() {
  // The graphics thread stops drawing this window before its source goes.
  if (obs_display_t* d = GetDisplay())
    obs_display_remove_draw_callback(d, OBSRender, this);
  if (source && showing)
    obs_source_dec_showing(source);
  WidgetsHost().ReleaseSleepInhibition();
  // After this, a later removal of the source no longer posts EscapeTriggered to this object.
  removedSignal.Disconnect();
}

void OBSProjector::AddRenderCallback(OBSQTDisplay* window) {
  obs_display_add_draw_callback(window->GetDisplay(), OBSRender, this);
  obs_display_set_background_color(window->GetDisplay(), 0x000000);
}

namespace {
QString& MonitorLayout() {
  static QString layout;
  return layout;
}
}  // namespace

void OBSProjector::SetMonitorLayoutForTesting(const QString& layout) { MonitorLayout() = layout; }

// For example, "0,0,1920,1080;1920,0,1280,720" gives two rectangles. "0,0,0,1080" (zero width) and
// "a,0,10,10" (not a number) are logged and skipped. One valid entry replaces all the screens.
// When no entry is valid, the real screens are used.
std::vector<QRect> OBSProjector::MonitorRects() {
  std::vector<QRect> rects;
  for (const QString& monitor : MonitorLayout().split(';', Qt::SkipEmptyParts)) {
    const QStringList v = monitor.split(',');
    // A monitor has a size; anything else is refused, not used as a window geometry.
    bool ok[4] = {};
    const QRect rect = v.size() == 4 ? QRect(v[0].toInt(&ok[0]), v[1].toInt(&ok[1]), v[2].toInt(&ok[2]),
                                             v[3].toInt(&ok[3]))
                                     : QRect();
    const bool valid = ok[0] && ok[1] && ok[2] && ok[3] && rect.width() > 0 && rect.height() > 0 &&
                       rect.width() <= 65536 && rect.height() <= 65536;
    if (valid)
      rects.push_back(rect);
    else
      blog(LOG_WARNING, "ignoring monitor \"%s\" of the stand-in layout", monitor.toUtf8().constData());
  }
  if (!rects.empty()) return rects;
  for (QScreen* screen : QGuiApplication::screens())
    rects.push_back(screen->geometry());
  return rects;
}

bool OBSProjector::Init(int monitor) {
  const std::vector<QRect> monitors = MonitorRects();
  // A negative index or one past the last monitor returns false before show(), so the window stays
  // hidden.
  if (monitor < 0 || size_t(monitor) >= monitors.size())
    return false;
  setGeometry(monitors[size_t(monitor)]);
  show();
  // The flag stops a second Init from raising the showing count twice.
  if (source && !showing) {
    obs_source_inc_showing(source);
    showing = true;
  }

  auto* action = new QAction(this);
  action->setShortcut(Qt::Key_Escape);
  addAction(action);
  connect(action, &QAction::triggered, this, &OBSProjector::EscapeTriggered);
  return true;
}

// The base size is the source's size, or the canvas size when there is no source. A zero side
// becomes 1 so the ortho projection never has zero extent. For example, a 1920x1200 window with a
// 1920x1080 base gets the viewport (0, 60, 1920, 1080).
void OBSProjector::OBSRender(void* data, uint32_t cx, uint32_t cy) {
  auto* window = static_cast<OBSProjector*>(data);
  uint32_t baseCX, baseCY;
  if (window->source) {
    baseCX = obs_source_get_width(window->source);
    baseCY = obs_source_get_height(window->source);
  } else {
    obs_video_info ovi;
    if (!obs_get_video_info(&ovi))
      return;  // nothing to draw without a canvas
    baseCX = ovi.base_width;
    baseCY = ovi.base_height;
  }
  if (baseCX == 0)
    baseCX = 1;
  if (baseCY == 0)
    baseCY = 1;
  const ProjectorViewport v = FitProjector(cx, cy, baseCX, baseCY);

  // Both stacks are pushed before and popped after drawing, so the display's own projection and
  // viewport are restored.
  gs_projection_push();
  gs_viewport_push();
  gs_ortho(0.0f, float(baseCX), 0.0f, float(baseCY), -100.0f, 100.0f);
  gs_set_viewport(v.x, v.y, v.cx, v.cy);
  if (window->source)
    obs_source_video_render(window->source);
  else
    obs_render_main_view();
  gs_projection_pop();
  gs_viewport_pop();
}

// This runs on the thread that removes the source. Invoking the slot by name with the default
// connection queues it when that thread is not the window's thread.
void OBSProjector::OBSSourceRemoved(void* data, calldata_t*) {
  QMetaObject::invokeMethod(static_cast<OBSProjector*>(data), "EscapeTriggered");
}

// deleteLater defers deletion to the event loop, so the signal or menu that triggered the close
// finishes first.
void OBSProjector::EscapeTriggered() { deleteLater(); }

// The base class handles the press first. A right click then opens a modal menu at the cursor
// whose Close item runs EscapeTriggered.
void OBSProjector::mousePressEvent(QMouseEvent* event) {
  OBSQTDisplay::mousePressEvent(event);
  if (event->button() == Qt::RightButton) {
    QMenu popup(this);
    popup.addAction(WidgetsText("Close"), this, SLOT(EscapeTriggered()));
    popup.exec(QCursor::pos());
  }
}
