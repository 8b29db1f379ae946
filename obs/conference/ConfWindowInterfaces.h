// What the conference manager calls on the conference main window and on the
// member list window; the windows implement these.
// Thread: UI thread only.
#pragma once

#include <QString>

#include <string>

#include "quorel/quorel.h"

// Only referenced by const reference here, so a declaration is enough.
struct ConfMemberProfile;

// Pure interface: an implementer supplies every method, including the three named like QWidget's
// members.
class IConfMainWindow {
 public:
  virtual void ShowToast(const QString& text) = 0;
  virtual void UpdateMultiPageBtns(int pages, int current) = 0;
  virtual void UpdateConfTitle(int joined, int unjoined) = 0;
  virtual void UpdateRemoteUserMuteIcon(const std::string& uid, StreamTrack track, bool muted) = 0;
  virtual void UpdateMuteIcon(StreamTrack track, bool muted) = 0;
  virtual void SetGridModeBtnChecked(bool checked) = 0;
  virtual void SetScreenShareBtnChecked(bool checked) = 0;
  virtual void SetMembersBtnChecked(bool checked) = 0;
  virtual void ShowDeviceDetectWindow(bool show) = 0;
  virtual void SetClosedByIpc(bool closed) = 0;
  virtual void LeaveConf(bool without_asking) = 0;
  virtual void BringToTop() = 0;
  virtual void ShowUnjoinedMembers() = 0;
  // QWidget's close, isMinimized and showNormal are not virtual, so a QWidget-derived implementer
  // still declares these itself.
  virtual bool close() = 0;
  virtual bool isMinimized() const = 0;
  virtual void showNormal() = 0;

 protected:
  // Protected and non-virtual: code holding only this interface cannot delete the window through
  // it; the owner deletes the concrete type.
  ~IConfMainWindow() = default;
};

// Member list updates keyed by uid. Adds and updates carry the full profile, and removals carry
// the uid only.
class IConfMembersWindow {
 public:
  virtual void AddJoinedMember(const std::string& uid, const ConfMemberProfile& profile) = 0;
  virtual void RemoveJoinedMember(const std::string& uid) = 0;
  virtual void AddUnjoinedMember(const std::string& uid, const ConfMemberProfile& profile) = 0;
  virtual void RemoveUnjoinedMember(const std::string& uid) = 0;
  virtual void UpdateMemberInfo(const std::string& uid, const ConfMemberProfile& profile) = 0;

 protected:
  // Same rule as the main window: no deletion through this interface.
  ~IConfMembersWindow() = default;
};
