// Text shortening for labels. UI thread only.
#pragma once

#include <QFont>
#include <QString>

// The text elided at the right to `width` pixels with `font` when it is at
// least that wide; otherwise the text unchanged.
QString ElideTextToWidth(const QString& text, const QFont& font, int width);
