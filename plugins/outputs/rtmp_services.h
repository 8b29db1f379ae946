// Service types "rtmp_custom" (address from the host or the user) and
// "rtmp_common" (a named service with its server and key).
// Threads: libobs calls services on the UI thread and the output's connect
// thread; the settings are copied under a mutex.
#pragma once

namespace sorvi_plugins {
void RegisterRtmpServices();
}  // namespace sorvi_plugins
