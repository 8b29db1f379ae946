// Recording doubles for the receivers of host notifications.
#pragma once

#include <QObject>
#include <QThread>
#include <QCoreApplication>

#include <string>
#include <vector>

#include "HostLinkReceivers.h"
#include "ICustomIPCClientCallback.h"
#include "IpcRecords.h"

namespace hostlink_test {

// Compares the calling thread with the thread of the QCoreApplication, so an application object
// must exist before any receiver is called.
inline bool IsMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// One recorded call: the operation and its arguments flattened to texts.
struct Call {
  std::string op;
  std::vector<std::string> args;
  bool on_main_thread = false;
  // Equality ignores on_main_thread, so expected calls can be written without it and the thread is
  // checked separately.
  bool operator==(const Call& o) const { return op == o.op && args == o.args; }
};

// Prints a call for gtest failure messages. For example, {"msg", {"5", "hi"}} prints as
// msg("5","hi").
inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  os << c.op << "(";
  for (size_t i = 0; i < c.args.size(); ++i)
    os << (i ? "," : "") << '"' << c.args[i] << '"';
  return os << ")";
}

// Records transport callbacks in order of arrival as "msg" (command number as text, then the
// message), "connected" and "error".
class RecordingTransportReceiver : public ICustomIPCClientCallback {
 public:
  void OnChannelMsgFromServer(int cmd, const char* text) override {
    calls.push_back({"msg", {std::to_string(cmd), text}, IsMainThread()});
  }
  void OnChannelConnected() override { calls.push_back({"connected", {}, IsMainThread()}); }
  void OnChannelError() override { calls.push_back({"error", {}, IsMainThread()}); }
  // Counts recorded calls with the given op. For example, after two errors, Count("error") returns
  // 2.
  size_t Count(const std::string& op) const {
    size_t n = 0;
    for (const auto& c : calls)
      n += c.op == op;
    return n;
  }
  std::vector<Call> calls;
};

class RecordingMainWindow : public QObject, public IHostLinkMainWindow {
 public:
  // Appends a call named after the overridden method, together with whether it ran on the main
  // thread.
  void Rec(const char* op, std::vector<std::string> args = {}) { calls.push_back({op, std::move(args), IsMainThread()}); }
  void InitLiveMetaInfo(std::string p) override { Rec("InitLiveMetaInfo", {p}); }
  void SetLiveCreateSuccess(std::string p) override { Rec("SetLiveCreateSuccess", {p}); }
  void SetLiveCreateFailed(std::string p) override { Rec("SetLiveCreateFailed", {p}); }
  void SetLiveRecoveryInfo(std::string p) override { Rec("SetLiveRecoveryInfo", {p}); }
  void SetLiveStopSuccess(std::string p) override { Rec("SetLiveStopSuccess", {p}); }
  void SetLiveStopFailed(std::string p) override { Rec("SetLiveStopFailed", {p}); }
  void SetBringToTop() override { Rec("SetBringToTop"); }
  void SetBringToTopExceptShareScreen() override { Rec("SetBringToTopExceptShareScreen"); }
  void SetGotNewConvMsg(std::string p) override { Rec("SetGotNewConvMsg", {p}); }
  void SetLikesCount(std::string p) override { Rec("SetLikesCount", {p}); }
  void SetViewsCount(std::string p) override { Rec("SetViewsCount", {p}); }
  void SetLinkLivePush(std::string p) override { Rec("SetLinkLivePush", {p}); }
  void SetReqLinkMic(std::string p) override { Rec("SetReqLinkMic", {p}); }
  void InitLinkMicInfo(std::string p) override { Rec("InitLinkMicInfo", {p}); }
  void SetLinkMicInfo(const std::string& a, const std::string& b, const std::string& c) override {
    Rec("SetLinkMicInfo", {a, b, c});
  }
  void HandleLinkMicError(const std::string& scene, const std::string& code, const std::string& msg) override {
    Rec("HandleLinkMicError", {scene, code, msg});
  }
  // The flag comes first as "true" or "false", followed by the cids. For example, true with
  // {"a","b"} records {"true","a","b"}.
  void HandleStartAndShareNtf(bool answer, const std::vector<std::string>& cids) override {
    std::vector<std::string> args{answer ? "true" : "false"};
    args.insert(args.end(), cids.begin(), cids.end());
    Rec("HandleStartAndShareNtf", args);
  }
  // The count is stored as text, so 3 is recorded as "3".
  void HandleShareLiveCountChange(int count) override { Rec("HandleShareLiveCountChange", {std::to_string(count)}); }
  void OnChannelError() override { Rec("OnChannelError"); }
  void ForceExitProcess() override { Rec("ForceExitProcess"); }
  // Only page, monitorPoint and arg are recorded; the request's type is not.
  void ReqQMUpload(const NtfQMUploadReq& r) override { Rec("ReqQMUpload", {r.page, r.monitorPoint, r.arg}); }
  std::vector<Call> calls;
};

class RecordingLinkMic : public IHostLinkMic {
 public:
  void StartCall(std::string uid, const std::string& avatar, const std::string& nick) override {
    calls.push_back({"StartCall", {uid, avatar, nick}, IsMainThread()});
  }
  void Answer(int type) override { calls.push_back({"Answer", {std::to_string(type)}, IsMainThread()}); }
  // The status getters return fixed values and are not recorded.
  LinkMicStatus GetLinkMicStatus() const override { return LinkMicStatus::Idle; }
  std::string GetRemoteUserId() const override { return std::string(); }
  void Redial() override { calls.push_back({"Redial", {}, IsMainThread()}); }
  // Booleans are recorded as "1" or "0".
  void StopLinkMic(bool close) override { calls.push_back({"StopLinkMic", {close ? "1" : "0"}, IsMainThread()}); }
  void SwitchLayout(bool own) override { calls.push_back({"SwitchLayout", {own ? "1" : "0"}, IsMainThread()}); }
  std::vector<Call> calls;
};

class RecordingConference : public IHostConference {
 public:
  // Same recording helper as the main-window double.
  void Rec(const char* op, std::vector<std::string> args = {}) { calls.push_back({op, std::move(args), IsMainThread()}); }
  void OnIpcConfJoin(const std::string& p) override { Rec("OnIpcConfJoin", {p}); }
  void OnIpcConfMemberChanged(const std::string& p) override { Rec("OnIpcConfMemberChanged", {p}); }
  void OnIpcConfUserProfileChanged(const std::string& p) override { Rec("OnIpcConfUserProfileChanged", {p}); }
  void OnIpcMemberCommand(const std::string& p) override { Rec("OnIpcMemberCommand", {p}); }
  void OnIpcStartPublish(const std::string& p) override { Rec("OnIpcStartPublish", {p}); }
  void OnIpcConfTerminate(const std::string& p) override { Rec("OnIpcConfTerminate", {p}); }
  void OnIpcAddMemberFinish() override { Rec("OnIpcAddMemberFinish"); }
  std::vector<Call> calls;
};

}  // namespace hostlink_test
