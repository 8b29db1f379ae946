/*
 * Shows a live preview of one source and forwards mouse, wheel, focus and key input on that
 * preview to the source through libobs. An event filter on the preview sends each event type to a
 * Handle method, which converts the Qt position to device pixels and then to source coordinates
 * before calling the matching obs_source_send function. The draw callback is registered once the
 * display exists and is removed first in the destructor. The source's remove and rename signals
 * reach the window by method name, and the window size is saved on an accepted close and restored
 * on the next open.
 */
#include "OBSBasicInteraction.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "ISourceDialogsHost.h"
#include "OBSEventFilter.h"
#include "OBSQTDisplay.h"
#include "QtWrappers.h"
#include "SourcePreview.h"
#include "WidgetsHost.h"

namespace {
constexpr const char* kSection = "InteractionWindow";

// Maps the held buttons to interaction flags, e.g. left and right held gives INTERACT_MOUSE_LEFT |
// INTERACT_MOUSE_RIGHT; other buttons add nothing. Callers OR the result into the modifier field.
uint32_t ButtonBits(Qt::MouseButtons buttons) {
  uint32_t bits = 0;
  if (buttons & Qt::LeftButton)
    bits |= INTERACT_MOUSE_LEFT;
  if (buttons & Qt::MiddleButton)
    bits |= INTERACT_MOUSE_MIDDLE;
  if (buttons & Qt::RightButton)
    bits |= INTERACT_MOUSE_RIGHT;
  return bits;
}

// Fills the translated title template by replacing %1 with the source name; a null name gives an
// empty name.
QString TitleFor(const char* name) {
  QString title = WidgetsText("Basic.InteractionWindow");
  title.replace("%1", QString::fromUtf8(name ? name : ""));
  return title;
}
}  // namespace

OBSBasicInteraction::OBSBasicInteraction(QWidget* parent, OBSSource source_)
    : QDialog(parent), main(SourceDialogsHostOf(parent)), source(std::move(source_)) {
  signal_handler_t* handler = obs_source_get_signal_handler(source);
  removedSignal.Connect(handler, "remove", OBSBasicInteraction::SourceRemoved, this);
  renamedSignal.Connect(handler, "rename", OBSBasicInteraction::SourceRenamed, this);

  // The filter is built before the preview it is installed on, and its lambda captures this, so it
  // must be removed before the window goes.
  previewFilter.reset(BuildEventFilter());
  config_t* global = main ? main->SourceDialogsGlobalConfig() : nullptr;
  // Without a host or config both sizes are 0, which fails the check below and keeps the default
  // 664x562.
  const int cx = global ? int(config_get_int(global, kSection, "cx")) : 0;
  const int cy = global ? int(config_get_int(global, kSection, "cy")) : 0;

  setObjectName("OBSBasicInteraction");
  resize(664, 562);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  layout->setObjectName("verticalLayout");
  preview = new OBSQTDisplay(this, Qt::WindowFlags(), 0xF8F8F8);
  preview->setObjectName("preview");
  preview->setMinimumSize(20, 20);
  preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(preview);
  preview->setMouseTracking(true);
  preview->setFocusPolicy(Qt::StrongFocus);
  preview->installEventFilter(previewFilter.get());
  // Hotkeys keep working while the window has the focus.
  InstallShortcutFilter(this);

  // Both saved sizes must exceed 400; e.g. a saved 800x300 keeps the default size.
  if (cx > 400 && cy > 400)
    resize(cx, cy);

  setWindowTitle(TitleFor(obs_source_get_name(source)));
  // DisplayCreated can arrive more than once; the drawing flag keeps the callback registered only
  // once, and a signal without a display yet registers nothing.
  connect(preview, &OBSQTDisplay::DisplayCreated, this, [this](OBSQTDisplay* display) {
    if (drawing || !display->GetDisplay())
      return;
    obs_display_add_draw_callback(display->GetDisplay(), OBSBasicInteraction::DrawPreview, this);
    drawing = true;
  });
}

OBSBasicInteraction::~OBSBasicInteraction() {
  // The graphics thread must be done with this window before any of it goes.
  StopDrawing();
  // The filter is detached before the owning pointer frees it, so the preview never holds a freed
  // filter.
  preview->removeEventFilter(previewFilter.get());
  previewFilter.reset();
  removedSignal.Disconnect();
  renamedSignal.Disconnect();
}

// Removes the callback only if it was added and the display still exists; the flag is cleared
// either way, so a second call does nothing.
void OBSBasicInteraction::StopDrawing() {
  if (drawing && preview->GetDisplay())
    obs_display_remove_draw_callback(preview->GetDisplay(), OBSBasicInteraction::DrawPreview, this);
  drawing = false;
}

void OBSBasicInteraction::Init() { show(); }

// Called by libobs with the display size and this window as data; framesDrawn counts each call.
void OBSBasicInteraction::DrawPreview(void* data, uint32_t cx, uint32_t cy) {
  auto* window = static_cast<OBSBasicInteraction*>(data);
  DrawSourcePreview(window->source, cx, cy);
  window->framesDrawn++;
}

void OBSBasicInteraction::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  // Size is stored only when the close was accepted and a host exists.
  if (!event->isAccepted() || !main)
    return;
  if (config_t* global = main->SourceDialogsGlobalConfig()) {
    config_set_int(global, kSection, "cx", width());
    config_set_int(global, kSection, "cy", height());
  }
}

// Handled event types return true so Qt does no more with them on the preview; all other types
// pass through.
OBSEventFilter* OBSBasicInteraction::BuildEventFilter() {
  return new OBSEventFilter([this](QObject*, QEvent* event) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        return HandleMouseClickEvent(static_cast<QMouseEvent*>(event));
      case QEvent::MouseMove:
      case QEvent::Enter:
      case QEvent::Leave:
        return HandleMouseMoveEvent(event);
      case QEvent::Wheel:
        return HandleMouseWheelEvent(static_cast<QWheelEvent*>(event));
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        return HandleFocusEvent(static_cast<QFocusEvent*>(event));
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        return HandleKeyEvent(static_cast<QKeyEvent*>(event));
      default:
        return false;
    }
  });
}

// Converts logical to device pixels with rounding, e.g. ratio 1.5 and (10.3, 20) gives (15, 30).
QPoint OBSBasicInteraction::DevicePosition(const QPointF& logical) const {
  const qreal ratio = preview->devicePixelRatioF();
  return QPoint(int(std::lround(logical.x() * ratio)), int(std::lround(logical.y() * ratio)));
}

bool OBSBasicInteraction::GetSourceRelativeXY(int mouseX, int mouseY, int& relX, int& relY) {
  const qreal ratio = preview->devicePixelRatioF();
  // The preview size is scaled the same way so mouse position and preview size are in the same
  // units; the result is used as whether the point lies on the source.
  const int previewCX = int(std::lround(preview->width() * ratio));
  const int previewCY = int(std::lround(preview->height() * ratio));
  return SourceRelativeXY(mouseX, mouseY, previewCX, previewCY, obs_source_get_width(source),
                          obs_source_get_height(source), relX, relY);
}

bool OBSBasicInteraction::HandleMouseClickEvent(QMouseEvent* event) {
  obs_mouse_event mouseEvent = {};
  mouseEvent.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers()) | ButtonBits(event->buttons());

  int32_t button = 0;
  switch (event->button()) {
    case Qt::LeftButton:
      button = MOUSE_LEFT;
      break;
    case Qt::MiddleButton:
      button = MOUSE_MIDDLE;
      break;
    case Qt::RightButton:
      button = MOUSE_RIGHT;
      break;
    // Other buttons are logged and returned unhandled, so Qt still gets them.
    default:
      blog(LOG_WARNING, "unknown button type %d", int(event->button()));
      return false;
  }

  const bool mouseUp = event->type() == QEvent::MouseButtonRelease;
  const uint32_t clickCount = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
  const QPoint pos = DevicePosition(event->localPos());
  const bool inside = GetSourceRelativeXY(pos.x(), pos.y(), mouseEvent.x, mouseEvent.y);
  // A press goes out only over the source, but a release is always sent so the source never misses
  // a button coming up.
  if (mouseUp || inside)
    obs_source_send_mouse_click(source, &mouseEvent, button, mouseUp, clickCount);
  return true;
}

bool OBSBasicInteraction::HandleMouseMoveEvent(QEvent* event) {
  obs_mouse_event mouseEvent = {};
  bool mouseLeave = true;
  // A Leave event sends a zeroed event flagged as leave; a move outside the source is also sent as
  // a leave.
  if (event->type() != QEvent::Leave) {
    QPointF position;
    if (event->type() == QEvent::Enter) {
      // An enter event has a position but no modifiers or held buttons.
      position = static_cast<QEnterEvent*>(event)->localPos();
    } else {
      auto* move = static_cast<QMouseEvent*>(event);
      position = move->localPos();
      mouseEvent.modifiers = TranslateQtKeyboardEventModifiers(move->modifiers()) | ButtonBits(move->buttons());
    }
    const QPoint pos = DevicePosition(position);
    mouseLeave = !GetSourceRelativeXY(pos.x(), pos.y(), mouseEvent.x, mouseEvent.y);
  }
  obs_source_send_mouse_move(source, &mouseEvent, mouseLeave);
  return true;
}

bool OBSBasicInteraction::HandleMouseWheelEvent(QWheelEvent* event) {
  obs_mouse_event mouseEvent = {};
  mouseEvent.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());

  int xDelta = 0, yDelta = 0;
  const QPoint pixel = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  // A pure x angle delta means horizontal; otherwise a pure x pixel delta does. Pixel deltas win
  // when present, e.g. angle (120, 0) with no pixel delta sends xDelta 120 and yDelta 0. Only one
  // axis is ever sent.
  const bool horizontal = angle.x() != 0 && angle.y() == 0 ? true : (pixel.x() != 0 && pixel.y() == 0);
  if (!pixel.isNull()) {
    if (horizontal)
      xDelta = pixel.x();
    else
      yDelta = pixel.y();
  } else {
    if (horizontal)
      xDelta = angle.x();
    else
      yDelta = angle.y();
  }

  const QPoint pos = DevicePosition(event->position());
  // Wheel events outside the source are consumed but not sent.
  if (GetSourceRelativeXY(pos.x(), pos.y(), mouseEvent.x, mouseEvent.y))
    obs_source_send_mouse_wheel(source, &mouseEvent, xDelta, yDelta);
  return true;
}

bool OBSBasicInteraction::HandleFocusEvent(QFocusEvent* event) {
  const bool focused = event->type() == QEvent::FocusIn;
  obs_source_send_focus(source, focused);
  // Only gaining focus calls the host adjustments; losing focus just tells the source.
  if (focused && main) {
    main->AdjustRemoteWindow(false);
#ifdef SORVI_LIVE_BUILD
    main->AdjustPreviewControls();
#endif
  }
  return true;
}

bool OBSBasicInteraction::HandleKeyEvent(QKeyEvent* event) {
  obs_key_event keyEvent = {};
  // The UTF-8 buffer stays alive until the send below, since keyEvent.text points into it.
  const QByteArray text = event->text().toUtf8();
  keyEvent.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
  // Keypad keys get the extra INTERACT_IS_KEY_PAD flag on top of the translated modifiers.
  if (event->modifiers() & Qt::KeypadModifier)
    keyEvent.modifiers |= INTERACT_IS_KEY_PAD;
  keyEvent.text = const_cast<char*>(text.constData());
  keyEvent.native_modifiers = event->nativeModifiers();
  keyEvent.native_scancode = event->nativeScanCode();
  keyEvent.native_vkey = event->nativeVirtualKey();
  obs_source_send_key_click(source, &keyEvent, event->type() == QEvent::KeyRelease);
  return true;
}

void OBSBasicInteraction::SourceRemoved(void* data, calldata_t*) {
  // Calls close by name, so a call from another thread is queued to the window's thread.
  QMetaObject::invokeMethod(static_cast<OBSBasicInteraction*>(data), "close");
}

void OBSBasicInteraction::SourceRenamed(void* data, calldata_t* params) {
  // The title is built here and passed by value, so the queued call does not depend on the
  // signal's data.
  const QString title = TitleFor(calldata_string(params, "new_name"));
  QMetaObject::invokeMethod(static_cast<OBSBasicInteraction*>(data), "setWindowTitle", Q_ARG(QString, title));
}
