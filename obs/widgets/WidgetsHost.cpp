/*
 * Picks the host the shared widgets ask: the one set by SetWidgetsHost, or else a built-in default
 * that returns the key as text, no shortcut filter and no sample rate.
 */
#include "WidgetsHost.h"

namespace {

class DefaultWidgetsHost final : public IWidgetsHost {
 public:
  QString GetString(const char* key) const override { return QString::fromUtf8(key); }
  QObject* CreateShortcutFilter() const override { return nullptr; }
  std::optional<int> MainWindowSampleRate() const override { return std::nullopt; }
};

DefaultWidgetsHost g_defaultHost;
// Not owned; setting nullptr returns to g_defaultHost.
IWidgetsHost* g_host = nullptr;

}  // namespace

IWidgetsHost& WidgetsHost() { return g_host ? *g_host : g_defaultHost; }

void SetWidgetsHost(IWidgetsHost* host) { g_host = host; }

QString WidgetsText(const char* key) { return WidgetsHost().GetString(key); }

void InstallShortcutFilter(QObject* target) {
  if (QObject* filter = WidgetsHost().CreateShortcutFilter()) {
    // The filter lives as long as the window it watches.
    filter->setParent(target);
    target->installEventFilter(filter);
  }
}
