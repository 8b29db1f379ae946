// The studio's link-mic facade, in the small form the main window needs
// until the link-mic bridge drives the communication library through it:
// the remote view and leaving the channel.
// Thread: UI thread only.
#pragma once

class KivoMgr {
 public:
  enum class LinkMicStatus { Idle = 0, Calling = 1, InCall = 2, Rejected = 3, Ended = 5 };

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
  int QuitCount() const { return quitCount; }

 private:
  KivoMgr() = default;
  LinkMicStatus status = LinkMicStatus::Idle;
  int quitCount = 0;
  int stopLinkMicCount = 0;
  int stopLiveCount = 0;
  int logoutCount = 0;
};
