// The saved service drives the next stream: a local nginx-rtmp receives it
// under the key typed into the Stream page, and while it runs the colour
// group and the Video page are locked while delay and reconnect stay open.
#include <gtest/gtest.h>
#include <obs.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "SettingsTestEnv.h"
#include "media_probe.h"
#include "nginx_rtmp_server.h"
#include "output_watcher.h"
#include "properties-view.hpp"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

using namespace settings_test;
using namespace std::chrono_literals;

namespace {

QLineEdit* Edit(OBSPropertiesView* view, bool password) {
  for (QLineEdit* edit : view->findChildren<QLineEdit*>())
    if ((edit->echoMode() == QLineEdit::Password) == password) return edit;
  return nullptr;
}

void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

}  // namespace

TEST(SettingsStreamNginx, TheSavedServiceStreamsToNginxUnderItsKey) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  QTemporaryDir nginxDir;
  outputs_test::NginxRtmpServer nginx(nginxDir.path().toStdString());
  ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
  const std::string key = "settings-key-5150";

  Host host;
  ClearLog();
  auto* window = new OBSBasicSettings(&host);
  window->show();
  Type(Edit(window->ServiceSettingsView(), false), QString::fromStdString(nginx.Url("live")));
  Type(Edit(window->ServiceSettingsView(), true), QString::fromStdString(key));
  QTest::mouseClick(window->Form()->pushButton_ok, Qt::LeftButton);
  ASSERT_FALSE(window->isVisible());

  // The main window's next stream uses the service it now holds.
  OBSDataAutoRelease videoSettings = obs_data_create();
  obs_data_set_int(videoSettings, "bitrate", 1000);
  obs_data_set_string(videoSettings, "rate_control", "CBR");
  obs_data_set_string(videoSettings, "preset", "ultrafast");
  obs_data_set_int(videoSettings, "keyint_sec", 1);
  OBSEncoderAutoRelease video = obs_video_encoder_create("obs_x264", "settings video", videoSettings, nullptr);
  ASSERT_TRUE(video);
  obs_encoder_set_video(video, obs_get_video());
  OBSEncoderAutoRelease audio = obs_audio_encoder_create("ffmpeg_aac", "settings audio", nullptr, 0, nullptr);
  ASSERT_TRUE(audio);
  obs_encoder_set_audio(audio, obs_get_audio());
  OBSOutputAutoRelease output = obs_output_create("rtmp_output", "settings stream", nullptr, nullptr);
  obs_output_set_video_encoder(output, video);
  obs_output_set_audio_encoder(output, audio, 0);
  obs_output_set_service(output, host.GetService());
  auto watcher = std::make_unique<outputs_test::OutputWatcher>(output);
  ASSERT_TRUE(obs_output_start(output)) << obs_output_get_last_error(output);
  ASSERT_TRUE(watcher->WaitStart(15s));
  host.streaming = true;

  // While it streams: a new window locks the colour group, the Video and Stream pages.
  {
    auto* during = new OBSBasicSettings(&host);
    Ui_OBSBasicSettings* ui = during->Form();
    EXPECT_FALSE(ui->advancedVideoContainer->isEnabled());
    EXPECT_TRUE(ui->groupBox_5->isEnabled());
    EXPECT_TRUE(ui->groupBox_7->isEnabled());
    EXPECT_FALSE(ui->videoPage->isEnabled());
    EXPECT_FALSE(ui->streamType->isEnabled());
    EXPECT_FALSE(ui->streamContainer->isEnabled());
    delete during;
  }

  // Enough media for a probe: wait for the recording to grow (effect, not time).
  const QString recording = QString::fromStdString(nginx.RecordingPath(key));
  EXPECT_TRUE(WaitUntil([&] { return QFileInfo(recording).size() > 60000; }, 30s)) << recording.toStdString();
  obs_output_stop(output);
  int code = -100;
  ASSERT_TRUE(watcher->WaitStop(15s, &code));
  EXPECT_EQ(code, OBS_OUTPUT_SUCCESS);
  host.streaming = false;
  nginx.Stop();

  const outputs_test::MediaProbe probe = outputs_test::ProbeMedia(recording.toStdString());
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ(probe.video_codec, "h264");
  EXPECT_EQ(probe.audio_codec, "aac");

  for (const std::string& line : Log()) EXPECT_EQ(line.find(key), std::string::npos) << line;
}
