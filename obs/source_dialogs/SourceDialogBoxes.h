// The information and confirmation boxes of the source dialogs: standard
// message boxes in `sorvi`, the studio's styled MsgBoxDialog in `sorvi-live`
// (built with SORVI_LIVE_BUILD). Texts are locale keys. UI thread only.
#pragma once

#include <QString>

class QWidget;

// One "ok" button; returns when the box is closed.
void SourceDialogInformation(QWidget* parent, const char* titleKey, const char* textKey);
// "Yes" and "No"; true only when "Yes" was chosen. `text` is already looked up.
bool SourceDialogConfirm(QWidget* parent, const char* titleKey, const QString& text);
