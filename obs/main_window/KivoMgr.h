// The studio's link-mic facade, in the small form the main window needs
// until the link-mic bridge drives the communication library through it:
// the remote view and leaving the channel.
// Thread: UI thread only.
#pragma once

#include <string>
#include <vector>

#include "LinkMicPanelHost.h"

class KivoMgr {
 public:
  using LinkMicStatus = ::LinkMicStatus;
  struct PlacedCall {
    std::string userId, avatarUrl, nick;
  };

  static KivoMgr* Instance();
  KivoMgr(const KivoMgr&) = delete;
  KivoMgr& operator=(const KivoMgr&) = delete;

  // Closes the remote-guest window; on the anchor the link-mic status ends
  // and the single-picture layout comes back.
  void StopRemoteView();
  // Leaves the RTC channel.
  void QuitLinkMic();
  // Smallest form until the link-mic bridge: notes the call.
  void StopLinkMic(bool notifyPeer);
  int StopLinkMicCount() const { return stopLinkMicCount; }
  // Smallest forms until the link-mic bridge: note the call.
  void StopLive();
  void Logout();
  int StopLiveCount() const { return stopLiveCount; }
  int LogoutCount() const { return logoutCount; }

  LinkMicStatus Status() const { return status; }
  LinkMicStatus GetLinkMicStatus() const { return status; }
  // The engine's current remote party (empty when none).
  std::string GetRemoteUserId() const { return remoteUserId; }
  // Smallest forms until the link-mic bridge: note the calls.
  void StartCall(std::string userId, const std::string& avatarUrl, const std::string& nick);
  void SwitchLayout(bool anchorBig);
  const std::vector<PlacedCall>& PlacedCalls() const { return placedCalls; }
  const std::vector<bool>& LayoutSwitches() const { return layoutSwitches; }
  // Test drive of the call state the bridge would report.
  void SetCallStateForTest(LinkMicStatus newStatus, const std::string& remote) {
    status = newStatus;
    remoteUserId = remote;
  }
  void ClearRecordsForTest() {
    placedCalls.clear();
    layoutSwitches.clear();
    stopLinkMicCount = 0;
  }
  int QuitCount() const { return quitCount; }

 private:
  KivoMgr() = default;
  LinkMicStatus status = LinkMicStatus::Idle;
  int quitCount = 0;
  int stopLinkMicCount = 0;
  int stopLiveCount = 0;
  int logoutCount = 0;
  std::string remoteUserId;
  std::vector<PlacedCall> placedCalls;
  std::vector<bool> layoutSwitches;
};
