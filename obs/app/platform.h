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
// `raiseLevel` asks for a level above the stay-on-top windows; X11 has no
// level above _NET_WM_STATE_ABOVE, so it gives the same stay-on-top state.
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
int GetCPUCoreNumbersInternal(int& physical_cores, int& logical_cores);
int GetAvailabeMemoryInternal();
double GetCPUFrequencyInternal();
bool IsDiscreteGraphicsInternal();
void HideWindowTitle(QWidget* window);
// Asks the window manager for the dark variant of its frame and title bar
// (the window's _GTK_THEME_VARIANT property, which GNOME's and other window
// managers read when they map the window). Call before the first show.
void SetDarkWindowFrame(QWidget* window);

bool InitApplicationBundle();
// libobs device time stamps for link-mic (a no-op until the media-library
// additions provide obs_set_use_device_timestamp).
void SetUseDeviceTimestamp(bool enable);
