// Message boxes the studio shows while it starts (before the main window).
// They go through one hook so tests can answer them: when the environment
// variable SORVI_DIALOG_LOG names a file, a box is not shown; its title and
// text are appended to that file as one line "title<TAB>text" and it counts
// as answered with OK. Thread: main thread.
#pragma once

#include <QString>

class QWidget;

// An error box with a printf-style text (titled with the locale text of
// "Error").
void ShowStartupErrorBox(QWidget* parent, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A critical box with one OK button.
void ShowStartupCritical(QWidget* parent, const QString& title, const QString& text);
