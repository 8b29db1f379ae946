/*
 * Builds one centred status label; OBSInit then sets up libobs audio at 48 kHz stereo and
 * 1280x720, 30 fps NV12 video, loads and counts the media modules and applies the live mode from
 * the command-line switch. UpdateStatus redraws the label from liveMode_ and videoText_, so it
 * runs after construction, after OBSInit and after each accepted mode change. Start-up failures
 * are thrown as string literals.
 */
#include "MinimalMainWindow.h"

#include <QLabel>
#include <QVBoxLayout>

#include <obs.h>

#include "OBSApp.h"
#include "obs/base/switches.h"

MinimalMainWindow::MinimalMainWindow(QWidget* parent) : OBSMainWindow(parent) {
  setObjectName("OBSBasic");
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  status_ = new QLabel(central);
  status_->setObjectName("mainStatus");
  status_->setAlignment(Qt::AlignCenter);
  layout->addWidget(status_);
  setCentralWidget(central);
  resize(960, 600);
  // This runs before OBSInit: liveMode_ is still 3 and videoText_ is empty, so the label shows
  // only the "None" mode text.
  UpdateStatus();
}

MinimalMainWindow::~MinimalMainWindow() = default;

void MinimalMainWindow::OBSInit() {
  OBSApp* app = App();
  setWindowTitle(QString::fromUtf8(app->GetString("Sorvi.MainWindow.Title")));

  struct obs_audio_info audio {};
  audio.samples_per_sec = 48000;
  audio.speakers = SPEAKERS_STEREO;
  // A failure throws a string literal, the same form OBSApp::AppInit uses for its start-up errors.
  if (!obs_reset_audio(&audio)) throw "Failed to initialize audio";

  struct obs_video_info video {};
  video.graphics_module = app->GetRenderModule();
  video.fps_num = 30;
  video.fps_den = 1;
  video.base_width = video.output_width = 1280;
  video.base_height = video.output_height = 720;
  video.output_format = VIDEO_FORMAT_NV12;
  video.adapter = 0;
  video.gpu_conversion = true;
  video.colorspace = VIDEO_CS_709;
  video.range = VIDEO_RANGE_PARTIAL;
  video.scale_type = OBS_SCALE_BICUBIC;
  // libobs crashes on an empty module name (a "Direct3D 11" renderer setting
  // names none here): that is a failed video start, not a crash.
  int ret = video.graphics_module && *video.graphics_module ? obs_reset_video(&video) : OBS_VIDEO_MODULE_NOT_FOUND;
  // OBS_VIDEO_MODULE_NOT_FOUND from the empty-module case above is logged and thrown here like any
  // other reset failure.
  if (ret != OBS_VIDEO_SUCCESS) {
    blog(LOG_ERROR, "obs_reset_video failed: %d", ret);
    throw "Failed to initialize video";
  }
  // With the values set above this reads "1280x720 @ 30 fps".
  videoText_ = QString("%1x%2 @ %3 fps").arg(video.base_width).arg(video.base_height).arg(video.fps_num);

  // Our media modules from the build or install tree beside bin/.
  obs_add_module_path("../plugins", "../data/plugins/%module%");
  obs_load_all_modules();
  obs_log_loaded_modules();
  obs_post_load_modules();
  // Reset before counting because the callback increments through the pointer once for each module
  // obs_enum_modules reports.
  modules_ = 0;
  obs_enum_modules([](void* count, obs_module_t*) { ++*static_cast<int*>(count); }, &modules_);
  blog(LOG_INFO, "main window ready: %s, %d media module(s)", videoText_.toUtf8().constData(), modules_);
  // The live mode the host asked for, as the live set-up does at its end.
  const std::string mode = switches::GetSwitchValue(switches::kLiveMode);
  // Only the exact strings "0", "1" and "2" are accepted; mode[0] - '0' turns "2" into 2, and any
  // other value leaves liveMode_ at 3.
  if (mode == "0" || mode == "1" || mode == "2") ChangeLiveMode(mode[0] - '0');
  UpdateStatus();
}

void MinimalMainWindow::ChangeLiveMode(int mode) {
  // Out-of-range modes are ignored, so liveMode_ keeps its earlier value.
  if (mode < 0 || mode > 2) return;
  liveMode_ = mode;
  blog(LOG_INFO, "live mode changed to %d", mode);
  UpdateStatus();
}

void MinimalMainWindow::UpdateStatus() {
  OBSApp* app = App();
  const char* key = liveMode_ == 0   ? "Sorvi.LiveMode.Camera"
                    : liveMode_ == 1 ? "Sorvi.LiveMode.Screen"
                    : liveMode_ == 2 ? "Sorvi.LiveMode.Professional"
                                     : "Sorvi.LiveMode.None";
  // When App() is null the key itself is shown instead of locale text.
  QString text = app ? QString::fromUtf8(app->GetString(key)) : QString(key);
  if (!videoText_.isEmpty()) text += "\n" + videoText_;
  status_->setText(text);
}
