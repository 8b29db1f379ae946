// The narrow view of the running application that the shared widgets use:
// locale texts, the shortcut filter, the main window's audio settings and
// the sleep inhibition.
// UI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class IWidgetsHost {
 public:
  virtual ~IWidgetsHost() = default;

  // The locale text of `key`; the key itself when it has no translation.
  virtual QString GetString(const char* key) const = 0;

  // A new hotkey-forwarding event filter without parent (caller owns it),
  // or nullptr when the application has none.
  virtual QObject* CreateShortcutFilter() const = 0;

  // The profile's [Audio] SampleRate while the main window exists.
  virtual std::optional<int> MainWindowSampleRate() const = 0;

  // Whether the process command line carries the switch (with or without a value).
  virtual bool HasSwitch(const char* name) const { return false; }

  // The application's counted sleep inhibition: the computer does not sleep
  // while a hold is not yet released.
  virtual void HoldSleepInhibition() {}
  virtual void ReleaseSleepInhibition() {}
};

// The host in effect; never null (a default host answers with the key
// itself, no filter, no main window and no sleep inhibition until the
// application sets its own).
IWidgetsHost& WidgetsHost();

// Installs `host` (not owned; nullptr restores the default host).
void SetWidgetsHost(IWidgetsHost* host);

// Shorthands.
QString WidgetsText(const char* key);
void InstallShortcutFilter(QObject* target);
