// The studio's link-mic facade: the call state of this studio process,
// dialling, answering and ending a call, the call countdown and the
// 35-second call timeout, the remote-guest window, and the identity, role and
// channel commands it forwards to KivoController.
// Thread: call control and the main-window calls on the UI thread only;
// instance() may be reached first from any thread; GetLinkMicStatus and the
// forwarding setters from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "LinkMicStatus.h"
#include "hostlink/HostLinkReceivers.h"
#include "task_pool.h"

struct obs_source;

class KivoMgr : public IHostLinkMic {
 public:
  enum Role { Anchor = 0, Guest = 1 };
  enum AnswerType { Accept = 1, Reject = 2 };

  static KivoMgr* instance();
  // Makes the facade the host link's receiver of notifications 14 and 16.
  static void RegisterWithHostLink();

  KivoMgr(const KivoMgr&) = delete;
  KivoMgr& operator=(const KivoMgr&) = delete;

  // Identity and forwarding.
  void SetPushRtmpurl(const std::string& url);
  void SetDid(const std::string& did);
  void SetLocalUserId(const std::string& uid);
  void SetRole(Role role);
  void SetBizId(const std::string& bizId);
  void Logon();
  void Logout();
  void StartLive();
  void StopLive();
  void QuitLinkMic();
  void KickLinkMic();
  void SwitchLayout(bool ownPictureBig) override;
  void OnRecvPush(const std::string& bytes);
  std::string GetRemoteUserId() const override;
  LinkMicStatus GetLinkMicStatus() const override;
  void SetLinkMicStatus(LinkMicStatus status);
  void ShowRemoteView();
  // The source showing the partner (a new reference the caller releases), or
  // null. Any thread.
  obs_source* GetRemoteSource();

  // Call control (UI thread).
  void StartCall(std::string uid, const std::string& avatar_url, const std::string& nick) override;
  void Redial() override;
  void Answer(int answer_type) override;
  void onAnswered(const std::string& channelId, const std::string& callId, const std::string& peerUserId,
                  int answer);
  void StopLinkMic(bool close) override;
  void StopRemoteView();
  void OnCallingTimer();

  // ---- Media hand-over ----
  // The studio's mixed picture (tightly packed I420, three plane pointers
  // valid during the call) to the engine, on the caller's thread.
  void DeliverVideoFrame(unsigned width, unsigned height, unsigned char** planes);
  // The studio's mixed sound (16-bit interleaved) to the engine in chunks of
  // 441 sample frames. Thread: the one-thread pool "task_pool_deliver" only.
  void DeliverAudioFrame(const unsigned char* samples, unsigned frames, unsigned bytesPerFrame, unsigned channels,
                         unsigned sampleRate, uint64_t timestamp);
  // The partner's decoded picture onto the remote source. Thread: the
  // library's rendering thread; frames come one at a time.
  void RecvRemoteVideo(unsigned width, unsigned height, const unsigned char* const* planes);
  // The remote source the partner's picture goes to, published by the main
  // window when the remote window's source exists and withdrawn (null)
  // before the source or the window goes. The facade keeps a reference.
  void PublishRemoteSource(obs_source* source);

  // The audio buffer's positions and the last delay (tests).
  struct AudioBufferState {
    int read = 0;
    int write = 0;
    int lastDelay = 0;
  };
  AudioBufferState AudioBufferForTesting() const;
  void ResetAudioBufferForTesting();
  // The clock of the audio delay (os_gettime_ns unless a test sets another).
  void SetClockForTesting(uint64_t (*clock)());

  // State for the UI thread's readers (tests and the windows).
  bool CountdownRunning() const { return countdownToken_ != nullptr; }
  std::map<std::string, int64_t> PendingCalls() const { return pendingCalls_; }
  bool RemoteSizeAnnounced() const { return remoteSizeAnnounced_.load(); }

 private:
  KivoMgr();
  void OnCallTimeout(const std::string& uid);

  void SendAudioChunks(unsigned bytesPerFrame, unsigned channels, unsigned sampleRate, int old, unsigned delay,
                       bool* firstOfCall);

  std::atomic<bool> remoteSizeAnnounced_{false};
  // Audio hand-over: touched on the "task_pool_deliver" thread only.
  static constexpr int kAudioCapacity = 102400;
  std::unique_ptr<unsigned char[]> audioBuffer_{new unsigned char[kAudioCapacity]};
  int audioRead_ = 0;
  int audioWrite_ = 0;
  int lastAudioDelay_ = 0;
  std::atomic<uint64_t (*)()> clock_;
  // The published remote source (a reference of its own; frames go in under
  // its lock) and the one frame record's lock.
  mutable std::mutex remoteSourceMutex_;
  obs_source* remoteSource_ = nullptr;
  std::mutex remoteFrameMutex_;
  // Written on the UI thread, read on library threads too.
  std::atomic<int> status_{static_cast<int>(LinkMicStatus::Idle)};
  task_pool::RepeatToken countdownToken_;
  uint64_t countdownGeneration_ = 0;
  int countdownTicks_ = 0;
  std::map<std::string, int64_t> pendingCalls_;
};
