// Message boxes the studio shows while it starts (before the main window).
// Code loaded into the program (the tests' driver) may answer them instead:
// a hook that returns true has answered the box with OK and it is not shown.
// Thread: main thread.
#pragma once

#include <QString>

class QWidget;

using StartupDialogHook = bool (*)(const QString& title, const QString& text);
// One hook; nullptr removes it.
void SetStartupDialogHook(StartupDialogHook hook);

// An error box with a printf-style text (titled with the locale text of
// "Error").
void ShowStartupErrorBox(QWidget* parent, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A critical box with one OK button.
void ShowStartupCritical(QWidget* parent, const QString& title, const QString& text);
