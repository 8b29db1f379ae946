/*
 * Passes each host-link notification on to the main window, one call for each, mostly handing the
 * payload straight through. A few entries do more: SetLiveCreateFailed drops its payload,
 * OnChannelError is logged by name before being forwarded, the bring-to-top pair restores and
 * activates the window, and the two getters hand back the main window's service and current scene.
 * The adapter holds no state besides the main-window pointer.
 */
#include "HostLinkMainWindowAdapter.h"
#include "LinkMicMainWindowAdapter.h"

#include <obs.h>

#include "KivoMgr.h"
#include "window-basic-main.h"

// The live session fills in the notifications it handles; until then they
// are noted in the log (payloads are not logged: they may carry addresses).
namespace {
void Noted(const char* what) { blog(LOG_INFO, "host notification: %s", what); }
}  // namespace

void HostLinkMainWindowAdapter::InitLiveMetaInfo(std::string payload) { main_->InitLiveMetaInfo(payload); }
void HostLinkMainWindowAdapter::SetLiveCreateSuccess(std::string payload) { main_->SetLiveCreateSuccess(payload); }
// The failure payload is discarded, because the main window's handler takes no argument.
void HostLinkMainWindowAdapter::SetLiveCreateFailed(std::string) { main_->SetLiveCreateFailed(); }
void HostLinkMainWindowAdapter::SetLiveRecoveryInfo(std::string payload) { main_->SetLiveRecoveryInfo(payload); }
void HostLinkMainWindowAdapter::SetLiveStopSuccess(std::string payload) { main_->SetLiveStopSuccess(payload); }
void HostLinkMainWindowAdapter::SetLiveStopFailed(std::string payload) { main_->SetLiveStopFailed(payload); }
void HostLinkMainWindowAdapter::SetBringToTop() {
  main_->show();
  main_->raise();
  main_->activateWindow();
  // Only the minimized bit is cleared and the active bit is added, so any maximized or full-screen
  // state is kept while the window is restored from minimized.
  main_->setWindowState((main_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}
void HostLinkMainWindowAdapter::SetBringToTopExceptShareScreen() {
  // In screen mode the window is left where it is, so this notification then changes nothing.
  if (main_->GetLiveMode() != LIVE_MODE_SCREEN) SetBringToTop();
}
void HostLinkMainWindowAdapter::SetGotNewConvMsg(std::string payload) { main_->SetGotNewConvMsg(payload); }
void HostLinkMainWindowAdapter::SetLikesCount(std::string payload) { main_->SetLikesCount(payload); }
void HostLinkMainWindowAdapter::SetViewsCount(std::string payload) { main_->SetViewsCount(payload); }
void HostLinkMainWindowAdapter::SetLinkLivePush(std::string payload) { main_->SetLinkLivePush(payload); }
void HostLinkMainWindowAdapter::SetReqLinkMic(std::string payload) { main_->SetReqLinkMic(payload); }
void HostLinkMainWindowAdapter::InitLinkMicInfo(std::string payload) { main_->InitLinkMicInfo(payload); }
void HostLinkMainWindowAdapter::SetLinkMicInfo(const std::string& cid, const std::string& liveUuid,
                                               const std::string& title) {
  main_->SetLinkMicInfo(cid, liveUuid, title);
}
void HostLinkMainWindowAdapter::HandleLinkMicError(const std::string& scene, const std::string& code,
                                                   const std::string& errMsg) {
  main_->HandleLinkMicError(scene, code, errMsg);
}
void HostLinkMainWindowAdapter::HandleStartAndShareNtf(bool answer, const std::vector<std::string>& cids) {
  main_->HandleStartAndShareNtf(answer, cids);
}
void HostLinkMainWindowAdapter::HandleShareLiveCountChange(int count) { main_->HandleShareLiveCountChange(count); }
void HostLinkMainWindowAdapter::OnChannelError() {
  // The log line carries only the notification's name, before the main window handles the error.
  Noted("OnChannelError");
  main_->OnChannelError();
}
void HostLinkMainWindowAdapter::ForceExitProcess() { main_->ForceExitProcess(); }
// The request is queued on the main window as a usage event rather than handled here.
void HostLinkMainWindowAdapter::ReqQMUpload(const NtfQMUploadReq& req) { main_->QueueUsageEvent(req); }
void HostLinkMainWindowAdapter::ReloadServiceFromConfig(std::string json) {
  main_->ReloadServiceFromConfig(std::move(json));
}
obs_service* HostLinkMainWindowAdapter::GetService() { return main_->GetService(); }
// Returns the raw scene pointer taken from the wrapper that the main window returns.
obs_scene* HostLinkMainWindowAdapter::GetCurrentScene() { return main_->GetCurrentScene().Get(); }
