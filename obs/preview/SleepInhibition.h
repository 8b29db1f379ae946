// The application's counted sleep inhibition as the projector uses it. The
// application installs its own Hold/Release pair (OBSApp); without one, a
// counted libobs inhibitor of this library is used.
// Thread: UI thread only.
#pragma once

#include <functional>

void HoldSleepInhibition();
void ReleaseSleepInhibition();
// Replaces the default (both empty: back to the default).
void SetSleepInhibitionHooks(std::function<void()> hold, std::function<void()> release);
// Holders of the default inhibitor (for tests).
int SleepInhibitionHolders();
