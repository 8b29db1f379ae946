// Small Qt helpers shared by the studio's windows. UI thread only.
#pragma once

#include <QDataStream>
#include <QPixmap>

#include <obs.hpp>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

class QLayout;
class QWidget;

// Formats the message printf-style (cut to 4094 characters) and shows it in a
// modal critical box titled "Error".
void OBSErrorBox(QWidget* parent, const char* msg, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The formatted text OBSErrorBox shows.
QString FormatErrorBoxText(const char* msg, va_list args);

// Qt keyboard modifiers to libobs interaction flags (Control is the command
// key, Meta the control key).
uint32_t TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers mods);

// Deletes a layout with every nested layout and widget it holds.
void DeleteLayout(QLayout* layout);

// The picture cut to the avatar shape in a 2*radius square.
QPixmap PixmapToRound(const QPixmap& pixmap, int radius);

// Scene and scene-item handles travel by name inside serialised variants.
QDataStream& operator<<(QDataStream& out, const OBSScene& scene);
QDataStream& operator>>(QDataStream& in, OBSScene& scene);
QDataStream& operator<<(QDataStream& out, const OBSSceneItem& item);
QDataStream& operator>>(QDataStream& in, OBSSceneItem& item);
QDataStream& operator<<(QDataStream& out, const std::vector<std::shared_ptr<OBSSignal>>&);
QDataStream& operator>>(QDataStream& in, std::vector<std::shared_ptr<OBSSignal>>&);
