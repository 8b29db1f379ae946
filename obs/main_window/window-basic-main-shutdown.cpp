// Closing the main window and its destruction.
#include "LinkMicMainWindowAdapter.h"
#include <QCloseEvent>
#include <QCoreApplication>

#include "OBSApp.h"
#include "OBSBasicFilters.h"
#include "OBSBasicInteraction.h"
#include "OBSBasicProperties.h"
#include "OBSBasicStatusBar.h"
#include "PerformanceManager.h"
#include "WidgetsHost.h"
#include "hostlink/IPCClientManager.h"
#include "HostLinkMainWindowAdapter.h"
#include "HoverToastWidget.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/SorviQMReporter.h"
#include "hostlink/SorviSdk.h"
#include "platform.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "KivoMgr.h"
#include "window-basic-main.h"
#ifdef SORVI_LIVE_BUILD
#include "HoverNetworkWidget.h"
#endif

namespace {
void RequestStopLive(const LiveMetaInfo& info) {
  auto notify = IPCClientManager::instance()->GetNotifyMgr();
  if (notify) notify->ReqStopLive(info.liveType, info.cid, info.orgId, info.liveUuid);
}
}  // namespace

void OBSBasic::closeEvent(QCloseEvent* event) {
  if (guestRole) {
    // After the guest's own stop nobody is asked: libobs may still be ending
    // the output it was told to stop.
    if (!guestLinkMicStopped && outputHandler && outputHandler->LinkMicActive()) {
      if (!s_bDestorying && !IsYesByQMessageBox(this, GetString("ConfirmExitLinkMic.Text"), GetString("ConfirmExitLinkMic.Title"))) {
        event->ignore();
        return;
      }
      StopLinkMicAsFans(true);
    }
    if (remoteWindow) remoteWindow->SetRemoteWindowValid(false);
    QMainWindow::closeEvent(event);
    return;
  }

  // A running output is asked about on every close, the host's exit order
  // included. The exit order (s_bDestorying) has itself stopped the stream
  // and the link-mic output before it closes the window: they may still be
  // ending then, and are not asked about. A paused live is asked about only
  // when the user closes.
  const bool exitOrdered = s_bDestorying;
  const bool outputsRunning =
      outputHandler && (outputHandler->RecordingActive() ||
                        (!exitOrdered && (outputHandler->StreamingActive() || outputHandler->delayOn ||
                                          outputHandler->LinkMicActive())));
  if (outputsRunning || (livePaused && !exitOrdered)) {
    blog(LOG_INFO, "main window close: asking for confirmation");
    if (!IsYesByQMessageBox(this, GetString("ConfirmExit.Text"), GetString("ConfirmExit.Title"))) {
      event->ignore();
      return;
    }
  }
  blog(LOG_INFO, "main window closing");
  DoUpdoadQMOnClose();

  if (outputHandler && outputHandler->StreamingActive()) {
    UploadAvProfileNow();
    ResetAVProfile();
    RequestStopLive(liveMetaInfo);
    outputHandler->StopStreaming(true);
  }
  if (outputHandler && outputHandler->LinkMicActive()) {
    UploadAvProfileNow();
    ResetAVProfile();
    RequestStopLive(liveMetaInfo);
    outputHandler->StopLinkMicStreaming();
  }
  if (outputHandler && outputHandler->RecordingActive()) outputHandler->StopRecording(true);
  if (livePaused && !s_bDestorying) RequestStopLive(liveMetaInfo);

  SaveStreamingRate(1500);
  if (remoteWindow) remoteWindow->SetRemoteWindowValid(false);
  if (basicStatusBar) basicStatusBar->StreamStopped(true);

  SorviQMReporter::Instance()->CommitAudioDesyncResult(
      audioDesyncSeen, audioDesyncSeen ? sorvi_sdk::get_mic_list() : std::list<std::string>());

  QMainWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  // The host's exit order saves and clears the scene data itself, once the
  // window has closed (ForceExitProcess).
  if (s_bDestorying) {
    blog(LOG_INFO, "main window closed");
    return;
  }

  while (!globalSignalHandlers.empty()) globalSignalHandlers.pop_back();
  if (saveSuspendCount == 0) SaveProjectNow();
  saveSuspendCount++;
  ClearSceneData();
  blog(LOG_INFO, "main window closed");
}

OBSBasic::~OBSBasic() {
  delete windowEventFilter.data();
  // Output callbacks on libobs threads stop reaching this window from here on.
  BasicOutputHandler::CloseCallbacks();
  // The remote window draws from the preview snapshot: it goes first, after
  // the partner's frames stopped reaching its source.
  KivoMgr::instance()->PublishRemoteSource(nullptr);
  delete remoteWindow.data();
  // The source windows call back into this window as they go (the properties
  // window saves the collection): they go while the window is still whole.
  for (OBSBasicProperties* window : findChildren<OBSBasicProperties*>()) delete window;
  delete propertiesWindow.data();
  delete filtersWindow.data();
  delete interactionWindow.data();
  PerformanceManager::Instance()->SetOutputStream(nullptr);
  s_bDestorying = true;
  ForgetInstance(this);
  delete toastWidget.data();
#ifdef SORVI_LIVE_BUILD
  delete networkWidget.data();
#endif
  delete cpuTimer.data();
  if (processCpuUsage) os_cpu_usage_info_destroy(processCpuUsage);
  if (systemCpuUsage) os_sys_cpu_usage_info_destroy(systemCpuUsage);
  processCpuUsage = nullptr;
  systemCpuUsage = nullptr;
  obs_hotkey_set_callback_routing_func(nullptr, nullptr);
  ClearHotkeys();
  // Quitting without a close (an ended live, a signal) still releases the
  // scenes, transitions and the references the scene data holds; a stream or
  // recording told to stop shows them until it has ended.
  if (outputHandler) outputHandler->WaitForStoppingOutputs(kOutputEndWaitMs);
  if (form->scenes->count() > 0) {
    saveSuspendCount++;
    ClearSceneData();
  }

  // The status bar listens to the stream output's signals: it goes before
  // the outputs (a quit without a close leaves it connected).
  delete basicStatusBar;
  basicStatusBar = nullptr;
  // The outputs go before the service: a stream output's own thread reads
  // the service's address, and its destruction joins that thread.
  outputHandler.reset();
  streamService = nullptr;

  if (form->preview->GetDisplay())
    obs_display_remove_draw_callback(form->preview->GetDisplay(), OBSBasic::RenderMain, this);
  previewSnapshot.SetScene(nullptr);

  obs_enter_graphics();
  gs_vertexbuffer_destroy(__atomic_exchange_n(&boxOutline, nullptr, __ATOMIC_ACQ_REL));
  gs_vertexbuffer_destroy(handleSquare);
  handleSquare = nullptr;
  obs_leave_graphics();

  QCoreApplication::sendPostedEvents(this);

  // The guest shares global.ini with the anchor; only the anchor writes it.
  if (!guestRole) {
    config_t* global = App()->GlobalConfig();
    const QRect geometry = normalGeometry();
    config_set_int(global, "General", "LastVersion", 0xD0003);
    config_set_int(global, "BasicWindow", "cx", geometry.width());
    config_set_int(global, "BasicWindow", "cy", geometry.height());
    config_set_int(global, "BasicWindow", "posx", geometry.x());
    config_set_int(global, "BasicWindow", "posy", geometry.y());
    config_set_bool(global, "BasicWindow", "PreviewEnabled", previewShown);
    config_set_bool(global, "BasicWindow", "AlwaysOnTop", IsAlwaysOnTop(this));
    config_set_bool(global, "BasicWindow", "SceneDuplicationMode", sceneDuplicationMode);
    config_set_bool(global, "BasicWindow", "SwapScenesMode", swapScenesMode);
    config_set_bool(global, "BasicWindow", "EditPropertiesMode", editPropertiesMode);
    config_set_bool(global, "BasicWindow", "PreviewProgramMode", previewProgramMode);
    config_save_safe(global, "tmp", nullptr);
  }

  if (deliverPool) deliverPool->Shutdown(0);
  deliverPool = nullptr;

  if (profileConfig) config_close(profileConfig);
  profileConfig = nullptr;
  SetWidgetsHost(nullptr);
  if (SourceDialogsMainWindow() == this) SetSourceDialogsMainWindow(nullptr);
  UninstallPreviewHost();
  IPCClientManager::instance()->SetLinkLivePushReceiver(nullptr);
  SetHostLinkMainWindow(nullptr, nullptr);
  SetLinkMicMainWindow(nullptr, nullptr);
  blog(LOG_INFO, "main window destroyed");
}
