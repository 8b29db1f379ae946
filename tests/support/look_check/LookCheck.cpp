/*
 * Checks how readable a window is. LookAt grabs the window into an image, copies on-screen-drawn
 * widgets in from the screen, and finds where each visible, enabled widget draws its text.
 * MeasureInk takes the most common colour in that area as the background and a strong differing
 * colour as the text, and gives their contrast ratio. CutTexts compares the size each label's or
 * button's text needs with the room the widget gives it. Problems turns the resulting WindowLook
 * into one message per failure.
 */
#include "LookCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QToolButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace pellum::look {

namespace {

// Converts an 8-bit channel to linear light: 0.03928 and below scale by 1/12.92, above that the
// power curve applies, so 0 gives 0 and 255 gives 1.0.
double Channel(int v) {
  const double c = v / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The largest difference over the three channels, e.g. (10,20,30) against (14,10,30) gives 10;
// MeasureInk treats 16 or less as the paper colour.
int Distance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Class name, '#', object name; an unnamed label gives "QLabel#".
std::string Name(const QWidget* w) {
  return std::string(w->metaObject()->className()) + "#" + w->objectName().toStdString();
}

// Plain text, or auto-format text that does not look rich, is only trimmed; otherwise it is parsed
// as HTML so that tags do not count as text.
QString PlainText(const QString& text, Qt::TextFormat format) {
  if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text.trimmed();
  QTextDocument doc;
  doc.setHtml(text);
  return doc.toPlainText().trimmed();
}

// Asks the style for the contents rectangle of the button's kind (push, check box or radio). Any
// other button, and an empty style answer, fall back to the rect inset by 2 pixels.
QRect ButtonTextArea(QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(button)) element = QStyle::SE_CheckBoxContents;
  if (qobject_cast<QRadioButton*>(button)) element = QStyle::SE_RadioButtonContents;
  // A non-push button whose element is still the push-button one is neither a check box nor a
  // radio button, such as a tool button.
  if (!qobject_cast<QPushButton*>(button) && element == QStyle::SE_PushButtonContents)
    return button->rect().adjusted(2, 2, -2, -2);
  QRect area = button->style()->subElementRect(element, &option, button);
  if (area.isEmpty()) area = button->rect().adjusted(2, 2, -2, -2);
  return area;
}

// A text as read on screen; for item views and text edits the widget is the viewport, since the
// area is in its coordinates.
struct TextArea {
  QWidget* widget;
  QString text;
  QRect area;  // in the widget's coordinates
};

// The text widgets of `window` that a user sees: visible, enabled, in this
// window (not in a window of their own), with text.
std::vector<TextArea> TextAreas(QWidget* window) {
  // A label showing a non-null pixmap is skipped: it draws an image, not text. QTabBar,
  // QAbstractItemView and the text edits each get their own branch.
  std::vector<TextArea> out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window || !w->isVisible() || !w->isEnabled()) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      const QPixmap* pixmap = label->pixmap();
      if (pixmap && !pixmap->isNull()) continue;
      const QString text = PlainText(label->text(), label->textFormat());
      if (!text.isEmpty()) out.push_back({w, text, label->contentsRect()});
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      const QString text = button->text().trimmed();
      if (!text.isEmpty()) out.push_back({w, text, ButtonTextArea(button)});
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      if (!edit->text().isEmpty()) out.push_back({w, edit->text(), edit->rect().adjusted(3, 3, -3, -3)});
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      if (!combo->currentText().isEmpty())
        out.push_back({w, combo->currentText(), combo->rect().adjusted(3, 3, -22, -3)});
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i) && tabs->isTabEnabled(i) && !tabs->tabText(i).isEmpty())
          out.push_back({w, tabs->tabText(i), tabs->tabRect(i).adjusted(2, 2, -2, -2)});
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
      // The rows of a list or tree that show in its viewport.
      QAbstractItemModel* model = view->model();
      if (!model) continue;
      const QRect port = view->viewport()->rect();
      // Only the top-level rows under the root index, column 0, are read. Each row's rect is
      // clipped to the viewport, and a row less than 4 pixels tall there is skipped.
      for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        const QString text = index.data(Qt::DisplayRole).toString().trimmed();
        const QRect rect = view->visualRect(index) & port;
        if (text.isEmpty() || rect.height() < 4 || !(index.flags() & Qt::ItemIsEnabled)) continue;
        if (view->indexWidget(index)) continue;  // a widget of its own is read as one
        out.push_back({view->viewport(), text, rect.adjusted(1, 1, -1, -1)});
      }
    } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
      if (!text->toPlainText().trimmed().isEmpty())
        out.push_back({text->viewport(), text->toPlainText().trimmed(), text->viewport()->rect()});
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      if (!plain->toPlainText().trimmed().isEmpty())
        out.push_back({plain->viewport(), plain->toPlainText().trimmed(), plain->viewport()->rect()});
    }
  }
  return out;
}

// The room a label's text is laid out in (QLabel's own: the contents
// rectangle less the margin and, on the aligned sides, the indent).
QRect LabelRoom(const QLabel* label) {
  QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
  int indent = label->indent();
  // A negative indent on a framed label becomes half the advance of 'x' less the margin, e.g. an
  // advance of 8 and a margin of 1 give an indent of 3.
  if (indent < 0 && label->frameWidth())
    indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - label->margin();
  if (indent > 0) {
    // visualAlignment swaps left and right in a right-to-left layout, so the indent comes off the
    // side the text is aligned to.
    const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    if (align & Qt::AlignLeft) room.setLeft(room.left() + indent);
    if (align & Qt::AlignRight) room.setRight(room.right() - indent);
    if (align & Qt::AlignTop) room.setTop(room.top() + indent);
    if (align & Qt::AlignBottom) room.setBottom(room.bottom() - indent);
  }
  return room;
}

// The size a plain text needs in `metrics`: its advance wide (what the
// layout places, mnemonics aside); several lines, or lines wrapped at
// `wrapWidth` when that is > 0, also their line height each. One line is
// measured across only: glyphs of fallback fonts (CJK) report heights
// beyond what they draw.
QSize PlainTextSize(const QFontMetrics& metrics, const QString& text, int wrapWidth) {
  const int flags = Qt::TextShowMnemonic | Qt::TextExpandTabs | (wrapWidth > 0 ? Qt::TextWordWrap : 0);
  // Without wrapping the width given is 0 and the rect serves only as the origin of the
  // measurement.
  const QRect laid = metrics.boundingRect(QRect(0, 0, wrapWidth > 0 ? wrapWidth : 0, 0), flags, text);
  // E.g. "OK" 20 pixels wide with wrapWidth 100 fits one line and gives QSize(20, 0), so any room
  // height passes.
  const bool oneLine = !text.contains('\n') && (wrapWidth <= 0 || metrics.horizontalAdvance(text) <= wrapWidth);
  return oneLine ? QSize(laid.width(), 0) : laid.size();
}

// A text of icon-font glyphs (private use) only is an icon, not a label.
bool IconGlyphs(const QString& text) {
  // An empty text has no characters to fail the test and counts as icon glyphs.
  for (const QChar c : text.trimmed())
    if (c.category() != QChar::Other_PrivateUse) return false;
  return true;
}

// Records the widget, the first 60 characters and both sizes when the text needs more width or
// more height than the room has.
void NoteIfCut(std::vector<CutText>& out, const QWidget* w, const QString& text, QSize needed, const QRect& room) {
  if (IconGlyphs(text)) return;
  if (needed.width() <= room.width() && needed.height() <= room.height()) return;
  out.push_back({Name(w), text.left(60).toStdString(), needed, room.size()});
}

void CheckLabel(std::vector<CutText>& out, QLabel* label) {
  const QPixmap* pixmap = label->pixmap();
  if ((pixmap && !pixmap->isNull()) || label->movie()) return;
  if (label->text().trimmed().isEmpty()) return;
  const QRect room = LabelRoom(label);
  const bool rich = label->textFormat() == Qt::RichText ||
                    (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
  QSize needed;
  if (rich) {
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    doc.setHtml(label->text());
    // With word wrap the document is laid out at the room's width, so only a word longer than that
    // still overflows across.
    if (label->wordWrap()) doc.setTextWidth(room.width());
    needed = QSize(int(std::ceil(doc.idealWidth())), int(std::ceil(doc.size().height())));
    if (doc.lineCount() <= 1) needed.setHeight(0);  // one line: across only
  } else {
    // max(1, ...) keeps a zero-width room wrapping, since a wrap width of 0 would measure the text
    // as unwrapped.
    needed = PlainTextSize(label->fontMetrics(), label->text(), label->wordWrap() ? std::max(1, room.width()) : 0);
  }
  NoteIfCut(out, label, label->text(), needed, room);
}

void CheckButton(std::vector<CutText>& out, QAbstractButton* button) {
  const QString text = button->text();
  if (text.trimmed().isEmpty()) return;
  const QFontMetrics metrics = button->fontMetrics();
  const QSize textSize = PlainTextSize(metrics, text, 0);
  // actualSize can be smaller than iconSize when the icon has no larger image.
  const QSize icon = button->icon().isNull() ? QSize() : button->icon().actualSize(button->iconSize());
  if (auto* tool = qobject_cast<QToolButton*>(button)) {
    Qt::ToolButtonStyle look = tool->toolButtonStyle();
    // FollowStyle is resolved through the style's hint so that the checks below see the look
    // actually drawn.
    if (look == Qt::ToolButtonFollowStyle)
      look = Qt::ToolButtonStyle(tool->style()->styleHint(QStyle::SH_ToolButtonStyle, nullptr, tool));
    if (!icon.isEmpty() && look == Qt::ToolButtonIconOnly) return;  // the text is not drawn
    // A tool button's room is its rect less the default frame width on every side.
    const int frame = tool->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tool);
    const QRect room = tool->rect().adjusted(frame, frame, -frame, -frame);
    QSize needed = textSize;
    // Beside: e.g. a 16-pixel icon and 50 pixels of text need 16 + 4 + 50 = 70 across. Under the
    // icon the gap is 3 pixels down.
    if (!icon.isEmpty() && look == Qt::ToolButtonTextBesideIcon)
      needed = QSize(icon.width() + 4 + textSize.width(), std::max(icon.height(), textSize.height()));
    else if (!icon.isEmpty() && look == Qt::ToolButtonTextUnderIcon)
      needed = QSize(std::max(icon.width(), textSize.width()), icon.height() + 3 + textSize.height());
    NoteIfCut(out, tool, text, needed, room);
    return;
  }
  // Push buttons, check boxes and radio buttons lay the icon, 4 pixels and
  // the text side by side in the room their style leaves (QPushButton's own
  // spacing).
  QRect room = ButtonTextArea(button);
  // A push button with a menu loses the menu indicator's width on the right.
  if (auto* push = qobject_cast<QPushButton*>(button); push && push->menu()) {
    QStyleOptionButton option;
    option.initFrom(push);
    room.setRight(room.right() - push->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, push));
  }
  QSize needed = textSize;
  if (!icon.isEmpty())
    needed = QSize(icon.width() + 4 + textSize.width(), std::max(icon.height(), textSize.height()));
  NoteIfCut(out, button, text, needed, room);
}

}  // namespace

// Weighted sum of the linear channels: white gives 1.0, black 0.
double Luminance(const QColor& c) {
  return 0.2126 * Channel(c.red()) + 0.7152 * Channel(c.green()) + 0.0722 * Channel(c.blue());
}

// (lighter + 0.05) / (darker + 0.05): white on black gives 1.05 / 0.05 = 21, and equal colours
// give 1.
double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Ink MeasureInk(const QImage& image, const QRect& wanted) {
  Ink ink;
  const QRect area = wanted & image.rect();
  if (area.isEmpty()) return ink;
  std::unordered_map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  QRgb paper = 0;
  int most = -1;
  // The most frequent colour is the paper; on a tie the one the unordered map yields first wins.
  for (const auto& [colour, n] : counts)
    if (n > most) {
      most = n;
      paper = colour;
    }
  ink.background = QColor(paper);
  // Until text pixels are found the text colour equals the background.
  ink.text = ink.background;
  struct Differing {
    double ratio;
    QRgb colour;
  };
  std::vector<Differing> differing;
  for (const auto& [colour, n] : counts) {
    if (Distance(colour, paper) <= 16) continue;
    const double ratio = ContrastRatio(QColor(colour), ink.background);
    // Each colour is pushed once per pixel, so the rank below is by pixel count, not by distinct
    // colour.
    for (int i = 0; i < n; ++i) differing.push_back({ratio, colour});
  }
  ink.textPixels = int(differing.size());
  // With fewer than 4 differing pixels the ratio keeps Ink's default and only textPixels is set.
  if (differing.size() < 4) return ink;
  // The strongest hundredth: the cores of the strokes (thin strokes of
  // small text have few pixels of full colour).
  const size_t at = differing.size() / 100;
  // nth_element with a descending comparator puts the at-th strongest ratio in place: 250
  // differing pixels give index 2, the third-highest, and fewer than 100 give index 0, the
  // strongest.
  std::nth_element(differing.begin(), differing.begin() + at, differing.end(),
                   [](const Differing& a, const Differing& b) { return a.ratio > b.ratio; });
  ink.text = QColor(differing[at].colour);
  ink.ratio = differing[at].ratio;
  return ink;
}

bool WholeOnAScreen(const QWidget* window) {
  // The frame geometry, title bar included, must lie inside one screen; a window spanning two
  // adjacent screens fails.
  const QRect frame = window->frameGeometry();
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->geometry().contains(frame)) return true;
  return false;
}

std::vector<CutText> CutTexts(QWidget* window) {
  std::vector<CutText> out;
  // A widget hosted inside another window (the hover bar) is read with its
  // children all the same.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Comparing with window->window() lets a widget hosted in another window be read along with
    // its children.
    if (w->window() != window->window() || !w->isVisible()) continue;
    // Scrolled out of sight or covered whole: nothing of it shows.
    if (!w->size().isEmpty() && w->visibleRegion().isEmpty()) continue;
    // A widget with kElidesTextProperty set true is not checked.
    if (w->property(kElidesTextProperty).toBool()) continue;
    if (auto* label = qobject_cast<QLabel*>(w))
      CheckLabel(out, label);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
      CheckButton(out, button);
  }
  return out;
}

WindowLook LookAt(QWidget* window, const std::string& name, const QString& shotPath) {
  WindowLook look;
  look.name = name;
  look.shot = shotPath.toStdString();
  look.geometry = window->frameGeometry();
  look.onScreen = WholeOnAScreen(window);

  const QPixmap grabbed = window->grab();
  // The image is filled black before painting, so transparent parts of the grab read as black.
  QImage image(grabbed.size(), QImage::Format_RGB32);
  image.setDevicePixelRatio(grabbed.devicePixelRatio());
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    painter.drawPixmap(0, 0, grabbed);
    // A widget that draws on screen itself (a libobs preview) has nothing in
    // the window's own grab: its part comes from the screen, as drawn.
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisible() || !w->testAttribute(Qt::WA_PaintOnScreen) || !w->windowHandle()) continue;
      const QPoint global = w->mapToGlobal(QPoint(0, 0));
      QScreen* screen = w->windowHandle()->screen();
      if (!screen) continue;
      // grabWindow(0, ...) grabs the whole screen's area at coordinates relative to that screen's
      // origin.
      const QPixmap drawn = screen->grabWindow(0, global.x() - screen->geometry().x(),
                                               global.y() - screen->geometry().y(), w->width(), w->height());
      // The screen copy is drawn at the widget's position in window coordinates, over whatever the
      // grab held there.
      painter.drawPixmap(QRect(w->mapTo(window, QPoint(0, 0)), w->size()), drawn);
    }
  }
  // The shot's folder is created first, since saving does not create it.
  QDir().mkpath(QFileInfo(shotPath).absolutePath());
  image.save(shotPath, "PNG");
  // Areas are in logical coordinates and the image is in device pixels: a ratio of 2 turns 10,5
  // 40x20 into 20,10 80x40.
  const double scale = grabbed.devicePixelRatio();

  for (const TextArea& t : TextAreas(window)) {
    // Only what is not covered by another widget and lies in the window.
    const QRect shown = t.area & t.widget->visibleRegion().boundingRect();
    if (shown.width() < 2 || shown.height() < 2) continue;
    const QRect inWindow(t.widget->mapTo(window, shown.topLeft()), shown.size());
    const QRect pixels(int(inWindow.x() * scale), int(inWindow.y() * scale), int(inWindow.width() * scale),
                       int(inWindow.height() * scale));
    TextReading reading;
    reading.window = name;
    reading.widget = Name(t.widget == window ? window : t.widget);
    // A viewport's text is reported under its QTextEdit or QPlainTextEdit parent.
    if (t.widget->parentWidget() && (qobject_cast<QTextEdit*>(t.widget->parentWidget()) ||
                                     qobject_cast<QPlainTextEdit*>(t.widget->parentWidget())))
      reading.widget = Name(t.widget->parentWidget());
    reading.text = t.text.left(60).toStdString();
    reading.area = inWindow;
    reading.ink = MeasureInk(image, pixels);
    look.readings.push_back(reading);
  }
  look.cuts = CutTexts(window);
  return look;
}

// One message when the window is not whole on a screen, one per reading below `minimum`, and one
// per cut text whatever the minimum.
std::vector<std::string> Problems(const WindowLook& look, double minimum) {
  std::vector<std::string> out;
  // snprintf truncates any message longer than the 512-byte buffer.
  char line[512];
  if (!look.onScreen) {
    std::snprintf(line, sizeof(line), "%s: window at %d,%d %dx%d is not whole on a screen", look.name.c_str(),
                  look.geometry.x(), look.geometry.y(), look.geometry.width(), look.geometry.height());
    out.push_back(line);
  }
  for (const TextReading& r : look.readings) {
    if (r.ink.ratio >= minimum) continue;
    std::snprintf(line, sizeof(line), "%s: %s '%s' at %d,%d %dx%d: text %s on %s, contrast %.2f (%d text pixels)",
                  look.name.c_str(), r.widget.c_str(), r.text.c_str(), r.area.x(), r.area.y(), r.area.width(),
                  r.area.height(), r.ink.text.name().toStdString().c_str(),
                  r.ink.background.name().toStdString().c_str(), r.ink.ratio, r.ink.textPixels);
    out.push_back(line);
  }
  for (const CutText& c : look.cuts) {
    std::snprintf(line, sizeof(line), "%s: %s '%s' is cut: needs %dx%d px, has %dx%d px", look.name.c_str(),
                  c.widget.c_str(), c.text.c_str(), c.needed.width(), c.needed.height(), c.room.width(),
                  c.room.height());
    out.push_back(line);
  }
  return out;
}

}  // namespace pellum::look
