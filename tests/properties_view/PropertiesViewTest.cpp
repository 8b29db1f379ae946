// The properties view over the properties test module's source types, with
// real libobs: rows, the common change path for every kind, rebuilds,
// colours, fonts, passwords and the mended float slider.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <memory>

#include "DoubleSlider.h"
#include "OBSFrameRatePropertyWidget.h"
#include "PropertiesViewTestEnv.h"
#include "obs_test_env.h"
#include "properties_test_module.h"
#include "SourceSettings.h"

using namespace pv_test;

namespace {

// Reload callback: casts the object pointer the view was given back to the source and asks libobs
// for its properties.
obs_properties_t* SourceProperties(void* obj) { return obs_source_properties(static_cast<obs_source_t*>(obj)); }

// One test source and a view over its settings (as the source properties
// window has it).
class PropertiesViewTest : public ::testing::Test {
 protected:
  // ASSERT inside a helper only returns from the helper, which is why callers wrap Open in
  // ASSERT_NO_FATAL_FAILURE to stop the test. The init callback fills the initial settings before
  // the source is created, so a test can choose starting values.
  void Open(const char* id, std::function<void(obs_data_t*)> init = nullptr, int minSize = 0) {
    OBSDataAutoRelease initial = obs_data_create();
    if (init)
      init(initial);
    source = obs_source_create_private(id, "pv test", initial);
    ASSERT_NE(source.Get(), nullptr);
    settings = obs_source_get_settings(source);
    view = std::make_unique<OBSPropertiesView>(OBSData(settings.Get()), source.Get(), SourceProperties, UpdateSourceSettingsOf,
                                               minSize);
    view->resize(900, 700);
    // The counter is reset here, and the connection is made after construction, so only Changed
    // signals from later edits are counted.
    changed = 0;
    // The lambda captures this. The connection ends with the view, and the fixture resets the view
    // before it is itself destroyed.
    QObject::connect(view.get(), &OBSPropertiesView::Changed, [this] { ++changed; });
  }

  // Mouse clicks, focus and scroll positions need a shown, exposed window; qWaitForWindowExposed
  // returns false on timeout, and the assert catches that.
  void Show() {
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }

  // The view is reset explicitly so it is gone before the settings and source wrappers, and
  // pending events are drained before the next test.
  void TearDown() override {
    view.reset();
    DrainEvents();
  }

  OBSSourceAutoRelease source;
  OBSDataAutoRelease settings;
  std::unique_ptr<OBSPropertiesView> view;
  int changed = 0;
};

// Row texts in layout order, used to compare or search the whole list of rows.
QStringList RowTexts(OBSPropertiesView* view) {
  QStringList texts;
  for (const Row& row : Rows(view))
    texts << row.text;
  return texts;
}

}  // namespace

TEST_F(PropertiesViewTest, OneRowPerVisiblePropertyInListOrder) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  const QStringList expected = {
      "Bool",        "Bool disabled",   "Int",          "Int slider",     "Int disabled",
      "Float",       "Float slider",    "Float zero step", "Float huge span", "Text",
      "Password",    "Multiline",       "Path file",    "Path save",      "Path directory",
      "List int",    "List float",      "List string",  "List string editable",
      "Color",       kButtonTrueDescription, "Button (false)", "Font", "Editable strings",
      "Editable files", "Editable media", "Frame rate"};
  // No row for need_beautify, the invisible text, the group (kind 12) and
  // the colour with alpha (kind 13).
  EXPECT_EQ(RowTexts(view.get()).join(" | ").toStdString(), expected.join(" | ").toStdString());
}

// Disabled properties must give disabled controls. For the bool row the field item's widget is
// checked; "Int" shows that enabled properties stay enabled.
TEST_F(PropertiesViewTest, DisabledPropertiesGiveDisabledControls) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  const Row boolRow = FindRow(view.get(), "Bool disabled");
  ASSERT_NE(boolRow.field, nullptr);
  EXPECT_FALSE(boolRow.field->widget()->isEnabled());
  auto* spin = FieldWidget<QSpinBox>(view.get(), "Int disabled");
  ASSERT_NE(spin, nullptr);
  EXPECT_FALSE(spin->isEnabled());
  EXPECT_TRUE(FieldWidget<QSpinBox>(view.get(), "Int")->isEnabled());
}

TEST_F(PropertiesViewTest, EmptyListShowsTheNoPropertiesLabel) {
  ASSERT_NO_FATAL_FAILURE(Open(kEmptySourceId));
  QFormLayout* form = Form(view.get());
  ASSERT_NE(form, nullptr);
  // An empty property list gives exactly one form item, the label, and no rows.
  ASSERT_EQ(form->count(), 1);
  auto* label = qobject_cast<QLabel*>(form->itemAt(0)->widget());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), Locale("Basic.PropertiesWindow.NoProperties"));
  // Guards against the locale lookup returning the key itself when no translation is found.
  EXPECT_NE(label->text(), "Basic.PropertiesWindow.NoProperties");
}

// One pass with minSize 170 and one with 0. The same checks must show that the minimum applies
// only when it is asked for.
TEST_F(PropertiesViewTest, MinimumLabelWidth) {
  struct Case {
    int minSize;
  };
  for (const Case c : {Case{170}, Case{0}}) {
    SCOPED_TRACE(c.minSize);
    ASSERT_NO_FATAL_FAILURE(Open(kSourceId, nullptr, c.minSize));
    ASSERT_NO_FATAL_FAILURE(Show());
    // Tracks the smallest natural label width, so the 0 pass can show that labels are not widened.
    int narrowest = INT_MAX;
    for (const Row& row : Rows(view.get())) {
      // Rows without a label widget are skipped.
      if (!row.label)
        continue;
      narrowest = std::min(narrowest, row.label->sizeHint().width());
      if (c.minSize) {
        EXPECT_EQ(row.label->minimumWidth(), 170) << row.text.toStdString();
        // The actual width is only meaningful after Show, once the form has been laid out.
        EXPECT_GE(row.label->width(), 170) << row.text.toStdString();
        EXPECT_EQ(row.label->alignment(), Qt::AlignRight | Qt::AlignVCenter) << row.text.toStdString();
      } else {
        EXPECT_EQ(row.label->minimumWidth(), 0) << row.text.toStdString();
      }
    }
    if (!c.minSize) {
      // Without a label naturally narrower than 170, this pass could not tell the two cases apart.
      EXPECT_LT(narrowest, 170) << "labels keep their natural widths";
    }
    // Reset before the next Open, so the old view is gone before the source and settings it uses
    // are replaced.
    view.reset();
  }
}

namespace {

// One row of the change table: a real input on the control, and the JSON value its key must hold
// afterwards. Both receive the test's temp folder so path cases can build their paths.
struct ChangeCase {
  const char* row;       // row text
  const char* key;       // settings key
  std::function<void(OBSPropertiesView*, const TempFolder&)> edit;
  std::function<QJsonValue(const TempFolder&)> expected;
};

// Reports a missing widget without stopping the test and still returns null. The index picks among
// several widgets of type T in the row, such as a path row's edit and browse button.
template <typename T>
T* Field(OBSPropertiesView* view, const char* row, size_t index = 0) {
  T* w = FieldWidget<T>(view, row, index);
  EXPECT_NE(w, nullptr) << row;
  return w;
}

QPushButton* RowButton(OBSPropertiesView* view, const char* row) { return Field<QPushButton>(view, row); }

// Answer handles the next file dialog by selecting the given path and accepting. answered() fails
// the check if the click opened no dialog.
void ClickBrowse(OBSPropertiesView* view, const char* row, const QString& answer) {
  Answer<QFileDialog> dialog([answer](QFileDialog* d) {
    d->selectFile(answer);
    static_cast<QDialog*>(d)->accept();
  });
  QTest::mouseClick(RowButton(view, row), Qt::LeftButton);
  EXPECT_TRUE(dialog.answered());
}

// Each expected value is the starting value after one input. For example, 'c' typed into "Text"
// gives "abc", so that edit starts as "ab" with the cursor at the end. Down on a list moves to the
// next entry.
std::vector<ChangeCase> ChangeCases() {
  // Wraps a fixed value in the expected-value signature that the path cases need.
  auto constant = [](QJsonValue v) { return [v](const TempFolder&) { return v; }; };
  return {
      {"Bool", "bool",
       [](OBSPropertiesView* v, const TempFolder&) {
         // The check box is found by its own text, not through the row helper.
         QCheckBox* box = nullptr;
         for (QCheckBox* b : v->widget()->findChildren<QCheckBox*>())
           if (b->text() == "Bool")
             box = b;
         ASSERT_NE(box, nullptr);
         // Clicks at x = 5 and half the box height, on the indicator at the left edge.
         QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
       },
       constant(true)},
      {"Int", "int", [](OBSPropertiesView* v, const TempFolder&) { QTest::keyClick(Field<QSpinBox>(v, "Int"), Qt::Key_Up); },
       constant(11)},
      {"Int slider", "int_slider",
       [](OBSPropertiesView* v, const TempFolder&) { QTest::keyClick(Field<QSlider>(v, "Int slider"), Qt::Key_PageUp); },
       constant(55)},
      {"Float", "float",
       [](OBSPropertiesView* v, const TempFolder&) { QTest::keyClick(Field<QDoubleSpinBox>(v, "Float"), Qt::Key_Up); },
       constant(3.0)},
      {"Float slider", "float_slider",
       [](OBSPropertiesView* v, const TempFolder&) {
         // The slider row also has a spin box; one Up step there writes the float.
         QTest::keyClick(Field<QDoubleSpinBox>(v, "Float slider"), Qt::Key_Up);
       },
       constant(5.5)},
      {"Text", "text", [](OBSPropertiesView* v, const TempFolder&) { QTest::keyClick(Field<QLineEdit>(v, "Text"), 'c'); },
       constant("abc")},
      {"Password", "password",
       [](OBSPropertiesView* v, const TempFolder&) { QTest::keyClick(Field<QLineEdit>(v, "Password"), 'x'); },
       constant("secretx")},
      {"Multiline", "multiline",
       [](OBSPropertiesView* v, const TempFolder&) {
         // The typed 'x' lands before the existing text, giving "xline", so the cursor starts at
         // the front.
         QTest::keyClick(Field<QPlainTextEdit>(v, "Multiline")->viewport(), 'x');
       },
       constant("xline")},
      {"Path file", "path_file",
       [](OBSPropertiesView* v, const TempFolder& t) { ClickBrowse(v, "Path file", t.File("in.txt")); },
       [](const TempFolder& t) { return QJsonValue(t.path() + "/in.txt"); }},
      {"Path save", "path_save",
       [](OBSPropertiesView* v, const TempFolder& t) { ClickBrowse(v, "Path save", t.path() + "/out.txt"); },
       [](const TempFolder& t) { return QJsonValue(t.path() + "/out.txt"); }},
      {"Path directory", "path_dir",
       [](OBSPropertiesView* v, const TempFolder& t) { ClickBrowse(v, "Path directory", t.path()); },
       [](const TempFolder& t) { return QJsonValue(t.path()); }},
      {"List int", "list_int",
       [](OBSPropertiesView* v, const TempFolder&) { QTest::keyClick(Field<QComboBox>(v, "List int"), Qt::Key_Down); },
       constant(2)},
      {"List float", "list_float",
       [](OBSPropertiesView* v, const TempFolder&) { QTest::keyClick(Field<QComboBox>(v, "List float"), Qt::Key_Down); },
       constant(60.0)},
      {"List string", "list_string",
       [](OBSPropertiesView* v, const TempFolder&) { QTest::keyClick(Field<QComboBox>(v, "List string"), Qt::Key_Down); },
       constant("b")},
      {"List string editable", "list_string_edit",
       [](OBSPropertiesView* v, const TempFolder&) {
         // Typing into the editable combo's line edit appends to the current text "a", giving
         // "ax".
         QTest::keyClick(Field<QComboBox>(v, "List string editable")->lineEdit(), 'x');
       },
       constant("ax")},
      {"Color", "color",
       [](OBSPropertiesView* v, const TempFolder&) {
         Answer<QColorDialog> dialog([](QColorDialog* d) {
           d->setCurrentColor(QColor(255, 255, 255, 255));
           static_cast<QDialog*>(d)->accept();
         });
         QTest::mouseClick(Field<QPushButton>(v, "Color"), Qt::LeftButton);
         EXPECT_TRUE(dialog.answered());
       },
       constant(double(0xFFFFFFFFu))},
      {"Font", "font",
       [](OBSPropertiesView* v, const TempFolder&) {
         Answer<QFontDialog> dialog([](QFontDialog* d) {
           QFont font = d->currentFont();
           font.setPointSize(20);
           font.setUnderline(true);
           d->setCurrentFont(font);
           static_cast<QDialog*>(d)->accept();
         });
         QTest::mouseClick(Field<QPushButton>(v, "Font"), Qt::LeftButton);
         EXPECT_TRUE(dialog.answered());
       },
       [](const TempFolder&) {
         // Face and style are whatever the font database offers; size and
         // the underline flag are what the dialog was given.
         return QJsonValue(QJsonObject{{"size", 20}, {"flags", 4}});
       }},
      {"Frame rate", "frame_rate",
       [](OBSPropertiesView* v, const TempFolder&) {
         auto* w = Field<OBSFrameRatePropertyWidget>(v, "Frame rate");
         // Precondition: the simple list starts at "30". Down selects the next entry, stored as
         // 30000/1001 (about 29.97).
         ASSERT_EQ(w->simpleFPS->currentText(), "30");
         QTest::keyClick(w->simpleFPS, Qt::Key_Down);
       },
       constant(QJsonObject{{"numerator", 30000}, {"denominator", 1001}})},
  };
}

// Compares what was stored: objects by the keys the expectation names.
void ExpectStored(const QJsonValue& stored, const QJsonValue& expected, const char* key) {
  // Only the keys the expectation names are compared, so extra stored keys such as face and style
  // are ignored.
  if (expected.isObject()) {
    ASSERT_TRUE(stored.isObject()) << key;
    const QJsonObject want = expected.toObject();
    for (auto it = want.begin(); it != want.end(); ++it)
      EXPECT_EQ(stored.toObject().value(it.key()), it.value()) << key << "." << it.key().toStdString();
    return;
  }
  // The stored value is wrapped in an array because QJsonDocument cannot hold a bare value; this
  // prints it as JSON text on failure.
  EXPECT_EQ(stored, expected) << key << ": " << QJsonDocument(QJsonArray{stored}).toJson().toStdString();
}

}  // namespace

// Every kind runs twice on a fresh view each time: once with the update applied at once, once with
// it deferred by the source type.
TEST_F(PropertiesViewTest, EveryKindWritesItsValueWithOneUpdateAndOneChanged) {
  for (const bool deferred : {false, true}) {
    for (const ChangeCase& c : ChangeCases()) {
      SCOPED_TRACE(std::string(c.row) + (deferred ? " (deferred update)" : ""));
      // A new temp folder per case gives path answers that exist and cannot collide with other
      // cases.
      TempFolder temp;
      ASSERT_NO_FATAL_FAILURE(Open(deferred ? kDeferredSourceId : kSourceId));
      ASSERT_EQ(view->DeferUpdate(), deferred);
      ASSERT_NO_FATAL_FAILURE(Show());
      // The snapshots are taken after Open and Show, so only updates and signals caused by the
      // edit are measured.
      const Counts before = ReadCounts(source);
      const int changedBefore = changed;

      c.edit(view.get(), temp);
      const QJsonValue expected = c.expected(temp);
      // The view edits its copy; the source's own settings change through
      // the update only (none while the update is deferred).
      obs_data_t* edited = view->GetSettings();
      EXPECT_NE(edited, settings.Get());
      // Polls, because a write can land after the input call returns, as when a dialog closes
      // first.
      ASSERT_TRUE(WaitUntil([&] { return !Json(edited, c.key).isUndefined(); })) << c.key;
      ExpectStored(Json(edited, c.key), expected, c.key);
      if (deferred)
        EXPECT_TRUE(Json(settings, c.key).isUndefined()) << c.key;
      else
        ExpectStored(Json(settings, c.key), expected, c.key);

      // Immediate mode calls the source's update exactly once per edit. Deferred mode calls it
      // never, yet Changed still fires once.
      EXPECT_EQ(ReadCounts(source).updates - before.updates, deferred ? 0 : 1);
      EXPECT_EQ(changed - changedBefore, 1);
      // Reset before the next Open replaces the source under the view.
      view.reset();
    }
  }
}

TEST_F(PropertiesViewTest, ModifiedCallbackRebuildsAfterTheHandlerKeepingScrollAndFocus) {
  struct Case {
    const char* key;
    const char* row;
    std::function<QWidget*(OBSPropertiesView*)> control;
    std::function<void(QWidget*)> edit;
  };
  const Case cases[] = {
      {"text", "Text", [](OBSPropertiesView* v) -> QWidget* { return FieldWidget<QLineEdit>(v, "Text"); },
       [](QWidget* w) { QTest::keyClick(w, 'c'); }},
      {"list_string", "List string",
       [](OBSPropertiesView* v) -> QWidget* { return FieldWidget<QComboBox>(v, "List string"); },
       [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // kRebuildSetting names the key whose modified callback asks for a rebuild, here the key being
    // edited.
    ASSERT_NO_FATAL_FAILURE(Open(kSourceId, [&](obs_data_t* s) { obs_data_set_string(s, kRebuildSetting, c.key); }));
    view->resize(600, 300);
    ASSERT_NO_FATAL_FAILURE(Show());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QScrollBar* bar = view->verticalScrollBar();
    // The small window must make the form scroll, with enough range that a kept position is
    // meaningful.
    ASSERT_GT(bar->maximum(), 100);
    // A position in the middle, so a rebuild that reset the bar to 0 or to the maximum would fail.
    bar->setValue(bar->maximum() / 2);
    const int scroll = bar->value();

    QWidget* form = view->widget();
    QWidget* control = c.control(view.get());
    ASSERT_NE(control, nullptr);
    control->setFocus();
    c.edit(control);
    // Right after the edit the old form is still installed: the rebuild is queued, not done while
    // the edited control's handler is running.
    EXPECT_EQ(view->widget(), form) << "rebuilt inside the handler";

    ASSERT_TRUE(WaitUntil([&] { return view->widget() != form; }));
    QWidget* rebuilt = c.control(view.get());
    ASSERT_NE(rebuilt, nullptr);
    // The same row now holds a new control object, proving the form was rebuilt.
    EXPECT_NE(rebuilt, control);
    EXPECT_EQ(view->verticalScrollBar()->value(), scroll);
    // Focus must return to the rebuilt control of the row that was edited.
    EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == rebuilt; }))
        << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    view.reset();
  }
}

// A button callback returning true makes the view rebuild. The new row shows the source's changed
// properties, and nothing is written or signalled.
TEST_F(PropertiesViewTest, ButtonReturningTrueRebuildsWithoutUpdateOrChanged) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  QWidget* form = view->widget();
  const Counts before = ReadCounts(source);
  QTest::mouseClick(Field<QPushButton>(view.get(), kButtonTrueDescription), Qt::LeftButton);
  EXPECT_EQ(ReadCounts(source).buttonTrue, before.buttonTrue + 1);
  ASSERT_TRUE(WaitUntil([&] { return view->widget() != form; }));
  EXPECT_TRUE(RowTexts(view.get()).contains(kButtonClickedTextDescription));
  EXPECT_EQ(ReadCounts(source).updates, before.updates);
  EXPECT_EQ(changed, 0);
}

TEST_F(PropertiesViewTest, ButtonReturningFalseDoesNotRebuild) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  QWidget* form = view->widget();
  const Counts before = ReadCounts(source);
  QTest::mouseClick(Field<QPushButton>(view.get(), "Button (false)"), Qt::LeftButton);
  EXPECT_EQ(ReadCounts(source).buttonFalse, before.buttonFalse + 1);
  // Events are drained first, so a rebuild queued by mistake would have replaced the form before
  // the check.
  DrainEvents();
  EXPECT_EQ(view->widget(), form);
  EXPECT_TRUE(RowTexts(view.get()).contains("Text"));
  EXPECT_EQ(ReadCounts(source).updates, before.updates);
  EXPECT_EQ(changed, 0);
}

TEST_F(PropertiesViewTest, TextSetFromCodeWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  const Counts before = ReadCounts(source);
  // setText is not a user edit, so the view must write nothing and emit nothing.
  Field<QLineEdit>(view.get(), "Text")->setText("from code");
  DrainEvents();
  EXPECT_TRUE(Json(settings, "text").isUndefined());
  EXPECT_EQ(ReadCounts(source).updates, before.updates);
  EXPECT_EQ(changed, 0);
}

// The initial colour 0x000000FF has its low byte as red and its top byte, alpha, at 0, so the
// label shows the alpha-first text "#00ff0000".
TEST_F(PropertiesViewTest, ColourIntegerAndLabelName) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId, [](obs_data_t* s) { obs_data_set_int(s, "color", 0x000000FF); }));
  auto* label = Field<QLabel>(view.get(), "Color");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "#00ff0000");

  // A cancelled dialog writes and emits nothing.
  {
    Answer<QColorDialog> dialog([](QColorDialog* d) { d->reject(); });
    QTest::mouseClick(Field<QPushButton>(view.get(), "Color"), Qt::LeftButton);
    EXPECT_TRUE(dialog.answered());
  }
  EXPECT_EQ(obs_data_get_int(settings, "color"), 0x000000FF);
  EXPECT_EQ(changed, 0);

  Answer<QColorDialog> dialog([](QColorDialog* d) {
    // The dialog must offer alpha and be Qt's own dialog, which the answer handler can drive.
    EXPECT_TRUE(d->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_TRUE(d->testOption(QColorDialog::DontUseNativeDialog));
    d->setCurrentColor(QColor(255, 255, 255, 255));
    static_cast<QDialog*>(d)->accept();
  });
  QTest::mouseClick(Field<QPushButton>(view.get(), "Color"), Qt::LeftButton);
  EXPECT_TRUE(dialog.answered());
  // Cast to uint32, so the check holds whether the stored int is read back as 4294967295 or
  // sign-extended.
  EXPECT_EQ(uint32_t(obs_data_get_int(settings, "color")), 0xFFFFFFFFu);
  EXPECT_EQ(label->text(), "#ffffffff");
  EXPECT_EQ(changed, 1);
}

TEST_F(PropertiesViewTest, FontFlagsRoundTrip) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId, [](obs_data_t* s) {
    OBSDataAutoRelease font = obs_data_create();
    obs_data_set_string(font, "face", "DejaVu Sans");
    obs_data_set_string(font, "style", "Bold Oblique");
    obs_data_set_int(font, "size", 16);
    // All four style flags are set, so the round trip checks each of them.
    obs_data_set_int(font, "flags", OBS_FONT_BOLD | OBS_FONT_ITALIC | OBS_FONT_UNDERLINE | OBS_FONT_STRIKEOUT);
    obs_data_set_obj(s, "font", font);
  }));
  auto* label = Field<QLabel>(view.get(), "Font");
  ASSERT_NE(label, nullptr);
  // The label text is the face and style joined by a space, and the label's font carries the
  // stored size and flags.
  EXPECT_EQ(label->text(), "DejaVu Sans Bold Oblique");
  EXPECT_EQ(label->font().pointSize(), 16);
  EXPECT_TRUE(label->font().bold());
  EXPECT_TRUE(label->font().italic());
  EXPECT_TRUE(label->font().underline());
  EXPECT_TRUE(label->font().strikeOut());

  // Accepting the dialog unchanged must write back the same flags and size. The face only has to
  // be non-empty, since it is whatever the dialog resolved.
  Answer<QFontDialog> dialog([](QFontDialog* d) { static_cast<QDialog*>(d)->accept(); });
  QTest::mouseClick(Field<QPushButton>(view.get(), "Font"), Qt::LeftButton);
  EXPECT_TRUE(dialog.answered());
  OBSDataAutoRelease font = obs_data_get_obj(settings, "font");
  EXPECT_EQ(obs_data_get_int(font, "flags"), OBS_FONT_BOLD | OBS_FONT_ITALIC | OBS_FONT_UNDERLINE | OBS_FONT_STRIKEOUT);
  EXPECT_EQ(obs_data_get_int(font, "size"), 16);
  EXPECT_STRNE(obs_data_get_string(font, "face"), "");
  // An accepted dialog counts as one change even when the values are the same.
  EXPECT_EQ(changed, 1);
}

TEST_F(PropertiesViewTest, PasswordShowHideToggling) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  auto* edit = Field<QLineEdit>(view.get(), "Password");
  auto* button = Field<QPushButton>(view.get(), "Password");
  ASSERT_TRUE(edit && button);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(button->text(), Locale("Show"));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(button->text(), Locale("Hide"));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(button->text(), Locale("Show"));
  // Toggling only switches the echo mode and the button text; no setting changes, so nothing is
  // emitted.
  EXPECT_EQ(changed, 0);
}

// A slider float whose step is 0, or whose span does not fit the slider's
// int positions, gets the spin box alone and a warning in the log.
TEST_F(PropertiesViewTest, FloatSliderWithoutUsableRangeGetsTheSpinBoxAlone) {
  // The log is cleared before Open, so the warnings checked below come from this view's build.
  sorvi_test::ClearLog();
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  struct Case {
    const char* row;
    const char* key;
    bool slider;
  };
  for (const Case& c : {Case{"Float slider", "float_slider", true}, Case{"Float zero step", "float_zero_step", false},
                        Case{"Float huge span", "float_huge_span", false}}) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(FieldWidgets<DoubleSlider>(FindRow(view.get(), c.row)).size(), c.slider ? 1u : 0u);
    EXPECT_NE(FieldWidget<QDoubleSpinBox>(view.get(), c.row), nullptr);
    bool warned = false;
    for (const auto& line : sorvi_test::LogLines())
      warned = warned || (line.first == LOG_WARNING && line.second.find(c.key) != std::string::npos);
    EXPECT_EQ(warned, !c.slider);
  }
  // The spin box alone still writes.
  auto* spin = FieldWidget<QDoubleSpinBox>(view.get(), "Float zero step");
  // selectAll makes '3' replace the text, so the value becomes exactly 3.0.
  spin->selectAll();
  QTest::keyClick(spin, '3');
  // Read at once without waiting, so the spin box must write synchronously.
  EXPECT_DOUBLE_EQ(obs_data_get_double(settings, "float_zero_step"), 3.0);
  EXPECT_EQ(changed, 1);
}

// A cancelled path, colour or font dialog writes, calls and emits nothing.
TEST_F(PropertiesViewTest, CancelledDialogsWriteNothing) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  struct Case {
    const char* row;
    const char* key;
    std::function<bool()> cancel;  // answers the dialog with Cancel; true once answered
  };
  // Captures this to reach the fixture's view. It returns whether the dialog handler ran.
  auto cancelFile = [this](const char* row) {
    Answer<QFileDialog> dialog([](QFileDialog* d) { d->reject(); });
    QTest::mouseClick(Field<QPushButton>(view.get(), row), Qt::LeftButton);
    return dialog.answered();
  };
  const Case cases[] = {
      {"Path file", "path_file", [&] { return cancelFile("Path file"); }},
      {"Path save", "path_save", [&] { return cancelFile("Path save"); }},
      {"Path directory", "path_dir", [&] { return cancelFile("Path directory"); }},
      {"Color", "color",
       [&] {
         Answer<QColorDialog> dialog([](QColorDialog* d) { d->reject(); });
         QTest::mouseClick(Field<QPushButton>(view.get(), "Color"), Qt::LeftButton);
         return dialog.answered();
       }},
      {"Font", "font",
       [&] {
         Answer<QFontDialog> dialog([](QFontDialog* d) { d->reject(); });
         QTest::mouseClick(Field<QPushButton>(view.get(), "Font"), Qt::LeftButton);
         return dialog.answered();
       }},
  };
  // One snapshot for all five cancels, which run in order on the same view; the update count must
  // not move across any of them.
  const Counts before = ReadCounts(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_TRUE(c.cancel());
    EXPECT_TRUE(Json(settings, c.key).isUndefined());
  }
  EXPECT_EQ(ReadCounts(source).updates, before.updates);
  EXPECT_EQ(changed, 0);
}
