// Usage and quality events for the host (command 510). Thread: every Commit*
// may be called from any thread; the reporter keeps no state.
#pragma once

#include <cstdint>
#include <list>
#include <string>

struct NtfQMUploadCache;

enum QM_LiveMode { QM_LiveMode_Live = 0, QM_LiveMode_LinkMic = 1 };

// The cache of one latency event.
NtfQMUploadCache PackQMReq(const std::string& monitorPoint, QM_LiveMode mode, int64_t time);

class SorviQMReporter {
 public:
  static SorviQMReporter* Instance();

  SorviQMReporter(const SorviQMReporter&) = delete;
  SorviQMReporter& operator=(const SorviQMReporter&) = delete;

  void CommitVideoCaptureConsume(QM_LiveMode mode, int64_t time);
  void CommitVideoEncodeConsume(QM_LiveMode mode, int64_t time);
  void CommitAudioCaptureConsume(QM_LiveMode mode, int64_t time);
  void CommitAudioEncodeConsume(QM_LiveMode mode, int64_t time);
  void CommitRtmpConnectionResult(int code);
  void CommitLinkMicConnectionResult(int code);
  void CommitLinkMicCallResult(int code);
  // Goes over the one-way channel: the tools mode opens no TCP link.
  void CommitExportMp4Result(int code);
  void CommitSorviLaunchConsume();
  void CommitScreenResolution();
  void CommitAudioDesyncResult(bool desync, std::list<std::string> mics);
  void CommitFrameLag(int lag_count, double lag_percentage, int process_cpu_cost, int sys_cpu_usage);
  void CommitFrameDrop(const std::string& cid, const std::string& live_uuid, double percentage);
  void CommitPerformanceInfo(int physical_cores, int logical_cores, int frequency);
  void CommitPushStreamStuck(bool stuck, int lag, int skip, int drop);
  void CommitCrash(bool, const std::string&);

  std::string GetVideoAdapterNames();

 private:
  SorviQMReporter() = default;
};
