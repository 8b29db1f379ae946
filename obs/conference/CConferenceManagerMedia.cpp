// Local media and devices: own mute with 803/804, publishing camera or
// screen, request 819, the mirror, the publish result with 810, devices.
#include <QObject>

#include <memory>

#include <obs/util/base.h>

#include "CConferenceManager.h"
#include "IPCClientManager.h"
#include "IpcRequestMgr.h"
#include "JsonRecord.h"
#include "base/message_loop.h"
#include "task_pool.h"

namespace {

// Microphone, speaker and camera types pass through unchanged. Any other value becomes 0 before it
// reaches the SDK.
int DeviceTypeArg(ConfDeviceType type) {
  return (type == CONF_DEVICE_MICROPHONE || type == CONF_DEVICE_SPEAKER || type == CONF_DEVICE_CAMERA) ? type : 0;
}

// 819 answers the share button at most once: with the host's reply, or with
// false when none came within 15 s.
struct ScreenShareRequest {
  // Invoked at most once, through Finish.
  std::function<void(bool)> callback;
  bool done = false;
  // Whichever of reply, error or time-out comes first decides the result. Later arrivals are only
  // logged under their label.
  void Finish(bool granted, const char* how) {
    if (done) {
      blog(LOG_INFO, "ReqScreenSharing, late %s dropped", how);
      return;
    }
    done = true;
    callback(granted);
  }
};

}  // namespace

// Applies the mute in the SDK first, then updates the main window's icon, then posts 803 for mute
// or 804 for unmute. Any track other than audio is reported as camera control. Without an SDK
// client nothing is changed or sent.
void CConferenceManager::Mute(StreamTrack track, bool mute) {
  if (!conf_sdk_) {
    blog(LOG_WARNING, "CConferenceManager::Mute, conf_sdk_ is empty");
    return;
  }
  conf_sdk_->Mute(track, mute);
  ConfMuteReq req;
  req.conference_id = conference_id_;
  req.user_id = self_uid_;
  req.participant_id = GetSelfParticipantId();
  req.is_control_camera = track != STREAM_TRACK_AUDIO;
  req.is_control_microphone = track == STREAM_TRACK_AUDIO;
  req.is_mute = mute;
  if (conf_main_window_) conf_main_window_->UpdateMuteIcon(track, mute);
  IPCClientManager::instance()->PostMsg(mute ? 803 : 804, WriteConfMuteJson(req));
}

void CConferenceManager::MuteSubscriptionAll(StreamTrack track, bool mute) {
  if (!conf_sdk_) {
    blog(LOG_WARNING, "CConferenceManager::MuteSubscriptionAll, conf_sdk_ is empty");
    return;
  }
  // Skips the local user, entries with an empty uid, and streams with no id.
  for (const auto& [uid, info] : streams_) {
    if (uid.empty() || uid == self_uid_ || info.id.empty()) continue;
    conf_sdk_->MuteSubscription(info.id.c_str(), track, mute);
  }
}

// Switches by republishing rather than toggling a track. The current stream is unpublished, then a
// new one is published with type 1 while sharing and type 2 otherwise. A request matching the
// current state returns early. The flag is set before the SDK calls, so MirrorCamera and
// OnPublishSuccess already see the new state.
void CConferenceManager::ShareScreen(bool on) {
  if (on == is_sharing_screen_) return;
  if (!conf_sdk_) {
    blog(LOG_WARNING, "CConferenceManager::ShareScreen, conf_sdk_ is empty");
    return;
  }
  is_sharing_screen_ = on;
  conf_sdk_->UnPublish();
  conf_sdk_->Publish(on ? 1 : 2);
}

void CConferenceManager::ReqScreenSharing(std::function<void(bool)> callback) {
  if (!callback) return;
  // The request object is shared by the reply, error and timer callbacks. It stays alive until the
  // last of them has run, and its done flag keeps the user callback to a single call.
  auto request = std::make_shared<ScreenShareRequest>();
  request->callback = std::move(callback);
  auto context = std::make_shared<IpcRequestContextImpl<std::string>>(
      [request](const std::string& data) { request->Finish(data == "true", "reply"); },
      [request](const ErrorResult&) { request->Finish(false, "error"); });
  // The 15 s timer resolves the request with false unless a reply or an error resolved it first,
  // in which case the timer's Finish is only logged.
  task_pool::PostDelayedUITask([request] { request->Finish(false, "time-out"); }, base::TimeDelta::FromSeconds(15));
  IPCClientManager::instance()->GetRequestMgr()->SendRequest(819, conference_id_, context);
}

// The setting is stored even while sharing or without a container. It reaches the local view now
// only when the camera view is shown; otherwise it applies when ShowBiggerView or OnPublishSuccess
// next attaches the view.
void CConferenceManager::MirrorCamera(bool mirror) {
  if (mirror == camera_mirror_) return;
  camera_mirror_ = mirror;
  if (!view_container_ || is_sharing_screen_) return;
  const auto size = video_sizes_[self_uid_];
  // emplace keeps an existing index. For a self uid without one it adds -1, which then fails
  // IsValidIndex.
  const int index = view_indexes_.emplace(self_uid_, -1).first->second;
  if (!view_container_->IsValidIndex(index)) return;
  view_container_->UpdateVideoSize(index, size.first, size.second);
  if (conf_sdk_) conf_sdk_->SetLocalRenderView(true, view_container_->GetViewWId(index), camera_mirror_);
}

// Records the published size for the local user and reattaches the local view, with mirroring off
// while sharing. It then reapplies a pending mute-all to the microphone and announces the stream
// with 810, unless the stream id is empty.
void CConferenceManager::OnPublishSuccess(const std::string& stream_id, int width, int height) {
  blog(LOG_INFO, "OnPublishSuccess: %s", stream_id.c_str());
  video_sizes_[self_uid_] = {width, height};
  if (view_container_) {
    const int index = view_indexes_.emplace(self_uid_, -1).first->second;
    if (view_container_->IsValidIndex(index)) {
      view_container_->UpdateVideoSize(index, width, height);
      if (conf_sdk_)
        conf_sdk_->SetLocalRenderView(true, view_container_->GetViewWId(index),
                                      is_sharing_screen_ ? false : camera_mirror_);
    }
  }
  if (mute_all_) Mute(STREAM_TRACK_AUDIO, true);
  if (!stream_id.empty()) {
    ConfPublishNtf ntf;
    ntf.conference_id = conference_id_;
    ntf.stream_id = stream_id;
    ntf.uid = self_uid_;
    std::string text;
    ClassToJsonStr(&text, ntf, false);
    IPCClientManager::instance()->PostMsg(810, text);
  }
}

void CConferenceManager::OnPublishError(int code, const std::string& msg) {
  blog(LOG_WARNING, "OnPublishError:%d, %s", code, msg.c_str());
}

void CConferenceManager::OnMuteError(StreamTrack track, bool) { blog(LOG_INFO, "OnMuteError track:%d", track); }

void CConferenceManager::OnMuteSubscriptionError(const std::string&, StreamTrack track, bool mute) {
  blog(LOG_INFO, "OnMuteSubscriptionError track:%d is_mute:%d", track, mute ? 1 : 0);
}

std::vector<ConfDeviceInfo> CConferenceManager::GetLocalDeviceList(ConfDeviceType type) {
  std::vector<ConfDeviceInfo> out;
  if (!conf_sdk_) return out;
  // The SDK is given one byte less than the buffer, so the zero-filled last byte always ends the
  // text that ReadConfDeviceList parses.
  std::vector<char> buffer(4096, 0);
  if (!conf_sdk_->GetDeviceList(static_cast<ConfDeviceType>(DeviceTypeArg(type)), buffer.data(), 4095)) return out;
  ReadConfDeviceList(buffer.data(), &out);
  return out;
}

void CConferenceManager::SelectDevice(ConfDeviceType type, const std::string& id) {
  if (!conf_sdk_) {
    blog(LOG_WARNING, "CConferenceManager::SelectDevice, conf_sdk_ is empty");
    return;
  }
  conf_sdk_->SelectDevice(static_cast<ConfDeviceType>(DeviceTypeArg(type)), id.c_str());
}

// These wrappers return 0 when no SDK client exists.
int CConferenceManager::StartCameraPreview(const std::string& device_id, IConfRenderView* view, bool mirror) {
  return conf_sdk_ ? conf_sdk_->StartCameraPreview(device_id.c_str(), view, mirror) : 0;
}

int CConferenceManager::StopCameraPreview(IConfRenderView* view) {
  return conf_sdk_ ? conf_sdk_->StopCameraPreview(view) : 0;
}

int CConferenceManager::GetCurMicLevel() { return conf_sdk_ ? conf_sdk_->GetMicLevel() : 0; }

int CConferenceManager::StartPlayingAudioFile(const std::string& path, FileFormat format, int loop, int volume) {
  return conf_sdk_ ? conf_sdk_->StartPlayingAudioFile(path.c_str(), format, loop, volume) : 0;
}
