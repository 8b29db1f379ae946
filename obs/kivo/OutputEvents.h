// The stream output's health events to the host: the RTMP connect result,
// frame lag and frame drop (usage events and commands 518 and 514).
// Thread: the libobs thread that reports them (the status bar's frame drop
// on the UI thread); nothing here touches widgets.
#pragma once

namespace output_events {

// Usage event "rtmp_connect" {result = (code == 0), retcode} posted to the
// worker pool; then, on success, 518 on the calling thread.
void RtmpConnect(int retCode);
// Usage event "frame_lag" with the process's CPU share, the given system CPU
// use and the machine facts, posted to the worker pool.
void FrameLag(int lagged, double percentage, double systemCpu);
// 514 {drop_frame, percentage} at once on the calling thread.
void FrameDrop(int dropped, double percentage);

}  // namespace output_events
