/*
 * A single process-wide host pointer, atomic so the graphics thread can read it while the UI
 * thread sets it.
 */
#include "PreviewHost.h"

#include <atomic>

namespace {
std::atomic<IPreviewHost*> g_host{nullptr};
}

IPreviewHost* PreviewHost() { return g_host.load(); }

void SetPreviewHost(IPreviewHost* host) { g_host.store(host); }
