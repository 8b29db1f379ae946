// Owner of the live-session commands: senders for 500-518 (any thread) and
// the dispatcher of host notifications 0-19 and 100-106 (UI thread only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NtfBILogReq;
struct NtfQMUploadReq;
struct NtfQMUploadCache;
struct NtfFrameDrop;
struct NtfSendMessage;

class IpcNotifyMgr {
 public:
  IpcNotifyMgr() = default;
  IpcNotifyMgr(const IpcNotifyMgr&) = delete;
  IpcNotifyMgr& operator=(const IpcNotifyMgr&) = delete;

  void Init();
  void Uninit();

  // False in the live-only build, which has no conference session.
  static void SetConferenceCommandsClaimed(bool claimed);

  // True when the command belongs to the notification ranges (claimed).
  bool HandleNotifyCmds(int cmd, const std::string& payload);

  void ReqCreateLive(int liveType, const std::string& cid, int64_t orgId, const std::string& title,
                     const std::string& coverUrl, int recordSeenLevel, int startByPreview,
                     const std::vector<std::string>& shareToCids);
  void ReqStopLive(int liveType, const std::string& cid, int64_t orgId, const std::string& liveUuid);
  void ReqLiveShare(int x, int y);
  void ReqLiveLinkCmd(const std::string& command, const std::string& channelId, const std::string& seqId,
                      const std::string& data);
  void ReqReceiveLinkMicCall(const std::string& anchor_id, const std::string& cid, const std::string& liveUuid);
  void NtfLinkMicStop(bool close);
  void ReqBILog(const NtfBILogReq& req);
  // Hands the record to the main window's batching (510 every 30 s) when the
  // main window exists; the check and the hand-over run in one UI task.
  void ReqQMUpload(const NtfQMUploadReq& req);
  void ReqUploadQMs(const NtfQMUploadCache& cache);
  void ReqUploadQMsSync(const NtfQMUploadCache& cache);
  void ReqUploadQMsWithOneWay(const NtfQMUploadCache& cache);
  void NtfCancelCall();
  void ReqLiveStartAndShare(const std::string& cid, const std::string& title, const std::string& coverUrl,
                            int recordSeenLevel);
  void ReqConfirmStartAndShare();
  void ReqCheckStartOrShare();
  void NtfFrameDropInfo(const NtfFrameDrop& drop);
  void NtfMainframeShow();
  void NtfSendMessageToGroup(const NtfSendMessage& message);
  void NtfStreamSuccess();
};
