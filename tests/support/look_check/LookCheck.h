// What a user can read: each window is grabbed as Qt draws it, and every
// visible, enabled widget that shows text (and every enabled row a list or
// tree shows) is measured there: the colour of its text against the
// background painted behind it (the WCAG contrast ratio), and whether the
// window lies whole on a screen. Every visible label and button (enabled or
// not) is also measured in its own font: its whole text, and its icon, must
// fit in the room it has. Disabled controls are left out: they are
// drawn faint on purpose (WCAG asks no contrast of inactive controls). The grabs are kept
// as PNG files for a person to look at.
// Thread: the UI thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace pellum::look {

// WCAG 2 relative luminance of an opaque colour, and the contrast ratio of
// two colours (1 to 21).
double Luminance(const QColor& c);
double ContrastRatio(const QColor& a, const QColor& b);

struct Ink {
  QColor text;        // the text's colour as drawn
  QColor background;  // the colour most of the area shows
  double ratio = 1.0;
  int textPixels = 0;  // pixels that differ from the background
};

// Measures the text drawn in `area` of `image`: the background is the
// colour most pixels show; the text colour is taken from the pixels that
// differ from it, the strongest hundredth of them (anti-aliased edges are
// mixes of both). No differing pixel: ratio 1 (nothing readable is drawn).
Ink MeasureInk(const QImage& image, const QRect& area);

struct TextReading {
  std::string window;  // the window's name in the run
  std::string widget;  // class and object name
  std::string text;
  QRect area;  // in the window's grab
  Ink ink;
};

// A label or button whose text (with its icon) needs more room than the
// widget gives it: a user sees it cut.
struct CutText {
  std::string widget;  // class and object name
  std::string text;
  QSize needed;  // text and icon, in the widget's font
  QSize room;    // what the widget's contents rectangle leaves
};

// Code that shortens a widget's text on purpose to its width (with
// QFontMetrics::elidedText) marks the widget with this dynamic property set
// to true; the fit check then leaves the widget alone.
inline constexpr char kElidesTextProperty[] = "elidesText";

// The labels (QLabel) and buttons (QAbstractButton) of `window` (not those
// of windows of their own) that are visible and whose text does not fit.
// The room of a button is the one its style draws the icon and text in
// (and clips the text to); a text of icon-font glyphs only is an icon and
// not measured here.
std::vector<CutText> CutTexts(QWidget* window);

struct WindowLook {
  std::string name;
  std::string shot;  // the PNG file
  QRect geometry;    // the window's frame in screen coordinates
  bool onScreen = true;
  std::vector<TextReading> readings;
  std::vector<CutText> cuts;
};

// Grabs `window` (flattened over black where it is translucent, as a screen
// without a compositor shows it), saves it to `shotPath`, and reads every
// text widget in it.
WindowLook LookAt(QWidget* window, const std::string& name, const QString& shotPath);

// One line per reading below `minimum`, per cut text and per window not
// whole on a screen; empty when everything reads.
std::vector<std::string> Problems(const WindowLook& look, double minimum = 3.0);

// True when the window's frame lies whole inside one screen.
bool WholeOnAScreen(const QWidget* window);

}  // namespace pellum::look
