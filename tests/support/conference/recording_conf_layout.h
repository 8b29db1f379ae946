// Test doubles of the conference windows: a layout container whose tiles are
// recording render views, and the main and member-list windows, each keeping
// a log of the calls the manager made. UI thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "CConferenceManager.h"
#include "recording_render_view.h"

// Container double: action methods append a log entry, while IsValidIndex, GetPageSize,
// GetViewWId, GetViewWidget and GetIndexbyRowColumn only answer.
class RecordingConfLayout : public IConfViewContainer {
 public:
  // `tiles` tile indexes 0 .. tiles-1 are valid; a page holds `page_size`.
  RecordingConfLayout(int tiles, int page_size, int tile_width = 320, int tile_height = 180);

  void Attach() override { Add("Attach"); }
  void Detach() override { Add("Detach"); }
  std::vector<int> ChangeToView(int count) override;
  IConfRenderView* GetViewWId(int index) override;
  QWidget* GetViewWidget(int index) override;
  void CalcViewsSize() override { Add("CalcViewsSize"); }
  void OnMove() override { Add("OnMove"); }
  void OnAppActive() override { Add("OnAppActive"); }
  void UpdateVideoSize(int index, int width, int height) override;
  void UpdateViewNick(int index, const std::string& nick, const std::string& uid) override;
  void UpdateViewSpeaking(int index, bool is_speaking) override;
  void UpdateViewMute(int index, bool is_mute) override;
  void UpdateViewOrg(int index, const std::string& org) override;
  void UpdateViewCamera(int index, bool is_off) override;
  void UpdateViewShareScreen(int index, bool sharing) override;
  void ResetAllViewsControls() override { Add("ResetAllViewsControls"); }
  void OnSizeChange() override { Add("OnSizeChange"); }
  void ShowPreviousNextButton(bool show) override { Add(std::string("ShowPreviousNextButton:") + (show ? "1" : "0")); }
  void UpdateCameraMute(int index, bool mute) override;
  // Validity follows views_, which always has the same length as widgets_.
  bool IsValidIndex(int index) override { return index >= 0 && index < static_cast<int>(views_.size()); }
  int GetIndexbyRowColumn(int row, int column) override;
  int GetPageSize() override { return page_size_; }
  void ShowBigView(bool show) override { Add(std::string("ShowBigView:") + (show ? "1" : "0")); }

  // Gives the recording view for a test to inspect; unlike GetViewWId it throws on a bad index
  // instead of returning null.
  RecordingRenderView* View(int index) { return views_.at(static_cast<size_t>(index)).get(); }
  // Resizes a tile's widget so code reading widget geometry sees the new size; not logged.
  void SetTileSize(int index, int width, int height);
  // Changes the limit ChangeToView checks and what GetPageSize reports; not logged.
  void SetPageSize(int page_size) { page_size_ = page_size; }
  const std::vector<std::string>& Calls() const { return calls_; }
  int Count(const std::string& call) const;
  // Lets a test look only at calls made after this point.
  void ClearCalls() { calls_.clear(); }

 private:
  void Add(const std::string& call) { calls_.push_back(call); }

  // May be zero or negative; ChangeToView counts it as at least 1.
  int page_size_;
  // The views and widgets sit behind unique_ptr, so pointers given out do not move if the vectors
  // reallocate, and they die with the layout.
  std::vector<std::unique_ptr<RecordingRenderView>> views_;
  std::vector<std::unique_ptr<QWidget>> widgets_;
  // Every logged call, oldest first.
  std::vector<std::string> calls_;
};

// Main-window double with the same log scheme; the flag setters format their entry through Flag.
class RecordingConfMainWindow : public IConfMainWindow {
 public:
  // The QString is converted with toStdString so it fits the std::string log.
  void ShowToast(const QString& text) override { Add("ShowToast:" + text.toStdString()); }
  void UpdateMultiPageBtns(int pages, int current) override;
  void UpdateConfTitle(int joined, int unjoined) override;
  void UpdateRemoteUserMuteIcon(const std::string& uid, StreamTrack track, bool muted) override;
  void UpdateMuteIcon(StreamTrack track, bool muted) override;
  void SetGridModeBtnChecked(bool checked) override { Add(Flag("SetGridModeBtnChecked", checked)); }
  void SetScreenShareBtnChecked(bool checked) override { Add(Flag("SetScreenShareBtnChecked", checked)); }
  void SetMembersBtnChecked(bool checked) override { Add(Flag("SetMembersBtnChecked", checked)); }
  void ShowDeviceDetectWindow(bool show) override { Add(Flag("ShowDeviceDetectWindow", show)); }
  void SetClosedByIpc(bool closed) override { Add(Flag("SetClosedByIpc", closed)); }
  void LeaveConf(bool without_asking) override { Add(Flag("LeaveConf", without_asking)); }
  void BringToTop() override { Add("BringToTop"); }
  void ShowUnjoinedMembers() override { Add("ShowUnjoinedMembers"); }
  // Logs the request and always reports success.
  bool close() override {
    Add("close");
    return true;
  }
  // Reads the public minimized field, which a test sets; showNormal only logs and does not clear
  // it.
  bool isMinimized() const override { return minimized; }
  void showNormal() override { Add("showNormal"); }

  bool minimized = false;
  const std::vector<std::string>& Calls() const { return calls_; }
  int Count(const std::string& call) const;
  std::string Last(const std::string& prefix) const;
  void ClearCalls() { calls_.clear(); }

 private:
  // Example: Flag("LeaveConf", true) gives LeaveConf:1.
  static std::string Flag(const char* name, bool v) { return std::string(name) + ":" + (v ? "1" : "0"); }
  void Add(const std::string& call) { calls_.push_back(call); }
  std::vector<std::string> calls_;
};

// Member-list double: adds and removes log only the uid, while UpdateMemberInfo also logs nick,
// org and header image.
class RecordingConfMembersWindow : public IConfMembersWindow {
 public:
  void AddJoinedMember(const std::string& uid, const ConfMemberProfile&) override { Add("AddJoined:" + uid); }
  void RemoveJoinedMember(const std::string& uid) override { Add("RemoveJoined:" + uid); }
  void AddUnjoinedMember(const std::string& uid, const ConfMemberProfile&) override { Add("AddUnjoined:" + uid); }
  void RemoveUnjoinedMember(const std::string& uid) override { Add("RemoveUnjoined:" + uid); }
  void UpdateMemberInfo(const std::string& uid, const ConfMemberProfile& profile) override {
    Add("UpdateMemberInfo:" + uid + ":" + profile.nick + ":" + profile.org + ":" + profile.header_image);
  }
  const std::vector<std::string>& Calls() const { return calls_; }
  int Count(const std::string& call) const;

 private:
  void Add(const std::string& call) { calls_.push_back(call); }
  std::vector<std::string> calls_;
};
