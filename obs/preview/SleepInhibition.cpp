/*
 * Installed hooks take over completely and leave the counter untouched. Otherwise the first Hold
 * activates a lazily created inhibitor, which is kept afterwards, and the last matching Release
 * deactivates it.
 */
#include "SleepInhibition.h"

#include <util/platform.h>

namespace {
std::function<void()> g_hold;
std::function<void()> g_release;
os_inhibit_t* g_inhibitor = nullptr;
int g_holders = 0;
}  // namespace

void HoldSleepInhibition() {
  if (g_hold) {
    g_hold();
    return;
  }
  if (!g_inhibitor)
    g_inhibitor = os_inhibit_sleep_create("projector");
  if (g_holders++ == 0 && g_inhibitor)
    os_inhibit_sleep_set_active(g_inhibitor, true);
}

void ReleaseSleepInhibition() {
  if (g_release) {
    g_release();
    return;
  }
  // A Release with no holders is ignored, so unbalanced releases cannot push the count below zero.
  if (g_holders == 0)
    return;
  if (--g_holders == 0 && g_inhibitor)
    os_inhibit_sleep_set_active(g_inhibitor, false);
}

void SetSleepInhibitionHooks(std::function<void()> hold, std::function<void()> release) {
  g_hold = std::move(hold);
  g_release = std::move(release);
}

int SleepInhibitionHolders() { return g_holders; }
