// Registration of the file manager's sync-status module. Nautilus loads the
// modules of its extension folder when it starts, so registering means
// placing the module there; a running Nautilus takes it at its next start.
// Thread use: any thread; every call blocks (file copy, D-Bus calls).
#pragma once

#include <sys/types.h>

#include <string>

// Places the module `source` in `extension_dir` under its own file name,
// unless the same bytes are there already. The file is written beside the
// target and renamed over it, so a Nautilus that has the previous file
// mapped keeps running on it. False (with `error`) when the module is not
// there afterwards.
bool PLInstallNautilusModule(const std::string& source, const std::string& extension_dir, std::string* error);

struct PLNautilusState {
  bool running = false;        // "org.gnome.Nautilus" has an owner on the session bus
  pid_t pid = -1;              // its process, -1 when unknown
  int windows = -1;            // open windows, -1 when they could not be counted
  bool moduleLoaded = false;   // the process has the installed module file mapped
};

// Asks the session bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus;
// none: not running) about the running Nautilus and its windows, and reads
// the process's mappings for `module_path`.
PLNautilusState PLQueryNautilus(const std::string& module_path);

// Asks the running Nautilus to quit ("nautilus -q", no shell) and waits up to
// `timeout_ms` for the request to be delivered. Only for a Nautilus without
// windows: quitting closes every window.
bool PLQuitNautilus(int timeout_ms);
