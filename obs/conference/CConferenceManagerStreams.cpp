// Streams and pages: view modes and their layouts, the members of the current
// page, binding streams to tiles, the 4001 retry, the unsubscribe queue.
#include <QWidget>

#include <algorithm>

#include <obs/util/base.h>

#include "CConferenceManager.h"
#include "JsonRecord.h"
#include "base/time.h"
#include "task_pool.h"

namespace {

// Builds a JSON-style array of quoted strings for log lines, escaping only double quotes and
// backslashes with a backslash, so ["a","b"] comes out for {a, b}.
std::string JsonArray(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ",";
    out += "\"";
    for (char c : list[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\"";
  }
  return out + "]";
}

// Returns the zero-based position of the first element equal to uid, or -1 when it is absent.
int PositionOf(const std::vector<std::string>& list, const std::string& uid) {
  auto it = std::find(list.begin(), list.end(), uid);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

}  // namespace

// Ceiling division by the page size: 26 members with a page size of 25 gives (26 + 24) / 25 = 2
// pages, and an empty list gives 0.
int CConferenceManager::PageCount(size_t count) const {
  const size_t s = static_cast<size_t>(SafePageSize());
  return static_cast<int>((count + s - 1) / s);
}

int CConferenceManager::GetViewIndex(const std::string& uid) const { return LookupIndex(uid); }

int CConferenceManager::LookupIndex(const std::string& uid) const {
  auto it = view_indexes_.find(uid);
  return it == view_indexes_.end() ? -1 : it->second;
}

// Scans every stream and keeps the key of the last match in map iteration order;
// OnSubscribeSuccess uses this, while OnSubscribeError uses UidOfStreamFirst, so the two can
// resolve to different uids if several uids share a stream id.
std::string CConferenceManager::UidOfStreamLast(const std::string& stream_id) const {
  std::string uid;
  for (const auto& [key, info] : streams_)
    if (info.id == stream_id) uid = key;
  return uid;
}

std::string CConferenceManager::UidOfStreamFirst(const std::string& stream_id) const {
  for (const auto& [key, info] : streams_)
    if (info.id == stream_id) return key;
  return std::string();
}

void CConferenceManager::ChangeConfViewMode(ConfViewMode mode, const std::string& uid) {
  // Re-entering the current mode is a no-op only without a uid; passing a uid forces a rebuild so
  // that uid can become the speaker's big view.
  if (mode == conf_view_mode_ && uid.empty()) return;
  last_conf_view_mode_ = conf_view_mode_;
  conf_view_mode_ = mode;
  if (mode != kConfViewGrid && mode != kConfViewSpeaker && mode != kConfViewShareScreen) {
    blog(LOG_INFO, "ChangeConfViewMode, mode is invalid");
    return;
  }
  // Only one container is shown at a time: the old one is detached before the new one is attached
  // and becomes view_container_.
  if (view_container_) view_container_->Detach();
  IConfViewContainer* container = ContainerFor(mode);
  view_container_ = container;
  if (container) container->Attach();
  // Screen-share mode takes its page size from the new container and rebinds right away, skipping
  // the size, move and grid-button updates below.
  if (mode == kConfViewShareScreen) {
    page_size_ = container ? container->GetPageSize() : page_size_;
    SwitchToPage(1, true);
    return;
  }
  if (container) {
    container->OnSizeChange();
    container->OnMove();
  }
  if (conf_main_window_) conf_main_window_->SetGridModeBtnChecked(mode == kConfViewGrid);
  if (container) page_size_ = container->GetPageSize();
  if (mode == kConfViewGrid) {
    speaker_strip_uids_.clear();
    speaker_big_uid_.clear();
  } else {
    speaker_strip_uids_.clear();
    // In speaker mode the first joined member, or the requested uid when it is joined, becomes the
    // big view and everyone else goes to the strip; an unknown uid falls back to the first strip
    // member, so the big view is empty only when nobody has joined.
    if (joined_uids_.empty()) {
      speaker_big_uid_.clear();
    } else if (uid.empty()) {
      speaker_big_uid_ = joined_uids_.front();
      speaker_strip_uids_.assign(joined_uids_.begin() + 1, joined_uids_.end());
    } else {
      bool found = false;
      for (const auto& u : joined_uids_) {
        if (u == uid)
          found = true;
        else
          speaker_strip_uids_.push_back(u);
      }
      if (found) speaker_big_uid_ = uid;
      if (speaker_big_uid_.empty() && !speaker_strip_uids_.empty()) {
        speaker_big_uid_ = speaker_strip_uids_.front();
        speaker_strip_uids_.erase(speaker_strip_uids_.begin());
      }
    }
  }
  SwitchToPage(0, true);
}

// Builds the ordered uid list for the current page; its length decides how many tiles ChangeToView
// shows.
std::vector<std::string> CConferenceManager::GetCurPageList() {
  std::vector<std::string> out;
  const int s = page_size_;
  const int p = cur_page_;
  auto slice = [&](const std::vector<std::string>& list) {
    const int n = static_cast<int>(list.size());
    const int ss = SafePageSize();
    // When the list fits in one page the whole list is returned whatever cur_page_ is; otherwise
    // page p covers [p*size, p*size+size), e.g. page 1 of 30 uids with size 25 yields positions
    // 25..29.
    if (ss < n) {
      const int64_t first = static_cast<int64_t>(p) * ss;
      for (int64_t i = first; i < first + ss && i < n; ++i)
        if (i >= 0) out.push_back(list[static_cast<size_t>(i)]);
    } else {
      out = list;
    }
  };
  switch (conf_view_mode_) {
    case kConfViewGrid:
      slice(joined_uids_);
      break;
    case kConfViewSpeaker:
      slice(speaker_strip_uids_);
      // The big speaker uid always goes last, after the strip slice, even when it is empty.
      out.push_back(speaker_big_uid_);
      break;
    case kConfViewShareScreen: {
      const int n = static_cast<int>(joined_uids_.size());
      // Screen-share pages wrap around the joined list: with s=3, n=5 and page 1, positions 3, 4,
      // 0 are taken, so every page is full. With s <= 0 and s < n nothing is listed.
      if (s < n && s > 0) {
        for (int k = 0; k < s; ++k) {
          const int64_t pos = (static_cast<int64_t>(p) * s + k) % n;
          out.push_back(joined_uids_[static_cast<size_t>(pos < 0 ? pos + n : pos)]);
        }
      } else if (s < n) {
        // nothing fits
      } else {
        out = joined_uids_;
      }
      break;
    }
    default:
      blog(LOG_INFO, "GetCurPageList, conf_view_mode_ is invalid");
      break;
  }
  return out;
}

// Stable partition that moves uids whose known video size is exactly 16:9 to the front, e.g.
// 1280x720 since 9*1280 == 16*720; unknown or zero-width sizes go to the back in their original
// order.
std::vector<std::string> CConferenceManager::GetSortedPageList(const std::vector<std::string>& list) const {
  std::vector<std::string> first, rest;
  for (const auto& uid : list) {
    auto it = video_sizes_.find(uid);
    bool is169 = false;
    if (it != video_sizes_.end()) {
      const int64_t w = it->second.first, h = it->second.second;
      is169 = w != 0 && 9 * w == 16 * h;
    }
    (is169 ? first : rest).push_back(uid);
  }
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// Rebinds every tile of the current page: computes the list, lets the container lay out that many
// tiles, maps uids to tile indexes, then attaches or subscribes each stream and pushes known video
// sizes.
void CConferenceManager::UpdateCurPageRenderView() {
  cur_page_list_ = GetCurPageList();
  if (conf_view_mode_ == kConfViewGrid) cur_page_list_ = GetSortedPageList(cur_page_list_);
  std::vector<int> indexes;
  if (view_container_) {
    // ChangeToView returns the tile indexes to fill, in list order; it may return fewer than
    // requested, and then the extra uids get -1 below.
    indexes = view_container_->ChangeToView(static_cast<int>(cur_page_list_.size()));
    if (conf_view_mode_ == kConfViewSpeaker || conf_view_mode_ == kConfViewShareScreen)
      view_container_->CalcViewsSize();
  }
  view_indexes_.clear();
  size_t next = 0;
  for (const auto& uid : cur_page_list_) {
    if (!bigger_view_uid_.empty() && uid == bigger_view_uid_) {
      // The enlarged uid is pinned to index 25, the grid's big-view index, without consuming a
      // tile index from the container.
      view_indexes_[uid] = 25;
    } else if (next < indexes.size()) {
      view_indexes_[uid] = indexes[next++];
    } else {
      view_indexes_[uid] = -1;
    }
  }
  for (const auto& uid : cur_page_list_) {
    const int index = view_indexes_[uid];
    IConfRenderView* view = view_container_ ? view_container_->GetViewWId(index) : nullptr;
    if (uid != self_uid_) {
      const std::string stream_id = streams_[uid].id;
      if (!conf_sdk_) continue;
      // An already-subscribed stream only needs its render view moved to the new tile; otherwise
      // SubscribeStream is used, which also bails out when the tile index is invalid.
      if (!stream_id.empty() && conf_sdk_->IsSubscribed(stream_id.c_str())) {
        blog(LOG_INFO, "SubscribeStream IsSubscribed id: %s", stream_id.c_str());
        conf_sdk_->AttachRenderView(stream_id.c_str(), view);
      } else {
        SubscribeStream(uid);
      }
    } else if (conf_sdk_) {
      // The local preview is mirrored only while not sharing the screen.
      conf_sdk_->SetLocalRenderView(true, view, is_sharing_screen_ ? false : camera_mirror_);
    }
  }
  if (view_container_) {
    for (const auto& uid : cur_page_list_) {
      const int index = view_indexes_[uid];
      if (!view_container_->IsValidIndex(index)) continue;
      const auto& size = video_sizes_[uid];
      view_container_->UpdateVideoSize(index, size.first, size.second);
    }
  }
  UpdateCurrentViewsControls();
}

// Detaches all render views of the current page so tiles can be reassigned; the grid's enlarged
// uid keeps its view, since index 25 is not reused by paging.
void CConferenceManager::SubscribeDetachAll() {
  blog(LOG_INFO, "SubscribeDetachAll list: %s", JsonArray(cur_page_list_).c_str());
  for (const auto& uid : cur_page_list_) {
    if (conf_view_mode_ == kConfViewGrid && !bigger_view_uid_.empty() && uid == bigger_view_uid_) continue;
    if (uid == self_uid_) {
      if (conf_sdk_) conf_sdk_->SetLocalRenderView(false, nullptr, false);
      continue;
    }
    auto it = streams_.find(uid);
    if (it == streams_.end() || it->second.id.empty() || !conf_sdk_) continue;
    blog(LOG_INFO, "SubscribeDetachAll: uid %s, stream_id %s", uid.c_str(), it->second.id.c_str());
    conf_sdk_->DetachRenderView(it->second.id.c_str());
  }
  if (view_container_) view_container_->ResetAllViewsControls();
}

// Starts a subscription for uid only when it has a stream id, the container exists, and uid holds
// a valid tile index; the stream id is recorded in subscribing_streams_ until a success or error
// callback so duplicate requests are dropped.
void CConferenceManager::SubscribeStream(const std::string& uid) {
  const ConfStreamInfo info = streams_[uid];
  if (info.id.empty()) {
    blog(LOG_WARNING, "SubscribeStream, stream_id is empty, uid=%s", uid.c_str());
    return;
  }
  if (!view_container_) {
    blog(LOG_WARNING, "SubscribeStream, view_container_ is null, uid=%s", uid.c_str());
    return;
  }
  // emplace inserts -1 for an unknown uid without overwriting an existing index, so a uid not on
  // the page is treated as having no tile.
  auto idx_it = view_indexes_.emplace(uid, -1).first;
  const int index = idx_it->second;
  if (!view_container_->IsValidIndex(index)) {
    blog(LOG_INFO, "SubscribeStream no need to subscribe: uid %s, stream_id %s", uid.c_str(), info.id.c_str());
    return;
  }
  blog(LOG_INFO, "SubscribeStream: uid %s, stream_id %s, user_view_index %d", uid.c_str(), info.id.c_str(), index);
  if (subscribing_streams_.count(info.id)) return;
  subscribing_streams_.insert(info.id);
  int width = 0, height = 0;
  // The current tile widget's pixel size is passed to Subscribe; 0x0 is sent when there is no
  // widget.
  if (QWidget* widget = view_container_->GetViewWidget(index)) {
    width = widget->width();
    height = widget->height();
  }
  view_container_->UpdateViewShareScreen(index, info.video_type == 2);
  auto profile = member_profiles_.find(uid);
  if (profile != member_profiles_.end()) UpdateViewCamera(uid, profile->second.camera_status == 1);
  if (conf_sdk_) conf_sdk_->Subscribe(info.id.c_str(), width, height, 0);
}

// Records the subscribed stream's video size and attaches it to its tile; if the new size changes
// the 16:9-first ordering, the whole page is detached and rebuilt instead.
void CConferenceManager::OnSubscribeSuccess(const std::string& stream_id, const std::string& json) {
  subscribing_streams_.erase(stream_id);
  const std::string uid = UidOfStreamLast(stream_id);
  if (uid.empty()) {
    blog(LOG_WARNING, "Subscribe success, but user not exist, id: %s", stream_id.c_str());
    return;
  }
  ConfVideoSize size;
  JsonStrToClass(json, &size);
  video_sizes_[uid] = {size.width, size.height};
  const int index = view_indexes_.emplace(uid, -1).first->second;
  blog(LOG_INFO, "OnSubscribeSuccess:%s uid:%s view idx:%d", json.c_str(), uid.c_str(), index);
  if (!view_container_ || !view_container_->IsValidIndex(index)) return;
  // GetSortedPageList is applied even outside grid mode, so a size change in other modes can also
  // trigger a full rebuild.
  if (GetSortedPageList(cur_page_list_) == cur_page_list_) {
    if (conf_sdk_) conf_sdk_->AttachRenderView(stream_id.c_str(), view_container_->GetViewWId(index));
    view_container_->UpdateVideoSize(index, size.width, size.height);
  } else {
    blog(LOG_INFO, "Need adjust list");
    SubscribeDetachAll();
    UpdateCurPageRenderView();
  }
}

void CConferenceManager::OnSubscribeError(const std::string& stream_id, int code, const std::string& msg) {
  subscribing_streams_.erase(stream_id);
  blog(LOG_WARNING, "CConferenceManager::OnSubscribeError, id=%s, code=%d, %s", stream_id.c_str(), code,
       msg.c_str());
  // Only error code 4001 is retried: one second later on the UI thread, by uid, so the retry uses
  // whatever stream id and tile the uid has by then. It retries again on each further 4001.
  if (code != 4001) return;
  const std::string uid = UidOfStreamFirst(stream_id);
  if (uid.empty()) return;
  blog(LOG_INFO, "CConferenceManager::OnSubscribeError subscribe try again, stream_id %s uid %s", stream_id.c_str(),
       uid.c_str());
  task_pool::PostDelayedUITask([uid] { CConferenceManager::instance()->SubscribeStream(uid); },
                               base::TimeDelta::FromSeconds(1));
}

void CConferenceManager::OnUnSubscribeSuccess(const std::string& stream_id) {
  blog(LOG_INFO, "OnUnSubscribeSuccess id: %s", stream_id.c_str());
}

void CConferenceManager::OnUnSubscribeError(const std::string& stream_id, int code, const std::string& msg) {
  blog(LOG_INFO, "OnUnSubscribeError id: %s, code: %d, msg: %s", stream_id.c_str(), code, msg.c_str());
}

// Unsubscribes only streams that are no longer on screen and not mid-subscribe, so a uid that
// stays visible after a page change keeps its stream.
void CConferenceManager::UnSubscribeStream(const std::string& uid) {
  if (!conf_sdk_) return;
  const std::string stream_id = streams_[uid].id;
  if (stream_id.empty()) {
    blog(LOG_WARNING, "UnSubscribeStream, stream_id is empty, uid=%s", uid.c_str());
    return;
  }
  const int index = view_indexes_.emplace(uid, -1).first->second;
  if (view_container_ && view_container_->IsValidIndex(index)) {
    blog(LOG_INFO, "UnSubscribeStream Stream in use, id: %s, idx: %d", stream_id.c_str(), index);
    return;
  }
  if (subscribing_streams_.count(stream_id)) {
    blog(LOG_INFO, "UnSubscribeStream during subscribing, id: %s", stream_id.c_str());
    return;
  }
  blog(LOG_INFO, "UnSubscribeStream Stream start, id: %s, idx: %d", stream_id.c_str(), index);
  conf_sdk_->UnSubscribe(stream_id.c_str());
}

// Each uid is stamped with the current tick, replacing any earlier stamp for a duplicate uid, then
// the queue is checked at once.
void CConferenceManager::AddToUnSubscribeQueue(const std::vector<std::string>& list) {
  blog(LOG_INFO, "AddToUnSubscribeQueue list: %s", JsonArray(list).c_str());
  for (const auto& uid : list) {
    const int64_t ts = base::Time::TickCount();
    unsubscribe_queue_[uid] = ts;
    blog(LOG_INFO, "AddToUnSubscribeQueue add, uid: %s, ts: %ld", uid.c_str(), static_cast<long>(ts));
  }
  StartUnSubscribeCheckTimer();
}

// Unsubscribes every queued uid whose stamp is not in the future, which covers entries just added;
// uids are collected first so erasing does not disturb the loop over the map.
void CConferenceManager::StartUnSubscribeCheckTimer() {
  blog(LOG_INFO, "StartUnSubscribeCheckTimer");
  const int64_t now = base::Time::TickCount();
  std::vector<std::string> due;
  for (const auto& [uid, ts] : unsubscribe_queue_)
    if (ts <= now) due.push_back(uid);
  for (const auto& uid : due) {
    blog(LOG_INFO, "UnSubscribeCheckTimer task, unsub uid: %s", uid.c_str());
    UnSubscribeStream(uid);
    // The uid is dropped from the queue even when UnSubscribeStream declined, so a uid still in
    // use is not retried later.
    unsubscribe_queue_.erase(uid);
  }
}

// Stores the announced stream by uid; a remote stream is subscribed right away, and a remote
// screen share (video_type 2) also stops the local share, shows a toast and puts the sharer in the
// speaker's big view.
void CConferenceManager::OnStreamAdded(const std::string& json) {
  blog(LOG_INFO, "OnStreamAdded: %s", json.c_str());
  ConfStreamInfo info;
  ReadConfStream(json.c_str(), &info);
  if (info.uid.empty() || info.id.empty()) {
    blog(LOG_WARNING, "OnJoinSuccess, uid or id is empty");
    return;
  }
  streams_[info.uid] = info;
  if (info.uid != self_uid_) {
    SubscribeStream(info.uid);
    if (info.video_type == 2) {
      if (is_sharing_screen_) {
        is_sharing_screen_ = false;
        if (conf_sdk_) {
          // Stopping the local share republishes with Publish(2) after UnPublish.
          conf_sdk_->UnPublish();
          conf_sdk_->Publish(2);
        }
        if (conf_main_window_) conf_main_window_->SetScreenShareBtnChecked(false);
      }
      if (conf_main_window_) {
        auto it = member_profiles_.find(info.uid);
        const std::string nick = it == member_profiles_.end() ? std::string() : it->second.nick;
        conf_main_window_->ShowToast(QString::fromStdString(nick + ConfText("Conf.Share.Created")));
      }
      ChangeConfViewMode(kConfViewSpeaker, info.uid);
    }
  } else if (view_container_) {
    UpdateViewShareScreen(self_uid_, info.video_type == 2);
    auto it = member_profiles_.find(self_uid_);
    if (it != member_profiles_.end()) UpdateViewCamera(self_uid_, it->second.camera_status == 1);
  }
}

// Membership is checked by position / page size against cur_page_, so in grid or share mode with
// 30 members and size 25, position 27 is on page 1.
bool CConferenceManager::IsInCurrentPage(const std::string& uid) {
  switch (conf_view_mode_) {
    case kConfViewGrid:
    case kConfViewShareScreen: {
      const int i = PositionOf(joined_uids_, uid);
      return i >= 0 && i / SafePageSize() == cur_page_;
    }
    case kConfViewSpeaker: {
      if (uid == speaker_big_uid_) return true;
      const int i = PositionOf(speaker_strip_uids_, uid);
      return i >= 0 && i / SafePageSize() == cur_page_;
    }
    default:
      blog(LOG_INFO, "IsInCurrentPage, conf_view_mode_ is invalid");
      return false;
  }
}

void CConferenceManager::UpdatePageButtons() {
  if (conf_main_window_)
    conf_main_window_->UpdateMultiPageBtns(PageCount(joined_uids_.size()), cur_page_);
}

// Order matters: the old list is copied before UpdateCurPageRenderView overwrites cur_page_list_,
// views are detached before indexes change, and old uids are queued for unsubscribe only after the
// new page is bound, so uids on both pages keep their tiles and streams.
void CConferenceManager::SwitchToPage(int page, bool force) {
  if (!force && page == cur_page_) return;
  const std::vector<std::string> old_list = cur_page_list_;
  SubscribeDetachAll();
  cur_page_ = page;
  UpdateCurPageRenderView();
  AddToUnSubscribeQueue(old_list);
  UpdatePageButtons();
}

bool CConferenceManager::HasPreviousPage() const { return cur_page_ > 0; }

bool CConferenceManager::HasNextPage() const {
  // Share-screen pages wrap, so a next page exists whenever the members outnumber the tiles.
  if (conf_view_mode_ == kConfViewShareScreen) return page_size_ < static_cast<int>(joined_uids_.size());
  const size_t c = conf_view_mode_ == kConfViewSpeaker ? speaker_strip_uids_.size() : joined_uids_.size();
  return cur_page_ < PageCount(c) - 1;
}

void CConferenceManager::SwitchToPreviousPage() {
  if (cur_page_ < 1) {
    blog(LOG_WARNING, "SwitchToPreviousPage, out of range");
    return;
  }
  SwitchToPage(cur_page_ - 1, false);
}

void CConferenceManager::SwitchToNextPage() {
  const int joined = static_cast<int>(joined_uids_.size());
  if (conf_view_mode_ == kConfViewShareScreen) {
    // In screen-share mode the page number wraps modulo the joined count, not the page count.
    if (page_size_ < joined && joined > 0)
      SwitchToPage((cur_page_ + 1) % joined, false);
    else
      blog(LOG_WARNING, "SwitchToNextPage, out of range");
    return;
  }
  if (HasNextPage())
    SwitchToPage(cur_page_ + 1, false);
  else
    blog(LOG_WARNING, "SwitchToNextPage, out of range");
}

void CConferenceManager::RefreshCurrentPage() { SwitchToPage(cur_page_, true); }

// Returns the stored video size of the uid at a position in the current page list, or {0, 0} when
// the position is out of range.
std::pair<int, int> CConferenceManager::GetRectOfIndex(int position) {
  if (position < 0 || static_cast<size_t>(position) >= cur_page_list_.size()) return {0, 0};
  return video_sizes_[cur_page_list_[static_cast<size_t>(position)]];
}
