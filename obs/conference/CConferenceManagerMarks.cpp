// Tile marks, the grid's enlarged view, the speaker swap, the active speaker
// and the 16:9 size the layouts use.
#include <obs/util/base.h>

#include "CConferenceManager.h"

// Resolves the member's tile through LookupIndex and writes the nickname there. With no container,
// or no valid tile for uid, the update is dropped, and in the second case a warning is logged. The
// five updaters below follow the same pattern.
void CConferenceManager::UpdateViewNick(const std::string& uid, const std::string& nick) {
  if (!view_container_) return;
  const int index = LookupIndex(uid);
  if (!view_container_->IsValidIndex(index)) {
    blog(LOG_WARNING, "UpdateViewNick , index=%d", index);
    return;
  }
  view_container_->UpdateViewNick(index, nick, uid);
}

void CConferenceManager::UpdateViewOrg(const std::string& uid, const std::string& org) {
  if (!view_container_) return;
  const int index = LookupIndex(uid);
  if (!view_container_->IsValidIndex(index)) {
    blog(LOG_WARNING, "UpdateViewOrg , index=%d", index);
    return;
  }
  view_container_->UpdateViewOrg(index, org);
}

void CConferenceManager::UpdateViewMute(const std::string& uid, bool is_mute) {
  if (!view_container_) return;
  const int index = LookupIndex(uid);
  if (!view_container_->IsValidIndex(index)) {
    blog(LOG_WARNING, "UpdateViewMute , index=%d", index);
    return;
  }
  view_container_->UpdateViewMute(index, is_mute);
}

void CConferenceManager::UpdateViewSpeaking(const std::string& uid, bool is_speaking) {
  if (!view_container_) return;
  const int index = LookupIndex(uid);
  if (!view_container_->IsValidIndex(index)) {
    blog(LOG_WARNING, "UpdateViewSpeaking , index=%d", index);
    return;
  }
  view_container_->UpdateViewSpeaking(index, is_speaking);
}

void CConferenceManager::UpdateViewShareScreen(const std::string& uid, bool sharing) {
  if (!view_container_) return;
  const int index = LookupIndex(uid);
  if (!view_container_->IsValidIndex(index)) {
    blog(LOG_WARNING, "UpdateViewShareScreen , index=%d", index);
    return;
  }
  view_container_->UpdateViewShareScreen(index, sharing);
}

void CConferenceManager::UpdateViewCamera(const std::string& uid, bool camera_off) {
  if (!view_container_) return;
  const int index = LookupIndex(uid);
  if (!view_container_->IsValidIndex(index)) {
    blog(LOG_WARNING, "UpdateViewCamera , index=%d", index);
    return;
  }
  // A camera-off flag is ignored while the member's stream has video_type 2, the value this code
  // also treats as screen sharing, so a sharing member keeps showing video. The same result drives
  // both the camera mark and the camera-mute mark.
  const bool off = camera_off && streams_[uid].video_type != 2;
  view_container_->UpdateViewCamera(index, off);
  view_container_->UpdateCameraMute(index, off);
}

// Refreshes every mark of one tile from the stored profile, and does nothing for a uid with no
// profile. Mic and camera status 1 mean muted and off. The speaking mark is on only for the
// current active speaker.
void CConferenceManager::SetAllMarks(const std::string& uid) {
  auto it = member_profiles_.find(uid);
  if (it == member_profiles_.end()) return;
  const ConfMemberProfile profile = it->second;
  UpdateViewNick(uid, profile.nick);
  UpdateViewOrg(uid, profile.org);
  UpdateViewMute(uid, profile.mic_status == 1);
  UpdateViewCamera(uid, profile.camera_status == 1);
  UpdateViewShareScreen(uid, streams_[uid].video_type == 2);
  UpdateViewSpeaking(uid, uid == active_speaker_uid_);
}

void CConferenceManager::UpdateCurrentViewsControls() {
  // The loop walks a copy of cur_page_list_, so changes a callee makes to that list do not affect
  // this pass.
  const std::vector<std::string> list = cur_page_list_;
  for (const auto& uid : list) SetAllMarks(uid);
}

// Toggles the grid's enlarged view. When showing, the tile at (row, column) is resolved to a uid,
// which is kept in bigger_view_uid_. When hiding, the kept uid is used and then cleared, and row
// and column are ignored. Either way the member's render target is torn down, moved to a new index
// and rebuilt, and its marks are reapplied.
void CConferenceManager::ShowBiggerView(bool show, int row, int column) {
  if (!view_container_) {
    blog(LOG_WARNING, "ShowBiggerView, view_container_==nullptr");
    return;
  }
  std::string uid;
  if (show) {
    const int index = view_container_->GetIndexbyRowColumn(row, column);
    if (!view_container_->IsValidIndex(index)) {
      blog(LOG_WARNING, "ShowBiggerView, view_index is invalid");
      return;
    }
    uid = GetUidByViewIndex(index);
    if (uid.empty()) {
      blog(LOG_WARNING, "ShowBiggerView, uid is empty");
      return;
    }
    bigger_view_uid_ = uid;
  } else {
    uid = bigger_view_uid_;
    if (uid.empty()) {
      blog(LOG_WARNING, "ShowBiggerView, hide, uid is empty");
      return;
    }
    bigger_view_uid_.clear();
  }
  view_container_->ShowBigView(show);
  // The uid is unmapped from its old tile before the render view is released, so GetUidByViewIndex
  // no longer returns it for that tile during the rebuild.
  view_indexes_[uid] = -1;
  // Remote members lose their rendered stream and their subscription. For the local user only the
  // local render view is switched off.
  if (uid != self_uid_) {
    const std::string stream_id = streams_[uid].id;
    if (!stream_id.empty() && conf_sdk_) {
      blog(LOG_INFO, "SubscribeDetachAll: uid %s, stream_id %s", uid.c_str(), stream_id.c_str());
      conf_sdk_->DetachRenderView(stream_id.c_str());
    }
    UnSubscribeStream(uid);
  } else if (conf_sdk_) {
    conf_sdk_->SetLocalRenderView(false, nullptr, false);
  }
  int new_index = -1;
  if (show) {
    // While enlarged, the member renders into the fixed view index 25.
    new_index = 25;
  } else {
    // On hide, the grid is laid out again for the current page size, and the member takes the
    // index of its position in cur_page_list_. For example, the third uid gets indexes[2], or -1
    // when the returned vector is shorter.
    const std::vector<int> indexes = view_container_->ChangeToView(static_cast<int>(cur_page_list_.size()));
    for (size_t i = 0; i < cur_page_list_.size(); ++i)
      if (cur_page_list_[i] == uid) new_index = i < indexes.size() ? indexes[i] : -1;
  }
  view_indexes_[uid] = new_index;
  const auto size = video_sizes_[uid];
  view_container_->UpdateVideoSize(new_index, size.first, size.second);
  // The local view is reattached with mirroring only when the screen is not being shared. Remote
  // members are subscribed again.
  if (uid == self_uid_) {
    if (conf_sdk_)
      conf_sdk_->SetLocalRenderView(true, view_container_->GetViewWId(new_index),
                                    is_sharing_screen_ ? false : camera_mirror_);
  } else {
    SubscribeStream(uid);
  }
  SetAllMarks(uid);
}

// Swaps the big speaker with a strip member on the current page, then redraws that page. The
// page-relative index becomes an absolute strip position: index 2 on page 1 with page_size_ 4
// gives position 6. The sum is done in 64 bits so it cannot overflow int, and positions outside
// the strip are logged and ignored.
void CConferenceManager::SwapToBigView(int index) {
  const int64_t position = static_cast<int64_t>(index) + static_cast<int64_t>(cur_page_) * page_size_;
  if (position < 0 || position >= static_cast<int64_t>(speaker_strip_uids_.size())) {
    blog(LOG_WARNING, "CConferenceManager::SwapToBigView, index out of range");
    return;
  }
  std::swap(speaker_big_uid_, speaker_strip_uids_[static_cast<size_t>(position)]);
  SwitchToPage(cur_page_, true);
}

void CConferenceManager::OnActiveAudioInputChange(const std::string& stream_id) {
  // Repeated reports for the current speaker are dropped. Otherwise the speaking mark moves from
  // the old speaker's tile to the new speaker's tile.
  const std::string uid = UidOfStreamLast(stream_id);
  blog(LOG_INFO, "OnActiveAudioInputChange stream=%s, uid=%s", stream_id.c_str(), uid.c_str());
  if (uid == active_speaker_uid_) return;
  UpdateViewSpeaking(active_speaker_uid_, false);
  active_speaker_uid_ = uid;
  UpdateViewSpeaking(uid, true);
}

// Linear search of view_indexes_ for the uid placed at index. An empty string means no member
// holds that index.
std::string CConferenceManager::GetUidByViewIndex(int index) const {
  for (const auto& [uid, i] : view_indexes_)
    if (i == index) return uid;
  return std::string();
}

std::string CConferenceManager::GetUidByRowColumn(int row, int column) {
  if (!view_container_) return std::string();
  const int index = view_container_->GetIndexbyRowColumn(row, column);
  if (!view_container_->IsValidIndex(index)) return std::string();
  return GetUidByViewIndex(index);
}

// Returns a copy of the stored profile, or a default-constructed profile when the uid is unknown.
ConfMemberProfile CConferenceManager::GetProfileByUid(const std::string& uid) const {
  auto it = member_profiles_.find(uid);
  return it == member_profiles_.end() ? ConfMemberProfile{} : it->second;
}

// Checks only joined members, and reports true as soon as one stream has video_type 2.
bool CConferenceManager::HasShareScreenStream() {
  for (const auto& uid : joined_uids_)
    if (streams_[uid].video_type == 2) return true;
  return false;
}

// Returns the largest 16:9 size inside width x height. A box wider than 16:9 keeps its height, so
// 2000x900 gives {1600, 900}. Otherwise the width is kept, so 1920x1200 gives {1920, 1080}. The
// 1e-7 margin sends an exact 16:9 box to the width branch. A zero height returns {0, 0} instead of
// dividing.
std::pair<int, int> CConferenceManager::GetMax169RatioSize(int width, int height) {
  if (height == 0) return {0, 0};
  const double r = 16.0 / 9.0;
  if (static_cast<double>(width) / height - r > 1e-7) return {static_cast<int>(height * r), height};
  return {width, static_cast<int>(width / r)};
}

// Window events reach the active container only, and are dropped while no container exists.
void CConferenceManager::OnMainWindowResize() {
  if (view_container_) view_container_->OnSizeChange();
}

void CConferenceManager::OnMainWindowMove() {
  if (view_container_) view_container_->OnMove();
}

void CConferenceManager::OnAppActive() {
  if (view_container_) view_container_->OnAppActive();
}

// Returns an empty list when no container is set.
std::vector<int> CConferenceManager::ChangeToView(int n) {
  return view_container_ ? view_container_->ChangeToView(n) : std::vector<int>{};
}
