// A recording double of the main window as the link-mic facade calls it
// (ILinkMicMainWindow): every call is recorded with its arguments; the live
// meta ids and the answer to the question box are what the test sets.
// Register it with an owner QObject (SetLinkMicMainWindow); deleting the
// owner makes "no main window". Thread: UI thread only.
#pragma once

#include <string>
#include <vector>

#include <QObject>

#include "LinkMicMainWindow.h"
#include "base/message_loop.h"

namespace pellum::test {

class RecordingLinkMicMainWindow : public ILinkMicMainWindow {
 public:
  struct Call {
    std::string op;
    std::vector<std::string> args;
    bool onUiThread = false;
  };

  void GetLiveMetaIds(std::string* cid, std::string* liveUuid) const override {
    *cid = cid_;
    *liveUuid = liveUuid_;
  }
  bool AskYesNo(const char* textKey, const char* titleKey) override {
    Rec("AskYesNo", {textKey, titleKey});
    return yes_;
  }
  void ShowRejectByPeer() override { Rec("ShowRejectByPeer"); }
  void UpdateHoverMsgWndStatus(LinkMicStatus status, int countdown) override {
    Rec("UpdateHoverMsgWndStatus", {std::to_string(static_cast<int>(status)), std::to_string(countdown)});
  }
  void UpdateCalleeInfo(const std::string& userId, const std::string& nick, const std::string& avatarUrl) override {
    Rec("UpdateCalleeInfo", {userId, nick, avatarUrl});
  }
  void UpdateCalleeAvatar(const std::string& bytes) override { Rec("UpdateCalleeAvatar", {bytes}); }
  void ResetCalleeAvatar() override { Rec("ResetCalleeAvatar"); }
  void ShowLinkliveWnd() override { Rec("ShowLinkliveWnd"); }
  void CloseLinkliveWnd() override { Rec("CloseLinkliveWnd"); }
  void SwitchRemoteLayout(bool on) override { Rec("SwitchRemoteLayout", {on ? "true" : "false"}); }
  obs_source* GetRemoteSource() const override { return nullptr; }
  void StopLinkMicAsFans(bool close) override { Rec("StopLinkMicAsFans", {close ? "true" : "false"}); }
  void ChangeLiveMode(int mode) override { Rec("ChangeLiveMode", {std::to_string(mode)}); }
  void ShowHoverMsgWnd() override { Rec("ShowHoverMsgWnd"); }
  void ShowFansEndCallNotify() override { Rec("ShowFansEndCallNotify"); }
  void SetLinkmicKbps(int kbps) override { Rec("SetLinkmicKbps", {std::to_string(kbps)}); }
  bool GetSendRateInited() const override { return sendRateInited_; }
  void SetSendRateInited(bool inited) override {
    Rec("SetSendRateInited", {inited ? "true" : "false"});
    sendRateInited_ = inited;
  }
  void SetFansCallInited() override { Rec("SetFansCallInited"); }

  // Script.
  void SetLiveMeta(const std::string& cid, const std::string& liveUuid) {
    cid_ = cid;
    liveUuid_ = liveUuid;
  }
  void SetAnswerYes(bool yes) { yes_ = yes; }

  // Records.
  const std::vector<Call>& Calls() const { return calls_; }
  std::vector<Call> CallsOf(const std::string& op) const {
    std::vector<Call> out;
    for (const Call& c : calls_)
      if (c.op == op) out.push_back(c);
    return out;
  }
  std::vector<std::string> Ops() const {
    std::vector<std::string> out;
    for (const Call& c : calls_) out.push_back(c.op);
    return out;
  }
  // The countdown values shown, in order (the second argument of every
  // UpdateHoverMsgWndStatus).
  std::vector<int> Countdowns() const {
    std::vector<int> out;
    for (const Call& c : CallsOf("UpdateHoverMsgWndStatus")) out.push_back(std::stoi(c.args[1]));
    return out;
  }
  void Clear() { calls_.clear(); }
  // Records a call made through the main window's object (its slots).
  void RecordSlot(const char* op) { Rec(op); }

 private:
  void Rec(const char* op, std::vector<std::string> args = {}) {
    calls_.push_back(Call{op, std::move(args), base::IsUIThread()});
  }

  std::string cid_, liveUuid_;
  bool yes_ = false;
  bool sendRateInited_ = false;
  std::vector<Call> calls_;
};

// The main window's object as the engine events see it: the slots they
// invoke by name are recorded in the double.
class RecordingMainWindowObject : public QObject {
  Q_OBJECT
 public:
  explicit RecordingMainWindowObject(RecordingLinkMicMainWindow* window) : window_(window) {}
 public slots:
  void LinkMicStart() { window_->RecordSlot("LinkMicStart"); }
  void LinkMicStop() { window_->RecordSlot("LinkMicStop"); }

 private:
  RecordingLinkMicMainWindow* window_;
};

}  // namespace pellum::test
