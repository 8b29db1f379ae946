// Every picture the studio's code, forms and style sheets name exists: the
// generated ones in the resource library, the others in a resource file of
// their component, each with a file behind it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <cstdlib>
#include <cmath>

#include "StudioImages.h"

namespace {

QString SourceRoot() {
  const char* root = std::getenv("PELLUM_SOURCE_DIR");
  return QString::fromUtf8(root ? root : ".");
}

QString Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Names after ":/res/images/" in the studio's sources, forms and themes.
QSet<QString> NamedImages() {
  QSet<QString> names;
  const QRegularExpression ref(":/res/images/([A-Za-z0-9_]+\\.(?:png|svg))");
  for (const QString& dir : {SourceRoot() + "/obs", SourceRoot() + "/data/studio/themes"}) {
    QDirIterator it(dir, {"*.cpp", "*.h", "*.ui", "*.qss"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      auto matches = ref.globalMatch(Read(it.next()));
      while (matches.hasNext()) names.insert(matches.next().captured(1));
    }
  }
  return names;
}

// Pictures the components' own resource files list, with the file behind each.
QMap<QString, QString> QrcImages() {
  QMap<QString, QString> files;
  const QRegularExpression entry("<file(?: alias=\"res/images/([^\"]+)\")?>([^<]+)</file>");
  QDirIterator it(SourceRoot() + "/obs", {"*.qrc"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString qrc = it.next();
    auto matches = entry.globalMatch(Read(qrc));
    while (matches.hasNext()) {
      const auto m = matches.next();
      const QString path = m.captured(2);
      const QString name = m.captured(1).isEmpty() ? QFileInfo(path).fileName() : m.captured(1);
      if (m.captured(1).isEmpty() && !path.startsWith("res/images/")) continue;
      files.insert(name, QFileInfo(qrc).dir().filePath(path));
    }
  }
  return files;
}

TEST(StudioImagesTest, EveryNamedPictureExists) {
  InitStudioImages();
  const QSet<QString> named = NamedImages();
  ASSERT_GT(named.size(), 50);
  const QMap<QString, QString> listed = QrcImages();
  for (const QString& name : named) {
    const QString resource = ":/res/images/" + name;
    if (QFile::exists(resource)) {
      const QImage image(resource);
      ASSERT_FALSE(image.isNull()) << name.toStdString();
      bool drawn = false;
      for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
      EXPECT_TRUE(drawn) << name.toStdString() << " is empty";
    } else {
      ASSERT_TRUE(listed.contains(name)) << name.toStdString() << " is named but neither generated nor listed";
      EXPECT_TRUE(QFile::exists(listed.value(name))) << listed.value(name).toStdString();
    }
  }
}

// Each hover form differs from its normal form, and the source buttons'
// pictures are icons, not uniform squares.
TEST(StudioImagesTest, HoverFormsAreTintedAndSourceIconsAreDrawn) {
  InitStudioImages();
  const struct {
    const char* normal;
    const char* hover;
  } pairs[] = {
      {"shexiangji.png", "shexiangji_hover.png"},       {"shexiangtou.png", "shexiangtou_hover.png"},
      {"jiequzhuomian.png", "jiequzhuomian_hover.png"}, {"jiequchuangkou.png", "jiequchuangkou_hover.png"},
      {"charushipin.png", "charushipin_hover.png"},     {"charutupian.png", "charutupian_hover.png"},
      {"mode.png", "mode_hover.png"},                   {"beautify.png", "beautify_hover.png"},
      {"audio_enable.png", "audio_enable_hover.png"},   {"msg_panel.png", "msg_panel_hover.png"},
      {"add_scene.png", "add_scene_hover.png"},         {"close_normal.png", "close_hover.png"},
      {"mini_normal.png", "mini_hover.png"},            {"maxi_normal.png", "maxi_hover.png"},
      {"restore_normal.png", "restore_hover.png"},      {"op_help.png", "op_help_hover.png"},
  };
  const QColor accent("#3296FA");
  // Edge pixels lose a little colour to the alpha rounding of the PNG.
  auto isAccent = [&accent](const QColor& c) {
    return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
               std::abs(c.blue() - accent.blue()) <= 24;
  };
  for (const auto& pair : pairs) {
    const QImage normal(QString(":/res/images/") + pair.normal), hover(QString(":/res/images/") + pair.hover);
    ASSERT_FALSE(normal.isNull() || hover.isNull()) << pair.normal;
    EXPECT_EQ(normal.size(), hover.size()) << pair.normal;
    EXPECT_NE(normal, hover) << pair.normal;
    // The hover form's opaque pixels carry the accent colour; the normal form's do not.
    int opaque = 0, accented = 0, normalAccented = 0;
    for (int y = 0; y < hover.height(); ++y)
      for (int x = 0; x < hover.width(); ++x) {
        const QColor h = hover.pixelColor(x, y), n = normal.pixelColor(x, y);
        if (h.alpha() < 128) continue;
        ++opaque;
        if (isAccent(h)) ++accented;
        if (n.alpha() >= 128 && isAccent(n)) ++normalAccented;
      }
    EXPECT_GT(opaque, 10) << pair.hover << ": no icon drawn";
    EXPECT_EQ(opaque, accented) << pair.hover;
    EXPECT_EQ(0, normalAccented) << pair.normal;
  }
}

}  // namespace
