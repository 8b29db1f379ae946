// Every window, dialog, tip, toast, guide step and pop-up a user reaches,
// in the run's language, read as drawn: each text must stand out from the
// background painted behind it (contrast at least 3:1), each window must lie
// whole on the screen, and no locale key may lack its text. The grabs stay
// in LOOK_SHOTS_DIR (one PNG a window and step) for a person to look at.
//
// Built twice: over the studio's live window (sorvi) and over the live-only
// program's window (sorvi-live, SORVI_LIVE_BUILD); each run has its own
// --locale.
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <obs.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ErrorNotifyDialog.h"
#include "HoverBarWidget.h"
#include "HoverMixerWidget.h"
#include "HoverMsgWidget.h"
#include "HoverTimerWidget.h"
#include "HoverToastWidget.h"
#include "LiveWindowHarness.h"
#include "LookCheck.h"
#include "MissingTextKeys.h"
#include "MsgBoxDialog.h"
#include "OBSApp.h"
#include "OBSQTDisplay.h"
#include "PopupPlacement.h"
#include "SourceViewer.h"
#include "support/test_loop.h"
#include "ui_HoverMsg.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"
#ifdef SORVI_LIVE_BUILD
#include "FinishInfoWindow.h"
#include "CPreviewControlsWidget.h"
#include "HoverNetworkWidget.h"
#include "HoverTipsExWidget.h"
#include "HoverVolumeWidget.h"
#endif

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

std::string Locale() { return pellum::live_test::App()->GetLocale(); }

QString ShotDir() {
  const char* dir = std::getenv("LOOK_SHOTS_DIR");
  return QString::fromUtf8(dir && *dir ? dir : "look_shots") + "/" + QString::fromStdString(Locale());
}

// The windows a user sees now: visible top-level widgets, menus and tool
// tips aside.
std::vector<QWidget*> ShownWindows() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || qobject_cast<QMenu*>(w) || w->inherits("QTipLabel") || w->inherits("QDesktopWidget"))
      continue;
    if (w->width() < 2 || w->height() < 2) continue;
    out.push_back(w);
  }
  return out;
}

class Looks {
 public:
  // Reads `windows` (every shown window but the main one when empty) as
  // the step `step` shows them.
  void Take(const std::string& step, std::vector<QWidget*> windows = {}) {
    if (windows.empty())
      for (QWidget* w : ShownWindows())
        if (w != Window()) windows.push_back(w);
    if (windows.empty()) {
      problems_.push_back(step + ": no window shown");
      return;
    }
    // Whatever the step posted (layouts, style changes) has run.
    pellum::test::RunLoopFor(0ms);
    for (QWidget* w : windows) {
      std::string name = step;
      if (windows.size() > 1 || w->objectName().isEmpty())
        name += std::string("-") + w->metaObject()->className();
      QString file = QString::fromStdString(name);
      file.replace(QRegularExpression("[^A-Za-z0-9_.-]"), "_");
      const pellum::look::WindowLook look = pellum::look::LookAt(w, name, ShotDir() + "/" + file + ".png");
      for (const std::string& p : pellum::look::Problems(look)) problems_.push_back(p);
      readings_ += look.readings.size();
      steps_.insert(step);
    }
  }
  const std::vector<std::string>& Problems() const { return problems_; }
  size_t Readings() const { return readings_; }
  const std::set<std::string>& Steps() const { return steps_; }
  void Note(const std::string& problem) { problems_.push_back(problem); }

 private:
  std::vector<std::string> problems_;
  std::set<std::string> steps_;
  size_t readings_ = 0;
};

void ShowMainWindow() {
  Window()->showNormal();
  Window()->raise();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
  Window()->activateWindow();
}

// Opens a modal window with `open` (which returns when the window has
// closed) and reads it while its loop runs.
void LookDuringModal(Looks& looks, const std::string& step, const std::function<void()>& open) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    seen = pellum::test::RunLoopUntil([] { return QApplication::activeModalWidget() != nullptr; }, 10s);
    if (!seen) return;
    QWidget* modal = QApplication::activeModalWidget();
    pellum::test::RunLoopUntil([&] { return modal->isVisible(); }, 5s);
    looks.Take(step, {modal});
    modal->close();
  });
  open();
  if (!seen) looks.Note(step + ": the window did not open");
}

// Hides every shown window but the main one, for the next step.
void HideOthers() {
  for (QWidget* w : ShownWindows())
    if (w != Window()) w->hide();
  pellum::test::RunLoopFor(0ms);
}

OBSSceneItem AddColour(const char* name) {
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_int(settings, "width", 640);
  obs_data_set_int(settings, "height", 360);
  obs_data_set_int(settings, "color", 0xFF3366AA);
  OBSSourceAutoRelease source = obs_source_create("color_source", name, settings, nullptr);
  return OBSSceneItem(obs_scene_add(Window()->GetCurrentScene(), source));
}

bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 &&
         std::abs(a.blue() - b.blue()) < 30;
}

// Whether the screen shows `preview` drawing the colour source of AddColour
// (640x360, 170,102,51): the colour in the middle and the preview's own
// ground in the bands the picture leaves beside or above and below it (the
// main window's preview behind shows the same source, not on this ground).
// `seen` gets what the screen showed at each point.
bool ShowsTheColourOnItsGround(OBSQTDisplay* preview, std::string& seen) {
  const uint32_t g = preview->BackgroundColor();  // libobs order: red in the low byte
  const QColor ground(g & 0xFF, (g >> 8) & 0xFF, (g >> 16) & 0xFF);
  const int w = preview->width(), h = preview->height();
  const double scale = std::min(w / 640.0, h / 360.0);
  const int bandX = int((w - 640 * scale) / 2), bandY = int((h - 360 * scale) / 2);
  std::vector<std::pair<QPoint, QColor>> wanted = {{{w / 2, h / 2}, QColor(170, 102, 51)}};
  if (bandX >= 4) {
    wanted.push_back({{bandX / 2, h / 2}, ground});
    wanted.push_back({{w - 1 - bandX / 2, h / 2}, ground});
  }
  if (bandY >= 4) {
    wanted.push_back({{w / 2, bandY / 2}, ground});
    wanted.push_back({{w / 2, h - 1 - bandY / 2}, ground});
  }
  const QPoint origin = preview->mapToGlobal(QPoint(0, 0));
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), w, h).toImage();
  bool all = true;
  seen.clear();
  for (const auto& [at, colour] : wanted) {
    const QColor shown = screen.pixelColor(at);
    all = all && Near(shown, colour);
    seen += std::string(seen.empty() ? "" : ", ") + shown.name().toStdString() + " at " + std::to_string(at.x()) +
            "," + std::to_string(at.y()) + " (wanted " + colour.name().toStdString() + ")";
  }
  return all;
}

// The properties window of a colour source as a user sees it, read, then
// closed: opened from the main window the user works in, on top of it, its
// preview showing the source on the screen.
//
// The earlier steps leave the application inactive (their windows went, and
// the focus with them). A dialog that activates an inactive application has
// the main window raised over it (OnAppActive places the preview overlay and
// raises the main window first); a window manager would keep the modal dialog
// above its main window, but this screen has none. The main window is made
// the active one first, as when a user opens the properties from it.
void LookAtProperties(Looks& looks) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  auto left = [&] {
    using std::chrono::milliseconds;
    return std::max(0ms, std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  OBSSceneItem item = AddColour("look colour");
  if (!item) {
    looks.Note("properties: no colour source");
    return;
  }
  Window()->raise();
  Window()->activateWindow();
  if (!pellum::test::RunLoopUntil(
          [] {
            return QApplication::activeWindow() == Window() &&
                   QGuiApplication::applicationState() == Qt::ApplicationActive;
          },
          left())) {
    looks.Note("properties: the main window did not become active");
    return;
  }
  Window()->CreatePropertiesWindow(obs_sceneitem_get_source(item), false);
  QPointer<QWidget> properties;
  pellum::test::RunLoopUntil(
      [&] {
        for (QWidget* w : ShownWindows())
          if (w->inherits("OBSBasicProperties")) properties = w;
        return properties != nullptr;
      },
      left());
  if (!properties) {
    looks.Note("properties: the window did not open");
    return;
  }
  std::string seen = "no preview shown";
  const bool drawn = pellum::test::RunLoopUntil(
      [&] {
        auto* preview = properties ? properties->findChild<OBSQTDisplay*>("preview") : nullptr;
        return preview && preview->isVisible() && ShowsTheColourOnItsGround(preview, seen);
      },
      left());
  if (!properties) {
    looks.Note("properties: the window closed before it was read");
    return;
  }
  if (!drawn) looks.Note("properties: the preview does not show the colour on its ground: " + seen);
  looks.Take("properties", {properties});
  properties->close();
  pellum::test::RunLoopUntil([&] { return !properties || !properties->isVisible(); }, left());
}

void LookAtCommonWindows(Looks& looks) {
  // Styled boxes.
  for (int which = 0; which < 2; ++which) {
    QDialog* box = which == 0 ? static_cast<QDialog*>(new MsgBoxDialog(Window()))
                              : static_cast<QDialog*>(new ErrorNotifyDialog(Window()));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    pellum::test::RunLoopUntil([&] { return box->isVisible(); }, 5s);
    looks.Take(which == 0 ? "message-box" : "error-notify", {box});
    box->close();
  }
  pellum::test::RunLoopFor(0ms);

  // The shared toast.
  Window()->ShowToast(QString::fromUtf8(pellum::live_test::App()->GetString("Sorvi.CopySuccess")));
  if (HoverToastWidget* toast = Window()->Toast()) {
    pellum::test::RunLoopUntil([&] { return toast->isVisible(); }, 5s);
    looks.Take("toast", {toast});
    toast->hide();
  } else {
    looks.Note("toast: none shown");
  }

  // Mixer: the volume button's pop-up.
  const QPoint volume = Form()->volCtrlBtn->mapToGlobal(Form()->volCtrlBtn->rect().center());
  Window()->ShowHoverVolWidget(volume.x(), volume.y());
  if (HoverMixerWidget* mixer = Window()->HoverMixer()) {
    pellum::test::RunLoopUntil([&] { return mixer->isVisible(); }, 5s);
    looks.Take("mixer", {mixer});
    mixer->hide();
  }

  // Mode picker.
  ::App()->ShowLiveModeSelector(false);
  pellum::test::RunLoopUntil(
      [] {
        for (QWidget* w : ShownWindows())
          if (w->inherits("SelectLiveMode")) return true;
        return false;
      },
      5s);
  looks.Take("mode-picker");
  HideOthers();

  // Settings (modal).
  LookDuringModal(looks, "settings", [] { Window()->on_action_Settings_triggered(); });

  LookAtProperties(looks);
}

// The measure itself, on drawn text: white on the theme's light grey does
// not read, white on the tip's blue and the dark frame's grey do; an area
// with no text drawn reads as nothing.
TEST(LookCheck, MeasuresTheTextAgainstWhatIsPaintedBehindIt) {
  EXPECT_NEAR(21.0, pellum::look::ContrastRatio(Qt::white, Qt::black), 0.01);
  struct Case {
    const char* text;
    QColor ink, paper;
    bool reads;
  };
  const Case cases[] = {{"Share the screen", QColor("#FFFFFF"), QColor("#f5f6f8"), false},
                        {"Share the screen", QColor("#FFFFFF"), QColor("#3296FA"), true},
                        {"Share the screen", QColor("#F6F6F6"), QColor("#3296FA"), false},
                        {"Scan with the phone", QColor(255, 255, 255, 122), QColor("#2C2D2F"), true},
                        {"", QColor("#FFFFFF"), QColor("#2C2D2F"), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QImage image(200, 30, QImage::Format_RGB32);
    image.fill(c.paper);
    {
      QPainter painter(&image);
      QFont font("DejaVu Sans");
      font.setPixelSize(14);
      painter.setFont(font);
      painter.setPen(c.ink);
      painter.drawText(image.rect(), Qt::AlignCenter, c.text);
    }
    const pellum::look::Ink ink = pellum::look::MeasureInk(image, image.rect());
    EXPECT_EQ(c.paper.rgb(), ink.background.rgb());
    EXPECT_EQ(c.reads, ink.ratio >= 3.0) << ink.ratio;
  }
}

// The rows a list shows are read like any other text: white rows on the
// theme's light grey do not read, dark ones do.
TEST(LookCheck, ReadsTheRowsOfAList) {
  struct Case {
    const char* style;
    bool reads;
  };
  const Case cases[] = {{"QListWidget { background: #f5f6f8; color: #FFFFFF; }", false},
                        {"QListWidget { background: #f5f6f8; color: #333333; }", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    QWidget window;
    auto* list = new QListWidget(&window);
    list->setStyleSheet(c.style);
    list->addItems({"Scene one", "Scene two"});
    list->resize(200, 120);
    window.resize(200, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const pellum::look::WindowLook look =
        pellum::look::LookAt(&window, "list", ShotDir() + "/list-check.png");
    size_t rows = 0;
    for (const auto& r : look.readings) rows += r.text == "Scene one" || r.text == "Scene two";
    EXPECT_EQ(2u, rows);
    EXPECT_EQ(c.reads, pellum::look::Problems(look).empty());
  }
}

// Whole labels: a label or button whose text, with its icon, needs more
// room than it has is reported, in both languages' texts; one that fits,
// or one whose code elides its text on purpose, is not.
TEST(LookCheck, FindsLabelsAndButtonsThatCutTheirText) {
  QPixmap picture(20, 20);
  picture.fill(Qt::darkGray);
  struct Case {
    const char* kind;
    const char* text;
    int width;
    bool icon, elides, cut;
  };
  const Case cases[] = {{"button", "Microphone", 70, true, false, true},
                        {"button", "麦克风", 90, true, false, false},
                        {"button", "Microphone", 130, true, false, false},
                        {"button", "Comments", 70, false, false, true},
                        {"button", "Comments", 100, false, false, false},
                        {"label", "Not streaming", 40, false, false, true},
                        {"label", "未直播", 40, false, false, false},
                        {"label", "Not streaming", 40, false, true, false},
                        {"wrapped", "Scan with the phone to watch the live", 90, false, false, true},
                        {"checkbox", "Remember my choice", 60, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " '" + c.text + "' in " + std::to_string(c.width) + " px");
    QWidget window;
    window.setStyleSheet("* { font-size: 12px; }");
    auto* layout = new QHBoxLayout(&window);
    QWidget* widget = nullptr;
    const QString text = QString::fromUtf8(c.text);
    if (std::string(c.kind) == "button") {
      auto* button = new QPushButton(text);
      if (c.icon) {
        button->setIcon(QIcon(picture));
        button->setIconSize({20, 20});
      }
      button->setStyleSheet("border: none;");
      widget = button;
    } else if (std::string(c.kind) == "checkbox") {
      widget = new QCheckBox(text);
    } else {
      auto* label = new QLabel(text);
      label->setWordWrap(std::string(c.kind) == "wrapped");
      widget = label;
    }
    widget->setFixedSize(c.width, std::string(c.kind) == "wrapped" ? 20 : 32);
    widget->setProperty(pellum::look::kElidesTextProperty, c.elides);
    layout->addWidget(widget);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::vector<pellum::look::CutText> cuts = pellum::look::CutTexts(&window);
    EXPECT_EQ(c.cut ? 1u : 0u, cuts.size());
    for (const auto& cut : cuts)
      EXPECT_EQ(c.text, cut.text) << cut.needed.width() << "x" << cut.needed.height() << " in " << cut.room.width()
                                  << "x" << cut.room.height();
  }
}

// A pop-up asked to sit partly off the screen comes back whole onto it;
// one that fits stays where it was asked to be.
TEST(LookCheck, PopupsAreKeptOnTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  struct Case {
    QPoint wanted;
    QSize size;
    QPoint placed;
  };
  const Case cases[] = {{{-113, 40}, {240, 78}, {0, 40}},
                        {{300, 200}, {240, 78}, {300, 200}},
                        {{screen.width() - 100, screen.height() - 20}, {240, 78},
                         {screen.width() - 240, screen.height() - 78}},
                        {{50, -30}, {316, 156}, {50, 0}}};
  for (const Case& c : cases)
    EXPECT_EQ(c.placed, KeepPopupOnScreen(c.wanted, c.size)) << c.wanted.x() << "," << c.wanted.y();
}

// Whether `tip`'s arrow is on its bottom edge (`down`) or its top edge:
// the outermost rows of the arrow's edge hold only the narrow arrow, those
// of the other edge the bubble's whole flat side.
bool ArrowFaces(QWidget* tip, bool down) {
  const QImage image = tip->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  auto painted = [&](int from, int to) {
    int n = 0;
    for (int y = from; y < to; ++y)
      for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 128;
    return n;
  };
  const int band = 4, top = painted(0, band), bottom = painted(image.height() - band, image.height());
  return down ? bottom > 0 && bottom < top : top > 0 && top < bottom;
}

// The first start's microphone tip points at the microphone button a user
// sees: just above it, over its middle, its arrow down.
void CheckMicrophoneTip(Looks& looks) {
  QWidget* tip = Window()->NoMicTipsWidget();
  if (!tip || !tip->isVisible()) tip = Window()->MultiMicTipsWidget();
  if (!tip || !tip->isVisible()) {
#ifndef SORVI_LIVE_BUILD
    // This screen has no microphone.
    looks.Note("at-start: no microphone tip shown");
#endif
    // The live-only runs push from another device: no microphone button.
    return;
  }
#ifdef SORVI_LIVE_BUILD
  QWidget* button = Form()->voice_btn;
#else
  QWidget* button = Form()->volCtrlBtn;
#endif
  const QRect b(button->mapToGlobal(QPoint(0, 0)), button->size());
  const QRect t = tip->frameGeometry();
  if (t.bottom() >= b.top() || t.bottom() < b.top() - 8 || t.left() > b.center().x() || t.right() < b.center().x())
    looks.Note("at-start: the microphone tip at " + std::to_string(t.x()) + "," + std::to_string(t.y()) + " " +
               std::to_string(t.width()) + "x" + std::to_string(t.height()) + " is not over its button at " +
               std::to_string(b.x()) + "," + std::to_string(b.y()));
  if (!ArrowFaces(tip, true)) looks.Note("at-start: the microphone tip's arrow does not face its button below");
}

TEST(EveryWindowLook, EveryTextReadsAndEveryWindowFits) {
  Looks looks;
  ShowMainWindow();
  // The start-up work (mode change, tips, guide) has had its time: the
  // main window as a user first sees it, with what pops up by itself.
  pellum::test::RunLoopFor(1500ms);
  looks.Take("main", {Window()});
  if (ShownWindows().size() > 1) looks.Take("at-start");
  CheckMicrophoneTip(looks);

#ifdef SORVI_LIVE_BUILD
  // The new-user guide, steps 1 to 3 and the last one: step 1 came with
  // the start (hiding it and showing it again would race the window
  // manager's focus change, on which the tip hides).
  for (QWidget* w : ShownWindows())
    if (w != Window() && w != Window()->GuideTips()) w->hide();
  if (!Window()->GuideTips() || !Window()->GuideTips()->isVisible()) Window()->ShowNewUserGuide();
  HoverTipsExWidget* tip = Window()->GuideTips();
  // Shown, faded in and slid to its place.
  auto settled = [&] {
    return tip && tip->isVisible() && tip->windowOpacity() == 1.0 && !tip->findChild<QAbstractAnimation*>();
  };
  for (const char* step : {"guide-1", "guide-2", "guide-3", "guide-last"}) {
    if (!pellum::test::RunLoopUntil(settled, 10s)) {
      looks.Note(std::string(step) + ": the guide tip did not show (" +
                 (tip && tip->isVisible() ? "visible" : "hidden") + ", opacity " +
                 std::to_string(tip ? tip->windowOpacity() : 0.0) + ")");
      break;
    }
    looks.Take(step, {tip});
    tip->findChild<QPushButton*>("nextAction")->click();
  }
  if (tip) tip->hide();

  // Network pop-up from the status strip.
  Form()->network_icon_label->click();
  if (HoverNetworkWidget* network = Window()->NetworkWidget()) {
    pellum::test::RunLoopUntil([&] { return network->isVisible(); }, 5s);
    looks.Take("network", {network});
    network->hide();
  } else {
    looks.Note("network: no pop-up");
  }

  // The volume pop-up of the pushed picture, as the preview's volume button
  // opens it: above the pointer, here over the middle of the preview.
  if (CPreviewControlsWidget* overlay = Window()->PreviewControls()) {
    QCursor::setPos(overlay->mapToGlobal(overlay->rect().center()));
    overlay->on_volumeBtn_clicked();
    HoverVolumeWidget* volume = overlay->VolumeWidget();
    if (pellum::test::RunLoopUntil([&] { return volume->isVisible(); }, 5s))
      looks.Take("volume", {volume});
    else
      looks.Note("volume: the pop-up did not show");
    volume->hide();
  }

  // The counters of a public live.
  Host().SendFrame(10, R"({"cid":"c","count":1024})");
  Host().SendFrame(9, R"({"cid":"c","count":0})");
  pellum::test::RunLoopUntil([] { return Window()->CommentPanel() && !Window()->CommentPanel()->Form()->viewsCnt->text().isEmpty(); }, 5s);
  pellum::test::RunLoopFor(100ms);
  looks.Take("main-counters", {Window()});

  // Scan-code and stream-address windows (modal, from the action bar).
  LookDuringModal(looks, "scan-code", [] { Form()->scanCodeBtn->click(); });
  LookDuringModal(looks, "stream-address", [] { Form()->streamAddressBtn->click(); });

  // The end-of-live summary.
  {
    auto* finish = new FinishInfoWindow(nullptr);
    finish->setAttribute(Qt::WA_DeleteOnClose);
    finish->SetLiveInfo("Look", 1234, 567, 89);
    finish->show();
    pellum::test::RunLoopUntil([&] { return finish->isVisible(); }, 5s);
    looks.Take("finish", {finish});
    finish->close();
  }

  // The success toast of the live controls.
  HideOthers();
#else
  // The tips of the main window: start button, microphones, share guide.
  HideOthers();
  Window()->ShowStartBtnTips();
  looks.Take("start-tips");
  // Below the start button: its arrow up.
  for (QWidget* w : ShownWindows())
    if (w != Window() && !ArrowFaces(w, false)) looks.Note("start-tips: the arrow does not face the start button above");
  HideOthers();
  Window()->ShowMultiMicTips();
  looks.Take("multi-mic-tips");
  HideOthers();
  Window()->ShowNoMicHintTipsInMain();
  looks.Take("no-mic-tips");
  HideOthers();
  Window()->ShowShareAndStartGuide();
  looks.Take("share-guide");
  HideOthers();

  // The 3-2-1 countdown.
  Window()->ShowLiveHoverWnd();
  if (HoverTimerWidget* countdown = Window()->LiveCountdown()) {
    pellum::test::RunLoopUntil([&] { return countdown->isVisible(); }, 5s);
    looks.Take("countdown", {countdown});
    countdown->hide();
  }
  HideOthers();

  // The comment panel beside the window.
  Window()->ShowHoverMsgWnd();
  if (HoverMsgWidget* panel = Window()->HoverMessages()) {
    pellum::test::RunLoopUntil([&] { return panel->isVisible(); }, 5s);
    looks.Take("comment-panel", {panel});
  }
  HideOthers();

  // Screen mode: the floating bar and the camera viewer.
  Window()->ChangeLiveMode(LIVE_MODE_SCREEN);
  if (pellum::test::RunLoopUntil([] { return Window()->HoverBar() && Window()->HoverBar()->isVisible(); }, 10s))
    looks.Take("hover-bar", {Window()->HoverBar()});
  else
    looks.Note("hover-bar: not shown in the screen mode");
  if (Window()->ShowCameraView() && Window()->CameraViewer()) {
    QWidget* viewer = Window()->CameraViewer()->window();
    pellum::test::RunLoopUntil([&] { return viewer->isVisible(); }, 5s);
    looks.Take("camera-viewer", {viewer});
  }
  HideOthers();
  Window()->ChangeLiveMode(LIVE_MODE_CAMERA);
  pellum::test::RunLoopFor(100ms);
  HideOthers();
#endif

  LookAtCommonWindows(looks);

  std::string all;
  for (const std::string& p : looks.Problems()) all += "  " + p + "\n";
  EXPECT_TRUE(looks.Problems().empty()) << looks.Problems().size() << " problems in " << Locale() << " (shots in "
                                        << ShotDir().toStdString() << "):\n"
                                        << all;
  EXPECT_GT(looks.Readings(), 50u);

  const std::vector<std::string> missing = MissingTextKeys();
  std::string keys;
  for (const std::string& k : missing) keys += " '" + k + "'";
  EXPECT_TRUE(missing.empty()) << "locale keys without a text:" << keys;
}

}  // namespace
