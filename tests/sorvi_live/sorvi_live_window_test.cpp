// sorvi-live's main window in the test's own process (the live harness built
// with SORVI_LIVE_BUILD): its form, the window additions (title, registry,
// transforms, network relay), its pop-ups and the native window helpers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <graphics/matrix4.h>
#include <graphics/vec3.h>
#include <obs.hpp>

#include "HoverNetworkWidget.h"
#include "MsgBoxDialog.h"
#include "obsplugins_outputs/nginx_rtmp_server.h"
#include "HoverTipsExWidget.h"
#include "HoverVolumeWidget.h"
#include "LiveWindowHarness.h"
#include "OBSApp.h"
#include "OBSBasicPreview.h"
#include "OBSTranslator.h"
#include "platform.h"
#include "support/XTestPointer.h"
#include "support/test_loop.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"
#include "X11Stacking.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// Looks up a key in the application's own string table and converts it from UTF-8, so every
// expected text below follows the loaded locale instead of a hard-coded string.
QString Text(const char* key) { return QString::fromUtf8(pellum::live_test::App()->GetString(key)); }

// ---- 1. The form ------------------------------------------------------------------

struct FormRow {
  // The object name that findChild searches for, at any depth below the main window.
  const char* name;
  // Checked with inherits(), so a subclass of the listed class also passes.
  const char* className;
  QSize fixed;  // invalid: no fixed size
  // The objectName of the direct parent widget, not of any further ancestor.
  const char* parent;
};

// Builds a fresh Ui_OBSBasic form on a plain QMainWindow for each test, so these checks see only
// what setupUi produces and none of the live window's runtime changes; the translator is shared by
// the whole suite.
class LiveFormTest : public ::testing::Test {
 protected:
  // The program installs the application's translator (the harness does not).
  static void SetUpTestSuite() {
    // Installed before any SetUp runs, so the retranslation that uic-generated setupUi performs
    // already resolves the keys to translated text.
    translator = new OBSTranslator;
    QApplication::installTranslator(translator);
  }
  static void TearDownTestSuite() {
    // Removed before it is deleted, so the application never holds a pointer to a destroyed
    // translator.
    QApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
  }
  // Static inline, so one instance is shared by every test of the suite between SetUpTestSuite and
  // TearDownTestSuite.
  static inline OBSTranslator* translator = nullptr;

  void SetUp() override {
    // A new window per test, so showing, resizing or closing in one test cannot change the state
    // that the next test sees.
    window = std::make_unique<QMainWindow>();
    form.setupUi(window.get());
  }
  template <typename T = QWidget>
  T* Find(const char* name) const {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  std::unique_ptr<QMainWindow> window;
  Ui_OBSBasic form;
};

TEST_F(LiveFormTest, ObjectsHaveTheirClassSizeAndParent) {
  const FormRow rows[] = {
      {"centralwidget", "QWidget", {}, "OBSBasic"},
      {"titleWidget", "QWidget", {}, "centralwidget"},
      {"widget_3", "QWidget", {55, 24}, "titleWidget"},
      {"pushbt_main_close_mac", "QPushButton", {12, 12}, "widget_3"},
      {"pushbt_main_mini_mac", "QPushButton", {12, 12}, "widget_3"},
      {"pushbt_main_max_mac", "QPushButton", {12, 12}, "widget_3"},
      {"pushbt_main_restore_mac", "QPushButton", {12, 12}, "widget_3"},
      {"title_label", "QLabel", {}, "titleWidget"},
      {"goHelpBtn", "QPushButton", {24, 24}, "titleWidget"},
      {"pushbt_main_set", "QPushButton", {24, 24}, "titleWidget"},
      {"widget_2", "QWidget", {75, 30}, "titleWidget"},
      {"pushbt_main_mini", "QPushButton", {24, 24}, "widget_2"},
      {"pushbt_main_max", "QPushButton", {24, 24}, "widget_2"},
      {"pushbt_main_restore", "QPushButton", {24, 24}, "widget_2"},
      {"pushbt_main_close", "QPushButton", {24, 24}, "widget_2"},
      {"actionWidget", "QWidget", {}, "centralwidget"},
      {"liveActionWidget", "QWidget", {280, 52}, "actionWidget"},
      {"scanCodeBtn", "QPushButton", {44, 24}, "liveActionWidget"},
      {"streamAddressBtn", "QPushButton", {44, 24}, "liveActionWidget"},
      {"cameraBtn", "QPushButton", {44, 24}, "liveActionWidget"},
      {"screenShareBtn", "QPushButton", {44, 24}, "liveActionWidget"},
      {"moreActionBtn", "QPushButton", {48, 24}, "liveActionWidget"},
      {"switchPushDeviceBtn", "QPushButton", {44, 24}, "liveActionWidget"},
      {"shareLiveBtn", "QPushButton", {44, 24}, "liveActionWidget"},
      {"labelScanCode", "QLabel", {44, 16}, "liveActionWidget"},
      {"labelStreamAddress", "QLabel", {44, 16}, "liveActionWidget"},
      {"labelCamera", "QLabel", {44, 16}, "liveActionWidget"},
      {"labelShareScreen", "QLabel", {44, 16}, "liveActionWidget"},
      {"labelMore", "QLabel", {48, 16}, "liveActionWidget"},
      {"labelSwitchPushDevice", "QLabel", {}, "liveActionWidget"},
      {"labelShareLive", "QLabel", {}, "liveActionWidget"},
      {"horizontalCtrlWidget", "QWidget", {}, "actionWidget"},
      {"shareBtn", "QPushButton", {60, 28}, "horizontalCtrlWidget"},
      {"startStreamBtn", "QPushButton", {88, 28}, "horizontalCtrlWidget"},
      {"pauseStreamBtn", "QPushButton", {60, 28}, "horizontalCtrlWidget"},
      {"restartStreamBtn", "QPushButton", {60, 28}, "horizontalCtrlWidget"},
      {"switchSceneBtn", "QPushButton", {88, 28}, "horizontalCtrlWidget"},
      {"stopStreamBtn", "QPushButton", {88, 28}, "horizontalCtrlWidget"},
      {"msgWidget", "QWidget", {}, "centralwidget"},
      {"livePreviewWidget", "QWidget", {}, "centralwidget"},
      {"sceneWidget", "QWidget", {}, "livePreviewWidget"},
      {"widget_add_scene", "QWidget", {}, "sceneWidget"},
      {"add_scene_icon", "QPushButton", {12, 12}, "widget_add_scene"},
      {"add_scene_btn", "QPushButton", {}, "widget_add_scene"},
      {"sorviControlWidget", "QWidget", {}, "livePreviewWidget"},
      {"sorviPreview", "QWidget", {}, "sorviControlWidget"},
      {"previewWidget", "QWidget", {}, "sorviPreview"},
      {"preview", "OBSBasicPreview", {}, "previewWidget"},
      {"screenLabel", "QLabel", {}, "sorviPreview"},
      {"sorviSource", "QWidget", {}, "sorviControlWidget"},
      {"switchModeBtn", "QPushButton", {52, 52}, "sorviSource"},
      {"selectBlackMagic", "QPushButton", {52, 52}, "sorviSource"},
      {"selectCamera", "QPushButton", {52, 52}, "sorviSource"},
      {"selectMonitor", "QPushButton", {52, 52}, "sorviSource"},
      {"selectLocalVideo", "QPushButton", {52, 52}, "sorviSource"},
      {"selectPic", "QPushButton", {52, 52}, "sorviSource"},
      {"selectWindow", "QPushButton", {52, 52}, "sorviSource"},
      {"cameraDevices", "QWidget", {}, "sorviSource"},
      {"labelSelCamera", "QLabel", {}, "cameraDevices"},
      {"cameraList", "QComboBox", {165, 30}, "cameraDevices"},
      {"beautifyBtn", "QPushButton", {52, 52}, "sorviSource"},
      {"volCtrlBtn", "QPushButton", {52, 52}, "sorviSource"},
      {"msgBtn", "QPushButton", {52, 52}, "sorviSource"},
      {"obsSceneControl", "QWidget", {}, "sorviControlWidget"},
      {"statusWidget", "QWidget", {}, "centralwidget"},
      {"voice_btn", "QPushButton", {16, 16}, "statusWidget"},
      {"label_6", "QLabel", {}, "statusWidget"},
      {"network_icon_label", "QPushButton", {16, 16}, "statusWidget"},
      {"network_tips_label", "QLabel", {100, 16}, "statusWidget"},
  };
  // Each row is checked for existence, class, optional fixed size and direct parent, in that
  // order.
  for (const FormRow& row : rows) {
    // Failures are labelled with the row's object name, since the loop body is shared by all rows.
    SCOPED_TRACE(row.name);
    QWidget* w = Find(row.name);
    // ASSERT rather than EXPECT, because every later line dereferences w.
    ASSERT_NE(nullptr, w);
    EXPECT_TRUE(w->inherits(row.className)) << w->metaObject()->className();
    // An empty {} in the table gives an invalid QSize, which skips the size check; a fixed size
    // means the minimum and the maximum are the same, e.g. both 24x24 for goHelpBtn.
    if (row.fixed.isValid()) {
      EXPECT_EQ(row.fixed, w->minimumSize());
      EXPECT_EQ(row.fixed, w->maximumSize());
    }
    ASSERT_NE(nullptr, w->parentWidget());
    // For centralwidget the expected parent is "OBSBasic", the object name that setupUi gives the
    // main window when it has none.
    EXPECT_EQ(QString::fromLatin1(row.parent), w->parentWidget()->objectName());
  }
  // Fixed heights and widths of the frame parts.
  EXPECT_EQ(36, Find("titleWidget")->minimumHeight());
  EXPECT_EQ(36, Find("titleWidget")->maximumHeight());
  EXPECT_EQ(52, Find("actionWidget")->maximumHeight());
  EXPECT_EQ(36, Find("statusWidget")->maximumHeight());
  EXPECT_EQ(260, Find("msgWidget")->minimumWidth());
  EXPECT_EQ(260, Find("msgWidget")->maximumWidth());
  EXPECT_EQ(102, Find("sceneWidget")->maximumWidth());
  EXPECT_EQ(70, Find("sorviSource")->maximumHeight());
  // The texts are compared through Text(), so they match whatever the installed translator returns
  // for each key.
  EXPECT_EQ(Text("Sorvi.LiveTitle"), form.title_label->text());
  EXPECT_EQ(Text("Sorvi.PushDevice.ScanCode"), form.labelScanCode->text());
  EXPECT_EQ(Text("Sorvi.StartStream"), form.startStreamBtn->text());
  EXPECT_EQ(Text("Sorvi.InsertCamera"), form.selectCamera->toolTip());
  // The settings button shows a single character given by its code point rather than a translated
  // string.
  EXPECT_EQ(QString(QChar(0xE73B)), form.pushbt_main_set->text());
}

TEST_F(LiveFormTest, NothingHiddenOrDisabledButUndoRedoAndEditTransform) {
  // The window is never shown here, so isHidden() is used: it reports only an explicit hide,
  // whereas isVisible() would be false for every child.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (qobject_cast<QMenu*>(w)) continue;  // menus are pop-ups, hidden until opened
    // Objects whose names start with qt_ are Qt's own helper widgets and are left out of the
    // check.
    if (w->objectName().startsWith("qt_")) continue;
    EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  }
  for (QAction* a : window->findChildren<QAction*>()) {
    // Only named actions are checked; unnamed ones are skipped.
    if (a->objectName().isEmpty()) continue;
    const std::string name = a->objectName().toStdString();
    // Qt reports a hidden action as disabled as well.
    if (name != "actionEditTransform")
      EXPECT_EQ(name != "actionUndo" && name != "actionRedo", a->isEnabled()) << name;
    // actionEditTransform is the only named action that must be hidden.
    EXPECT_EQ(name != "actionEditTransform", a->isVisible()) << name;
  }
}

TEST_F(LiveFormTest, MinimumSizeAndTheMessageColumnKeepsItsWidth) {
  window->show();
  // Asks for a size below the minimum; the window should be held at 1080 x 586 at least.
  window->resize(500, 300);
  // Polled because a window manager may apply the size asynchronously after the request.
  ASSERT_TRUE(WaitFor([&] { return window->width() >= 1080; }, 5s));
  EXPECT_GE(window->width(), 1080);
  EXPECT_GE(window->height(), 586);
  window->resize(1600, 900);
  // Both conditions are awaited together, since the layout settles only after the resize has been
  // delivered.
  ASSERT_TRUE(WaitFor([&] { return window->width() == 1600 && form.msgWidget->width() == 260; }, 5s));
  EXPECT_EQ(260, form.msgWidget->width());
  // The preview area takes the rest: 1600 - 2 - 2 (margins) - 1 (spacing) - 260.
  EXPECT_EQ(1600 - 2 - 2 - 1 - 260, form.livePreviewWidget->width());
  // And all the height between the bars: margins 1 + 2, three 1-px spacings.
  EXPECT_EQ(form.centralwidget->height() - 3 - 3 - 36 - 52 - 36, form.livePreviewWidget->height());
}

TEST_F(LiveFormTest, WindowButtonsMinimiseMaximiseRestoreAndClose) {
  struct Press {
    QPushButton* button;
    std::function<bool()> done;
  };
  window->show();
  // Waits until the window is mapped, so the synthesized clicks reach a live window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // The plain set and the _mac set of title buttons each run the same maximise, restore, minimise
  // and close sequence.
  for (const auto& [mini, max, restore, close] :
       {std::tuple{form.pushbt_main_mini, form.pushbt_main_max, form.pushbt_main_restore, form.pushbt_main_close},
        std::tuple{form.pushbt_main_mini_mac, form.pushbt_main_max_mac, form.pushbt_main_restore_mac,
                   form.pushbt_main_close_mac}}) {
    SCOPED_TRACE(mini->objectName().toStdString());
    // Resets the state left behind by the previous set, which ends with the window shown again.
    window->showNormal();
    QTest::mouseClick(max, Qt::LeftButton);
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    QTest::mouseClick(restore, Qt::LeftButton);
    // Restore must clear both maximised and minimised.
    EXPECT_FALSE(window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    QTest::mouseClick(mini, Qt::LeftButton);
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);
    // Brings the window back from minimised, so the close click acts on a visible window.
    window->showNormal();
    ASSERT_TRUE(window->isVisible());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    // Shows the window again, so the next set starts from a visible window.
    window->show();
  }
}

// Uses the harness's live window and form, so the state-driven logic of the real window is what
// gets tested, not the bare form.
TEST(LiveWindowTest, OneOfMaximiseAndRestoreFollowsTheWindowState) {
  Ui_OBSBasic* f = Form();
  ASSERT_NE(nullptr, f);
  Window()->showNormal();
  // isVisibleTo(widget_3) asks whether a button is shown within its container; exactly one of max
  // and restore should be visible after each state change, which arrives asynchronously.
  ASSERT_TRUE(WaitFor([&] { return f->pushbt_main_max_mac->isVisibleTo(f->widget_3); }));
  EXPECT_FALSE(f->pushbt_main_restore_mac->isVisibleTo(f->widget_3));
  Window()->showMaximized();
  ASSERT_TRUE(WaitFor([&] { return f->pushbt_main_restore_mac->isVisibleTo(f->widget_3); }));
  EXPECT_FALSE(f->pushbt_main_max_mac->isVisibleTo(f->widget_3));
  Window()->showNormal();
  ASSERT_TRUE(WaitFor([&] { return f->pushbt_main_max_mac->isVisibleTo(f->widget_3); }));
  EXPECT_FALSE(f->pushbt_main_restore_mac->isVisibleTo(f->widget_3));
  // The window carries no system frame, so the form's own buttons are the only ones available for
  // these actions.
  EXPECT_TRUE(Window()->windowFlags() & Qt::FramelessWindowHint);
}

// ---- 2. The live title --------------------------------------------------------------

TEST(LiveWindowTest, TitleIsCutByCodePointsAndShownAsPlainText) {
  struct Case {
    std::string title;
    QString shown;
  };
  // Forty code points is the longest title that is shown whole.
  const QString forty(40, QChar('a'));
  const QString chinese = QString::fromUtf8("直播标题");
  QString longChinese;
  for (int i = 0; i < 41; ++i) longChinese += QString::fromUtf8("直");
  // Titles longer than 40 code points are shown as their first 37 plus "...", which is 40 in all;
  // e.g. 41 Chinese characters are 123 UTF-8 bytes but are still cut to 37 characters.
  const Case cases[] = {
      {forty.toStdString(), forty},
      {(forty + "b").toStdString(), QString(37, QChar('a')) + "..."},
      {chinese.toStdString(), chinese},
      {longChinese.toStdString(), longChinese.left(37) + "..."},
      // A character outside the basic plane is one code point.
      {std::string(39, 'x') + "\xF0\x9F\x98\x80", QString(39, QChar('x')) + QString::fromUtf8("\xF0\x9F\x98\x80")},
      {"Q&A <live>", "Q&A <live>"},
      {"<b>x</b>", "<b>x</b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // SetLiveTitle takes UTF-8 bytes; the emoji case is four bytes and two UTF-16 units but a
    // single code point, so 39 + 1 = 40 is shown whole.
    Window()->SetLiveTitle(c.title);
    EXPECT_EQ(c.shown, Form()->title_label->text());
    // PlainText format makes "&" and markup like <b> appear literally instead of being interpreted
    // as rich text.
    EXPECT_EQ(Qt::PlainText, Form()->title_label->textFormat());
  }
}

// ---- 3. The first-switch tip (conditions that end it silently) --------------------

TEST(LiveWindowTest, FirstSwitchTipNeedsAnActiveOutput) {
  config_t* global = pellum::live_test::App()->GlobalConfig();
  // Precondition: the tip has not yet been shown in this run, so its key is still true.
  EXPECT_TRUE(config_get_bool(global, "BasicWindow", "FirstSwitchSenceTip"));
  EXPECT_TRUE(config_get_default_bool(global, "BasicWindow", "ProfessionStartTips2"));
  // Neither the stream nor the link-mic output runs: no box, the key stays.
  Window()->FirstSwitchSenceTip();
  // No modal box may have been opened, since no output is active.
  EXPECT_EQ(nullptr, QApplication::activeModalWidget());
  EXPECT_TRUE(config_get_bool(global, "BasicWindow", "FirstSwitchSenceTip"));
}

// While the stream runs (to nginx on an ephemeral port): the box once, with
// two scenes, closed through its close button; the key is cleared.
struct ModalWatch {
  // Counts the boxes seen and keeps the title and text of the last one.
  int boxes = 0;
  QString title, text;
  // QPointer becomes null if the timer is destroyed elsewhere, so the destructor's delete is then
  // a no-op.
  QPointer<QTimer> poll;
  ~ModalWatch() { delete poll.data(); }
};

// The counts are checked right after FirstSwitchSenceTip returns, so the box has to be found and
// closed by this timer while that call is still running.
void CloseEveryMsgBox(ModalWatch* watch) {
  auto* poll = new QTimer(qApp);
  watch->poll = poll;
  QObject::connect(poll, &QTimer::timeout, [watch] {
    auto* box = qobject_cast<MsgBoxDialog*>(QApplication::activeModalWidget());
    // Ticks with no modal box, or one that is not yet shown, do nothing and wait for the next
    // poll.
    if (!box || !box->isVisible()) return;
    ++watch->boxes;
    // The title and info labels are looked up by name; if one is missing, the last recorded text
    // stays.
    if (auto* title = box->findChild<QLabel*>("title")) watch->title = title->text();
    if (auto* info = box->findChild<QLabel*>("info")) watch->text = info->text();
    box->findChild<QPushButton*>("pushbt_main_close_mac")->click();
  });
  // Polls every 20 ms until the watch deletes the timer at the end of the test.
  poll->start(20);
}

TEST(LiveFirstSwitch, TipOnceWhileStreamingWithTwoScenes) {
  config_t* global = pellum::live_test::App()->GlobalConfig();
  ASSERT_TRUE(config_get_bool(global, "BasicWindow", "FirstSwitchSenceTip"));
  // Starts nginx from a directory under the test root on port 0, so the system picks a free port.
  const std::string dir = Root() + "/nginx";
  std::filesystem::create_directories(dir);
  outputs_test::NginxRtmpServer nginx(dir);
  ASSERT_TRUE(nginx.Start(0));
  Window()->SetPushUrl(nginx.Url("live") + "/first");
  Form()->startStreamBtn->click();
  // Allows up to 20 s for the stream to become active, printing nginx's error log on failure.
  ASSERT_TRUE(WaitFor([] { return Window()->StreamingActive(); }, 20s)) << nginx.ErrorLog();

  // Declared after nginx, so the watch and its timer are destroyed before the server stops.
  ModalWatch watch;
  CloseEveryMsgBox(&watch);
  // One scene: nothing.
  ASSERT_EQ(1, Form()->scenes->count());
  // With a single scene the tip stays silent and keeps its key, even while streaming.
  Window()->FirstSwitchSenceTip();
  EXPECT_EQ(0, watch.boxes);
  EXPECT_TRUE(config_get_bool(global, "BasicWindow", "FirstSwitchSenceTip"));

  Window()->on_tabAddSceneBtn_clicked();
  ASSERT_EQ(2, Form()->scenes->count());
  // The second scene, together with the active stream, is what lets the box appear.
  Window()->FirstSwitchSenceTip();
  EXPECT_EQ(1, watch.boxes);
  EXPECT_EQ(Text("Sorvi.FirstSwitchTips"), watch.text);
  EXPECT_EQ(Text("Sorvi.MsgTip"), watch.title);
  // Showing the box once clears the key in the in-memory config.
  EXPECT_FALSE(config_get_bool(global, "BasicWindow", "FirstSwitchSenceTip"));
  // Written to global.ini as well.
  std::ifstream ini(Root() + "/.config/brisko/global.ini");
  // Reads the whole file into one string, then searches it as plain text.
  const std::string saved((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, saved.find("FirstSwitchSenceTip=false")) << saved;

  // A third call, with the key now false, must not open another box.
  Window()->FirstSwitchSenceTip();
  EXPECT_EQ(1, watch.boxes);
}

// ---- 4. The registry ------------------------------------------------------------------

TEST(LiveWindowTest, RegistryKeepsOneEntryAndSkipsDeletedDialogs) {
  OBSBasic* w = Window();
  // The window may already hold registered controls, so counts are taken relative to this value.
  const size_t before = w->TopLevelControlCount();
  auto kept = std::make_unique<QDialog>();
  auto* gone = new QDialog();
  w->AddTopLevelControl(kept.get());
  // Registering the same dialog twice keeps a single entry, e.g. before + 1, not before + 2.
  w->AddTopLevelControl(kept.get());
  EXPECT_EQ(before + 1, w->TopLevelControlCount());
  EXPECT_TRUE(w->HaveTopLevelControls());
  QDialog never;
  // Removing a dialog that was never registered leaves the count unchanged.
  w->RemoveTopLevelControl(&never);
  EXPECT_EQ(before + 1, w->TopLevelControlCount());
  // Registered, then destroyed without removal (as when the host ends the
  // studio during its modal run).
  w->AddTopLevelControl(gone);
  delete gone;
  kept->show();
  // Processing must pass over the destroyed dialog and mark the live one stay-on-top; because
  // setWindowFlags hides a widget, the isVisible check shows that it is shown again afterwards.
  w->ProcessTopLevelControls();
  EXPECT_TRUE(kept->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(kept->isVisible());
  w->RemoveTopLevelControl(kept.get());
  // Removing the destroyed dialog's pointer must not fail; the count returning to before means
  // neither entry remains.
  w->RemoveTopLevelControl(gone);
  EXPECT_EQ(before, w->TopLevelControlCount());
}

// ---- 5. Transforms ---------------------------------------------------------------------

struct ItemBox {
  // Canvas coordinates of the item's drawn box, with left <= right and top <= bottom whatever the
  // item's scale sign.
  float left, top, right, bottom;
};

ItemBox BoxOf(obs_sceneitem_t* item) {
  // Forces the transform to be recomputed, so a position or scale set just before is included.
  obs_sceneitem_force_update_transform(item);
  matrix4 box;
  obs_sceneitem_get_box_transform(item, &box);
  // Starts from infinities, so the first corner sets every edge.
  ItemBox out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  // The box transform maps the unit square onto the item's box; taking the minimum and maximum
  // over the four corners keeps the edges ordered even when a negative scale flips them, e.g. 1280
  // x 720 at (100, 50) gives 100, 50, 1380, 770.
  for (const auto& c : {std::pair{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}}) {
    vec3 p;
    vec3_set(&p, c.first, c.second, 0.f);
    vec3_transform(&p, &p, &box);
    out.left = std::min(out.left, p.x);
    out.top = std::min(out.top, p.y);
    out.right = std::max(out.right, p.x);
    out.bottom = std::max(out.bottom, p.y);
  }
  return out;
}

class LiveTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets both the base and the output resolution to 1920 x 1080, so the canvas numbers in these
    // tests are fixed; ResetVideo returns 0 on success.
    config_t* profile = Window()->Config();
    config_set_uint(profile, "Video", "BaseCX", 1920);
    config_set_uint(profile, "Video", "BaseCY", 1080);
    config_set_uint(profile, "Video", "OutputCX", 1920);
    config_set_uint(profile, "Video", "OutputCY", 1080);
    ASSERT_EQ(0, Window()->ResetVideo());
    scene = Window()->GetCurrentScene();
    ASSERT_TRUE(scene);
    OBSDataAutoRelease settings = obs_data_create();
    // Both sources are 1280 x 720 colour sources, which is 16:9 like the canvas.
    obs_data_set_int(settings, "width", 1280);
    obs_data_set_int(settings, "height", 720);
    obs_data_set_int(settings, "color", 0xFF00FF00);
    colour = obs_source_create("color_source", "transform colour", settings, nullptr);
    other = obs_source_create("color_source", "transform other", settings, nullptr);
    ASSERT_TRUE(colour && other);
    item = obs_scene_add(scene, colour);
    untouched = obs_scene_add(scene, other);
    ASSERT_TRUE(item && untouched);
    vec2 pos{100.f, 50.f};
    obs_sceneitem_set_pos(item, &pos);
    vec2 otherPos{7.f, 9.f};
    obs_sceneitem_set_pos(untouched, &otherPos);
    // Only item is selected, so operations on the selection must leave untouched alone; its
    // position (7, 9) is checked afterwards.
    obs_sceneitem_select(untouched, false);
    obs_sceneitem_select(item, true);
  }
  void TearDown() override {
    // Removes the items from the scene before releasing the test's source references.
    if (item) obs_sceneitem_remove(item);
    if (untouched) obs_sceneitem_remove(untouched);
    obs_source_release(colour);
    obs_source_release(other);
  }
  OBSScene scene;
  obs_source_t* colour = nullptr;
  obs_source_t* other = nullptr;
  obs_sceneitem_t* item = nullptr;
  obs_sceneitem_t* untouched = nullptr;
};

TEST_F(LiveTransformTest, MirroringKeepsTheTopLeftCornerAndTwiceRestores) {
  const ItemBox before = BoxOf(item);
  vec2 scaleBefore, posBefore;
  obs_sceneitem_get_scale(item, &scaleBefore);
  obs_sceneitem_get_pos(item, &posBefore);
  // Horizontal, vertical and both; each flip is applied twice, so the next case starts from the
  // original state.
  for (const auto& [h, v] : {std::pair{true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(std::to_string(h) + std::to_string(v));
    // A flip negates the scale on each flipped axis.
    Window()->RoateCurrentSoure(h, v);
    vec2 scale;
    obs_sceneitem_get_scale(item, &scale);
    EXPECT_FLOAT_EQ(h ? -scaleBefore.x : scaleBefore.x, scale.x);
    EXPECT_FLOAT_EQ(v ? -scaleBefore.y : scaleBefore.y, scale.y);
    const ItemBox mirrored = BoxOf(item);
    // The box's left and top must not move, so the flip has to shift the position to keep the box
    // where it was.
    EXPECT_NEAR(before.left, mirrored.left, 0.01);
    EXPECT_NEAR(before.top, mirrored.top, 0.01);
    // Applying the same flip again must restore both the scale and the position.
    Window()->RoateCurrentSoure(h, v);
    vec2 pos;
    obs_sceneitem_get_scale(item, &scale);
    obs_sceneitem_get_pos(item, &pos);
    EXPECT_FLOAT_EQ(scaleBefore.x, scale.x);
    EXPECT_FLOAT_EQ(scaleBefore.y, scale.y);
    EXPECT_NEAR(posBefore.x, pos.x, 0.01);
    EXPECT_NEAR(posBefore.y, pos.y, 0.01);
  }
  vec2 otherPos, otherScale;
  obs_sceneitem_get_pos(untouched, &otherPos);
  obs_sceneitem_get_scale(untouched, &otherScale);
  EXPECT_FLOAT_EQ(7.f, otherPos.x);
  EXPECT_FLOAT_EQ(9.f, otherPos.y);
  EXPECT_FLOAT_EQ(1.f, otherScale.x);
}

TEST_F(LiveTransformTest, OriginalSizeFitsIntoHalfTheCanvasCentred) {
  // Fits the 1280 x 720 item into half of the 1920 x 1080 canvas and centres it: 960 x 540 at
  // ((1920 - 960) / 2, (1080 - 540) / 2) = (480, 270).
  Window()->on_actionOriginalSize_triggered();
  const ItemBox box = BoxOf(item);
  EXPECT_NEAR(480.f, box.left, 0.01);
  EXPECT_NEAR(270.f, box.top, 0.01);
  EXPECT_NEAR(960.f, box.right - box.left, 0.01);
  EXPECT_NEAR(540.f, box.bottom - box.top, 0.01);
  // The size is held through a scale-inner bounds box rather than through the item's scale.
  EXPECT_EQ(OBS_BOUNDS_SCALE_INNER, obs_sceneitem_get_bounds_type(item));
  vec2 otherPos;
  obs_sceneitem_get_pos(untouched, &otherPos);
  EXPECT_FLOAT_EQ(7.f, otherPos.x);
}

TEST_F(LiveTransformTest, NothingHappensWithoutACurrentRow) {
  QListWidget* scenes = Form()->scenes;
  const int row = scenes->currentRow();
  // With no current scene row, both operations below must return without touching the item.
  scenes->setCurrentItem(nullptr);
  ASSERT_EQ(nullptr, scenes->currentItem());
  vec2 posBefore;
  obs_sceneitem_get_pos(item, &posBefore);
  Window()->RoateCurrentSoure(true, true);
  Window()->on_actionOriginalSize_triggered();
  vec2 pos, scale;
  obs_sceneitem_get_pos(item, &pos);
  obs_sceneitem_get_scale(item, &scale);
  EXPECT_FLOAT_EQ(posBefore.x, pos.x);
  // A scale of 1 shows that no flip was applied; OBS_BOUNDS_NONE below shows that no fit was
  // applied.
  EXPECT_FLOAT_EQ(1.f, scale.x);
  EXPECT_EQ(OBS_BOUNDS_NONE, obs_sceneitem_get_bounds_type(item));
  // Restores the row so later tests see the current scene again.
  scenes->setCurrentRow(row);
}

// ---- 6 / 7. The network relay and the pop-ups ----------------------------------------

TEST(LiveNetworkTest, RelayReachesThePopUpOnlyWhileItExists) {
  // The pop-up owned by the live window, hidden until it is opened.
  HoverNetworkWidget* popup = Window()->NetworkWidget();
  ASSERT_NE(nullptr, popup);
  EXPECT_FALSE(popup->isVisible());
  // The window relays the status and speed to the pop-up, e.g. poor at 350 gives the poor text
  // plus " (350kb/s)".
  Window()->UpdateNetworkWidget(OBSBasic::NETWORK_POOR, 350);
  EXPECT_EQ(Text("Sorvi.NetworkPoor") + " (350kb/s)", popup->StatusInfo()->text());
  // Deleted directly; the window must notice this and stop relaying to it.
  delete popup;
  // Before the pop-up exists (or once it is gone) nothing changes.
  Window()->UpdateNetworkWidget(OBSBasic::NETWORK_BROKEN, 0);
  // After the deletion the window reports no pop-up, and the update above changed nothing.
  EXPECT_EQ(nullptr, Window()->NetworkWidget());
  // Recreates the pop-up so later tests find it again.
  Window()->InitNetworkWidget();
  ASSERT_NE(nullptr, Window()->NetworkWidget());
}

// Scales the resource to 48 x 48 the same way the pop-up is expected to, then converts it to
// ARGB32 so the pixel comparison does not depend on the image format.
QImage PictureOf(const char* resource) {
  return QPixmap(resource)
      .scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .toImage()
      .convertToFormat(QImage::Format_ARGB32);
}

TEST(LiveNetworkTest, SpeedTextAndPicturePerStatus) {
  HoverNetworkWidget popup;
  EXPECT_EQ(Text("Sorvi.CurrentNetwork"), popup.TitleLabel()->text());
  EXPECT_EQ(QSize(240, 114), popup.size());
  EXPECT_TRUE(popup.windowFlags() & Qt::WindowStaysOnTopHint);
  struct Case {
    int status;
    QString text;
    const char* picture;
  };
  // Status 0 is good, 1 poor, 2 broken without a speed, and 7 is unknown; it follows a case with a
  // picture, so it proves that the text and the icon are cleared rather than kept.
  const Case cases[] = {
      {0, Text("Sorvi.NetworkGood") + " (900kb/s)", ":/res/images/new/icon_network.png"},
      {1, Text("Sorvi.NetworkPoor") + " (350kb/s)", ":/res/images/new/icon_network_poor.png"},
      {2, Text("Sorvi.NetworkBroken"), ":/res/images/new/icon_network_shut.png"},
      {7, QString(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The speed is 900 for good and 350 otherwise; the broken text ignores it.
    popup.SetSpeed(c.status, c.status == 0 ? 900 : 350);
    EXPECT_EQ(c.text, popup.StatusInfo()->text());
    const QPixmap shown = popup.StatusIcon()->pixmap(Qt::ReturnByValue);
    if (c.picture) {
      // Guards against a missing resource, where two null images would compare equal and pass by
      // accident.
      ASSERT_FALSE(QPixmap(c.picture).isNull()) << c.picture;
      EXPECT_EQ(QSize(48, 48), shown.size());
      EXPECT_EQ(PictureOf(c.picture), shown.toImage().convertToFormat(QImage::Format_ARGB32));
    } else {
      EXPECT_TRUE(shown.isNull());
      EXPECT_TRUE(popup.StatusIcon()->text().isEmpty());
    }
  }
}

TEST(LiveNetworkTest, ShownNearTheRightEdgeStaysTwoPixelsInside) {
  HoverNetworkWidget popup;
  const int sw = QGuiApplication::primaryScreen()->geometry().width();
  // A 240 px pop-up at sw - 10 would overflow the screen, so it is pushed left until its right
  // edge is at sw - 2.
  popup.ShowAt(sw - 10, 500);
  EXPECT_EQ(sw - 2, popup.x() + popup.width());
  // Placed above the point with a 5 px gap: 500 - 114 - 5 = 381.
  EXPECT_EQ(500 - 114 - 5, popup.y());
  popup.ShowAt(400, 500);
  // Away from the edge it is centred on x: 400 - 240 / 2 = 280.
  EXPECT_EQ(400 - 120, popup.x());
  // Another window taking the activation hides it.
  ASSERT_TRUE(WaitFor([&] { return popup.isActiveWindow(); }, 5s));
  QWidget other;
  other.show();
  // Focus goes only to a mapped window (X refuses it before: BadMatch).
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  other.activateWindow();
  // Activating another window hides the pop-up without deleting it.
  EXPECT_TRUE(WaitFor([&] { return !popup.isVisible(); }, 5s));
}

TEST(LiveTipsExTest, TextSetsTheHeightsAndTheArrowIsPlacedAfterwards) {
  HoverTipsExWidget tip(Window());
  // Parented to the live window and application-modal.
  EXPECT_EQ(Qt::ApplicationModal, tip.windowModality());
  tip.SetTitle(QString());
  tip.SetType(TIPS_EX_RIGHT, 30);
  // A text about 500 px wide in the label's font.
  const QFontMetrics metrics(tip.TipText()->font());
  QString text;
  while (metrics.boundingRect(text + "m").width() <= 500) text += "m";
  // Makes sure the text is close to 500 px wide, so the expected heights below apply.
  ASSERT_GE(metrics.boundingRect(text).width(), 480);
  tip.SetText(text);
  // The heights are set synchronously by SetText, e.g. 160 for the whole tip, while the arrow's
  // position is not.
  EXPECT_EQ(160, tip.height());
  EXPECT_EQ(144, tip.TipWidget()->height());
  EXPECT_EQ(60, tip.TipText()->height());
  // The arrow moves once the posted placement has run.
  ASSERT_TRUE(WaitFor([&] { return tip.ArrowLabel()->x() == 300; }, 5s)) << tip.ArrowLabel()->x();
  // The y of the arrow equals the offset 30 passed to SetType.
  EXPECT_EQ(30, tip.ArrowLabel()->y());
}

TEST(LiveTipsExTest, PostedArrowPlacementFindsTheTipGone) {
  auto* tip = new HoverTipsExWidget(nullptr);
  tip->SetType(TIPS_EX_LEFT, 10);
  tip->SetText("short");
  // The tip is destroyed while its arrow placement is still queued.
  delete tip;  // the placement is still queued
  bool ran = false;
  // This timer is queued after the placement, so once it has run the placement has run too, and it
  // must have found the tip gone without crashing.
  QTimer::singleShot(0, [&] { ran = true; });
  EXPECT_TRUE(WaitFor([&] { return ran; }, 5s));
}

TEST(LiveTipsExTest, ShowSlidesAwayFromTheArrowAndHideSlidesBack) {
  HoverTipsExWidget tip(nullptr);
  tip.SetType(TIPS_EX_TOP, 40);
  // A top-arrow tip shown at (200, 300) slides 4 px down to (200, 304) while fading in to full
  // opacity.
  tip.ShowAt(200, 300);
  ASSERT_TRUE(WaitFor([&] { return tip.pos() == QPoint(200, 304) && tip.windowOpacity() > 0.99; }, 5s))
      << tip.pos().x() << "," << tip.pos().y();
  tip.Hide();
  ASSERT_TRUE(WaitFor([&] { return !tip.isVisible(); }, 5s));
  // Hide slides the tip back to the requested point and fades it out before hiding it.
  EXPECT_EQ(QPoint(200, 300), tip.pos());
  EXPECT_LT(tip.windowOpacity(), 0.01);
}

TEST(LiveVolumeTest, SliderSetsTheDeflectionOfARealFader) {
  // Any source can be bound to a fader; a colour source is used here.
  OBSSourceAutoRelease source = obs_source_create("color_source", "volume bound", nullptr, nullptr);
  ASSERT_TRUE(source);
  HoverVolumeWidget popup;
  // Moving the slider before a source is bound must do nothing and must not create a fader.
  popup.Slider()->setValue(37);  // without a fader: nothing
  EXPECT_EQ(nullptr, popup.Fader());
  popup.SetSource(OBSSource(source.Get()));
  ASSERT_NE(nullptr, popup.Fader());
  // Binding a source creates the fader and sets the slider to 100, matching a deflection of 1.0.
  EXPECT_EQ(100, popup.Slider()->value());
  EXPECT_FLOAT_EQ(1.0f, obs_fader_get_deflection(popup.Fader()));
  popup.Slider()->setValue(37);
  // The slider maps linearly onto the deflection: 37 of 100 gives 0.37.
  EXPECT_NEAR(0.37, obs_fader_get_deflection(popup.Fader()), 0.0001);
  // The fader drives the source's volume.
  EXPECT_LT(obs_source_get_volume(source), 1.0f);
  popup.SetSource(OBSSource());
  // Binding an empty source keeps the existing fader.
  EXPECT_NE(nullptr, popup.Fader());
}

// ---- 9. Native helpers -------------------------------------------------------------

int StackIndex(const QWidget& w) {
  // Window ids from the display server, listed bottom to top; returns -1 when w is not among them.
  const std::vector<unsigned long> order = x11_test::StackingOrder();
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == static_cast<unsigned long>(w.winId())) return int(i);
  return -1;
}

TEST(LiveNativeTest, WindowIsOrderedDirectlyAboveTheOther) {
  QWidget a, b, c;
  for (QWidget* w : {&a, &b, &c}) {
    w->resize(100, 100);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  }
  // Puts c on top, so the test can check that a is placed just above b and not raised to the very
  // top.
  c.raise();
  // Flushes pending requests, so the stacking order that is read reflects the raise.
  x11_test::SyncX();
  ASSERT_GT(StackIndex(c), StackIndex(b));
  // SetWindowAboveAnotner restacks a directly above b, leaving c above both.
  SetWindowAboveAnotner(&a, &b);
  x11_test::SyncX();
  const int ia = StackIndex(a), ib = StackIndex(b), ic = StackIndex(c);
  ASSERT_GE(ib, 0);
  EXPECT_EQ(ib + 1, ia);  // children are listed bottom to top
  EXPECT_GT(ic, ia);
}

class ClickCounter : public QWidget {
 public:
  // Counts the presses that reach this window; the event still goes on to QWidget.
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    QWidget::mousePressEvent(event);
  }
};

TEST(LiveNativeTest, MouseEventsPassThroughAndComeBack) {
  ClickCounter below, above;
  below.setGeometry(300, 300, 200, 200);
  // Both windows cover the same area, so a click there lands on whichever one is on top.
  above.setGeometry(300, 300, 200, 200);
  below.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
  above.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&above));
  SetWindowAboveAnotner(&above, &below);
  const QPoint inside = above.mapToGlobal(QPoint(100, 100));
  // The same global point lies inside both windows.
  ASSERT_EQ(inside, below.mapToGlobal(QPoint(100, 100)));

  // An injected click at a global screen point, delivered to the topmost window under it.
  FakeLeftClick(inside);
  ASSERT_TRUE(WaitFor([&] { return above.presses == 1; }, 5s));
  EXPECT_EQ(0, below.presses);

  // Turning off mouse input for the upper window keeps it visible but lets clicks fall through to
  // the one below.
  SetWindowAcceptMouseEvent(&above, false);
  EXPECT_TRUE(above.isVisible());
  FakeLeftClick(inside);
  ASSERT_TRUE(WaitFor([&] { return below.presses == 1; }, 5s));
  EXPECT_EQ(1, above.presses);

  // Turning mouse input back on makes the upper window receive the clicks again.
  SetWindowAcceptMouseEvent(&above, true);
  FakeLeftClick(inside);
  ASSERT_TRUE(WaitFor([&] { return above.presses == 2; }, 5s));
  EXPECT_EQ(1, below.presses);
}

}  // namespace
