// The live session's status line: dot, session time, bitrate and network
// verdict. UI thread only; the libobs signal callbacks run on the emitting
// thread and only forward to the slots (queued).
#pragma once

#include <QObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <obs.h>

#include <cstdint>
#include <functional>
#include <string>

class IStatusBarHost;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

class OBSBasicStatusBar : public QObject {
  Q_OBJECT

 public:
  // How the status bar reads its output and the clock; tests replace parts.
  struct Readers {
    std::function<uint64_t(obs_output_t*)> totalBytes;
    std::function<int(obs_output_t*)> framesDropped;
    std::function<int(obs_output_t*)> totalFrames;
    std::function<int(obs_output_t*)> activeDelay;
    std::function<uint64_t()> nowNs;
  };
  static Readers DefaultReaders();

  OBSBasicStatusBar(IStatusBarHost* main, QWidget* host);
  // The live-only window's status strip: the network verdict also goes to
  // the icon button and the tips label (and to the host's network pop-up).
  OBSBasicStatusBar(IStatusBarHost* main, QWidget* host, QPushButton* networkIcon, QLabel* networkTips);
  ~OBSBasicStatusBar() override;

  OBSBasicStatusBar(const OBSBasicStatusBar&) = delete;
  OBSBasicStatusBar& operator=(const OBSBasicStatusBar&) = delete;

  void SetReaders(Readers readers);
  void SetRefreshInterval(int milliseconds);
  // Tests: continue the session time from `seconds`.
  void SetSessionSeconds(int seconds) { totalSeconds = seconds; }
  // The label the one-second session-time update also writes into.
  void SetSessionTimeLabel(QLabel* label) { sessionTimeLabel = label; }
  // The session counter as "hh:mm:ss"; hours are not wrapped at 24.
  QString GetSessionTime() const;
  // The live-only verdict of one sample (what UpdateBandwidth applies).
  // Public for tests: they drive it with scripted samples.
  void ApplyNetworkVerdict(int kbps, double shownKbps, int dropped);
  int LastNetworkState() const { return lastNetworkState; }

  void StreamStarted(obs_output_t* output);
  void StreamStopped(bool stop);
  void StreamDelayStarting(int seconds);
  void StreamDelayStopping(int seconds);
  void RecordingStarted(obs_output_t* output);
  void RecordingStopped();
  void KivoStarted(obs_output_t* output);
  void KivoStopped();

  void Activate();
  void Deactivate(bool stop);
  void UpdateDelayMsg();
  void UpdateBandwidth();
  void UpdateSessionTime();
  void UpdateDroppedFrames();

  // For the window and tests.
  QLabel* StatusDot() const { return statusSquare; }
  QLabel* SessionTimeLabel() const { return sessionTime; }
  QLabel* BitrateLabel() const { return kbps; }
  QLabel* DelayLabel() const { return delayInfo; }
  QLabel* DroppedFramesLabel() const { return droppedFrames; }
  QLabel* CpuLabel() const { return cpuUsage; }
  QLabel* Separator() const { return separator; }
  bool IsActive() const { return active; }
  int SessionSeconds() const { return totalSeconds; }
  int ReconnectAttempts() const { return retries; }
  int SampleCounter() const { return bitrateUpdateSeconds; }
  int RefreshTimerCount() const;
  static int FrameDropReportsLeft();

  static void OBSOutputReconnect(void* data, calldata_t* params);
  static void OBSOutputReconnectSuccess(void* data, calldata_t* params);

 public slots:
  void Reconnect(int seconds);
  void ReconnectSuccess();
  void UpdateStatusBar();
  void UpdateCPUUsage();
  void DoUpdoadLog();

 private:
  void StartRefreshTimer();
  void SetBitrateText(double shownKbps, const QString& word, const char* style);
  void DisconnectStreamSignals();

  QLabel* delayInfo;
  QLabel* droppedFrames;
  QLabel* statusSquare;
  QLabel* sessionTime;
  QLabel* cpuUsage;
  QLabel* kbps;
  QLabel* separator;
  QWidget* hostWidget;
  IStatusBarHost* main;
  QPointer<QPushButton> networkIcon;
  QPointer<QLabel> networkTips;
  QPointer<QLabel> sessionTimeLabel;
  int lastNetworkState = 0;

  obs_output_t* streamOutput = nullptr;
  obs_output_t* recordOutput = nullptr;
  obs_output_t* kivoOutput = nullptr;
  bool active = false;

  int retries = 0;
  int totalSeconds = 0;
  int reconnectTimeout = 0;
  int delaySecTotal = 0;
  int delaySecStarting = 0;
  int delaySecStopping = 0;
  int bitrateUpdateSeconds = 0;
  uint64_t lastBytesSent = 0;
  uint64_t lastBytesSentTime = 0;
  uint64_t dropWindowStart = 0;
  int lastDroppedFrames = 0;
  QPointer<QTimer> refreshTimer;
  int blinkCounter = 0;
  QPointer<QTimer> logUploadTimer;
  int logUploadInterval = 10000;
  std::wstring logUploadTag;
  int lastKbps = 0;
  int sentFramesPerSecond = 0;
  int lastSentFrames = 0;
  int windowTotalFrames = 0;
  int windowDroppedFrames = 0;
  bool fullStartPending = false;

  Readers readers;
  int refreshInterval = 1000;
};
