// Lists, editable lists and frame rates of the properties view over the
// properties test module's source types, with real libobs.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "EditableItemDialog.h"
#include "OBSFrameRatePropertyWidget.h"
#include "PropertiesViewTestEnv.h"
#include "properties_test_module.h"
#include "SourceSettings.h"

using namespace pv_test;

namespace {

// The view hands back the object it was given as void*; this casts it to the source and asks
// libobs for its properties.
obs_properties_t* SourceProperties(void* obj) { return obs_source_properties(static_cast<obs_source_t*>(obj)); }

class ListsTest : public ::testing::Test {
 protected:
  // The init callback fills the creation settings, so a stored value exists before the source or
  // any view sees it. The baseline counts are read after creation, so Updates() counts only the
  // updates that follow.
  void Create(const char* id, std::function<void(obs_data_t*)> init = nullptr) {
    OBSDataAutoRelease initial = obs_data_create();
    if (init)
      init(initial);
    source = obs_source_create_private(id, "pv list test", initial);
    ASSERT_NE(source.Get(), nullptr);
    settings = obs_source_get_settings(source);
    before = ReadCounts(source);
  }
  void Open(const char* id, std::function<void(obs_data_t*)> init = nullptr) {
    // ASSERT_NO_FATAL_FAILURE is needed here because an ASSERT failing inside Create only returns
    // from Create.
    ASSERT_NO_FATAL_FAILURE(Create(id, std::move(init)));
    // The view gets the source's settings, the source, the properties callback and the update
    // callback. Its writes go through the same path the application uses.
    view = std::make_unique<OBSPropertiesView>(OBSData(settings.Get()), source.Get(), SourceProperties, UpdateSourceSettingsOf, 0);
    view->resize(900, 700);
    QObject::connect(view.get(), &OBSPropertiesView::Changed, [this] { ++changed; });
  }
  // Source updates since the last baseline; tests reset `before` to count a later step on its own.
  int Updates() { return ReadCounts(source).updates - before.updates; }

  void TearDown() override {
    // The view is destroyed and pending events drained while the source and settings it refers to
    // still exist.
    view.reset();
    DrainEvents();
  }

  OBSSourceAutoRelease source;
  OBSDataAutoRelease settings;
  std::unique_ptr<OBSPropertiesView> view;
  Counts before;
  int changed = 0;
};

QStringList ItemTexts(QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i)
    texts << combo->itemText(i);
  return texts;
}

QStringList ListTexts(QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i)
    texts << list->item(i)->text();
  return texts;
}

// Reads an editable list's stored array. Every element must be an object holding only "value", and
// the values are returned in stored order.
QStringList StoredValues(obs_data_t* settings, const char* key) {
  QStringList values;
  for (const QJsonValue& v : Json(settings, key).toArray()) {
    const QJsonObject o = v.toObject();
    EXPECT_EQ(o.keys(), QStringList{"value"});
    values << o.value("value").toString();
  }
  return values;
}

}  // namespace

// A plain list whose stored value is not offered writes its first item
// while the form is built, through the whole change path.
TEST_F(ListsTest, UnofferedStoredValueWritesTheFirstItemWhileBuilding) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId, [](obs_data_t* s) { obs_data_set_string(s, "list_string", "c"); }));
  // "c" is not among the offered items, so building the form writes the first item, "a", shown as
  // "Alpha".
  EXPECT_STREQ(obs_data_get_string(settings, "list_string"), "a");
  EXPECT_EQ(Updates(), 1);
  EXPECT_EQ(FieldWidget<QComboBox>(view.get(), "List string")->currentText(), "Alpha");

  // The same on a rebuild, where Changed() can be watched too (the view
  // rebuilds from its own copy of the settings).
  obs_data_set_string(view->GetSettings(), "list_string", "c");
  // The baseline is reset so the rebuild's update is counted alone.
  before = ReadCounts(source);
  view->RefreshProperties();
  EXPECT_STREQ(obs_data_get_string(settings, "list_string"), "a");
  EXPECT_EQ(Updates(), 1);
  EXPECT_EQ(changed, 1);
}

TEST_F(ListsTest, StoredDisabledItemIsSelectedAndItsLabelRed) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId, [](obs_data_t* s) { obs_data_set_string(s, "list_string", "d"); }));
  auto* combo = FieldWidget<QComboBox>(view.get(), "List string");
  ASSERT_NE(combo, nullptr);
  // A stored value that names a disabled item is still selected rather than replaced. That item
  // has no flags, so it cannot be picked, and the row's label turns red.
  EXPECT_EQ(combo->currentText(), "Disabled");
  EXPECT_EQ(combo->model()->flags(combo->model()->index(2, 0)), Qt::NoItemFlags);
  EXPECT_EQ(FindRow(view.get(), "List string").label->styleSheet(), "QLabel { color: red; }");
  // No write happens, unlike the unoffered case above, because the value is offered even though
  // disabled.
  EXPECT_EQ(Updates(), 0);
  // An offered stored value leaves the label alone.
  EXPECT_NE(FindRow(view.get(), "List int").label->styleSheet(), "QLabel { color: red; }");
}

TEST_F(ListsTest, AutoSelectValueRetitlesTheStoredItem) {
  struct Case {
    const char* stored;
    const char* autoselect;
    QStringList texts;
  };
  const QString format = Locale("Basic.PropertiesWindow.AutoSelectFormat");
  ASSERT_TRUE(format.contains("%1") && format.contains("%2"));
  // Only an autoselect value that differs from the stored one and names an offered item retitles
  // the stored item with the format. An equal or unknown autoselect value leaves the texts plain.
  const Case cases[] = {
      {"a", "b", {format.arg("Alpha", "Beta"), "Beta", "Disabled"}},
      {"a", "a", {"Alpha", "Beta", "Disabled"}},
      {"a", "zzz", {"Alpha", "Beta", "Disabled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.autoselect);
    // Each case reopens on a fresh source. Create replaces the fixture's source and settings, and
    // the view from the previous case was reset at the end of the loop.
    ASSERT_NO_FATAL_FAILURE(Open(kSourceId, [&](obs_data_t* s) { obs_data_set_string(s, "list_string", c.stored); }));
    obs_data_set_autoselect_string(settings, "list_string", c.autoselect);
    view->RefreshProperties();
    EXPECT_EQ(ItemTexts(FieldWidget<QComboBox>(view.get(), "List string")), c.texts);
    view.reset();
  }
}

TEST_F(ListsTest, NumericListsMatchTheStoredNumber) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId, [](obs_data_t* s) {
    obs_data_set_int(s, "list_int", 3);
    obs_data_set_double(s, "list_float", 24.0);
  }));
  // Integer and float lists match the stored numbers 3 and 24.0 against item values. Both are
  // offered, so no update is written.
  EXPECT_EQ(FieldWidget<QComboBox>(view.get(), "List int")->currentText(), "Three");
  EXPECT_EQ(FieldWidget<QComboBox>(view.get(), "List float")->currentText(), "24 fps");
  EXPECT_EQ(Updates(), 0);
}

// The worked cases: ranges 5/1-30/1 and 60/1-60/1; one range 2997/100.
TEST_F(ListsTest, FrameRateSimpleListOffersCommonRatesAndEndpoints) {
  struct Case {
    const char* id;
    QStringList texts;
    std::vector<media_frames_per_second> rates;
  };
  // Each list starts with an empty item holding 0/0. Then come the single rate 60 of the 60–60
  // range, the common rates that fall inside 5–30, and the 5 endpoint; 30 is already present.
  // 29.97 is stored as 30000/1001 when it comes from the common list but keeps the range's own
  // 2997/100 when it is an endpoint.
  const Case cases[] = {
      {kSourceId,
       {"", "60", "30", "29.97", "25", "24", "23.976", "5"},
       {{0, 0}, {60, 1}, {30, 1}, {30000, 1001}, {25, 1}, {24, 1}, {24000, 1001}, {5, 1}}},
      {kSingleRateSourceId, {"", "29.97"}, {{0, 0}, {2997, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_NO_FATAL_FAILURE(Open(c.id));
    auto* w = FieldWidget<OBSFrameRatePropertyWidget>(view.get(), "Frame rate");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ItemTexts(w->simpleFPS), c.texts);
    ASSERT_EQ(size_t(w->simpleFPS->count()), c.rates.size());
    for (size_t i = 0; i < c.rates.size(); ++i) {
      const auto rate = w->simpleFPS->itemData(int(i)).value<media_frames_per_second>();
      EXPECT_EQ(rate.numerator, c.rates[i].numerator) << i;
      EXPECT_EQ(rate.denominator, c.rates[i].denominator) << i;
    }
    view.reset();
  }
}

TEST_F(ListsTest, FrameRateOptionStoresItsIdAndNoRate) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  auto* w = FieldWidget<OBSFrameRatePropertyWidget>(view.get(), "Frame rate");
  ASSERT_NE(w, nullptr);
  const int option = w->modeSelect->findText("Match output");
  // The mode combo holds simple, rational and a separator before any named option, so an option
  // cannot sit below index 3.
  ASSERT_GE(option, 3) << "simple, rational, separator, then the options";

  w->modeSelect->setCurrentIndex(option);
  // Options use the third page of the mode display, and the stored object carries the option id
  // instead of a numerator and denominator.
  EXPECT_EQ(w->modeDisplay->currentIndex(), 2);
  const QJsonObject stored = Json(settings, "frame_rate").toObject();
  EXPECT_EQ(stored.value("option").toString(), "match");
  EXPECT_FALSE(stored.contains("numerator"));
  EXPECT_EQ(Updates(), 1);
  EXPECT_EQ(changed, 1);

  // Choosing it again writes and calls nothing.
  QMetaObject::invokeMethod(w->modeSelect, "currentIndexChanged", Q_ARG(int, option));
  EXPECT_EQ(Json(settings, "frame_rate").toObject(), stored);
  EXPECT_EQ(Updates(), 1);
  EXPECT_EQ(changed, 1);

  // A rebuild shows the option selected.
  view->RefreshProperties();
  w = FieldWidget<OBSFrameRatePropertyWidget>(view.get(), "Frame rate");
  EXPECT_EQ(w->modeSelect->currentText(), "Match output");
  EXPECT_EQ(w->modeDisplay->currentIndex(), 2);
}

TEST_F(ListsTest, FrameRateZeroDenominatorIsWrittenAndSelectsTheEmptyItem) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  auto* w = FieldWidget<OBSFrameRatePropertyWidget>(view.get(), "Frame rate");
  ASSERT_NE(w, nullptr);
  // Index 1 is the rational mode. Its boxes start at the default 30/1.
  w->modeSelect->setCurrentIndex(1);
  EXPECT_EQ(w->modeDisplay->currentIndex(), 1);
  EXPECT_EQ(w->numEdit->value(), 30);
  EXPECT_EQ(w->denEdit->value(), 1);

  w->denEdit->selectAll();
  // Typing over the selected text makes the denominator 0 through real key input.
  QTest::keyClick(w->denEdit, '0');
  const QJsonObject stored = Json(settings, "frame_rate").toObject();
  EXPECT_EQ(stored.value("numerator").toInt(), 30);
  EXPECT_EQ(stored.value("denominator").toInt(), 0);
  // A zero-term rate matches no simple entry, so the empty item is selected.
  EXPECT_EQ(w->simpleFPS->currentIndex(), 0);
  // libobs reads a rate with a zero term back as no rate: the rate labels
  // hide and the description turns red (the arithmetic itself is in double,
  // FrameRateMath.ZeroTermsStayInDouble).
  EXPECT_TRUE(w->currentFPS->isHidden());
  EXPECT_TRUE(w->timePerFrame->isHidden());
  EXPECT_EQ(w->warningLabel->styleSheet(), "QLabel { color: red; }");

  // 0/0 from the empty simple item: written, both boxes 0.
  w->modeSelect->setCurrentIndex(0);
  // Index 0 is the empty item and index 1 is 60, so 2 is 30.
  w->simpleFPS->setCurrentIndex(2);  // 30
  EXPECT_EQ(w->numEdit->value(), 30);
  EXPECT_EQ(w->denEdit->value(), 1);
  // The empty item writes 0/0 into both boxes and into the settings.
  w->simpleFPS->setCurrentIndex(0);
  EXPECT_EQ(w->numEdit->value(), 0);
  EXPECT_EQ(w->denEdit->value(), 0);
  EXPECT_EQ(Json(settings, "frame_rate").toObject().value("denominator").toInt(), 0);
  EXPECT_TRUE(w->currentFPS->isHidden());

  // A rebuild over the stored 0/0 builds without a division either.
  view->RefreshProperties();
  EXPECT_NE(FieldWidget<OBSFrameRatePropertyWidget>(view.get(), "Frame rate"), nullptr);
}

TEST_F(ListsTest, FrameRateRationalLabelsShowTheSelectedRange) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId, [](obs_data_t* s) {
    obs_data_set_frames_per_second(s, "frame_rate", media_frames_per_second{60, 1}, nullptr);
  }));
  auto* w = FieldWidget<OBSFrameRatePropertyWidget>(view.get(), "Frame rate");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->modeSelect->currentIndex(), 0);
  EXPECT_EQ(w->simpleFPS->currentText(), "60");
  EXPECT_EQ(w->currentFPS->text(), "FPS: 60");
  // 1000 ms ÷ 60 = 16.6667 ms, with a no-break space before the unit.
  EXPECT_EQ(w->timePerFrame->text(), QString("Frame Interval: 16.6667\u00A0ms"));
  EXPECT_TRUE(w->minLabel->isHidden());

  // Switching to rational with the same 60/1 writes nothing, and the range combo preselects the
  // range holding 60, which is 60–60.
  w->modeSelect->setCurrentIndex(1);
  EXPECT_EQ(Updates(), 0) << "the same rate in rational mode is no change";
  EXPECT_EQ(w->fpsRange->currentText(), "60 - 60");
  EXPECT_FALSE(w->minLabel->isHidden());
  EXPECT_EQ(w->minLabel->text(), "Min FPS: 60/1");
  EXPECT_EQ(w->maxLabel->text(), "Max FPS: 60/1");
  // Index 0 is the 5–30 range; the min and max labels follow the chosen range.
  w->fpsRange->setCurrentIndex(0);
  EXPECT_EQ(w->minLabel->text(), "Min FPS: 5/1");
  EXPECT_EQ(w->maxLabel->text(), "Max FPS: 30/1");

  // A rate in no range turns the description red.
  w->numEdit->setValue(45);
  EXPECT_EQ(Json(settings, "frame_rate").toObject().value("numerator").toInt(), 45);
  EXPECT_EQ(w->warningLabel->styleSheet(), "QLabel { color: red; }");
  EXPECT_EQ(w->simpleFPS->currentIndex(), 0);
  EXPECT_EQ(Updates(), 1);
}

namespace {

// Editable-list buttons are told apart only by their themeID property. A missing one is reported
// as a test failure and returns null.
QPushButton* ListButton(OBSPropertiesView* view, const char* row, const char* themeID) {
  for (QPushButton* b : FieldWidgets<QPushButton>(FindRow(view, row)))
    if (b->property("themeID").toString() == themeID)
      return b;
  ADD_FAILURE() << "no button " << themeID;
  return nullptr;
}

void AddText(OBSPropertiesView* view, const char* row, const QString& text) {
  // Handles the dialog the add button opens: it types the text and accepts, so one click adds one
  // entry.
  Answer<EditableItemDialog> dialog([text](EditableItemDialog* d) {
    d->LineEdit()->setText(text);
    static_cast<QDialog*>(d)->accept();
  });
  QTest::mouseClick(ListButton(view, row, "addIconSmall"), Qt::LeftButton);
  EXPECT_TRUE(dialog.answered());
}

// Clears first so each call sets exactly the given rows.
void Select(QListWidget* list, std::initializer_list<int> rows) {
  list->clearSelection();
  for (int r : rows)
    list->item(r)->setSelected(true);
}

}  // namespace

TEST_F(ListsTest, EditableListButtonsWriteTheArrayOnly) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  const char* row = "Editable strings";
  auto* list = FieldWidget<QListWidget>(view.get(), row);
  ASSERT_NE(list, nullptr);
  for (const char* themeID :
       {"addIconSmall", "removeIconSmall", "configIconSmall", "upArrowIconSmall", "downArrowIconSmall"}) {
    QPushButton* b = ListButton(view.get(), row, themeID);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isFlat());
    // The five list buttons are flat and at most 22 px wide.
    EXPECT_LE(b->maximumWidth(), 22);
  }

  for (const char* text : {"a", "b", "c", "d", "e"})
    AddText(view.get(), row, text);
  EXPECT_EQ(StoredValues(settings, "elist_strings"), (QStringList{"a", "b", "c", "d", "e"}));

  // A cancelled or empty entry changes nothing.
  {
    // A rejected dialog and an empty text both leave the five entries untouched.
    Answer<EditableItemDialog> dialog([](EditableItemDialog* d) { d->reject(); });
    QTest::mouseClick(ListButton(view.get(), row, "addIconSmall"), Qt::LeftButton);
  }
  AddText(view.get(), row, "");
  EXPECT_EQ(list->count(), 5);

  Select(list, {1});
  {
    Answer<EditableItemDialog> dialog([](EditableItemDialog* d) {
      EXPECT_EQ(d->GetText(), "b");
      // Editing a plain string list shows only OK and Cancel; Browse appears for file lists.
      EXPECT_TRUE(d->findChildren<QPushButton*>().size() == 2u) << "OK and Cancel, no Browse";
      d->LineEdit()->setText("B");
      static_cast<QDialog*>(d)->accept();
    });
    QTest::mouseClick(ListButton(view.get(), row, "configIconSmall"), Qt::LeftButton);
    EXPECT_TRUE(dialog.answered());
  }
  EXPECT_EQ(StoredValues(settings, "elist_strings"), (QStringList{"a", "B", "c", "d", "e"}));

  Select(list, {4});
  QTest::mouseClick(ListButton(view.get(), row, "removeIconSmall"), Qt::LeftButton);
  EXPECT_EQ(StoredValues(settings, "elist_strings"), (QStringList{"a", "B", "c", "d"}));

  // Up with the two top entries selected: neither moves, the one below does.
  Select(list, {0, 1, 3});
  QTest::mouseClick(ListButton(view.get(), row, "upArrowIconSmall"), Qt::LeftButton);
  EXPECT_EQ(ListTexts(list), (QStringList{"a", "B", "d", "c"}));
  EXPECT_EQ(StoredValues(settings, "elist_strings"), (QStringList{"a", "B", "d", "c"}));

  // Down with the two bottom entries selected: the same from the bottom.
  Select(list, {0, 2, 3});
  QTest::mouseClick(ListButton(view.get(), row, "downArrowIconSmall"), Qt::LeftButton);
  EXPECT_EQ(StoredValues(settings, "elist_strings"), (QStringList{"B", "a", "d", "c"}));

  // Every editable-list change above wrote only the array: no source update and no Changed.
  EXPECT_EQ(Updates(), 0);
  EXPECT_EQ(changed, 0);
}

TEST_F(ListsTest, FileListOffersTheTwoEntryMenu) {
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  TempFolder temp;
  const QString one = temp.File("one.png");
  const QString two = temp.File("two.png");

  for (const char* row : {"Editable files", "Editable media"}) {
    SCOPED_TRACE(row);
    // Both file and media lists open a menu offering exactly Add Files and Add URL.
    Answer<QMenu> menu([](QMenu* m) {
      QStringList texts;
      for (QAction* a : m->actions())
        texts << a->text();
      EXPECT_EQ(texts,
                (QStringList{Locale("Basic.PropertiesWindow.AddFiles"), Locale("Basic.PropertiesWindow.AddURL")}));
      m->close();
    });
    QTest::mouseClick(ListButton(view.get(), row, "addIconSmall"), Qt::LeftButton);
    EXPECT_TRUE(menu.answered());
  }

  // Add Files through the menu: every chosen file, in the returned order.
  Answer<QFileDialog> files([&](QFileDialog* d) {
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    // Both names go in one quoted string, so the dialog returns two files, which must be stored in
    // that order.
    d->selectFile(QString("\"%1\" \"%2\"").arg(QFileInfo(one).fileName(), QFileInfo(two).fileName()));
    d->setDirectory(temp.path());
    static_cast<QDialog*>(d)->accept();
  });
  Answer<QMenu> menu([](QMenu* m) {
    // The key presses choose the menu's first entry, Add Files.
    QTest::keyClick(m, Qt::Key_Down);
    QTest::keyClick(m, Qt::Key_Return);
  });
  QTest::mouseClick(ListButton(view.get(), "Editable files", "addIconSmall"), Qt::LeftButton);
  // Waits for both the file dialog's answer and the written array before reading it.
  ASSERT_TRUE(WaitUntil([&] { return files.answered() && !Json(settings, "elist_files").isUndefined(); }));
  EXPECT_EQ(StoredValues(settings, "elist_files"), (QStringList{one, two}));

  // Editing an entry of a file list offers Browse.
  auto* list = FieldWidget<QListWidget>(view.get(), "Editable files");
  Select(list, {0});
  const QString three = temp.File("three.png");
  std::unique_ptr<Answer<QFileDialog>> browse;
  Answer<EditableItemDialog> edit([&](EditableItemDialog* d) {
    QPushButton* browseButton = nullptr;
    for (QPushButton* b : d->findChildren<QPushButton*>())
      if (b->text() == Locale("Browse"))
        browseButton = b;
    ASSERT_NE(browseButton, nullptr);
    // Browse starts in the folder of the entry and replaces the text.
    browse = std::make_unique<Answer<QFileDialog>>([&](QFileDialog* f) {
      EXPECT_EQ(QDir(f->directory()).absolutePath(), QDir(temp.path()).absolutePath());
      f->selectFile(three);
      static_cast<QDialog*>(f)->accept();
    });
    QTest::mouseClick(browseButton, Qt::LeftButton);
    EXPECT_EQ(d->GetText(), three);
    d->accept();
  });
  QTest::mouseClick(ListButton(view.get(), "Editable files", "configIconSmall"), Qt::LeftButton);
  EXPECT_TRUE(edit.answered());
  ASSERT_TRUE(browse && browse->answered());
  // Browse replaced the first entry's text, and accepting stored it in place, keeping "two"
  // second.
  EXPECT_EQ(StoredValues(settings, "elist_files"), (QStringList{three, two}));
  EXPECT_EQ(Updates(), 0);
  EXPECT_EQ(changed, 0);
}

// The studio theme draws the five editable-list buttons by their themeID.
TEST_F(ListsTest, ThemeGivesTheEditableListButtonsTheirIcons) {
  // The theme is read from the source tree named by PELLUM_SOURCE_DIR and applied to the whole
  // application, then cleared again at the end.
  QFile qss(QString::fromUtf8(std::getenv("PELLUM_SOURCE_DIR")) + "/data/studio/themes/Default.qss");
  ASSERT_TRUE(qss.open(QIODevice::ReadOnly));
  qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
  ASSERT_NO_FATAL_FAILURE(Open(kSourceId));
  // The view is shown so the style sheet is applied and the buttons get their real sizes.
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  for (const char* themeID :
       {"addIconSmall", "removeIconSmall", "configIconSmall", "upArrowIconSmall", "downArrowIconSmall"}) {
    SCOPED_TRACE(themeID);
    QPushButton* button = ListButton(view.get(), "Editable strings", themeID);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->icon().isNull());
    const QImage image = button->icon().pixmap(16, 16).toImage();
    ASSERT_FALSE(image.isNull());
    // A 16 × 16 render with at least one pixel of nonzero alpha counts as a drawn icon.
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
      for (int x = 0; x < image.width() && !drawn; ++x)
        drawn = qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(drawn);
    EXPECT_LE(button->width(), 22);
  }
  view.reset();
  // Restoring the empty style sheet keeps the theme from reaching later tests.
  qApp->setStyleSheet(QString());
}
