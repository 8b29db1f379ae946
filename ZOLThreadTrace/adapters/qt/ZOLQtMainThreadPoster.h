// Main-thread poster for Qt hosts: tasks run on the thread of the
// application object's event loop. May be called from any thread.
#pragma once

#include "ZOLThreadTraceMac/ZOLMainThreadPoster.h"

ZOLMainThreadPoster ZOLQtMainThreadPoster();
