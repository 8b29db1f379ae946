// A recording double of the link-mic facade as the host link, the hover
// windows and the live session see it (IHostLinkMic): the status and the
// remote user id are what the test sets, every call is recorded.
// Thread: UI thread only, as the interface.
#pragma once

#include <string>
#include <vector>

#include "hostlink/HostLinkReceivers.h"

namespace pellum::test {

class RecordingHostLinkMic : public IHostLinkMic {
 public:
  struct PlacedCall {
    std::string userId, avatarUrl, nick;
  };

  void StartCall(std::string uid, const std::string& avatar_url, const std::string& nick) override {
    placedCalls_.push_back(PlacedCall{std::move(uid), avatar_url, nick});
  }
  void Answer(int answer_type) override { answers_.push_back(answer_type); }
  LinkMicStatus GetLinkMicStatus() const override { return status_; }
  std::string GetRemoteUserId() const override { return remoteUserId_; }
  void Redial() override { redials_++; }
  void StopLinkMic(bool close) override { stops_.push_back(close); }
  void SwitchLayout(bool ownPictureBig) override { layoutSwitches_.push_back(ownPictureBig); }

  // Script.
  void SetCallStateForTest(LinkMicStatus status, const std::string& remoteUserId) {
    status_ = status;
    remoteUserId_ = remoteUserId;
  }
  void ClearRecordsForTest() {
    placedCalls_.clear();
    answers_.clear();
    stops_.clear();
    layoutSwitches_.clear();
    redials_ = 0;
  }

  // Records.
  const std::vector<PlacedCall>& PlacedCalls() const { return placedCalls_; }
  const std::vector<int>& Answers() const { return answers_; }
  const std::vector<bool>& Stops() const { return stops_; }
  int StopLinkMicCount() const { return static_cast<int>(stops_.size()); }
  const std::vector<bool>& LayoutSwitches() const { return layoutSwitches_; }
  int RedialCount() const { return redials_; }

 private:
  LinkMicStatus status_ = LinkMicStatus::Idle;
  std::string remoteUserId_;
  std::vector<PlacedCall> placedCalls_;
  std::vector<int> answers_;
  std::vector<bool> stops_;
  std::vector<bool> layoutSwitches_;
  int redials_ = 0;
};

}  // namespace pellum::test
