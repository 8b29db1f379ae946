// Test actions of what a user sees (driven through SORVI_TEST_ACTIONS; see
// RunTestActions):
//   open-window:remux|transform|adv-audio|mode-picker|export|log-reply|
//               name-dialog|message-box|error-notify
//                        opens that window (dialogs without their modal
//                        loop; the export window without an export)
//   close-windows        deletes every other visible top-level window (a
//                        close could ask first, as the export window does)
//   missing-texts        logs the locale keys noted missing so far:
//                        "missing texts: N [key,key,...]"
//   labels-fit           measures the text of every visible push button of
//                        every visible window against the room its style
//                        leaves for it (width and height); logs "label
//                        clipped: ..." for each that does not fit, then
//                        "labels fit: checked N (fixed size F) clipped M"
//   grab:PATH[|WxH]      saves the main window as it is drawn to PATH (PNG),
//                        resized to WxH first when given, and logs the source
//                        buttons under the preview: "source button NAME at
//                        X,Y WxH"
#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "ErrorNotifyDialog.h"
#include "ExportMp4Wnd.h"
#include "MsgBoxDialog.h"
#include "NameDialog.h"
#include "OBSLogReply.h"
#include "MissingTextKeys.h"
#include "OBSApp.h"
#include "OBSRemux.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {

bool IsFixedWidth(const QWidget* w) { return w->minimumWidth() > 0 && w->minimumWidth() == w->maximumWidth(); }

// Room the button's style leaves for its text (after border, padding and
// icon), and the room the text needs in the button's font.
void MeasureButton(QPushButton* button, QSize* room, QSize* needed) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  option.features = button->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
  const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  int iconWidth = 0;
  if (!button->icon().isNull()) iconWidth = button->iconSize().width() + 4;
  *room = QSize(contents.width() - iconWidth, contents.height());
  const QFontMetrics metrics = button->fontMetrics();
  // The ink of the text: what a clipped label loses.
  *needed = metrics.tightBoundingRect(button->text()).size();
}

}  // namespace

bool OBSBasic::RunLookTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  const QString arg = action.section(':', 1);
  if (verb == "open-window") {
    if (arg == "remux") {
      const QByteArray path = RecordingFolder().toUtf8();
      auto* remux = new OBSRemux(path.constData(), this);
      remux->setAttribute(Qt::WA_DeleteOnClose, true);
      remux->show();
    } else if (arg == "transform") {
      on_actionEditTransform_triggered();
    } else if (arg == "adv-audio") {
      on_actionAdvAudioProperties_triggered();
    } else if (arg == "mode-picker") {
      App()->ShowLiveModeSelector(true);
    } else if (arg == "export") {
      auto* window = new ExportMp4Wnd(nullptr);
      window->setAttribute(Qt::WA_DeleteOnClose, true);
      window->show();
    } else if (arg == "log-reply" || arg == "name-dialog" || arg == "message-box" || arg == "error-notify") {
      QDialog* dialog = nullptr;
      if (arg == "log-reply")
        dialog = new OBSLogReply(this, QStringLiteral("http://127.0.0.1/log"));
      else if (arg == "name-dialog")
        dialog = new NameDialog(this);
      else if (arg == "message-box")
        dialog = new MsgBoxDialog(this);
      else
        dialog = new ErrorNotifyDialog(this);
      dialog->setAttribute(Qt::WA_DeleteOnClose, true);
      dialog->show();
    } else {
      blog(LOG_WARNING, "open-window: no window '%s'", arg.toUtf8().constData());
      return true;
    }
    blog(LOG_INFO, "window opened: %s", arg.toUtf8().constData());
    return true;
  }
  if (verb == "close-windows") {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != this && w->isVisible() && !w->inherits("QMenu")) w->deleteLater();
    return true;
  }
  if (verb == "missing-texts") {
    QStringList keys;
    for (const std::string& key : MissingTextKeys()) keys << QString::fromStdString(key);
    blog(LOG_INFO, "missing texts: %d [%s]", int(keys.size()), keys.join(",").toUtf8().constData());
    return true;
  }
  if (verb == "labels-fit") {
    int checked = 0, fixed = 0, clipped = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // A window's own buttons only (a parented dialog is a window of its own).
        if (button->window() != window || !button->isVisible() || button->text().isEmpty()) continue;
        QSize room, needed;
        MeasureButton(button, &room, &needed);
        ++checked;
        if (IsFixedWidth(button)) ++fixed;
        if (needed.width() > room.width() || needed.height() > room.height()) {
          ++clipped;
          blog(LOG_INFO, "label clipped: %s/%s: '%s' needs %dx%d px, has %dx%d px",
               window->objectName().toUtf8().constData(), button->objectName().toUtf8().constData(),
               button->text().toUtf8().constData(), needed.width(), needed.height(), room.width(), room.height());
        }
      }
    }
    blog(LOG_INFO, "labels fit: checked %d (fixed size %d) clipped %d", checked, fixed, clipped);
    return true;
  }
  if (verb == "grab") {
    const QString path = arg.section('|', 0, 0);
    const QStringList size = arg.section('|', 1).split('x');
    if (size.size() == 2) {
      setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
      resize(size[0].toInt(), size[1].toInt());
      QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    const bool saved = grab().save(path, "PNG");
    for (QPushButton* button : form->sorviSource->findChildren<QPushButton*>()) {
      if (!button->isVisible()) continue;
      const QPoint at = button->mapTo(this, QPoint(0, 0));
      blog(LOG_INFO, "source button %s at %d,%d %dx%d", button->objectName().toUtf8().constData(), at.x(), at.y(),
           button->width(), button->height());
    }
    blog(LOG_INFO, "window grabbed: %s %s (%dx%d)", saved ? "saved" : "not saved", path.toUtf8().constData(),
         width(), height());
    return true;
  }
  return false;
}
