// Streaming service configuration and the start, stop and failure paths of
// streaming, recording and the link-mic output.
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>
#include <QTimer>


#include <cstdlib>

#include <util/platform.h>
#include <util/profiler.hpp>

#include "OBSApp.h"
#include "OBSBasicStatusBar.h"
#include "PerformanceManager.h"
#include "StreamingStatusStyle.h"
#include "SecretMask.h"
#include "OwnerOnlyFile.h"
#include "StreamUrl.h"
#include "obs/base/switches.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "ErrorNotifyDialog.h"
#include "window-basic-main.h"


// Builds the path of fileName inside the current profile and reads it as JSON, falling back to the
// copy with the "bak" extension. False when the path cannot be built, the file is missing or
// neither copy parses. An empty settings takes the loaded object with its own reference, so it
// outlives data; otherwise the file's values are applied over the existing ones, the file winning
// on each key it holds.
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
  // The assignment took the reference streamService keeps, so only the creation reference is
  // dropped here; the null check after it still catches a failed create.
  obs_service_release(streamService);
  if (!streamService) return false;
  return true;
}

bool OBSBasic::LoadService() { return false; }

// Creates an unnamed rtmp_custom service with no settings when none is held, for example after
// ReloadServiceFromConfig failed and left streamService empty, so StartStreaming gets a service
// unless this create fails too.
obs_service_t* OBSBasic::GetService() {
  if (!streamService) {
    streamService = obs_service_create("rtmp_custom", nullptr, nullptr, nullptr);
    obs_service_release(streamService);
  }
  return streamService;
}

// A null service is ignored and the current one kept.
void OBSBasic::SetService(obs_service_t* service) {
  if (service) streamService = service;
}

// Writes the type and settings of the current service to service.json in the profile; nothing is
// written without a service or a profile path.
void OBSBasic::SaveService() {
  if (!streamService) return;
  char path[512];
  if (GetProfilePath(path, sizeof(path), "service.json") <= 0) return;
  OBSDataAutoRelease data = obs_data_create();
  OBSDataAutoRelease settings = obs_service_get_settings(streamService);
  obs_data_set_string(data, "type", obs_service_get_type(streamService));
  obs_data_set_obj(data, "settings", settings);
  // The file holds the stream key in the clear: owner-only, also its backup.
  const char* json = obs_data_get_json(data);
  // A failed write is only logged; the caller is not told.
  if (!json || !WriteOwnerOnlyFileSafe(path, json, "tmp", "bak")) blog(LOG_WARNING, "Failed to save service");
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

// Collects the secrets of the parsed text: the key part SplitStreamUrl finds in upload_url and
// server, and the key and password values. Each occurrence of each in the raw text becomes "****"
// before SecretMask::MessageText masks the rest. Text that is not JSON yields no secrets and gets
// only SecretMask's masking.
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
  return SecretMask::MessageText(text);
}

void OBSBasic::ReloadServiceFromConfig(std::string json) {
  // The stream key stays out of the log; scheme, host and app are kept.
  blog(LOG_WARNING, "Rtmp service config: %s", RedactServiceText(json).c_str());
  // Dropped before parsing: on any failure below no service is held, and GetService later creates
  // an empty rtmp_custom one instead of keeping the old settings.
  streamService = nullptr;
  OBSDataAutoRelease data = obs_data_create_from_json(json.c_str());
  if (!data) {
    blog(LOG_WARNING, "Rtmp service config is not JSON");
    return;
  }
  // A text without "type" gets rtmp_custom; a missing "settings" or "hotkeys" reaches
  // obs_service_create as null.
  obs_data_set_default_string(data, "type", "rtmp_custom");
  const char* type = obs_data_get_string(data, "type");
  OBSDataAutoRelease settings = obs_data_get_obj(data, "settings");
  OBSDataAutoRelease hotkeys = obs_data_get_obj(data, "hotkeys");
  OBSServiceAutoRelease service = obs_service_create(type, "default_service", settings, hotkeys);
  if (!service) {
    blog(LOG_WARNING, "Rtmp service config: no service of type %s", type);
    return;
  }
  // streamService takes its own reference and service releases the creation one when it leaves
  // scope; the new service is then written to service.json.
  streamService = service.Get();
  SaveService();
}

// ---- Streaming ----------------------------------------------------------------------

namespace {
// The streaming state label of the studio form; the live-only form has none.
QString StreamingStatusText(Ui_OBSBasic* form) {
#ifdef SORVI_LIVE_BUILD
  (void)form;
  return QString();
#else
  return form->streamingStatusLabel->text();
#endif
}
}  // namespace

// Streaming is driven by the live control buttons.
void OBSBasic::on_streamButton_clicked() {}
// Toggles: stops a running recording, otherwise starts one; without an output handler
// StartRecording only saves the project and returns.
void OBSBasic::on_recordButton_clicked() {
  if (outputHandler && outputHandler->RecordingActive())
    StopRecording();
  else
    StartRecording();
}

// The menu's enabled state doubles as the record that the sleep inhibition is held: the early
// return keeps one hold however many outputs start, and ApplyProfileMenuUnlock releases only after
// a lock.
void OBSBasic::ApplyProfileMenuLock() {
  if (!form->profileMenu->isEnabled()) return;
  form->profileMenu->setEnabled(false);
  App()->HoldSleepInhibition();
}

void OBSBasic::ApplyProfileMenuUnlock() {
  // Stays locked while outputHandler reports any output active, so stopping the stream while
  // recording keeps the menu disabled; the stop callback of the last output to end unlocks and
  // releases the sleep inhibition.
  if (form->profileMenu->isEnabled() || (outputHandler && outputHandler->Active())) return;
  form->profileMenu->setEnabled(true);
  App()->ReleaseSleepInhibition();
}

void OBSBasic::ShowOutputMessage(const char* titleKey, const QString& text, const char* textKey) {
  blog(LOG_INFO, "output message: %s / %s", titleKey, textKey);
  // With testDialogs set no box is shown; the log line is all that records the message.
  if (testDialogs) return;
  QMessageBox::information(this, GetString(titleKey), text);
}

bool OBSBasic::AskOutputQuestion(const char* titleKey, const char* textKey) {
  blog(LOG_INFO, "output question: %s / %s", titleKey, textKey);
  // In test mode the preset outputTestConfirm stands for the answer; otherwise only Ok counts as
  // yes, and Cancel or closing the box as no.
  if (testDialogs) return outputTestConfirm;
  QMessageBox box(QMessageBox::Information, GetString(titleKey), GetString(textKey),
                  QMessageBox::Ok | QMessageBox::Cancel, this);
  return box.exec() == QMessageBox::Ok;
}

void OBSBasic::ShowOutputBadPath() {
  ShowOutputMessage("Output.BadPath.Title", GetString("Output.BadPath.Text"), "Output.BadPath.Text");
}

void OBSBasic::OpenRecordingsFolder() {
  const char* folder = config_get_string(profileConfig, "AdvOut", "RecFilePath");
  blog(LOG_INFO, "opening the recordings folder");
  // Uses the recording path from the profile's AdvOut section; nothing opens when it is unset or
  // empty, or in test mode, though the attempt is logged.
  if (testDialogs || !folder || !*folder) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(folder)));
}

// Ignored without an output handler or while streaming. The button stays disabled with the
// connecting text until StreamingStart or StreamingStop; when the handler refuses at once it is
// restored here and streamChanging stays false.
void OBSBasic::StartStreaming() {
  if (!outputHandler || outputHandler->StreamingActive()) return;
  blog(LOG_INFO, "StartStreaming");
  SaveProject();
  form->streamButton->setEnabled(false);
  form->streamButton->setText(GetString("Basic.Main.Connecting"));
  streamChanging = outputHandler->StartStreaming(GetService());
  if (!streamChanging) {
    blog(LOG_WARNING, "StartStreaming failed");
    form->streamButton->setText(GetString("Basic.Main.StartStreaming"));
    form->streamButton->setEnabled(true);
  }
  StartPerformanceTick();
}

void OBSBasic::StopStreaming() {
  blog(LOG_INFO, "StopStreaming");
  SaveProject();
  if (outputHandler && outputHandler->StreamingActive()) {
    // Stays set until the StreamingStop callback clears it once the output has ended.
    streamChanging = true;
    outputHandler->StopStreaming();
  }
  // Usually still locked here, since the output reads as active while it stops; StreamingStop
  // unlocks again.
  ApplyProfileMenuUnlock();
  StopPerformanceTick();
}

void OBSBasic::ForceStopStreaming() {
  blog(LOG_INFO, "ForceStopStreaming");
  SaveProject();
  if (outputHandler && outputHandler->StreamingActive()) {
    streamChanging = true;
    outputHandler->ForceStopStreaming();
  }
  ApplyProfileMenuUnlock();
}

// During a delay countdown the button's menu offers Stop (while starting) or Start (while
// stopping), plus a forced stop. The menu has no parent and QPushButton::setMenu does not take
// ownership, so streamDelayMenu owns it; the previous one is deleted through the event loop.
void OBSBasic::ReplaceStreamDelayMenu(bool delayStarting) {
  if (streamDelayMenu) streamDelayMenu->deleteLater();
  auto* menu = new QMenu();
  menu->setObjectName("streamDelayMenu");
  if (delayStarting) {
    QAction* stop = menu->addAction(GetString("Basic.Main.StopStreaming"));
    connect(stop, &QAction::triggered, this, &OBSBasic::StopStreaming);
  } else {
    QAction* start = menu->addAction(GetString("Basic.Main.StartStreaming"));
    connect(start, &QAction::triggered, this, &OBSBasic::StartStreaming);
  }
  QAction* force = menu->addAction(GetString("Basic.Main.ForceStopStreaming"));
  connect(force, &QAction::triggered, this, &OBSBasic::ForceStopStreaming);
  streamDelayMenu = menu;
  form->streamButton->setMenu(menu);
}

// The delayed output has begun: the button becomes a stop button again and the profile menu is
// locked as for a running stream.
void OBSBasic::StreamDelayStarting(int seconds) {
  streamChanging = false;
  blog(LOG_INFO, "stream delay starting: %d s", seconds);
  form->streamButton->setText(GetString("Basic.Main.StopStreaming"));
  form->streamButton->setEnabled(true);
  ReplaceStreamDelayMenu(true);
  if (basicStatusBar) basicStatusBar->StreamDelayStarting(seconds);
  ApplyProfileMenuLock();
}

// The stop is delayed by seconds; the button offers a fresh start meanwhile, and the profile menu
// stays locked until StreamingStop.
void OBSBasic::StreamDelayStopping(int seconds) {
  streamChanging = false;
  blog(LOG_INFO, "stream delay stopping: %d s", seconds);
  form->streamButton->setText(GetString("Basic.Main.StartStreaming"));
  form->streamButton->setEnabled(true);
  ReplaceStreamDelayMenu(false);
  if (basicStatusBar) basicStatusBar->StreamDelayStopping(seconds);
}

void OBSBasic::StreamingStart() {
  streamChanging = false;
  blog(LOG_WARNING, "Streaming started.");
  // largeLive picks the status text here and which live control buttons are shown below.
  const bool largeLive = HasSwitch(switches::kLargeLive);
#ifndef SORVI_LIVE_BUILD
  form->streamingStatusLabel->setText(GetString(largeLive ? "Sorvi.InLargeStreaming" : "Sorvi.InStreaming"));
  form->streamingStatusLabel->setStyleSheet(kLiveStyleSheet);
#endif
  OBSScene scene = GetCurrentScene();
  // Remembers the scene going out; StreamingStop clears it.
  streamedSceneSource = scene ? obs_scene_get_source(scene) : nullptr;
  SetTabStreamingStatus(streamedSceneSource ? QString::fromUtf8(obs_source_get_name(streamedSceneSource)) : QString());
  form->streamButton->setText(GetString("Basic.Main.StopStreaming"));
  form->streamButton->setEnabled(true);
  if (basicStatusBar && outputHandler) basicStatusBar->StreamStarted(outputHandler->streamOutput);
  // PerformanceManager watches this output until it is handed another one; the destructor hands it
  // null.
  if (outputHandler) PerformanceManager::Instance()->SetOutputStream(OBSOutput(outputHandler->streamOutput.Get()));
  ApplyProfileMenuLock();
  blog(LOG_INFO, "==== Streaming Start ===============================================");

  // liveStartedOnce tells a resumed or restarted live from the first start: a resume swaps the
  // restart button for pause, a first start swaps the start button for pause. The stop button
  // stays hidden in a large live after a resume, and on a first start only when the large live
  // also starts automatically.
  if (liveStartedOnce) {
    liveRestarting = false;
    form->restartStreamBtn->setEnabled(true);
    form->restartStreamBtn->hide();
    form->pauseStreamBtn->show();
    if (!largeLive) form->stopStreamBtn->show();
  } else {
    form->startStreamBtn->setEnabled(true);
    form->startStreamBtn->hide();
    form->pauseStreamBtn->show();
    if (!(largeLive && HasSwitch(switches::kAutoStart))) form->stopStreamBtn->show();
    // Later starts count as resumes until StreamingStop ends the live.
    liveStartedOnce = true;
  }
  CurrentTabSceneUpdateControls();
  emit StreamingStateChanged(true);
  RefreshHoverBarStatus();
  if (testDialogs) LogOutputState("started state");
}

void OBSBasic::StreamingStop(int code, QString lastError) {
  streamChanging = false;
  streamedSceneSource = nullptr;
  SetTabStreamingStatus(QString());

  const char* key = "Output.ConnectFail.Error";
  bool appendError = true;
  bool showBox = true;
  // Picks the message key, whether lastError is appended and whether a box is shown. Example:
  // OBS_OUTPUT_DISCONNECTED with lastError "timeout" shows the disconnected text, a blank line and
  // "timeout". A success keeps the generic key but shows nothing; an unknown code shows the
  // generic text with the error appended.
  switch (code) {
    case OBS_OUTPUT_BAD_PATH:
      key = "Output.ConnectFail.BadPath";
      appendError = false;
      break;
    case OBS_OUTPUT_CONNECT_FAILED:
      // The transmission-failed dialog of the connect callback tells the user.
      key = "Output.ConnectFail.ConnectFailed";
      showBox = false;
      break;
    case OBS_OUTPUT_INVALID_STREAM:
      key = "Output.ConnectFail.InvalidStream";
      appendError = false;
      showBox = false;
      break;
    case OBS_OUTPUT_DISCONNECTED:
      key = "Output.ConnectFail.Disconnected";
      break;
    case OBS_OUTPUT_SUCCESS:
      appendError = false;
      showBox = false;
      break;
    default:
      break;
  }
  const QString description = GetString(key);

#ifndef SORVI_LIVE_BUILD
  form->streamingStatusLabel->setText(GetString("Sorvi.NotStreaming"));
  form->streamingStatusLabel->setStyleSheet(kIdleStyleSheet);
#endif
  // The flag is true only for a started live that is neither paused nor restarting, that is, one
  // that ends.
  if (basicStatusBar) basicStatusBar->StreamStopped(liveStartedOnce && !livePaused && !liveRestarting);
  blog(LOG_WARNING, "Streaming stoped with msg: %s", description.toUtf8().constData());
  if (code != OBS_OUTPUT_SUCCESS)
    blog(LOG_WARNING, "stream stopped with code %d%s%s", code, lastError.isEmpty() ? "" : ": ",
         lastError.toUtf8().constData());

  form->streamButton->setText(GetString("Basic.Main.StartStreaming"));
  form->streamButton->setEnabled(true);
  ApplyProfileMenuUnlock();
  blog(LOG_INFO, "==== Streaming Stop ================================================");

  const bool largeLive = HasSwitch(switches::kLargeLive);
  form->stopStreamBtn->setEnabled(true);
  bool liveEnded = false;
  // Four cases: a paused live swaps pause for restart; a restarting live re-enables restart and
  // waits for StreamingStart; any other started live has ended, so the buttons return to their
  // first state and liveStartedOnce is cleared; without a started live, as after a failed first
  // start, only the start button is re-enabled.
  if (liveStartedOnce && livePaused) {
    form->pauseStreamBtn->setEnabled(true);
    form->pauseStreamBtn->hide();
    form->restartStreamBtn->show();
  } else if (liveStartedOnce && liveRestarting) {
    form->restartStreamBtn->setEnabled(true);
    liveRestarting = false;
  } else if (liveStartedOnce) {
    if (!(largeLive && HasSwitch(switches::kAutoStart))) form->startStreamBtn->show();
    liveStartedOnce = false;
    form->pauseStreamBtn->hide();
    form->restartStreamBtn->hide();
    form->stopStreamBtn->hide();
    liveEnded = true;
  } else {
    form->startStreamBtn->setEnabled(true);
  }
  CurrentTabSceneUpdateControls();
  emit StreamingStateChanged(false);

  // No box while the error notification dialog is visible, so the two do not stack.
  if (showBox && !(errorNotifyDialog && errorNotifyDialog->isVisible())) {
    QString text = description;
    if (appendError && !lastError.isEmpty()) text = QString("%1\n\n%2").arg(description, lastError);
    ShowOutputMessage("Output.ConnectFail.Title", text, key);
  }
  // Detached from the button before deletion, so the button never keeps a menu that is about to
  // go.
  if (streamDelayMenu) {
    form->streamButton->setMenu(nullptr);
    streamDelayMenu->deleteLater();
    streamDelayMenu = nullptr;
  }
  if (testDialogs) LogOutputState("stopped state");
  // libobs clears the output's active flag on its own thread after the stop
  // signal: the bar is refreshed once the output reads as stopped.
  RefreshHoverBarWhenStopped(0);
  // Last: handing over may end the studio.
  if (liveEnded && (code != OBS_OUTPUT_DISCONNECTED || audioDesyncRestart)) {
    // Reached only for an ended live, and after a disconnection only when the stop was for an
    // audio desync restart.
    CheckIfPullToPush();
    StopStreamingNotify();
  }
}

// ---- Recording -------------------------------------------------------------------

void OBSBasic::StartRecording() {
  // The project is saved even when nothing starts.
  SaveProject();
  if (!outputHandler || outputHandler->RecordingActive()) return;
  blog(LOG_INFO, "StartRecording");
  // recordChanging holds whether the request was accepted; RecordingStart or RecordingStop clears
  // it.
  recordChanging = outputHandler->StartRecording();
  if (!recordChanging) blog(LOG_WARNING, "StartRecording failed");
}

void OBSBasic::StopRecording() {
  SaveProject();
  if (outputHandler && outputHandler->RecordingActive()) {
    blog(LOG_INFO, "StopRecording");
    recordChanging = true;
    outputHandler->StopRecording();
  }
  ApplyProfileMenuUnlock();
}

void OBSBasic::RecordingStart() {
  recordChanging = false;
  if (basicStatusBar && outputHandler) basicStatusBar->RecordingStarted(outputHandler->fileOutput);
  form->recordButton->setText(GetString("Basic.Main.StopRecording"));
  ApplyProfileMenuLock();
  blog(LOG_INFO, "==== Recording Start ===============================================");
  if (testDialogs) LogOutputState("recording started state");
}

// A clean stop asks whether to open the recordings folder; a full disk and an unsupported format
// get their own messages, and any other failure code the generic one.
void OBSBasic::RecordingStop(int code) {
  recordChanging = false;
  if (code == OBS_OUTPUT_SUCCESS && AskOutputQuestion("ConfirmRecord.Title", "ConfirmRecord.Text"))
    OpenRecordingsFolder();
  if (basicStatusBar) basicStatusBar->RecordingStopped();
  form->recordButton->setText(GetString("Basic.Main.StartRecording"));
  blog(LOG_INFO, "==== Recording Stop ================================================");
  if (code == OBS_OUTPUT_NO_SPACE) {
    ShowOutputMessage("Output.RecordNoSpace.Title", GetString("Output.RecordNoSpace.Msg"), "Output.RecordNoSpace.Msg");
  } else if (code == OBS_OUTPUT_UNSUPPORTED) {
    ShowOutputMessage("Output.RecordFail.Title", GetString("Output.RecordFail.Unsupported"),
                      "Output.RecordFail.Unsupported");
  } else if (code != OBS_OUTPUT_SUCCESS) {
    blog(LOG_WARNING, "recording stopped with code %d", code);
    ShowOutputMessage("Output.RecordError.Title", GetString("Output.RecordError.Msg"), "Output.RecordError.Msg");
  }
  ApplyProfileMenuUnlock();
  if (testDialogs) LogOutputState("recording stopped state");
}

// ---- Link-mic -------------------------------------------------------------------

bool OBSBasic::StreamingActive() const { return outputHandler && outputHandler->StreamingActive(); }
// A link-mic output counts only once the channel is joined; before that it is not active here even
// while running.
bool OBSBasic::LinkMicActive() const { return outputHandler && outputHandler->LinkMicActive() && channelJoined; }

// ---- Start-up hook --------------------------------------------------------------

namespace {
// One hook shared by every window of the process; null means none runs.
OBSBasic::StartupHook startupHook = nullptr;
}  // namespace

void OBSBasic::SetStartupHook(StartupHook hook) { startupHook = hook; }

void OBSBasic::RunStartupHook() {
  if (startupHook) startupHook(this);
}

// One line of 1/0 flags for tests to read, such as "started state: streaming=1 ... start=0 stop=1
// pause=1 ...". isVisibleTo(parent) counts a button as shown whenever its parent would show it,
// even while the window itself is hidden.
void OBSBasic::LogOutputState(const char* prefix) {
  auto shown = [](QWidget* w) { return w->isVisibleTo(w->parentWidget()) ? 1 : 0; };
  blog(LOG_INFO,
       "%s: streaming=%d recording=%d delay=%d profileMenu=%d start=%d stop=%d pause=%d restart=%d "
       "label='%s' delayMenu=%d switch=%d",
       prefix, outputHandler && outputHandler->streamingOn ? 1 : 0, outputHandler && outputHandler->recordingOn ? 1 : 0,
       outputHandler && outputHandler->delayOn ? 1 : 0, form->profileMenu->isEnabled() ? 1 : 0,
       shown(form->startStreamBtn), shown(form->stopStreamBtn), shown(form->pauseStreamBtn),
       shown(form->restartStreamBtn), StreamingStatusText(form.get()).toUtf8().constData(),
       form->streamButton->menu() ? 1 : 0, shown(form->switchSceneBtn));
}
