/*
 * Registers the member list's Qt resource once per process, then asks the conference and studio
 * resources to register on every call.
 */
#include "ConfMembersResources.h"

#include <QtGlobal>

#include <mutex>

#include "ConfResources.h"
#include "StudioImages.h"

static void InitConfMembersResourcesOnce() { Q_INIT_RESOURCE(conference_members); }

void EnsureConfMembersResources() {
  static std::once_flag once;
  std::call_once(once, InitConfMembersResourcesOnce);
  EnsureConferenceResources();
  InitStudioImages();
}
