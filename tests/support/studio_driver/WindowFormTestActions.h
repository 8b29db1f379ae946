// The main window's own state in test actions: its minimising and the
// keyboard focus on its scene and source lists (both studio programs'
// drivers).
#pragma once

#include <QString>

#include "TestActionSequence.h"

class OBSBasic;

// "window-minimize", "window-normal": the window's state as its title-bar
// buttons set it.
// "list-focus:<list>": activates the main window and gives the list
// ("scenes" or "sources") the keyboard focus, with its first row current.
// "focus-dump": logs "keyboard focus: <object name> active=<0|1>" (whether
// the main window is the active window).
// False for other actions.
bool RunWindowFormTestAction(OBSBasic* main, const QString& action);

// Steps that wait for the window:
//   until-list-focused:<list>   the main window is the active window and the
//                               list has the keyboard focus
//   until-list-rows:<list>|N    the list holds N rows
void AddWindowFormTestConditions(OBSBasic* main, TestActionSequence::Hooks& hooks);
