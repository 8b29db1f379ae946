#include "HostLinkMainWindowAdapter.h"

#include <obs.h>

#include "window-basic-main.h"

// The live session fills in the notifications it handles; until then they
// are noted in the log (payloads are not logged: they may carry addresses).
namespace {
void Noted(const char* what) { blog(LOG_INFO, "host notification: %s", what); }
}  // namespace

void HostLinkMainWindowAdapter::InitLiveMetaInfo(std::string) { Noted("InitLiveMetaInfo"); }
void HostLinkMainWindowAdapter::SetLiveCreateSuccess(std::string) { Noted("SetLiveCreateSuccess"); }
void HostLinkMainWindowAdapter::SetLiveCreateFailed(std::string) { Noted("SetLiveCreateFailed"); }
void HostLinkMainWindowAdapter::SetLiveRecoveryInfo(std::string) { Noted("SetLiveRecoveryInfo"); }
void HostLinkMainWindowAdapter::SetLiveStopSuccess() { Noted("SetLiveStopSuccess"); }
void HostLinkMainWindowAdapter::SetLiveStopFailed(std::string) { Noted("SetLiveStopFailed"); }
void HostLinkMainWindowAdapter::SetBringToTop() {
  main_->showNormal();
  main_->raise();
  main_->activateWindow();
}
void HostLinkMainWindowAdapter::SetBringToTopExceptShareScreen() {
  if (main_->GetLiveMode() != LIVE_MODE_SCREEN) SetBringToTop();
}
void HostLinkMainWindowAdapter::SetGotNewConvMsg(std::string) { Noted("SetGotNewConvMsg"); }
void HostLinkMainWindowAdapter::SetLikesCount(std::string) { Noted("SetLikesCount"); }
void HostLinkMainWindowAdapter::SetViewsCount(std::string) { Noted("SetViewsCount"); }
void HostLinkMainWindowAdapter::SetLinkLivePush(std::string) { Noted("SetLinkLivePush"); }
void HostLinkMainWindowAdapter::SetReqLinkMic(std::string) { Noted("SetReqLinkMic"); }
void HostLinkMainWindowAdapter::InitLinkMicInfo(std::string) { Noted("InitLinkMicInfo"); }
void HostLinkMainWindowAdapter::SetLinkMicInfo(const std::string&, const std::string&, const std::string&) {
  Noted("SetLinkMicInfo");
}
void HostLinkMainWindowAdapter::HandleLinkMicError(const std::string&, const std::string&, const std::string&) {
  Noted("HandleLinkMicError");
}
void HostLinkMainWindowAdapter::HandleStartAndShareNtf(bool, const std::vector<std::string>&) {
  Noted("HandleStartAndShareNtf");
}
void HostLinkMainWindowAdapter::HandleShareLiveCountChange(int) { Noted("HandleShareLiveCountChange"); }
void HostLinkMainWindowAdapter::OnChannelError() {
  Noted("OnChannelError");
  main_->OnChannelError();
}
void HostLinkMainWindowAdapter::ForceExitProcess() { main_->ForceExitProcess(); }
void HostLinkMainWindowAdapter::ReqQMUpload(const NtfQMUploadReq& req) { main_->QueueUsageEvent(req); }
void HostLinkMainWindowAdapter::ReloadServiceFromConfig(std::string json) {
  main_->ReloadServiceFromConfig(std::move(json));
}
obs_service* HostLinkMainWindowAdapter::GetService() { return main_->GetService(); }
obs_scene* HostLinkMainWindowAdapter::GetCurrentScene() { return main_->GetCurrentScene().Get(); }
