/*
 * Keeps the single installed host in a file-level pointer; each call to SetAudioWidgetsHost
 * replaces it.
 */
#include "AudioWidgetsHost.h"

namespace {
IAudioWidgetsHost* g_host = nullptr;
}

IAudioWidgetsHost* AudioWidgetsHost() { return g_host; }

void SetAudioWidgetsHost(IAudioWidgetsHost* host) { g_host = host; }
