/*
 * Holds the process-wide registrations that host notifications reach. The main window pointer is
 * paired with a QPointer to its QObject, so HostLinkMainWindow returns null once that object is
 * destroyed. The link-mic and conference pointers are plain atomic stores with no lifetime
 * tracking; only setting them to null clears them.
 */
#include "HostLinkReceivers.h"

#include <atomic>

#include <QObject>
#include <QPointer>

namespace {
QPointer<QObject> g_main_window_owner;
IHostLinkMainWindow* g_main_window = nullptr;
std::atomic<IHostLinkMic*> g_link_mic{nullptr};
std::atomic<IHostConference*> g_conference{nullptr};
}  // namespace

void SetHostLinkMainWindow(QObject* owner, IHostLinkMainWindow* window) {
  g_main_window_owner = owner;
  g_main_window = window;
}

IHostLinkMainWindow* HostLinkMainWindow() {
  if (g_main_window == nullptr || g_main_window_owner.isNull())
    return nullptr;
  return g_main_window;
}

void SetHostLinkMic(IHostLinkMic* link_mic) { g_link_mic.store(link_mic); }
IHostLinkMic* HostLinkMic() { return g_link_mic.load(); }

void SetHostConference(IHostConference* conference) { g_conference.store(conference); }
IHostConference* HostConference() { return g_conference.load(); }
