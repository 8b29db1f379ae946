// The conference layouts the manager builds on the first entry of each view
// mode: the grid and the speaker layout in the manager's view area, the
// screen-share layout as a window of its own.
#pragma once

#include "CConferenceManager.h"

IConfViewContainer* CreateConfLayout(ConfViewMode mode, QWidget* parent);
// Makes the manager build its layouts with CreateConfLayout.
void InstallConfLayoutFactory();
