// Streaming service configuration and the start, stop and failure paths of
// streaming, recording and the link-mic output.
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>

#include <util/platform.h>
#include <util/profiler.hpp>

#include "OBSApp.h"
#include "OBSBasicStatusBar.h"
#include "PerformanceManager.h"
#include "hostlink/SecretMask.h"
#include "StreamUrl.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"


bool OBSBasic::LoadProfileJson(const char* fileName, OBSData& settings) const {
  char path[512];
  if (GetProfilePath(path, sizeof(path), fileName) <= 0 || !os_file_exists(path)) return false;
  OBSDataAutoRelease data = obs_data_create_from_json_file_safe(path, "bak");
  if (!data) return false;
  if (!settings) {
    settings = data.Get();
  } else {
    obs_data_apply(settings, data);
  }
  return true;
}

// ---- Service -------------------------------------------------------------------

bool OBSBasic::InitService() {
  ProfileScope("OBSBasic::InitService");
  // service.json is written for the host's tools but never read back at start.
  streamService = obs_service_create("rtmp_custom", "default_service", nullptr, nullptr);
  obs_service_release(streamService);
  if (!streamService) return false;
  return true;
}

bool OBSBasic::LoadService() { return false; }

obs_service_t* OBSBasic::GetService() {
  if (!streamService) {
    streamService = obs_service_create("rtmp_custom", nullptr, nullptr, nullptr);
    obs_service_release(streamService);
  }
  return streamService;
}

void OBSBasic::SetService(obs_service_t* service) {
  if (service) streamService = service;
}

void OBSBasic::SaveService() {
  if (!streamService) return;
  char path[512];
  if (GetProfilePath(path, sizeof(path), "service.json") <= 0) return;
  OBSDataAutoRelease data = obs_data_create();
  OBSDataAutoRelease settings = obs_service_get_settings(streamService);
  obs_data_set_string(data, "type", obs_service_get_type(streamService));
  obs_data_set_obj(data, "settings", settings);
  if (!obs_data_save_json_safe(data, path, "tmp", "bak")) blog(LOG_WARNING, "Failed to save service");
}

void OBSBasic::SetPushUrl(const std::string& url) {
  // The same service text the host link builds for a push address.
  OBSDataAutoRelease text = obs_data_create();
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_string(text, "type", "rtmp_custom");
  obs_data_set_string(settings, "upload_url", url.c_str());
  obs_data_set_obj(text, "settings", settings);
  ReloadServiceFromConfig(obs_data_get_json(text));
  pushUrl = QString::fromStdString(url);
}

std::string OBSBasic::RedactServiceText(const std::string& json) {
  std::string text = json;
  OBSDataAutoRelease data = obs_data_create_from_json(json.c_str());
  OBSDataAutoRelease settings = data ? obs_data_get_obj(data, "settings") : nullptr;
  std::vector<std::string> secrets;
  if (settings) {
    for (const char* name : {"upload_url", "server"}) {
      std::string key = SplitStreamUrl(obs_data_get_string(settings, name)).key;
      if (!key.empty()) secrets.push_back(key);
    }
    for (const char* name : {"key", "password"}) {
      const char* value = obs_data_get_string(settings, name);
      if (value && *value) secrets.push_back(value);
    }
  }
  for (const std::string& secret : secrets) {
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4))
      text.replace(at, secret.size(), "****");
  }
  return hostlink::MaskSecrets(text);
}

void OBSBasic::ReloadServiceFromConfig(std::string json) {
  // The stream key stays out of the log; scheme, host and app are kept.
  blog(LOG_WARNING, "Rtmp service config: %s", RedactServiceText(json).c_str());
  streamService = nullptr;
  OBSDataAutoRelease data = obs_data_create_from_json(json.c_str());
  if (!data) {
    blog(LOG_WARNING, "Rtmp service config is not JSON");
    return;
  }
  obs_data_set_default_string(data, "type", "rtmp_custom");
  const char* type = obs_data_get_string(data, "type");
  OBSDataAutoRelease settings = obs_data_get_obj(data, "settings");
  OBSDataAutoRelease hotkeys = obs_data_get_obj(data, "hotkeys");
  OBSServiceAutoRelease service = obs_service_create(type, "default_service", settings, hotkeys);
  if (!service) {
    blog(LOG_WARNING, "Rtmp service config: no service of type %s", type);
    return;
  }
  streamService = service.Get();
  SaveService();
}

// ---- Streaming -------------------------------------------------------------------

void OBSBasic::on_startStreamBtn_clicked() { StartStreaming(); }
void OBSBasic::on_stopStreamBtn_clicked() { StopStreaming(); }
void OBSBasic::on_streamButton_clicked() {
  if (StreamingActive())
    StopStreaming();
  else
    StartStreaming();
}
void OBSBasic::on_recordButton_clicked() {
  if (outputHandler && outputHandler->RecordingActive())
    StopRecording();
  else
    StartRecording();
}

void OBSBasic::StartStreaming() {
  if (!outputHandler || outputHandler->StreamingActive()) return;
  blog(LOG_INFO, "StartStreaming");
  form->startStreamBtn->setEnabled(false);
  form->streamButton->setEnabled(false);
  form->streamButton->setText(GetString("Basic.Main.Connecting"));
  if (!outputHandler->StartStreaming(GetService())) {
    blog(LOG_WARNING, "StartStreaming failed");
    QMessageBox::critical(this, GetString("Output.StartStreamFailed"), GetString("Output.StartFailedGeneric"));
    form->startStreamBtn->setEnabled(true);
    form->streamButton->setEnabled(true);
    form->streamButton->setText(GetString("Basic.Main.StartStreaming"));
    return;
  }
  liveStartedOnce = true;
}

void OBSBasic::StopStreaming() {
  if (!outputHandler || !outputHandler->StreamingActive()) return;
  blog(LOG_INFO, "StopStreaming");
  outputHandler->StopStreaming();
}

void OBSBasic::ForceStopStreaming() {
  if (!outputHandler) return;
  blog(LOG_INFO, "ForceStopStreaming");
  outputHandler->StopStreaming(true);
}

void OBSBasic::StreamDelayStarting(int seconds) {
  if (basicStatusBar) basicStatusBar->StreamDelayStarting(seconds);
}
void OBSBasic::StreamDelayStopping(int seconds) {
  if (basicStatusBar) basicStatusBar->StreamDelayStopping(seconds);
}

void OBSBasic::StreamingStart() {
  blog(LOG_INFO, "==== Streaming Start ===============================================");
  form->streamButton->setText(GetString("Basic.Main.StopStreaming"));
  form->streamButton->setEnabled(true);
  form->startStreamBtn->hide();
  form->stopStreamBtn->show();
  form->streamingStatusLabel->setText(GetString("Sorvi.Streaming"));
  if (basicStatusBar && outputHandler) basicStatusBar->StreamStarted(outputHandler->streamOutput);
  if (outputHandler) PerformanceManager::Instance()->SetOutputStream(OBSOutput(outputHandler->streamOutput.Get()));
  OBSScene scene = GetCurrentScene();
  streamedSceneSource = scene ? obs_scene_get_source(scene) : nullptr;
  emit StreamingStateChanged(true);
}

void OBSBasic::StreamingStop(int code, QString lastError) {
  const char* key = nullptr;
  switch (code) {
    case OBS_OUTPUT_SUCCESS:
      break;
    case OBS_OUTPUT_BAD_PATH:
      key = "Output.ConnectFail.BadPath";
      break;
    case OBS_OUTPUT_CONNECT_FAILED:
      key = "Output.ConnectFail.ConnectFailed";
      break;
    case OBS_OUTPUT_INVALID_STREAM:
      key = "Output.ConnectFail.InvalidStream";
      break;
    case OBS_OUTPUT_DISCONNECTED:
      key = "Output.ConnectFail.Disconnected";
      break;
    default:
      key = "Output.ConnectFail.Error";
      break;
  }
  blog(LOG_INFO, "==== Streaming Stop ================================================");
  if (code != OBS_OUTPUT_SUCCESS)
    blog(LOG_WARNING, "stream stopped with code %d%s%s", code, lastError.isEmpty() ? "" : ": ",
         lastError.toUtf8().constData());
  form->streamButton->setText(GetString("Basic.Main.StartStreaming"));
  form->streamButton->setEnabled(true);
  form->startStreamBtn->setEnabled(true);
  form->startStreamBtn->show();
  form->stopStreamBtn->hide();
  form->streamingStatusLabel->setText(GetString("Sorvi.NotStreaming"));
  if (basicStatusBar) basicStatusBar->StreamStopped(true);
  PerformanceManager::Instance()->SetOutputStream(nullptr);
  streamedSceneSource = nullptr;
  emit StreamingStateChanged(false);
  if (key) {
    QString text = GetString(key);
    if (!lastError.isEmpty()) text += "\n\n" + lastError;
    auto* box = new QMessageBox(QMessageBox::Critical, GetString("Output.ConnectFail.Title"), text, QMessageBox::Ok,
                                this);
    box->setAttribute(Qt::WA_DeleteOnClose, true);
    box->setObjectName("streamStopMessage");
    box->open();
  }
}

void OBSBasic::OnRtmpConnectCallback(int result) { blog(LOG_INFO, "rtmp connect result: %d", result); }

// ---- Recording -------------------------------------------------------------------

void OBSBasic::StartRecording() {
  if (!outputHandler || outputHandler->RecordingActive()) return;
  blog(LOG_INFO, "StartRecording");
  if (!outputHandler->StartRecording()) {
    blog(LOG_WARNING, "StartRecording failed");
    form->recordButton->setText(GetString("Basic.Main.StartRecording"));
  }
}

void OBSBasic::StopRecording() {
  if (!outputHandler || !outputHandler->RecordingActive()) return;
  blog(LOG_INFO, "StopRecording");
  outputHandler->StopRecording();
}

void OBSBasic::RecordingStart() {
  blog(LOG_INFO, "==== Recording Start ===============================================");
  form->recordButton->setText(GetString("Basic.Main.StopRecording"));
  if (basicStatusBar && outputHandler) basicStatusBar->RecordingStarted(outputHandler->fileOutput);
}

void OBSBasic::RecordingStop(int code) {
  blog(LOG_INFO, "==== Recording Stop ================================================");
  if (code != OBS_OUTPUT_SUCCESS) blog(LOG_WARNING, "recording stopped with code %d", code);
  form->recordButton->setText(GetString("Basic.Main.StartRecording"));
  if (basicStatusBar) basicStatusBar->RecordingStopped();
  SaveProject();
}

// ---- Link-mic -------------------------------------------------------------------

void OBSBasic::StartLinkMic() {
  if (!outputHandler) return;
  if (outputHandler->StartLinkMicStreaming()) liveStartedOnce = true;
}

void OBSBasic::StopLinkMic() {
  if (outputHandler) outputHandler->StopLinkMicStreaming();
}

bool OBSBasic::StreamingActive() const { return outputHandler && outputHandler->StreamingActive(); }
bool OBSBasic::LinkMicActive() const { return outputHandler && outputHandler->LinkMicActive() && channelJoined; }

// ---- Test hook -------------------------------------------------------------------

// SORVI_TEST_ACTIONS: "action@ms,action@ms,..." run on the UI loop after
// start-up (stream-start, stream-stop, record-start, record-stop, close).
void OBSBasic::RunTestActions() {
  const char* spec = getenv("SORVI_TEST_ACTIONS");
  if (!spec || !*spec) return;
  const QStringList steps = QString::fromUtf8(spec).split(',', Qt::SkipEmptyParts);
  for (const QString& step : steps) {
    const QStringList parts = step.split('@');
    const QString action = parts.value(0).trimmed();
    const int delay = parts.value(1).toInt();
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, action] {
      blog(LOG_INFO, "test action: %s", action.toUtf8().constData());
      if (action == "stream-start")
        StartStreaming();
      else if (action == "stream-stop")
        StopStreaming();
      else if (action == "record-start")
        StartRecording();
      else if (action == "record-stop")
        StopRecording();
      else if (action == "linkmic-start")
        StartLinkMic();
      else if (action == "linkmic-stop")
        StopLinkMic();
      else if (action == "reset-outputs")
        ResetOutputs();
      else if (action == "linkmic-state")
        blog(LOG_INFO, "link-mic output active: %d, video frames: %llu, audio frames: %llu",
             outputHandler && outputHandler->LinkMicActive() ? 1 : 0,
             static_cast<unsigned long long>(BasicOutputHandler::LinkMicVideoFrames()),
             static_cast<unsigned long long>(BasicOutputHandler::LinkMicAudioFrames()));
      else if (action == "save-twice") {
        SaveProject();
        SaveProject();
      } else if (action == "close")
        close();
      else if (!RunStartupTestAction(action))
        RunSceneCollectionTestAction(action);
    });
  }
}
