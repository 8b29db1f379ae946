// What the studio needs of the desktop beyond Qt and libobs: screens, window
// stacking, processor facts, process activation. Linux (X11) versions.
// Thread: main thread (window functions); the processor facts anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

struct MonitorInfo {
  int32_t x, y, cx, cy;  // device pixels, truncated towards zero
};

void GetMonitors(std::vector<MonitorInfo>& monitors);
// The install tree's root (the folder above bin/); empty when unknown.
std::string GetResourcePath();
// The user's videos folder (created when missing), else $HOME.
std::string GetDefaultVideoSavePath();
bool IsAlwaysOnTop(QWidget* window);
// With `enable` and `raiseLevel` the window also goes above the other
// stay-on-top windows: X11 has no level above _NET_WM_STATE_ABOVE, so a shown
// window is asked into that state again and raised to the top of the stack.
// A window that has its native window keeps it (and stays shown or hidden).
void SetAlwaysOnTop(QWidget* window, bool enable, bool raiseLevel = false);
// Orders the native window of `upper` directly above that of `lower`.
void SetWindowAboveAnotner(QWidget* upper, QWidget* lower);
// false: mouse events pass through the widget's native window to what lies
// below it (an empty XFixes input shape); true: the window receives them
// again. The window is not re-created, so a shown window stays shown.
void SetWindowAcceptMouseEvent(QWidget* window, bool accept);
// The window server's display synchronisation: nothing to change on Linux.
void EnableOSXVSync(bool enable);
// Height of a global menu bar: none on Linux.
int GetMenubarHeight();
// Asks the application to quit (the orderly shutdown of main() follows).
void ForceExit();
// Tests that run the studio in their own process: the request is handed to
// `observer` instead of quitting (null restores quitting).
void SetForceExitObserverForTesting(void (*observer)());
// Makes the named capture device the default input (PulseAudio via pactl).
void SetCurrentInputAudio(const std::string& name);
// Forcing a light appearance: nothing to force on Linux; returns 0.
int DisableDarkMode();
void BringWidToTop(uint64_t window_id);
// Activates the top-level window of that process: through the window manager
// (EWMH _NET_ACTIVE_WINDOW), or without one by raising and focusing it.
void BringPidToTop(int pid);
// Processor facts for the performance statistics. Core counts: physical
// cores and logical processors from /proc/cpuinfo (0 for what cannot be
// read); 0 on success, -1 when no core was found.
int GetCPUCoreNumbersInternal(int& physical_cores, int& logical_cores);
// A fixed figure (the studio reads nothing of the machine's memory).
int GetAvailabeMemoryInternal();
// The highest (else the current) processor frequency in MHz; 0 when unknown.
double GetCPUFrequencyInternal();
// Always true.
bool IsDiscreteGraphicsInternal();
// The same facts read from other files (the machine's are above).
int GetCPUCoreNumbersFromFile(const std::string& cpuinfo, int& physical_cores, int& logical_cores);
double GetCPUFrequencyFromFiles(const std::string& max_khz, const std::string& cpuinfo);
void HideWindowTitle(QWidget* window);
// Asks the window manager for the dark variant of its frame and title bar
// (the window's _GTK_THEME_VARIANT property, which GNOME's and other window
// managers read when they map the window). Call before the first show.
void SetDarkWindowFrame(QWidget* window);

bool InitApplicationBundle();
// libobs device time stamps for link-mic (a no-op until the media-library
// additions provide obs_set_use_device_timestamp).
void SetUseDeviceTimestamp(bool enable);
