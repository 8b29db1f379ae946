/*
 * Small helpers for the studio's windows: printf-style error boxes, libobs modifier flags,
 * recursive layout teardown and avatar-shaped pixmaps. The QDataStream operators carry scenes and
 * scene items as names and look them up by name when reading.
 */
#include "QtWrappers.h"

#include "WidgetsResources.h"

#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QWidget>

#include <cstdarg>
#include <cstdio>

// The result is decoded as UTF-8. The caller owns args and ends it after this returns.
QString FormatErrorBoxText(const char* msg, va_list args) {
  char full[4096];
  // At most 4094 characters of text are kept.
  std::vsnprintf(full, sizeof(full) - 1, msg, args);
  return QString::fromUtf8(full);
}

void OBSErrorBox(QWidget* parent, const char* msg, ...) {
  va_list args;
  va_start(args, msg);
  const QString text = FormatErrorBoxText(msg, args);
  va_end(args);
  // Blocks in a modal loop until the user closes the box.
  QMessageBox::critical(parent, "Error", text);
}

// Each Qt modifier sets one flag; for example, Control plus Shift gives INTERACT_SHIFT_KEY |
// INTERACT_COMMAND_KEY.
uint32_t TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers mods) {
  uint32_t flags = 0;
  if (mods & Qt::ShiftModifier)
    flags |= INTERACT_SHIFT_KEY;
  if (mods & Qt::AltModifier)
    flags |= INTERACT_ALT_KEY;
  if (mods & Qt::ControlModifier)
    flags |= INTERACT_COMMAND_KEY;
  if (mods & Qt::MetaModifier)
    flags |= INTERACT_CONTROL_KEY;
  return flags;
}

void DeleteLayout(QLayout* layout) {
  if (!layout)
    return;
  // Items are taken from the front until the layout is empty. A spacer item has no widget, and
  // deleting a null widget does nothing.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QLayout* child = item->layout()) {
      // The child layout is its own item; deleting it deletes the item.
      DeleteLayout(child);
      continue;
    }
    delete item->widget();
    delete item;
  }
  delete layout;
}

// Loads a mask resource, so the widgets' resources are registered first. A radius of 20 gives a
// 40x40 result.
QPixmap PixmapToRound(const QPixmap& pixmap, int radius) {
  EnsureWidgetsResources();
  const QSize size(2 * radius, 2 * radius);
  QImage result(size, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&result);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(result.rect(), Qt::transparent);

  QPixmap mask(":/res/images/head_mask.png");
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawPixmap(0, 0, mask.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));

  // SourceOut keeps the picture only where the mask left the canvas transparent and clears the
  // pixels the mask covered. The picture is stretched to the square, ignoring its aspect ratio.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOut);
  painter.drawPixmap(0, 0, pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  painter.end();
  return QPixmap::fromImage(result);
}

QDataStream& operator<<(QDataStream& out, const OBSScene& scene) {
  obs_source_t* source = obs_scene_get_source(scene);
  return out << QString::fromUtf8(obs_source_get_name(source));
}

// Only the name is read. The scene is looked up among the current sources, and the lookup's
// reference is released when `source` leaves scope.
QDataStream& operator>>(QDataStream& in, OBSScene& scene) {
  QString name;
  in >> name;
  OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
  scene = obs_scene_from_source(source);
  return in;
}

QDataStream& operator<<(QDataStream& out, const OBSSceneItem& item) {
  obs_scene_t* scene = obs_sceneitem_get_scene(item);
  obs_source_t* sceneSource = obs_scene_get_source(scene);
  obs_source_t* source = obs_sceneitem_get_source(item);
  return out << QString::fromUtf8(obs_source_get_name(sceneSource))
             << QString::fromUtf8(obs_source_get_name(source));
}

// Reads the scene name and then the source name, in the order operator<< writes them, and finds
// the item by source name in that scene.
QDataStream& operator>>(QDataStream& in, OBSSceneItem& item) {
  QString sceneName;
  QString sourceName;
  in >> sceneName >> sourceName;
  OBSSourceAutoRelease sceneSource = obs_get_source_by_name(sceneName.toUtf8().constData());
  obs_scene_t* scene = obs_scene_from_source(sceneSource);
  item = obs_scene_find_source(scene, sourceName.toUtf8().constData());
  return in;
}

// Signal lists write nothing and read nothing, so the target vector is left unchanged.
QDataStream& operator<<(QDataStream& out, const std::vector<std::shared_ptr<OBSSignal>>&) {
  return out;
}

QDataStream& operator>>(QDataStream& in, std::vector<std::shared_ptr<OBSSignal>>&) {
  return in;
}
