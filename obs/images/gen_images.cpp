// Draws the studio's resource pictures at build time.
//
//   gen_images MANIFEST ICON_THEME_DIR OWN_SVG_DIR OUTPUT_DIR QRC_NAME
//
// Each manifest line (lines starting with '#' are comments): output file,
// size (WxH), source, colour, icon box (x y w h) inside the picture, and
// optionally "bg=#RRGGBB", a colour the whole picture is filled with first.
// The source is "theme:NAME" (a symbolic icon of the freedesktop icon theme,
// found in any context folder under ICON_THEME_DIR/scalable), "own:FILE" (an
// SVG of ours in OWN_SVG_DIR), "draw:KIND" (the small shapes drawn below) or
// "copy:FILE" (a finished picture of ours in OWN_SVG_DIR, such as an animated
// GIF, taken over byte for byte; its size, colour and box are not used).
// The icon is rendered by Qt's SVG renderer into its box and tinted with the
// colour ("none" keeps the SVG's own colours). Writes the PNG files and a Qt
// resource file listing them under res/images/.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace {

QString FindThemeIcon(const QString& themeDir, const QString& name) {
  QDirIterator it(themeDir + "/scalable", QStringList{name + ".svg"}, QDir::Files, QDirIterator::Subdirectories);
  return it.hasNext() ? it.next() : QString();
}

void Tint(QImage& image, const QColor& colour) {
  QPainter p(&image);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(image.rect(), colour);
}

bool RenderSvg(const QString& path, QImage& out, const QRectF& box, const QString& colour) {
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return false;
  QImage layer(out.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, box);
  }
  if (colour != "none") Tint(layer, QColor(colour));
  QPainter p(&out);
  p.drawImage(0, 0, layer);
  return true;
}

// The small pictures that are shapes rather than icons.
bool Draw(const QString& kind, QImage& out, const QRectF& box, const QColor& colour) {
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (kind == "dot") {  // indicator dot
    p.setBrush(colour);
    p.drawEllipse(box);
  } else if (kind == "mask") {  // avatar mask: opaque outside a centred circle
    out.fill(colour);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    p.drawEllipse(box);
  } else if (kind == "line") {  // thin vertical separator
    p.fillRect(box, colour);
  } else if (kind == "box" || kind == "box-ticked") {  // check-box indicator
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(QPen(colour, 1));
    p.setBrush(kind == "box" ? QColor(255, 255, 255, 10) : colour);
    p.drawPath(path);
    if (kind == "box-ticked") {
      p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      const QPointF o = box.topLeft();
      p.drawPolyline(QVector<QPointF>{o + QPointF(4, 8), o + QPointF(7, 11), o + QPointF(12, 5)});
    }
  } else if (kind == "chevron-down" || kind == "chevron-up") {  // list-box arrows
    p.setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const bool up = kind == "chevron-up";
    const qreal top = box.top() + 0.5, bottom = box.bottom() - 0.5;
    p.drawPolyline(QVector<QPointF>{QPointF(box.left() + 0.5, up ? bottom : top), QPointF(box.center().x(), up ? top : bottom),
                             QPointF(box.right() - 0.5, up ? bottom : top)});
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 6) {
    std::fprintf(stderr, "usage: gen_images MANIFEST ICON_THEME_DIR OWN_SVG_DIR OUTPUT_DIR QRC_NAME\n");
    return 2;
  }
  const QString manifest = QString::fromLocal8Bit(argv[1]);
  const QString themeDir = QString::fromLocal8Bit(argv[2]);
  const QString ownDir = QString::fromLocal8Bit(argv[3]);
  const QString outDir = QString::fromLocal8Bit(argv[4]);
  const QString qrcName = QString::fromLocal8Bit(argv[5]);
  QFile in(manifest);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "gen_images: cannot read %s\n", argv[1]);
    return 1;
  }
  QDir().mkpath(outDir + "/res/images");
  QStringList written;
  int lineNo = 0;
  QTextStream lines(&in);
  while (!lines.atEnd()) {
    const QString line = lines.readLine().simplified();
    ++lineNo;
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList f = line.split(' ');
    if (f.size() != 8 && !(f.size() == 9 && f[8].startsWith("bg="))) {
      std::fprintf(stderr, "gen_images: %s:%d: expected 8 fields and an optional bg=\n", argv[1], lineNo);
      return 1;
    }
    const QString name = f[0];
    const QStringList size = f[1].split('x');
    const QString source = f[2];
    const QString colour = f[3];
    const QRectF box(f[4].toDouble(), f[5].toDouble(), f[6].toDouble(), f[7].toDouble());
    if (source.startsWith("copy:")) {
      const QString from = ownDir + "/" + source.mid(5), to = outDir + "/res/images/" + name;
      QDir().mkpath(QFileInfo(to).path());
      QFile::remove(to);
      if (!QFile::copy(from, to)) {
        std::fprintf(stderr, "gen_images: %s:%d: cannot copy %s\n", argv[1], lineNo, qPrintable(from));
        return 1;
      }
      written << name;
      continue;
    }
    QImage image(size.value(0).toInt(), size.value(1).toInt(), QImage::Format_ARGB32_Premultiplied);
    image.fill(f.size() == 9 ? QColor(f[8].mid(3)) : QColor(Qt::transparent));
    const QString kind = source.section(':', 0, 0), what = source.section(':', 1);
    bool ok = false;
    if (kind == "theme") {
      const QString path = FindThemeIcon(themeDir, what);
      ok = !path.isEmpty() && RenderSvg(path, image, box, colour);
    } else if (kind == "own") {
      ok = RenderSvg(ownDir + "/" + what, image, box, colour);
    } else if (kind == "draw") {
      ok = Draw(what, image, box, QColor(colour));
    }
    if (!ok || image.isNull()) {
      std::fprintf(stderr, "gen_images: %s:%d: cannot draw %s from %s\n", argv[1], lineNo, qPrintable(name),
                   qPrintable(source));
      return 1;
    }
    QDir().mkpath(QFileInfo(outDir + "/res/images/" + name).path());  // names may hold a folder
    if (!image.convertToFormat(QImage::Format_ARGB32).save(outDir + "/res/images/" + name, "PNG")) {
      std::fprintf(stderr, "gen_images: cannot write %s\n", qPrintable(name));
      return 1;
    }
    written << name;
  }
  QFile qrc(outDir + "/" + qrcName + ".qrc");
  if (!qrc.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) return 1;
  QTextStream out(&qrc);
  out << "<RCC>\n  <qresource prefix=\"/\">\n";
  for (const QString& name : written) out << "    <file>res/images/" << name << "</file>\n";
  out << "  </qresource>\n</RCC>\n";
  return 0;
}
