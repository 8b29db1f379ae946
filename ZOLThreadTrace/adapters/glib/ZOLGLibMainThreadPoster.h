// Main-thread poster for GLib hosts: tasks run as idle sources of the given
// main context (the global default one when null), on the thread iterating
// it. May be called from any thread.
#pragma once

#include <glib.h>

#include "ZOLThreadTraceMac/ZOLMainThreadPoster.h"

ZOLMainThreadPoster ZOLGLibMainThreadPoster(GMainContext* context = nullptr);
