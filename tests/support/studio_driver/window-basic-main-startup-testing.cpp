// Test actions of the main window's start-up, preview and close path (driven
// through SORVI_TEST_ACTIONS; see RunTestActions):
//   video-info                 logs libobs's video info and basic.ini's FPSInt
//   window-info                logs the window's geometry, title and the
//                              application's style sheet
//   preview-geometry           logs where the canvas is drawn on the screen
//   tips-hide                  hides the first-use tips and the share guide
//                              as a move of the window does
//   preview-fill:AABBGGRR      adds a colour source covering the canvas
//   remote-on:AABBGGRR|WxH     shows a colour source as the link-mic partner
//   remote-off
//   preview-select             selects every item of the current scene (the
//                              preview draws their boxes and handles)
//   preview-deselect           deselects them
//   video-hold, video-release  keep libobs video active (a raw video consumer)
//   change-fps:N               ChangeFPS(N)
//   pause-live:cid             marks the live as paused (close then asks, and
//                              tells the host the live stops)
//   usage-event:point          queues one usage event for the host
//   host-flood:MiB             writes one frame of that size to the host link
//                              from a worker thread (fills a host that stopped
//                              reading)
//   settings-open:action|button  opens the settings window as the menu action
//                              or the settings button does (its modal loop
//                              runs the steps after it)
//   settings-dump              logs the open settings window
//   settings-close             closes it as Cancel does
//   settings-set:name|value    sets the open window's control of that object
//                              name as a user would: a combo box to the item
//                              whose text (or text before " (") or data is
//                              value, or to index N for "#N"; a line edit's
//                              text; a spin box's value; a check box or radio
//                              button is clicked when its state differs from
//                              value (0/1)
//   settings-encoder:stream|record|key|value  sets the integer row of the
//                              stream or recording encoder view that shows
//                              the settings' current value of key
//   settings-service-text:N|value  types value into the N-th text field of
//                              the Stream page's service view (form order)
//   settings-ok                OK: saves and closes the window
//   settings-hotkey:name|keysym  presses the X11 key symbol (hexadecimal) in
//                              the first row of the hidden Hotkeys page's
//                              hotkey of that name
#include <QAction>
#include <QKeyEvent>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include <obs.hpp>

#include <string>
#include <thread>

#include "OBSHotkeyEdit.h"
#include "OBSHotkeyWidget.h"
#include "OBSBasicPreview.h"
#include "hostlink/TCPClientManager.h"
#include "ui_OBSBasic.h"
#include "properties-view.hpp"
#include "window-basic-main.h"
#include "window-basic-settings.hpp"

namespace {
void HeldVideoFrame(void*, struct video_data*) {}

OBSSourceAutoRelease CreateColourSource(const char* name, uint32_t abgr, uint32_t cx, uint32_t cy) {
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_int(settings, "color", abgr);
  if (cx && cy) {
    obs_data_set_int(settings, "width", cx);
    obs_data_set_int(settings, "height", cy);
  }
  return obs_source_create("color_source", name, settings, nullptr);
}
}  // namespace

bool OBSBasic::RunStartupTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  const QStringList args = action.section(':', 1).split('|');
  if (verb == "video-info") {
    struct obs_video_info ovi {};
    const bool have = obs_get_video_info(&ovi);
    blog(LOG_INFO, "video info: %s base %ux%u output %ux%u fps %u/%u format %s; basic.ini FPSInt %llu",
         have ? "set" : "none", ovi.base_width, ovi.base_height, ovi.output_width, ovi.output_height, ovi.fps_num,
         ovi.fps_den, get_video_format_name(ovi.output_format),
         static_cast<unsigned long long>(config_get_uint(profileConfig, "Video", "FPSInt")));
    return true;
  }
  if (verb == "window-info") {
    const QRect g = geometry();
    blog(LOG_INFO, "window info: geometry %d,%d %dx%d; title '%s'; style sheet '%s'", g.x(), g.y(), g.width(),
         g.height(), windowTitle().toUtf8().constData(), qApp->styleSheet().toUtf8().constData());
    return true;
  }
  if (verb == "preview-geometry") {
    const PreviewSnapshot::Geometry g = previewSnapshot.ReadGeometry();
    const qreal ratio = form->preview->devicePixelRatioF();
    const QPoint topLeft = form->preview->mapToGlobal(QPoint(0, 0));
    blog(LOG_INFO, "preview canvas on screen: %d,%d %dx%d", int(topLeft.x() * ratio) + g.originX,
         int(topLeft.y() * ratio) + g.originY, drawnWidth.load(), drawnHeight.load());
    return true;
  }
  if (verb == "tips-hide") {
    for (QWidget* tips : {startButtonTips.data(), multiMicTips.data(), noMicTips.data()})
      if (tips) tips->hide();
    HideShareAndStartGuide(false);
    return true;
  }
  if (verb == "preview-fill") {
    OBSScene scene = GetCurrentScene();
    OBSSourceAutoRelease source = CreateColourSource("test fill", args.value(0).toUInt(nullptr, 16), 0, 0);
    if (scene && source) obs_scene_add(scene, source);
    return true;
  }
  if (verb == "preview-select" || verb == "preview-deselect") {
    OBSScene scene = GetCurrentScene();
    bool select = verb == "preview-select";
    if (scene)
      obs_scene_enum_items(
          scene,
          [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
            obs_sceneitem_select(item, *static_cast<bool*>(param));
            return true;
          },
          &select);
    return true;
  }
  if (verb == "remote-on") {
    const QStringList size = args.value(1, "640x480").split('x');
    OBSSourceAutoRelease source = CreateColourSource("test partner", args.value(0).toUInt(nullptr, 16),
                                                     size.value(0).toUInt(), size.value(1).toUInt());
    SetPreviewRemoteLayout(true, OBSSource(source.Get()));
    return true;
  }
  if (verb == "remote-off") {
    SetPreviewRemoteLayout(false, nullptr);
    return true;
  }
  if (verb == "video-hold" || verb == "video-release") {
    const bool hold = verb == "video-hold";
    if (hold != testVideoHeld) {
      if (hold)
        obs_add_raw_video_callback(nullptr, HeldVideoFrame, this);
      else
        obs_remove_raw_video_callback(HeldVideoFrame, this);
      testVideoHeld = hold;
    }
    return true;
  }
  if (verb == "change-fps") {
    ChangeFPS(args.value(0).toInt());
    return true;
  }
  if (verb == "pause-live") {
    livePaused = true;
    liveMetaInfo.cid = args.value(0).toStdString();
    testConfirmAnswer = true;
    return true;
  }
  if (verb == "usage-event") {
    NtfQMUploadReq req;
    req.page = "test";
    req.monitorPoint = args.value(0).toStdString();
    QueueUsageEvent(req);
    return true;
  }
  if (verb == "settings-open") {
    if (args.value(0) == "button")
      QMetaObject::invokeMethod(form->settingsButton, "click", Qt::QueuedConnection);
    else
      QMetaObject::invokeMethod(form->action_Settings, "trigger", Qt::QueuedConnection);
    return true;
  }
  if (verb == "settings-dump" || verb == "settings-close") {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      blog(LOG_INFO, "settings window: none open");
      return true;
    }
    if (verb == "settings-close") {
      dialog->reject();
      return true;
    }
    auto* list = dialog->findChild<QListWidget*>("listWidget");
    auto* pages = dialog->findChild<QStackedWidget*>("settingsPages");
    auto* apply = dialog->findChild<QPushButton*>("pushButton_apply");
    const bool hotkeysHidden = list && list->count() > 5 && list->item(5)->isHidden();
    blog(LOG_INFO, "settings window: class=%s size=%dx%d title='%s' modal=%d row=%d page=%d hotkeys=%s apply=%d",
         dialog->metaObject()->className(), dialog->width(), dialog->height(),
         dialog->windowTitle().toUtf8().constData(), dialog->isModal() ? 1 : 0, list ? list->currentRow() : -1,
         pages ? pages->currentIndex() : -1, hotkeysHidden ? "hidden" : "shown",
         apply && apply->isEnabled() ? 1 : 0);
    return true;
  }
  if (verb == "settings-set" || verb == "settings-encoder" || verb == "settings-ok" ||
      verb == "settings-service-text" || verb == "settings-hotkey") {
    auto* window = qobject_cast<OBSBasicSettings*>(QApplication::activeModalWidget());
    if (!window) {
      blog(LOG_INFO, "settings window: none open");
      return true;
    }
    if (verb == "settings-ok") {
      if (auto* ok = window->findChild<QPushButton*>("pushButton_ok")) ok->click();
      return true;
    }
    if (verb == "settings-hotkey") {
      bool pressed = false;
      for (const auto& row : window->HotkeyRows()) {
        if (!row.widget || row.widget->name != args.value(0).toStdString() || row.widget->Edits().empty()) continue;
        bool ok = false;
        const quint32 keysym = args.value(1).toUInt(&ok, 16);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, 0, keysym, 0);
        if (ok && row.widget->Edits()[0]) pressed = QCoreApplication::sendEvent(row.widget->Edits()[0], &press);
        break;
      }
      blog(LOG_INFO, "settings hotkey %s: %s", args.value(0).toUtf8().constData(), pressed ? "pressed" : "not found");
      return true;
    }
    if (verb == "settings-service-text") {
      OBSPropertiesView* view = window->ServiceSettingsView();
      const QList<QLineEdit*> edits = view ? view->findChildren<QLineEdit*>() : QList<QLineEdit*>();
      const int index = args.value(0).toInt();
      const bool found = index >= 0 && index < edits.size();
      if (found) {
        // As typed: the view listens to edits, not to text set from code.
        edits[index]->selectAll();
        edits[index]->insert(args.value(1));
      }
      blog(LOG_INFO, "settings service text %d: %s", index, found ? "typed" : "not found");
      return true;
    }
    if (verb == "settings-encoder") {
      OBSPropertiesView* view = args.value(0) == "record" ? window->RecordEncoderView() : window->StreamEncoderView();
      const QByteArray key = args.value(1).toUtf8();
      bool set = false;
      if (view) {
        const long long current = obs_data_get_int(view->GetSettings(), key.constData());
        for (QSpinBox* box : view->findChildren<QSpinBox*>()) {
          if (box->value() != current) continue;
          box->setValue(args.value(2).toInt());
          set = true;
          break;
        }
      }
      blog(LOG_INFO, "settings encoder %s: %s", key.constData(), set ? "set" : "not found");
      return true;
    }
    const QString name = args.value(0);
    const QString value = args.value(1);
    QWidget* widget = window->findChild<QWidget*>(name);
    bool set = true;
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      int index = -1;
      if (value.startsWith('#')) index = value.mid(1).toInt();
      for (int i = 0; index < 0 && i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        if (text == value || text.startsWith(value + " (") || combo->itemData(i).toString() == value) index = i;
      }
      set = index >= 0 && index < combo->count();
      if (set) combo->setCurrentIndex(index);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setText(value);
    } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
      spin->setValue(value.toInt());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (button->isChecked() != (value == "1")) button->click();
    } else {
      set = false;
    }
    blog(LOG_INFO, "settings set %s: %s", name.toUtf8().constData(), set ? "done" : "not found");
    return true;
  }
  if (verb == "host-flood") {
    const size_t bytes = size_t(args.value(0).toUInt()) << 20;
    std::thread([bytes] { TCPClientManager::shareInstance()->sendMsg(9999, std::string(bytes, 'x')); }).detach();
    return true;
  }
  return false;
}
