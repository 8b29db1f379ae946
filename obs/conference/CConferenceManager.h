// The conference run mode's one process-wide object: session and join, streams
// and pages, local media, tile marks, roster and host commands.
// Thread rule: every manager operation runs on the UI thread. Only the
// callback adapter's entry points (ConfCallbackAdapter) run on the conference
// library's threads; they copy their arguments and post to the UI loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ConfIpcRecords.h"
#include "ConfWindowInterfaces.h"
#include "HostLinkReceivers.h"
#include "IConfViewContainer.h"
#include "quorel/quorel.h"

class QWidget;

// 1 grid, 2 speaker, 3 screen share; 0 before Init.
using ConfViewMode = int;
enum : int { kConfViewNone = 0, kConfViewGrid = 1, kConfViewSpeaker = 2, kConfViewShareScreen = 3 };

using ConfMemberStatus = int32_t;
using ConfMemberSubStatus = int32_t;

struct ConfMemberProfile {
  std::string user_id;
  std::string nick;
  std::string org;
  std::string header_image;
  int32_t role = 0;
  ConfMemberStatus attend_status = 0;
  int32_t mic_status = 0;
  int32_t camera_status = 0;
  ConfMemberSubStatus sub_status = 0;
  std::string reject_description;
  int64_t start_timestamp = 0;
};

class CConferenceManager : public IHostConference {
 public:
  // Creates the layout of a view mode: grid and speaker get `parent`, the
  // screen-share views get null. May return null (no layout yet).
  using LayoutFactory = std::function<IConfViewContainer*(ConfViewMode mode, QWidget* parent)>;

  static CConferenceManager* instance();
  CConferenceManager(const CConferenceManager&) = delete;
  CConferenceManager& operator=(const CConferenceManager&) = delete;

  // The layouts made on the first entry of each mode (the conference windows
  // install theirs; tests install doubles).
  static void SetLayoutFactory(LayoutFactory factory);
  static void SetLayoutFactoryForTesting(LayoutFactory factory) { SetLayoutFactory(std::move(factory)); }

  void Init(IConfMainWindow* main_window, QWidget* view_parent, IConfMembersWindow* members_window);

  // --- session and join ---
  // The id has at most 99 bytes (the 100-byte buffer); empty without a
  // client or for a negative length.
  void OnIpcConfJoin(const std::string& payload) override;
  void OnIpcStartPublish(const std::string& payload) override;
  void Join(const char* token);
  void OnConnectMcsSuccess(const std::string& json);
  void OnConnectMcsError(int code, const std::string& msg);
  void ReqJoinResult(bool success, const std::string& reason);
  bool SaveParticipantId2LogFile();
  static std::string GetCurrentDateTime();
  // The folder name made of a conference id: bytes outside A-Z a-z 0-9 . _ -
  // become "_", "", "." and ".." become "_", at most 128 bytes.
  static std::string SafeFolderName(const std::string& conference_id);
  void Leave();
  bool IsJoined() const { return is_joined_; }
  void ReqHungup();
  std::string GetConferenceId() const { return conference_id_; }
  std::string GetSelfUid() const { return self_uid_; }
  bool GetIsCaller() const { return is_caller_; }
  std::string GetLogFolder() const { return log_folder_; }
  void SetMembersBtnChecked(bool checked);
  void SetScreenShareBtnChecked(bool checked);
  void ShowDeviceDetectWindow(bool show);
  std::string GetSelfParticipantId();
  std::string GetParticipantId(const std::string& uid);
  // Releases the library client (no callback starts afterwards). Called once
  // the Qt loop has returned, before the application object goes.
  void ReleaseClient();
  IConfClient* ClientForTesting() const { return conf_sdk_; }

  // --- streams and pages ---
  void ChangeConfViewMode(ConfViewMode mode, const std::string& uid);
  ConfViewMode GetConfViewMode() const { return conf_view_mode_; }
  ConfViewMode GetLastConfViewMode() const { return last_conf_view_mode_; }
  std::vector<std::string> GetCurPageList();
  std::vector<std::string> GetSortedPageList(const std::vector<std::string>& list) const;
  void UpdateCurPageRenderView();
  void SubscribeDetachAll();
  void SubscribeStream(const std::string& uid);
  void OnSubscribeSuccess(const std::string& stream_id, const std::string& json);
  void OnSubscribeError(const std::string& stream_id, int code, const std::string& msg);
  void OnUnSubscribeSuccess(const std::string& stream_id);
  void OnUnSubscribeError(const std::string& stream_id, int code, const std::string& msg);
  void OnStreamAdded(const std::string& json);
  void UnSubscribeStream(const std::string& uid);
  void AddToUnSubscribeQueue(const std::vector<std::string>& list);
  void StartUnSubscribeCheckTimer();
  bool IsInCurrentPage(const std::string& uid);
  void SwitchToPage(int page, bool force);
  void SwitchToPreviousPage();
  void SwitchToNextPage();
  void RefreshCurrentPage();
  bool HasPreviousPage() const;
  bool HasNextPage() const;
  std::pair<int, int> GetRectOfIndex(int position);
  int GetCurPage() const { return cur_page_; }
  int GetPageSize() const { return page_size_; }
  std::vector<std::string> GetCurPageListSnapshot() const { return cur_page_list_; }
  std::string GetSpeakerBigUid() const { return speaker_big_uid_; }
  std::vector<std::string> GetSpeakerStripUids() const { return speaker_strip_uids_; }
  int GetViewIndex(const std::string& uid) const;

  // --- local media and devices ---
  void Mute(StreamTrack track, bool mute);
  void MuteSubscriptionAll(StreamTrack track, bool mute);
  void ShareScreen(bool on);
  bool IsSharingScreen() const { return is_sharing_screen_; }
  // Asks the host (819) whether the screen may be shared; `callback` runs at
  // most once on the UI thread: with the reply, or false after 15 s.
  void ReqScreenSharing(std::function<void(bool)> callback);
  void MirrorCamera(bool mirror);
  bool IsCameraMirror() const { return camera_mirror_; }
  void OnPublishSuccess(const std::string& stream_id, int width, int height);
  void OnPublishError(int code, const std::string& msg);
  void OnMuteError(StreamTrack track, bool mute);
  void OnMuteSubscriptionError(const std::string& stream_id, StreamTrack track, bool mute);
  std::vector<ConfDeviceInfo> GetLocalDeviceList(ConfDeviceType type);
  void SelectDevice(ConfDeviceType type, const std::string& id);
  int StartCameraPreview(const std::string& device_id, IConfRenderView* view, bool mirror);
  int StopCameraPreview(IConfRenderView* view);
  int GetCurMicLevel();
  int StartPlayingAudioFile(const std::string& path, FileFormat format, int loop, int volume);

  // --- tile marks, enlarged views and active speaker ---
  void UpdateViewNick(const std::string& uid, const std::string& nick);
  void UpdateViewOrg(const std::string& uid, const std::string& org);
  void UpdateViewMute(const std::string& uid, bool is_mute);
  void UpdateViewSpeaking(const std::string& uid, bool is_speaking);
  void UpdateViewShareScreen(const std::string& uid, bool sharing);
  void UpdateViewCamera(const std::string& uid, bool camera_off);
  void UpdateCurrentViewsControls();
  void ShowBiggerView(bool show, int row, int column);
  void SwapToBigView(int index);
  void OnActiveAudioInputChange(const std::string& stream_id);
  std::string GetUidByRowColumn(int row, int column);
  std::string GetUidByViewIndex(int index) const;
  ConfMemberProfile GetProfileByUid(const std::string& uid) const;
  bool HasShareScreenStream();
  static std::pair<int, int> GetMax169RatioSize(int width, int height);
  void OnMainWindowResize();
  void OnMainWindowMove();
  void OnAppActive();
  std::vector<int> ChangeToView(int n);
  std::string GetBiggerViewUid() const { return bigger_view_uid_; }
  std::string GetActiveSpeakerUid() const { return active_speaker_uid_; }

  // --- roster and host commands ---
  void OnIpcConfMemberChanged(const std::string& payload) override;
  void OnIpcConfUserProfileChanged(const std::string& payload) override;
  void OnIpcMemberCommand(const std::string& payload) override;
  void OnIpcConfTerminate(const std::string& payload) override;
  void OnIpcAddMemberFinish() override;
  void AddJoinedMember(const std::string& uid, const ConfMemberProfile& profile);
  void RemoveJoinedMember(const std::string& uid);
  void AddUnjoinedMember(const std::string& uid, const ConfMemberProfile& profile);
  void RemoveUnjoinedMember(const std::string& uid);
  static std::string GetMemberStatusString(ConfMemberStatus status);
  static std::string GetMemberSubStatusString(ConfMemberSubStatus status);
  bool GetIsHost() const;
  std::vector<std::string> GetAllUids() const;
  std::vector<std::string> GetJoinedUids() const { return joined_uids_; }
  std::vector<std::string> GetUnJoinedUids() const { return unjoined_uids_; }

  // --- member requests and avatars ---
  std::string GetAvatarDataFromCache(const std::string& url);
  // Downloads on the worker pool; the result reaches the cache and the
  // member list on the UI thread. Only http and https URLs are fetched.
  void FetchAvatarDataFromUrl(const std::string& uid, const std::string& url);
  void ReqAddMember(const std::vector<std::string>& uids);
  void KickoutMember(const std::string& uid);
  void MuteRemoteUser(const std::string& uid, StreamTrack track, bool mute);
  void MuteRemoteUsersAll(StreamTrack track, bool mute);
  void ReqRecall(const std::vector<std::string>& uids);

 private:
  CConferenceManager();
  ~CConferenceManager() override = default;

  IConfViewContainer* ContainerFor(ConfViewMode mode);
  int SafePageSize() const { return page_size_ < 1 ? 1 : page_size_; }
  int PageCount(size_t count) const;
  int LookupIndex(const std::string& uid) const;
  std::string UidOfStreamLast(const std::string& stream_id) const;
  std::string UidOfStreamFirst(const std::string& stream_id) const;
  bool HasProfile(const std::string& uid) const { return member_profiles_.count(uid) > 0; }
  void SetAllMarks(const std::string& uid);
  void UpdatePageButtons();

  IConfMainWindow* conf_main_window_ = nullptr;
  QWidget* view_parent_ = nullptr;
  IConfViewContainer* view_container_ = nullptr;
  IConfViewContainer* grid_container_ = nullptr;
  IConfViewContainer* speaker_container_ = nullptr;
  IConfViewContainer* share_screen_views_ = nullptr;
  IConfMembersWindow* conf_members_window_ = nullptr;
  IConfClient* conf_sdk_ = nullptr;
  bool is_joined_ = false;
  std::string conference_id_;
  std::string self_uid_;
  std::string device_id_;
  bool is_caller_ = false;
  bool mute_all_ = false;
  std::map<std::string, ConfStreamInfo> streams_;
  std::map<std::string, std::pair<int32_t, int32_t>> video_sizes_;
  std::map<std::string, int32_t> view_indexes_;
  std::vector<std::string> joined_uids_;
  std::vector<std::string> unjoined_uids_;
  std::map<std::string, ConfMemberProfile> member_profiles_;
  std::map<std::string, std::string> avatar_cache_;
  int32_t page_size_ = 25;
  int32_t cur_page_ = 0;
  std::vector<std::string> cur_page_list_;
  std::set<std::string> subscribing_streams_;
  std::map<std::string, int64_t> unsubscribe_queue_;
  std::string bigger_view_uid_;
  std::string active_speaker_uid_;
  ConfViewMode conf_view_mode_ = kConfViewNone;
  ConfViewMode last_conf_view_mode_ = kConfViewNone;
  std::vector<std::string> speaker_strip_uids_;
  std::string speaker_big_uid_;
  bool is_sharing_screen_ = false;
  bool camera_mirror_ = true;
  std::string log_folder_;
};

// A locale text through the running application, or the key itself.
std::string ConfText(const char* key);
