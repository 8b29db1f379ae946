// Roster and host commands 101-106: the joined and not-joined lists, member
// profiles, toasts, page dots, title and tile marks.
#include <algorithm>

#include <obs/util/base.h>

#include "CConferenceManager.h"
#include "JsonRecord.h"

namespace {

// Both helpers compare by value and scan the whole vector. Erase removes every copy of uid.
bool Contains(const std::vector<std::string>& list, const std::string& uid) {
  return std::find(list.begin(), list.end(), uid) != list.end();
}

void Erase(std::vector<std::string>* list, const std::string& uid) {
  list->erase(std::remove(list->begin(), list->end(), uid), list->end());
}

}  // namespace

// Applies one member-change notice. Notices for another conference are dropped, and so is a notice
// older than the stored profile: a stored start_timestamp of 200 rejects a notice stamped 100,
// while equal stamps are applied. The stored profile names the local user with the localized Me
// label, but the handover passed to the lists keeps the raw nick.
void CConferenceManager::OnIpcConfMemberChanged(const std::string& payload) {
  blog(LOG_INFO, "OnIpcConfMemberChanged, %s", payload.c_str());
  ConfMemberChangeNtf ntf;
  JsonStrToClass(payload, &ntf);
  if (ntf.conference_id != conference_id_) {
    blog(LOG_WARNING, "OnIpcConfMemberChanged, conference_id=%s", ntf.conference_id.c_str());
    return;
  }
  const std::string& uid = ntf.user_id;
  const std::string nick = uid == self_uid_ ? ConfText("Conf.Members.Me") : ntf.nick;
  auto it = member_profiles_.find(uid);
  if (it != member_profiles_.end() && it->second.start_timestamp > ntf.start_timestamp) return;
  // operator[] creates a profile for a first-seen uid. Fields not set here, such as org and
  // header_image, keep any earlier values.
  ConfMemberProfile& stored = member_profiles_[uid];
  stored.user_id = uid;
  stored.nick = nick;
  stored.role = ntf.role;
  stored.attend_status = ntf.attend_status;
  stored.mic_status = ntf.mic_status;
  stored.camera_status = ntf.camera_status;
  stored.sub_status = ntf.sub_status;
  stored.reject_description = ntf.reject_description;
  stored.start_timestamp = ntf.start_timestamp;

  // handover is built fresh, so it carries no org, avatar or start_timestamp.
  ConfMemberProfile handover;
  handover.user_id = uid;
  handover.nick = ntf.nick;
  handover.role = ntf.role;
  handover.attend_status = ntf.attend_status;
  handover.mic_status = ntf.mic_status;
  handover.camera_status = ntf.camera_status;
  handover.sub_status = ntf.sub_status;
  handover.reject_description = ntf.reject_description;

  // With attend_status 5, the main window is closed if the notice concerns the local user, and
  // marked as closed by IPC first. Any other member is removed from both lists.
  if (ntf.attend_status == 5) {
    if (uid == self_uid_) {
      if (conf_main_window_) {
        conf_main_window_->SetClosedByIpc(true);
        conf_main_window_->close();
      }
    } else {
      RemoveJoinedMember(uid);
      RemoveUnjoinedMember(uid);
    }
  } else if (ntf.attend_status == 3) {
    if (uid == self_uid_ && !ntf.device_id.empty() && !device_id_.empty() && ntf.device_id != device_id_ &&
        conf_main_window_)
      conf_main_window_->LeaveConf(true);
    AddJoinedMember(uid, handover);
    RemoveUnjoinedMember(uid);
  } else {
    AddUnjoinedMember(uid, handover);
    RemoveJoinedMember(uid);
  }
  // The title counts and the mute and camera marks are refreshed after every applied notice,
  // whatever the status.
  if (conf_main_window_) {
    conf_main_window_->UpdateConfTitle(static_cast<int>(joined_uids_.size()),
                                       static_cast<int>(unjoined_uids_.size()));
    conf_main_window_->UpdateRemoteUserMuteIcon(uid, STREAM_TRACK_AUDIO, ntf.mic_status == 1);
  }
  UpdateViewMute(uid, ntf.mic_status == 1);
  UpdateViewCamera(uid, ntf.camera_status == 1);
}

// A repeated add only logs, plus a warning if speaker mode has lost track of the uid. The local
// user is inserted at the front; others are appended, with a join toast when a nick is known. In
// speaker mode the first member added becomes the big speaker and later ones join the strip.
void CConferenceManager::AddJoinedMember(const std::string& uid, const ConfMemberProfile& profile) {
  blog(LOG_INFO, "AddJoinedMember, uid=%s", uid.c_str());
  if (Contains(joined_uids_, uid)) {
    blog(LOG_INFO, "AddJoinedMember, uid=%s already exist", uid.c_str());
    if (conf_view_mode_ == kConfViewSpeaker && uid != speaker_big_uid_ && !Contains(speaker_strip_uids_, uid))
      blog(LOG_WARNING, "AddJoinedMember, speaker mode uid not exist");
    return;
  }
  if (uid == self_uid_) {
    joined_uids_.insert(joined_uids_.begin(), uid);
  } else {
    joined_uids_.push_back(uid);
    auto it = member_profiles_.find(uid);
    if (conf_main_window_ && it != member_profiles_.end() && !it->second.nick.empty())
      conf_main_window_->ShowToast(QString::fromStdString(it->second.nick + ConfText("Conf.Toast.JoinConf")));
  }
  if (conf_view_mode_ == kConfViewSpeaker) {
    if (speaker_big_uid_.empty())
      speaker_big_uid_ = uid;
    else
      speaker_strip_uids_.push_back(uid);
  }
  // Checked after the lists are updated, so the new member's position counts. Renders are detached
  // and rebuilt only when that position is on the current page.
  const bool on_page = IsInCurrentPage(uid);
  if (on_page) {
    SubscribeDetachAll();
    UpdateCurPageRenderView();
  }
  UpdatePageButtons();
  if (conf_members_window_)
    conf_members_window_->AddJoinedMember(uid, profile);
  else if (on_page)
    blog(LOG_WARNING, "AddJoinedMember, conf_members_window_=null");
}

// The local user is never removed. When the big speaker leaves, the first strip member is
// promoted, so big a with strip [b, c] becomes big b with strip [c]. A member enlarged in grid
// mode is restored to its tile before unsubscribing.
void CConferenceManager::RemoveJoinedMember(const std::string& uid) {
  blog(LOG_INFO, "RemoveJoinedMember, uid=%s", uid.c_str());
  if (uid == self_uid_) return;
  if (!Contains(joined_uids_, uid)) {
    blog(LOG_INFO, "RemoveJoinedMember, uid=%s not exist", uid.c_str());
    if (conf_view_mode_ == kConfViewSpeaker) {
      if (uid == speaker_big_uid_) blog(LOG_WARNING, "RemoveJoinedMember, speaker mode uid exist");
      if (Contains(speaker_strip_uids_, uid)) blog(LOG_WARNING, "RemoveJoinedMember, speaker mode uid exist");
    }
    return;
  }
  auto it = member_profiles_.find(uid);
  if (conf_main_window_ && it != member_profiles_.end() && !it->second.nick.empty())
    conf_main_window_->ShowToast(QString::fromStdString(it->second.nick + ConfText("Conf.Toast.LeaveConf")));
  // Computed before the erase, while uid is still in joined_uids_.
  const bool on_page = IsInCurrentPage(uid);
  Erase(&joined_uids_, uid);
  if (conf_view_mode_ == kConfViewGrid) {
    if (uid == bigger_view_uid_) ShowBiggerView(false, -1, -1);
  } else if (conf_view_mode_ == kConfViewSpeaker) {
    if (uid == speaker_big_uid_) {
      if (!speaker_strip_uids_.empty()) {
        speaker_big_uid_ = speaker_strip_uids_.front();
        speaker_strip_uids_.erase(speaker_strip_uids_.begin());
      } else {
        speaker_big_uid_.clear();
      }
    } else {
      Erase(&speaker_strip_uids_, uid);
    }
  }
  UnSubscribeStream(uid);
  UpdatePageButtons();
  if (conf_members_window_) conf_members_window_->RemoveJoinedMember(uid);
  if (on_page) {
    SubscribeDetachAll();
    UpdateCurPageRenderView();
  }
}

// Duplicates are kept out of unjoined_uids_, but the members window is told in either case.
void CConferenceManager::AddUnjoinedMember(const std::string& uid, const ConfMemberProfile& profile) {
  blog(LOG_INFO, "AddUnjoinedMember, uid=%s", uid.c_str());
  if (Contains(unjoined_uids_, uid))
    blog(LOG_INFO, "AddUnjoinedMember, uid=%s already exist", uid.c_str());
  else
    unjoined_uids_.push_back(uid);
  if (conf_members_window_)
    conf_members_window_->AddUnjoinedMember(uid, profile);
  else
    blog(LOG_WARNING, "AddUnjoinedMember, conf_members_window_=null");
}

// The window entry is removed even for the local user, whose list entry is kept.
void CConferenceManager::RemoveUnjoinedMember(const std::string& uid) {
  blog(LOG_INFO, "RemoveUnjoinedMember, uid=%s", uid.c_str());
  if (conf_members_window_) conf_members_window_->RemoveUnjoinedMember(uid);
  if (uid == self_uid_) {
    blog(LOG_WARNING, "RemoveUnjoinedMember is self,uid:%s", self_uid_.c_str());
    return;
  }
  if (!Contains(unjoined_uids_, uid)) {
    blog(LOG_INFO, "RemoveUnjoinedMember, uid=%s not exist", uid.c_str());
    return;
  }
  Erase(&unjoined_uids_, uid);
}

// Merges a profile notice. A new uid takes nick, org and avatar as given, while an existing one
// updates only the non-empty fields. The local user's nick is always the localized Me label. Tile
// nick and org are written only when non-empty.
void CConferenceManager::OnIpcConfUserProfileChanged(const std::string& payload) {
  blog(LOG_INFO, "OnIpcConfUserProfileChanged %s", payload.c_str());
  ConfUserProfileNtf ntf;
  JsonStrToClass(payload, &ntf);
  if (ntf.user_id.empty()) return;
  const bool self = ntf.user_id == self_uid_;
  const std::string display = self ? ConfText("Conf.Members.Me") : ntf.nick;
  auto it = member_profiles_.find(ntf.user_id);
  if (it == member_profiles_.end()) {
    ConfMemberProfile profile;
    profile.user_id = ntf.user_id;
    profile.nick = display;
    profile.org = ntf.org;
    profile.header_image = ntf.header_image;
    it = member_profiles_.emplace(ntf.user_id, profile).first;
  } else {
    if (!ntf.nick.empty()) it->second.nick = display;
    if (!ntf.header_image.empty()) it->second.header_image = ntf.header_image;
    if (!ntf.org.empty()) it->second.org = ntf.org;
  }
  if (conf_members_window_) conf_members_window_->UpdateMemberInfo(ntf.user_id, it->second);
  if (!display.empty()) UpdateViewNick(ntf.user_id, display);
  if (!ntf.org.empty()) UpdateViewOrg(ntf.user_id, ntf.org);
}

// Commands 1 and 2 mute or unmute the local microphone and are accepted only when addressed to the
// local user. Commands 3 and 4 set mute_all_, apply it and show a toast. OnPublishSuccess applies
// mute_all_ again after each publish.
void CConferenceManager::OnIpcMemberCommand(const std::string& payload) {
  blog(LOG_INFO, "OnIpcMemberCommand, %s", payload.c_str());
  ConfMemberCommandNtf ntf;
  JsonStrToClass(payload, &ntf);
  if (ntf.conference_id != conference_id_) {
    blog(LOG_WARNING, "OnIpcMemberCommand, conf id not equal");
    return;
  }
  switch (ntf.command_type) {
    case 1:
    case 2:
      if (ntf.user_id == self_uid_)
        Mute(STREAM_TRACK_AUDIO, ntf.command_type == 1);
      else
        blog(LOG_WARNING, "OnIpcMemberCommand, command uid error");
      break;
    case 3:
    case 4: {
      mute_all_ = ntf.command_type == 3;
      Mute(STREAM_TRACK_AUDIO, mute_all_);
      if (conf_main_window_)
        conf_main_window_->ShowToast(
            QString::fromStdString(ConfText(mute_all_ ? "Conf.Toast.MuteAll" : "Conf.Toast.UnmuteAll")));
      break;
    }
    default:
      blog(LOG_WARNING, "OnIpcMemberCommand, command type error");
      break;
  }
}

// Acts only on a non-empty id that matches the current conference, and marks the close as done by
// IPC.
void CConferenceManager::OnIpcConfTerminate(const std::string& payload) {
  blog(LOG_INFO, "OnIpcConfTerminate:%s", payload.c_str());
  ConfTerminateNtf ntf;
  JsonStrToClass(payload, &ntf);
  if (ntf.conference_id.empty() || ntf.conference_id != conference_id_ || !conf_main_window_) return;
  conf_main_window_->SetClosedByIpc(true);
  conf_main_window_->close();
}

// Restores a minimized main window before raising it, then shows the not-joined list.
void CConferenceManager::OnIpcAddMemberFinish() {
  blog(LOG_INFO, "OnIpcAddMemberFinish");
  if (!conf_main_window_) return;
  if (conf_main_window_->isMinimized()) conf_main_window_->showNormal();
  conf_main_window_->BringToTop();
  conf_main_window_->ShowUnjoinedMembers();
}

// Unlisted statuses, including 3, give an empty string.
std::string CConferenceManager::GetMemberStatusString(ConfMemberStatus status) {
  switch (status) {
    case 1:
    case 2:
      return ConfText("Conf.Members.Calling");
    case 4:
      return ConfText("Conf.Members.NotConnected");
    case 5:
      return ConfText("Conf.Members.Status.Kicked");
    case 6:
      return ConfText("Conf.Members.Status.Leave");
    default:
      return std::string();
  }
}

// Sub-statuses 0 and 1 share one text, as do 2 and 5, and 6 and 7. Any other value gives an empty
// string.
std::string CConferenceManager::GetMemberSubStatusString(ConfMemberSubStatus status) {
  switch (status) {
    case 0:
    case 1:
      return ConfText("Conf.Members.Status.Reject");
    case 2:
    case 5:
      return ConfText("Conf.Members.Status.TimeOut");
    case 3:
      return ConfText("Conf.Members.Status.Busy");
    case 4:
      return ConfText("Conf.Members.Status.Permission");
    case 6:
    case 7:
      return ConfText("Conf.Members.Status.Leave");
    case 8:
      return ConfText("Conf.Members.Status.NotActived");
    case 9:
      return ConfText("Conf.Members.Status.VersionNotSupport");
    case 10:
      return ConfText("Conf.Members.Status.NotGrayUser");
    default:
      return std::string();
  }
}

// Once the local user has a stored profile, role bit 2 decides: role 3 is host and role 1 is not.
// Before that, the as-caller switch decides.
bool CConferenceManager::GetIsHost() const {
  auto it = member_profiles_.find(self_uid_);
  if (it != member_profiles_.end()) return (it->second.role & 2) != 0;
  return is_caller_;
}

// Joined members come first, then not-joined ones, each in list order.
std::vector<std::string> CConferenceManager::GetAllUids() const {
  std::vector<std::string> all = joined_uids_;
  all.insert(all.end(), unjoined_uids_.begin(), unjoined_uids_.end());
  return all;
}
