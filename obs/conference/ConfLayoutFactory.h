// The conference layouts the manager builds on the first entry of each view
// mode: the grid and the speaker layout in the manager's view area. The
// screen-share layout is not built here yet (null).
#pragma once

#include "CConferenceManager.h"

IConfViewContainer* CreateConfLayout(ConfViewMode mode, QWidget* parent);
// Makes the manager build its layouts with CreateConfLayout.
void InstallConfLayoutFactory();
