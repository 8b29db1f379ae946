// The Default theme's fonts: every family it names is installed (Qt resolves
// it to itself, not to a fallback), and together they have a glyph for every
// character of the Chinese texts.
#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

QString SourceFile(const char* relative) {
  const char* root = std::getenv("PELLUM_SOURCE_DIR");
  QFile file(QString::fromUtf8(root ? root : ".") + "/" + relative);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The families of the theme's first font-family declaration, in order.
QStringList ThemeFamilies() {
  const QString theme = SourceFile("data/studio/themes/Default.qss");
  const QRegularExpressionMatch m = QRegularExpression("font-family:\\s*([^;]+);").match(theme);
  QStringList families;
  if (!m.hasMatch()) return families;
  for (QString family : m.captured(1).split(',')) {
    family = family.trimmed();
    family.remove('"');
    if (!family.isEmpty()) families << family;
  }
  return families;
}

TEST(ThemeFontTest, NamesInstalledFamiliesThatCoverEveryChineseText) {
  const QStringList families = ThemeFamilies();
  ASSERT_GE(families.size(), 2) << "the Latin font, then the CJK one";
  QVector<QFontMetrics> metrics;
  for (const QString& family : families) {
    QFont font(family);
    font.setStyleStrategy(QFont::NoFontMerging);
    EXPECT_EQ(family.toStdString(), QFontInfo(font).family().toStdString()) << "not installed";
    metrics << QFontMetrics(font);
  }

  const QString zh = SourceFile("data/studio/locale/zh-CN.ini");
  ASSERT_FALSE(zh.isEmpty());
  QString missing;
  int checked = 0;
  for (const QString& line : zh.split('\n')) {
    const int eq = line.indexOf('=');
    if (eq < 0 || line.startsWith(';')) continue;
    const QVector<uint> chars = line.mid(eq + 1).toUcs4();
    for (uint c : chars) {
      if (c < 0x80 || missing.contains(QString::fromUcs4(&c, 1))) continue;
      ++checked;
      bool covered = false;
      for (const QFontMetrics& fm : metrics) covered = covered || fm.inFontUcs4(c);
      if (!covered) missing += QString::fromUcs4(&c, 1);
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_TRUE(missing.isEmpty()) << "no glyph for: " << missing.toStdString();
  // The CJK family alone has every Chinese character.
  EXPECT_TRUE(metrics.last().inFontUcs4(0x76F4) && metrics.last().inFontUcs4(0x64AD));  // 直播
}

// What a fresh machine's setup leaves: fontconfig lists a Chinese family.
TEST(ThemeFontTest, FontconfigListsAChineseFamily) {
  std::string out;
  if (FILE* pipe = popen("fc-list :lang=zh family", "r")) {
    char buf[256];
    while (fgets(buf, sizeof(buf), pipe)) out += buf;
    pclose(pipe);
  }
  EXPECT_FALSE(out.empty());
  EXPECT_NE(std::string::npos, out.find("Noto Sans CJK SC")) << out;
}

}  // namespace
