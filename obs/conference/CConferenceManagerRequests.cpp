// Member requests to the host (801-806, 809), participant ids and the avatar
// cache. The avatar download alone runs on the worker pool.
#include <obs/util/base.h>

#include "CConferenceManager.h"
#include "IPCClientManager.h"
#include "JsonRecord.h"
#include "base/location.h"
#include "base/message_loop.h"
#include "http_util.h"
#include "task_pool.h"

// Uses the self-specific SDK call for the local user and returns an empty string without an SDK
// client. For example, a reported length of 120 is cut to 99, and a NUL at byte 12 then shortens
// the id to 12 characters.
std::string CConferenceManager::GetParticipantId(const std::string& uid) {
  if (!conf_sdk_) return std::string();
  char buffer[100] = {0};
  const int n = uid == self_uid_ ? conf_sdk_->GetSelfParticipantId(buffer, sizeof(buffer))
                                 : conf_sdk_->GetParticipantId(uid.c_str(), buffer, sizeof(buffer));
  // The library's length is trusted only within the buffer and up to its NUL.
  size_t len = n > 0 ? static_cast<size_t>(n) : 0;
  if (len > sizeof(buffer) - 1) len = sizeof(buffer) - 1;
  size_t real = 0;
  while (real < len && buffer[real] != 0) ++real;
  const std::string pid(buffer, real);
  blog(LOG_INFO, "GetParticipantId uid:%s, pid:%s len:%d", uid.c_str(), pid.c_str(), n);
  return pid;
}

std::string CConferenceManager::GetSelfParticipantId() { return GetParticipantId(self_uid_); }

// Posted as 801 with the conference id and the given uids. ReqRecall below has the same shape with
// 809.
void CConferenceManager::ReqAddMember(const std::vector<std::string>& uids) {
  ConfAddMemberReq req;
  req.conference_id = conference_id_;
  req.exist_uids = uids;
  std::string text;
  ClassToJsonStr(&text, req, false);
  IPCClientManager::instance()->PostMsg(801, text);
}

void CConferenceManager::ReqRecall(const std::vector<std::string>& uids) {
  ConfRecallReq req;
  req.conference_id = conference_id_;
  req.recall_uids = uids;
  std::string text;
  ClassToJsonStr(&text, req, false);
  IPCClientManager::instance()->PostMsg(809, text);
}

// The kick carries the member's participant id and goes out through SendMsg, while the other
// requests here use PostMsg.
void CConferenceManager::KickoutMember(const std::string& uid) {
  blog(LOG_INFO, "on_kick_action");
  ConfKickMemberReq req;
  req.conference_id = conference_id_;
  req.user_id = uid;
  req.participant_id = GetParticipantId(uid);
  const std::string text = WriteConfKickMemberJson(req);
  blog(LOG_INFO, "C2S_NTF_CONF_KICKMEMBER:%s", text.c_str());
  IPCClientManager::instance()->SendMsg(802, text);
}

// Sends the same 803/804 message that Mute sends for the local user, but addressed to uid, and
// without touching the SDK or any icon.
void CConferenceManager::MuteRemoteUser(const std::string& uid, StreamTrack track, bool mute) {
  ConfMuteReq req;
  req.conference_id = conference_id_;
  req.user_id = uid;
  req.participant_id = GetParticipantId(uid);
  req.is_control_camera = track != STREAM_TRACK_AUDIO;
  req.is_control_microphone = track == STREAM_TRACK_AUDIO;
  req.is_mute = mute;
  IPCClientManager::instance()->PostMsg(mute ? 803 : 804, WriteConfMuteJson(req));
}

// The track is ignored, and the message is 805 to mute all or 806 to unmute all. It is sent only
// when streams_ holds an entry for someone other than the local user. If that entry is only the
// mixed audio, the message still goes out with no receivers.
void CConferenceManager::MuteRemoteUsersAll(StreamTrack, bool mute) {
  bool anyone = false;
  ConfMuteAllReq req;
  req.conference_id = conference_id_;
  req.is_mute_all = mute;
  for (const auto& entry : streams_) {
    const std::string& uid = entry.first;
    if (uid == self_uid_) continue;
    anyone = true;
    // The mixed audio is no member.
    if (uid != "mcu") req.receiver_uids.push_back(uid);
  }
  if (!anyone) return;
  IPCClientManager::instance()->PostMsg(mute ? 805 : 806, WriteConfMuteAllJson(req));
}

// Returns what the cache holds for url. Entries are written by FetchAvatarDataFromUrl.
std::string CConferenceManager::GetAvatarDataFromCache(const std::string& url) { return avatar_cache_[url]; }

// Fetches only http and https urls. The download runs on the worker pool, while the cache write
// and the members-window update are posted back to the UI message loop. A failed download or a
// missing UI loop drops the result without logging. The window receives a profile that carries
// only the uid and the url.
void CConferenceManager::FetchAvatarDataFromUrl(const std::string& uid, const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    blog(LOG_WARNING, "FetchAvatarDataFromUrl, not an http url, uid=%s", uid.c_str());
    return;
  }
  task_pool::PostTask([uid, url] {
    std::string body;
    if (!http_util::HttpGet(url, &body)) return;
    base::MessageLoop* ui = base::GetUIMessageLoop();
    if (!ui) return;
    ui->PostTask(FROM_HERE, [uid, url, body] {
      CConferenceManager* self = CConferenceManager::instance();
      self->avatar_cache_[url] = body;
      if (!self->conf_members_window_) {
        blog(LOG_WARNING, "FetchAvatarDataFromUrl, conf_members_window_=null");
        return;
      }
      ConfMemberProfile profile;
      profile.user_id = uid;
      profile.header_image = url;
      self->conf_members_window_->UpdateMemberInfo(uid, profile);
    });
  });
}
