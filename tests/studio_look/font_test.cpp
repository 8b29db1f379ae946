// The Default theme's fonts: every family it names is installed (Qt resolves
// it to itself, not to a fallback), and together they have a glyph for every
// character of the Chinese texts. The icon font built into the programs: its
// names and characters, and glyphs a user tells apart.
#include <gtest/gtest.h>

#include "IconFontHelper.h"

#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// ---- The icon font ------------------------------------------------------------------

struct IconChar {
  uint codePoint;
  const char* glyphName;
};

const IconChar kIconChars[] = {
    {0x30, "icon_num_zero"}, {0x31, "icon_num_one"}, {0x32, "icon_num_two"}, {0x33, "icon_num_three"},
    {0x34, "icon_num_four"}, {0x35, "icon_num_five"}, {0x36, "icon_num_six"}, {0x37, "icon_num_seven"},
    {0x38, "icon_num_eight"}, {0x39, "icon_num_nine"},
    {0xE600, "icon_group_live"}, {0xE60D, "icon_airplay"}, {0xE624, "icon_screenshare1"},
    {0xE625, "icon_picture_fill"}, {0xE626, "icon_scan_fill"}, {0xE627, "icon_video_fill"},
    {0xE628, "icon_camera_fill"}, {0xE629, "icon_link_fill"}, {0xE62A, "icon_screenshare_fil"},
    {0xE62B, "icon_grouplive_fill"}, {0xE62C, "icon_more_fill"}, {0xE62D, "icon_morepictures_fi"},
    {0xE62E, "icon_network_poor"}, {0xE62F, "icon_network"}, {0xE630, "icon_microphone_shut"},
    {0xE631, "icon_dropdown"}, {0xE632, "icon_network_shut"}, {0xE633, "icon_microphone"},
    {0xE634, "icon_small_window"}, {0xE635, "icon_beauty"}, {0xE636, "icon_beauty_shut"},
    {0xE637, "icon_more"}, {0xE638, "icon_left_arrow"}, {0xE639, "icon_microphone_fill"},
    {0xE63A, "icon_switch"}, {0xE63B, "icon_windows_fill"}, {0xE63C, "icon_main_window"},
    {0xE63D, "icon_inlive"}, {0xE683, "iconroundfill"}, {0xE698, "icon_hangup"},
    {0xE699, "icon_reject_fill"}, {0xE6B9, "icon_unsilent"}, {0xE6BA, "icon_silent"},
    {0xE6BB, "icon_unspeaker"}, {0xE6BC, "icon_speaker"}, {0xE6BD, "icon_video"},
    {0xE6BE, "icon_member_fill"}, {0xE6BF, "icon_unvideo"}, {0xE6D1, "icon_hangup_line"},
    {0xE6D2, "icon_speaking_fill"}, {0xE6D3, "icon_mute_line"}, {0xE6D4, "icon_videooff_line"},
    {0xE6D5, "icon_speakeoff_line"}, {0xE6D6, "icon_unmute_line"}, {0xE6D7, "icon_speakeron_line"},
    {0xE6D8, "icon_videoon_line"}, {0xE6D9, "icon_pin_line"}, {0xE6DA, "icon_pin_fill"},
    {0xE6DB, "icon_switch1"}, {0xE71C, "ic_mic"}, {0xE71D, "ic_mute"}, {0xE73B, "setting1"},
    {0xE8E7, "icon_addperson_fill"}, {0xE90C, "icon_full_screen"}, {0xE926, "icon_more1"},
    {0xE934, "icon_live_fill"}, {0xE977, "icon_cancel"}, {0xE98D, "icon_minimize"},
    {0xE98E, "icon_pc_close"}, {0xE99F, "icon_right_line"}, {0xE9CE, "icon_live"}, {0xE9CF, "icon_work"},
    {0xE9D0, "icon_down"}, {0xE9D1, "icon_up"}, {0xE9FB, "icon_line_data"}, {0xEA18, "icon_copy"},
    {0xEA1B, "icon_remind"}, {0xEA44, "icon_pc_transpond"}, {0xEA4F, "icon_beauty_line"},
    {0xEACE, "icon_cancel1"}, {0xEAF3, "icon_wd_increase"}, {0xEB1C, "icon_likegood"},
    {0xEB5F, "icon_setting_fill"}, {0xEB86, "icon_delete"}, {0xEB8F, "icon_addperson"},
    {0xEB91, "icon_sms"}, {0xEB95, "icon_group"}, {0xEBA9, "icon_likegood_fill"},
    {0xEBBC, "icon_warn_fill"}, {0xEBD2, "icon_refresh1"}, {0xEBE3, "icon_securecall"},
};

quint16 U16(const QByteArray& table, int at) {
  if (at < 0 || at + 2 > table.size()) return 0;
  return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(table.constData()) + at);
}

// The glyph names of a TrueType 'post' table of format 2, by glyph index.
std::vector<std::string> GlyphNames(const QByteArray& post) {
  std::vector<std::string> names;
  if (post.size() < 34 || U16(post, 0) != 2 || U16(post, 2) != 0) return names;
  const int count = U16(post, 32);
  std::vector<std::string> own;
  for (int at = 34 + 2 * count; at < post.size();) {
    const int length = static_cast<uchar>(post[at]);
    own.push_back(post.mid(at + 1, length).toStdString());
    at += 1 + length;
  }
  for (int i = 0; i < count; ++i) {
    const int index = U16(post, 34 + 2 * i);
    // Index 0 of the standard Macintosh names is ".notdef"; the font names
    // no other standard glyph.
    names.push_back(index == 0 ? ".notdef" : index >= 258 ? own.at(index - 258) : "#" + std::to_string(index));
  }
  return names;
}

// A Windows-platform (UTF-16) entry of the 'name' table.
QString NameEntry(const QByteArray& name, int nameId) {
  const int count = U16(name, 2);
  const int strings = U16(name, 4);
  for (int i = 0; i < count; ++i) {
    const int rec = 6 + 12 * i;
    if (U16(name, rec) != 3 || U16(name, rec + 6) != nameId) continue;
    const QByteArray raw = name.mid(strings + U16(name, rec + 10), U16(name, rec + 8));
    QString text;
    for (int j = 0; j + 1 < raw.size(); j += 2) text += QChar(U16(raw, j));
    return text;
  }
  return {};
}

constexpr int kCell = 48;

// A drawn glyph: one bit a pixel with ink, one word a row.
using Mask = std::vector<quint64>;

bool Inked(const Mask& mask, int x, int y) { return (mask[y] >> x) & 1; }

// The character drawn as a user sees it on a button, black on white.
Mask Render(const QFont& font, uint codePoint) {
  QImage image(kCell, kCell, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont f = font;
  f.setPixelSize(40);
  painter.setFont(f);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
  painter.end();
  Mask mask(kCell, 0);
  for (int y = 0; y < kCell; ++y)
    for (int x = 0; x < kCell; ++x)
      if (qGray(image.pixel(x, y)) < 128) mask[y] |= quint64(1) << x;
  return mask;
}

// Whether the glyph is drawn inside a rectangular frame (the look of a
// placeholder or of a missing-glyph box): the outline of the ink's bounding
// box is inked all round while the box is not filled.
bool InsideFrame(const Mask& ink) {
  int left = kCell, right = -1, top = kCell, bottom = -1, inked = 0;
  for (int y = 0; y < kCell; ++y)
    for (int x = 0; x < kCell; ++x)
      if (Inked(ink, x, y)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
        ++inked;
      }
  if (right - left < 4 || bottom - top < 4) return false;
  int on = 0, all = 0;
  for (int x = left; x <= right; ++x, all += 2) on += Inked(ink, x, top) + Inked(ink, x, bottom);
  for (int y = top + 1; y < bottom; ++y, all += 2) on += Inked(ink, left, y) + Inked(ink, right, y);
  const int box = (right - left + 1) * (bottom - top + 1);
  return on >= 0.97 * all && inked < 0.9 * box;
}

// How differently two glyphs are drawn: the share of their inked pixels
// where only one has ink, at the offset (up to 2 pixels) where they match
// best, so that a glyph drawn again a little off its place still counts as
// the same drawing.
double Difference(const Mask& a, const Mask& b) {
  double best = 1;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      int either = 0, one = 0;
      for (int y = 0; y < kCell; ++y) {
        const quint64 row = a[y];
        quint64 other = y + dy >= 0 && y + dy < kCell ? b[y + dy] : 0;
        other = dx >= 0 ? other >> dx : (other << -dx) & ((quint64(1) << kCell) - 1);
        either += __builtin_popcountll(row | other);
        one += __builtin_popcountll(row ^ other);
      }
      if (either) best = std::min(best, static_cast<double>(one) / either);
    }
  return best;
}

TEST(IconFontTest, NamesCharactersAndGlyphNames) {
  QRawFont raw = QRawFont::fromFont(IconFontHelper::instance().Font());
  ASSERT_TRUE(raw.isValid());
  EXPECT_EQ("kxiconfont", raw.familyName().toStdString());
  EXPECT_EQ("Regular", raw.styleName().toStdString());
  EXPECT_EQ("Version 1.0", NameEntry(raw.fontTable("name"), 5).toStdString());
  EXPECT_EQ(1024, raw.unitsPerEm());
  EXPECT_EQ(92, U16(raw.fontTable("maxp"), 4)) << "glyphs";

  const std::vector<std::string> names = GlyphNames(raw.fontTable("post"));
  ASSERT_EQ(92u, names.size());
  for (const IconChar& c : kIconChars) {
    ASSERT_TRUE(raw.supportsCharacter(c.codePoint)) << std::hex << c.codePoint;
    const QVector<quint32> glyph = raw.glyphIndexesForString(QString::fromUcs4(&c.codePoint, 1));
    ASSERT_EQ(1, glyph.size());
    EXPECT_EQ(c.glyphName, names.at(glyph[0])) << std::hex << c.codePoint;
  }
  // Nothing else has a glyph: the characters around the ranges fall back.
  for (uint cp : {0x2Fu, 0x3Au, 0x41u, 0xE5FFu, 0xE601u, 0xEBE4u}) EXPECT_FALSE(raw.supportsCharacter(cp)) << std::hex << cp;
}

// Every character is a drawing of its own: ink, no frame around it (the look
// of a placeholder or a missing glyph), and no two alike.
TEST(IconFontTest, EveryGlyphIsItsOwnDrawing) {
  const QFont& font = IconFontHelper::instance().Font();
  std::vector<Mask> drawn;
  for (const IconChar& c : kIconChars) {
    drawn.push_back(Render(font, c.codePoint));
    int ink = 0;
    for (quint64 row : drawn.back()) ink += __builtin_popcountll(row);
    EXPECT_GT(ink, 20) << c.glyphName << ": no ink";
    EXPECT_FALSE(InsideFrame(drawn.back())) << c.glyphName << " is drawn inside a frame";
  }
  for (size_t i = 0; i < drawn.size(); ++i)
    for (size_t j = i + 1; j < drawn.size(); ++j)
      EXPECT_GT(Difference(drawn[i], drawn[j]), 0.04)
          << kIconChars[i].glyphName << " and " << kIconChars[j].glyphName << " look alike";
}

}  // namespace
