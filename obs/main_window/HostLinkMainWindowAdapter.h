// The main window as the host link's notification receiver: each host
// notification reaches the main window here. UI thread only (the host link
// dispatches on the UI loop).
#pragma once

#include "hostlink/HostLinkReceivers.h"

class OBSBasic;

// Receives every host notification as an override of the host link's main-window interface and
// leads each one to OBSBasic.
class HostLinkMainWindowAdapter : public IHostLinkMainWindow {
 public:
  // main must be non-null and must outlive the adapter. Every method dereferences it without a
  // check, and the adapter never deletes it.
  explicit HostLinkMainWindowAdapter(OBSBasic* main) : main_(main) {}
  // Copy construction and assignment are deleted, so the adapter is only ever passed by pointer or
  // reference.
  HostLinkMainWindowAdapter(const HostLinkMainWindowAdapter&) = delete;
  HostLinkMainWindowAdapter& operator=(const HostLinkMainWindowAdapter&) = delete;

  void InitLiveMetaInfo(std::string payload) override;
  void SetLiveCreateSuccess(std::string payload) override;
  void SetLiveCreateFailed(std::string payload) override;
  void SetLiveRecoveryInfo(std::string payload) override;
  void SetLiveStopSuccess(std::string payload) override;
  void SetLiveStopFailed(std::string payload) override;
  void SetBringToTop() override;
  void SetBringToTopExceptShareScreen() override;
  void SetGotNewConvMsg(std::string payload) override;
  void SetLikesCount(std::string payload) override;
  void SetViewsCount(std::string payload) override;
  void SetLinkLivePush(std::string payload) override;
  void SetReqLinkMic(std::string payload) override;
  void InitLinkMicInfo(std::string payload) override;
  void SetLinkMicInfo(const std::string& cid, const std::string& liveUuid, const std::string& liveTitle) override;
  void HandleLinkMicError(const std::string& scene, const std::string& code, const std::string& errMsg) override;
  void HandleStartAndShareNtf(bool answer, const std::vector<std::string>& cids) override;
  void HandleShareLiveCountChange(int count) override;
  void OnChannelError() override;
  void ForceExitProcess() override;
  void ReqQMUpload(const NtfQMUploadReq& req) override;
  void ReloadServiceFromConfig(std::string json) override;
  obs_service* GetService() override;
  obs_scene* GetCurrentScene() override;

 private:
  // Not owned and never reassigned, so one adapter stays bound to one main window for its whole
  // life.
  OBSBasic* main_;
};
