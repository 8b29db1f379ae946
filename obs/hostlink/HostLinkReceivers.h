// The parts of the studio that host notifications reach, as small interfaces
// with registration accessors. Register, unregister and read on the UI
// thread only. "The main window exists" means HostLinkMainWindow() is non-null.
#pragma once

#include <string>
#include <vector>

#include "LinkMicStatus.h"

class QObject;
struct NtfQMUploadReq;
struct obs_scene;
struct obs_service;

// What the dispatcher and the host link call on the studio main window.
class IHostLinkMainWindow {
 public:
  virtual ~IHostLinkMainWindow() = default;
  virtual void InitLiveMetaInfo(std::string payload) = 0;
  virtual void SetLiveCreateSuccess(std::string payload) = 0;
  virtual void SetLiveCreateFailed(std::string payload) = 0;
  virtual void SetLiveRecoveryInfo(std::string payload) = 0;
  // The payload carries the summary counts of a public live (pv, uv, likes_count).
  virtual void SetLiveStopSuccess(std::string payload) = 0;
  virtual void SetLiveStopFailed(std::string payload) = 0;
  virtual void SetBringToTop() = 0;
  virtual void SetBringToTopExceptShareScreen() = 0;
  virtual void SetGotNewConvMsg(std::string payload) = 0;
  virtual void SetLikesCount(std::string payload) = 0;
  virtual void SetViewsCount(std::string payload) = 0;
  virtual void SetLinkLivePush(std::string payload) = 0;
  virtual void SetReqLinkMic(std::string payload) = 0;
  virtual void InitLinkMicInfo(std::string payload) = 0;
  virtual void SetLinkMicInfo(const std::string& cid, const std::string& liveUuid, const std::string& liveTitle) = 0;
  virtual void HandleLinkMicError(const std::string& scene, const std::string& code, const std::string& errMsg) = 0;
  virtual void HandleStartAndShareNtf(bool answer, const std::vector<std::string>& cids) = 0;
  virtual void HandleShareLiveCountChange(int count) = 0;
  virtual void OnChannelError() = 0;
  virtual void ForceExitProcess() = 0;
  virtual void ReqQMUpload(const NtfQMUploadReq& req) = 0;
  // Service and scene access for the scene helpers (sorvi_sdk).
  virtual void ReloadServiceFromConfig(std::string json) {}
  virtual obs_service* GetService() { return nullptr; }
  virtual obs_scene* GetCurrentScene() { return nullptr; }
};

// The link-mic facade (KivoMgr): what the host link, the hover windows and
// the live session call of it. UI thread only.
class IHostLinkMic {
 public:
  virtual ~IHostLinkMic() = default;
  virtual void StartCall(std::string uid, const std::string& avatar_url, const std::string& nick) = 0;
  // 1 accept, 2 decline.
  virtual void Answer(int answer_type) = 0;
  virtual LinkMicStatus GetLinkMicStatus() const = 0;
  // The other side of the call; empty when none.
  virtual std::string GetRemoteUserId() const = 0;
  // Dials the remembered guest again; nothing without one.
  virtual void Redial() = 0;
  virtual void StopLinkMic(bool close) = 0;
  // True: the anchor's own picture is the big tile.
  virtual void SwitchLayout(bool ownPictureBig) = 0;
};

// The conference session (CConferenceManager).
class IHostConference {
 public:
  virtual ~IHostConference() = default;
  virtual void OnIpcConfJoin(const std::string& payload) = 0;
  virtual void OnIpcConfMemberChanged(const std::string& payload) = 0;
  virtual void OnIpcConfUserProfileChanged(const std::string& payload) = 0;
  virtual void OnIpcMemberCommand(const std::string& payload) = 0;
  virtual void OnIpcStartPublish(const std::string& payload) = 0;
  virtual void OnIpcConfTerminate(const std::string& payload) = 0;
  virtual void OnIpcAddMemberFinish() = 0;
};

// The main window registers itself with its QObject, so the accessor reads
// null once that object is destroyed, even without an explicit unregister.
void SetHostLinkMainWindow(QObject* owner, IHostLinkMainWindow* window);
IHostLinkMainWindow* HostLinkMainWindow();

void SetHostLinkMic(IHostLinkMic* link_mic);
IHostLinkMic* HostLinkMic();

void SetHostConference(IHostConference* conference);
IHostConference* HostConference();
