#include "ConfLayoutFactory.h"

#include "CConfShareScreenViews.h"
#include "CGridConfViewContainer.h"
#include "CSpeakerConfViewContainer.h"

IConfViewContainer* CreateConfLayout(ConfViewMode mode, QWidget* parent) {
  // Kept for the life of the process, as the manager keeps them.
  if (mode == kConfViewGrid) return new CGridConfViewContainer(parent);
  if (mode == kConfViewSpeaker) return new CSpeakerConfViewContainer(parent);
  // A window of its own, without parent.
  if (mode == kConfViewShareScreen) return new CConfShareScreenViews(nullptr);
  return nullptr;
}

void InstallConfLayoutFactory() { CConferenceManager::SetLayoutFactory(&CreateConfLayout); }
