// The live window's test actions (both studio programs' drivers).
#pragma once

#include <QString>

class OBSBasic;

// "await-rect:<target>": watches (every 20 ms, for 60 s) the target and logs
// "test rect <target>: x y w h" in screen coordinates whenever it is shown
// somewhere new; the step itself ends at once, so later steps run
// meanwhile. Targets: an object name of the main window ("sendEdit"),
// "row@<name>" (the comment row of that display name), "more@<name>" (its
// more button), "menu:<text>" (the entry of a shown menu whose label reads
// the locale text of <text>), "tab@<text>" (the scene tab showing <text>;
// `sorvi` only). False for other actions.
bool RunLiveTestAction(OBSBasic* main, const QString& action);
