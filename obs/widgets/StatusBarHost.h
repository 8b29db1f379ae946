// What the status bar needs of the main window and its output handler.
// UI thread only.
#pragma once

#include <QString>

#include <obs.h>

#include <cstdint>
#include <string>
#include <vector>

struct UploadLogItem {
  int64_t time = 0;  // seconds since the epoch
  std::wstring tag;
  int32_t kbps = 0;
  int32_t sentFramesPerSecond = 0;
  int32_t processors = 0;
  int32_t physicalMemoryMiB = 0;
  std::wstring cpuUsage;
  std::wstring extra1;
  std::wstring extra2;
  std::vector<std::wstring> extraList;
};

class IStatusBarHost {
 public:
  virtual ~IStatusBarHost() = default;

  // The live session's bitrate adaptation and reports.
  virtual void UpdateRealTimeBandwidth(int kbps, int droppedFrames) = 0;
  virtual void DoFrameDropQmReport(double percentage) = 0;
  virtual void OnFrameDropCallback(int droppedFrames, double percentage) = 0;
  virtual int GetCodeRate() const = 0;
  virtual bool HasVisibleVideoSource() const = 0;
  virtual int GetLinkmicKbps() const = 0;
  virtual bool GetSendRateInited() const = 0;
  virtual void SetSessionTimeString(const QString& text) = 0;
  virtual void UpdateStreamingTime(int seconds) = 0;
  virtual void SetHoverbarActiveTick(bool active) = 0;
  virtual void ShowToast(const QString& text) = 0;
  virtual void ZpUploadLog(const UploadLogItem& item) = 0;

  // The output handler (none before the main window has built it).
  virtual bool HasOutputHandler() const = 0;
  // Stream, recording or stream delay active.
  virtual bool OutputsActive() const = 0;
  virtual obs_output_t* HandlerStreamOutput() const = 0;

  // The main window's process CPU usage (libobs's tracker).
  virtual double CpuUsage() const = 0;

  // The live-only status bar's network verdict of each bandwidth sample
  // (state 0 good, 1 poor, 2 broken; rate in kb/s), and whether the live is
  // a public one (switch live-type 2), where the strip shows no verdict.
  virtual void UpdateNetworkWidget(int /*state*/, int /*kbps*/) {}
  virtual bool IsPublicLive() const { return false; }
};
