/*
 * Implements the shared helpers of the source dialog tests over real libobs and X11. TestHost
 * opens its own global config file in the temporary folder, makes a private scene, and registers
 * itself as the dialogs' main window for as long as it lives; its destructor undoes these steps in
 * reverse. ModalScript polls for a newly active modal widget and hands each one to its next step,
 * so a test must build the script before the call that opens the dialog. ClickButton and Accept
 * post their action to the event loop, so a step can call them and return first. ScreenCentre
 * reads one screen pixel, and TakeInteractions reads a test source's log and clears it.
 */
#include "SourceDialogsTestEnv.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QX11Info>

#include <cstdlib>
#include <vector>

#include "PropertiesViewTestEnv.h"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sd_test {

TestHost::TestHost() {
  static int counter = 0;
  // The process id keeps test processes apart, and the static counter keeps hosts within one
  // process apart; for example, pid 4120's second host gets sd-test-global-4120-2.ini.
  globalPath = (QDir::tempPath() + QString("/sd-test-global-%1-%2.ini").arg(QCoreApplication::applicationPid()).arg(++counter))
                   .toStdString();
  // CONFIG_OPEN_ALWAYS creates a missing file, so every host starts with an empty config.
  config_open(&global, globalPath.c_str(), CONFIG_OPEN_ALWAYS);
  OBSSceneAutoRelease created = obs_scene_create_private("sd test scene");
  // The auto-release wrapper drops the creation reference at the end of the constructor, while
  // scene holds its own reference, so the scene lives as long as the host does.
  scene = created.Get();
  SetSourceDialogsMainWindow(this);
}

TestHost::~TestHost() {
  // The registration is cleared only if it still points here, so a host registered later is left
  // alone.
  if (SourceDialogsMainWindow() == this)
    SetSourceDialogsMainWindow(nullptr);
  if (scene) {
    // Removed after the walk: a removal may drop a source's last reference,
    // and libobs destroys the source there, taking its list lock under the
    // scene's lock that the walk holds (the graphics thread takes them the
    // other way round).
    std::vector<OBSSceneItem> items;
    obs_scene_enum_items(
        scene,
        [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
          // Each OBSSceneItem takes its own reference, so the items stay valid after the walk
          // releases the scene lock.
          static_cast<std::vector<OBSSceneItem>*>(param)->emplace_back(item);
          return true;
        },
        &items);
    for (OBSSceneItem& item : items) obs_sceneitem_remove(item);
  }
  scene = nullptr;
  // The config is closed before its file is removed, so repeated hosts leave nothing behind in the
  // temporary folder.
  config_close(global);
  QFile::remove(QString::fromStdString(globalPath));
}

void TestHost::RemoveSceneItemFromSource(const QString& name) {
  // The name is recorded even when there is no scene, so tests can check that the request was made
  // either way.
  removedNames << name;
  if (!scene)
    return;
  OBSSceneItem found = obs_scene_find_source(scene, name.toUtf8().constData());
  if (found)
    obs_sceneitem_remove(found);
}

void TestHost::RemarkSelCamera(obs_source_t* source) { remarkedCameras.emplace_back(source); }

QStringList SceneItems(obs_scene_t* scene) {
  QStringList items;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        // Hidden items get ":0" appended; for example, a hidden item of source "Hidden" reads
        // "Hidden:0", so one list compares both order and visibility.
        QString text = QString::fromUtf8(obs_source_get_name(obs_sceneitem_get_source(item)));
        if (!obs_sceneitem_visible(item))
          text += ":0";
        static_cast<QStringList*>(param)->append(text);
        return true;
      },
      &items);
  return items;
}

ModalScript::ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
  timer_.setInterval(5);
  // The timer also fires inside the nested event loop of a modal dialog's exec, which is how steps
  // run while the test is blocked in that dialog.
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

ModalScript::~ModalScript() { timer_.stop(); }

void ModalScript::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // A modal that is still up keeps last_, so each dialog gets one step. Because last_ is a
  // QPointer, a deleted dialog reads as null, and the next dialog counts as new.
  if (!modal || modal == last_.data() || next_ >= steps_.size())
    return;
  last_ = modal;
  // The class name is recorded before the step runs, so seen() lists the dialog even when its step
  // fails an assertion.
  seen_ << modal->metaObject()->className();
  steps_[next_++](modal);
}

void ClickButton(QWidget* dialog, const QString& text) {
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
    if (button->text() == text && button->isVisible()) {
      // Queued with the button as the context object, so the click is dropped if the button is
      // destroyed first.
      QTimer::singleShot(0, button, &QAbstractButton::click);
      return;
    }
  }
  // A non-fatal failure: the test goes on, and the dialog stays open.
  ADD_FAILURE_AT(__FILE__, __LINE__) << "no button " << text.toStdString();
}

void Accept(QWidget* dialog) {
  if (auto* d = qobject_cast<QDialog*>(dialog))
    QTimer::singleShot(0, d, &QDialog::accept);
}

QColor ScreenCentre(QWidget* widget) {
  const QPoint logical = widget->mapToGlobal(QPoint(widget->width() / 2, widget->height() / 2));
  // Qt positions are logical while X reads device pixels; for example, a centre at (400, 300) with
  // a ratio of 2 is read at (800, 600).
  const QPoint global = logical * widget->devicePixelRatio();
  Display* display = QX11Info::display();
  XSync(display, False);
  // Reads the root window, so whatever window is on top at that point is what gets read.
  XImage* image = XGetImage(display, DefaultRootWindow(display), global.x(), global.y(), 1, 1, AllPlanes, ZPixmap);
  if (!image)
    return QColor();
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // Takes red, green and blue from bits 16–23, 8–15 and 0–7; for example, 0xFF00FF gives (255, 0,
  // 255).
  return QColor(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
}

bool NearColor(const QColor& a, const QColor& b, int tolerance) {
  // Only a is checked for validity. With the default tolerance of 24, (240, 10, 250) is near (255,
  // 0, 255).
  return a.isValid() && std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QStringList TakeInteractions(obs_source_t* source) {
  proc_handler_t* ph = obs_source_get_proc_handler(source);
  calldata_t cd = {};
  proc_handler_call(ph, "pv_test_interactions", &cd);
  const QString text = QString::fromUtf8(calldata_string(&cd, "log"));
  calldata_free(&cd);
  calldata_t clear = {};
  // The second proc clears the log, so each call returns only what was recorded since the previous
  // call.
  proc_handler_call(ph, "pv_test_interactions_clear", &clear);
  calldata_free(&clear);
  // Empty lines are dropped, so an empty log gives an empty list.
  return text.split('\n', Qt::SkipEmptyParts);
}

}  // namespace sd_test
