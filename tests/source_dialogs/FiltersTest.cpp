// The filters window over our fake microphone (audio only) and our colour
// source (video only), with the test module's filter types.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "NameDialog.h"
#include "OBSBasicFilters.h"
#include "OBSQTDisplay.h"
#include "PropertiesViewTestEnv.h"
#include "SourceDialogsTestEnv.h"
#include "SourceSettings.h"
#include "VisibilityItemWidget.h"
#include "properties-view.hpp"
#include "properties_test_module.h"

namespace {

using pv_test::Locale;
using pv_test::WaitUntil;
using sd_test::ModalScript;

// Reads each row's name from its VisibilityItemWidget label rather than from the item text,
// because the item text stays empty. A row without such a widget yields "?", so the comparison
// fails visibly instead of crashing.
QStringList RowNames(QListWidget* list) {
  QStringList names;
  for (int i = 0; i < list->count(); i++) {
    auto* widget = qobject_cast<VisibilityItemWidget*>(list->itemWidget(list->item(i)));
    names << (widget ? widget->NameLabel()->text() : QString("?"));
  }
  return names;
}

// Lists libobs's own filter chain in libobs's order. The callback appends each filter's name to
// the QStringList passed through param, so the tests can compare the window's rows with the chain.
QStringList ChainNames(obs_source_t* source) {
  QStringList names;
  obs_source_enum_filters(
      source,
      [](obs_source_t*, obs_source_t* filter, void* param) {
        static_cast<QStringList*>(param)->append(QString::fromUtf8(obs_source_get_name(filter)));
      },
      &names);
  return names;
}

// Collects each action's data string, which is the filter type id that the entry would add. A null
// menu, returned when there is nothing to offer, gives an empty list.
QStringList MenuTypes(QMenu* menu) {
  QStringList types;
  if (menu)
    for (QAction* action : menu->actions())
      types << action->data().toString();
  return types;
}

// Step for a NameDialog: types the text into its "userText" edit and accepts. ASSERT inside the
// lambda only returns from the step, so a wrong dialog is recorded and left unanswered.
ModalScript::Step Name(const QString& text) {
  return [text](QWidget* w) {
    ASSERT_TRUE(qobject_cast<NameDialog*>(w)) << w->metaObject()->className();
    w->findChild<QLineEdit*>("userText")->setText(text);
    sd_test::Accept(w);
  };
}

// Step for a QMessageBox whose text must match the localized textKey. With no button given it
// accepts; otherwise it presses the button with that text.
ModalScript::Step Box(const char* textKey, const QString& button = QString()) {
  return [textKey, button](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(box) << w->metaObject()->className();
    EXPECT_EQ(box->text(), Locale(textKey));
    if (button.isEmpty())
      sd_test::Accept(w);
    else
      sd_test::ClickButton(w, button);
  };
}

// The fixture owns the host, every source created through Create, and the window under test.
class FiltersTest : public ::testing::Test {
 protected:
  void SetUp() override { host = std::make_unique<sd_test::TestHost>(); }
  // Resets the window first, while the sources and the host it was built on still exist. Then it
  // removes every recorded source and drops the host last.
  void TearDown() override {
    window.reset();
    for (OBSSource& s : sources)
      obs_source_remove(s);
    sources.clear();
    host.reset();
  }
  // The auto-release gives up the creation reference at scope end. The strong reference stored in
  // sources keeps the source alive and lets TearDown remove it.
  OBSSource Create(const char* id, const char* name) {
    OBSSourceAutoRelease created = obs_source_create(id, name, nullptr, nullptr);
    sources.emplace_back(created.Get());
    return created.Get();
  }
  // ASSERT in a helper only ends the helper, so callers wrap Open in ASSERT_NO_FATAL_FAILURE.
  void Open(obs_source_t* source) {
    window = std::make_unique<OBSBasicFilters>(host.get(), OBSSource(source));
    window->resize(900, 640);
    window->Init();
    ASSERT_TRUE(WaitUntil([&] { return window->isVisible(); }));
  }
  // The local reference is released at scope end, and the source's chain holds the filter after
  // that. The tests later find the filter by name.
  void AddFilter(obs_source_t* source, const char* id, const char* name) {
    OBSSourceAutoRelease filter = obs_source_create(id, name, nullptr, nullptr);
    obs_source_filter_add(source, filter);
  }

  std::unique_ptr<sd_test::TestHost> host;
  std::vector<OBSSource> sources;
  std::unique_ptr<OBSBasicFilters> window;
};

TEST_F(FiltersTest, AudioSourceAddsMovesAndRemovesThroughLibobs) {
  OBSSource mic = Create("coreaudio_input_capture", "mic");
  ASSERT_TRUE(mic);
  // A filter exists before the window opens, so the first listing has to pick it up.
  AddFilter(mic, pv_test::kAudioFilterId, "Taken");
  ASSERT_NO_FATAL_FAILURE(Open(mic));

  QListWidget* async = window->AsyncList();
  // A capture that is audio only shows just the asynchronous list, with no effect list and no
  // separator.
  EXPECT_FALSE(window->findChild<QWidget*>("asyncWidget")->isHidden());
  EXPECT_TRUE(window->findChild<QWidget*>("effectWidget")->isHidden());
  EXPECT_TRUE(window->findChild<QWidget*>("separatorLine")->isHidden());
  EXPECT_EQ(window->findChild<QLabel*>("asyncLabel")->text(), Locale("Basic.Filters.AudioFilters"));
  EXPECT_EQ(window->windowTitle(), Locale("Basic.Filters.Title").replace("%1", "mic"));
  EXPECT_EQ(RowNames(async), QStringList({"Taken"}));
  EXPECT_GE(host->saves, 1);

  // The menus follow the flags and libobs's registration order.
  std::unique_ptr<QMenu> asyncMenu(window->CreateAddFilterPopupMenu(true));
  EXPECT_EQ(MenuTypes(asyncMenu.get()), QStringList({"noise_suppress_filter", pv_test::kAudioFilterId}));
  std::unique_ptr<QMenu> effectMenu(window->CreateAddFilterPopupMenu(false));
  EXPECT_EQ(MenuTypes(effectMenu.get()), QStringList({pv_test::kVideoFilterId}));

  // Empty and taken names are refused and the name is asked for again.
  {
    // Five modals are answered in order: an empty name, its refusal box, a taken name, its refusal
    // box, then "Noise". A count of 5 proves the name was asked for again after each refusal.
    ModalScript script({Name(""), Box("NoNameEntered.Text"), Name("Taken"), Box("NameExists.Text"), Name("Noise")});
    QAction* noise = asyncMenu->actions().value(0);
    ASSERT_TRUE(noise);
    noise->trigger();
    EXPECT_EQ(script.answered(), 5u);
  }
  // The chain changes before the list does, so the test waits for the list to reach two rows.
  ASSERT_TRUE(WaitUntil([&] { return async->count() == 2; }));
  EXPECT_EQ(RowNames(async), QStringList({"Taken", "Noise"}));
  EXPECT_EQ(ChainNames(mic), QStringList({"Taken", "Noise"}));
  OBSSourceAutoRelease added = obs_source_get_filter_by_name(mic, "Noise");
  ASSERT_TRUE(added);
  EXPECT_STREQ(obs_source_get_id(added), "noise_suppress_filter");
  // The new filter becomes the current row, and its properties view is built.
  EXPECT_EQ(async->currentRow(), 1);
  ASSERT_TRUE(window->View());

  // Cancelling the name dialog adds nothing.
  {
    // The reject is queued with a zero timer so that it runs from the dialog's own event loop, and
    // the trigger returns with nothing added.
    ModalScript script({[](QWidget* w) { QTimer::singleShot(0, static_cast<QDialog*>(w), &QDialog::reject); }});
    asyncMenu->actions().value(1)->trigger();
    EXPECT_EQ(script.answered(), 1u);
  }
  // Late events are processed before the count, so any deferred addition would be seen.
  pv_test::DrainEvents();
  EXPECT_EQ(ChainNames(mic).size(), 2);

  // Moving follows libobs's own reorder.
  QTest::mouseClick(window->findChild<QPushButton*>("moveAsyncFilterUp"), Qt::LeftButton);
  EXPECT_EQ(ChainNames(mic), QStringList({"Noise", "Taken"}));
  ASSERT_TRUE(WaitUntil([&] { return RowNames(async) == QStringList({"Noise", "Taken"}); }));
  EXPECT_EQ(async->currentRow(), 0);
  QTest::mouseClick(window->findChild<QPushButton*>("moveAsyncFilterDown"), Qt::LeftButton);
  EXPECT_EQ(ChainNames(mic), QStringList({"Taken", "Noise"}));
  ASSERT_TRUE(WaitUntil([&] { return RowNames(async) == QStringList({"Taken", "Noise"}); }));
  EXPECT_EQ(async->currentRow(), 1);

  // Removal asks first; only Yes removes.
  QString confirm = Locale("ConfirmRemove.Text");
  confirm.replace("$1", "Noise");
  // Builds a step for the confirmation box that presses the given button. It copies confirm and
  // button so the step can outlive this scope.
  auto question = [&](const QString& button) {
    return [confirm, button](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_TRUE(box);
      EXPECT_EQ(box->text(), confirm);
      EXPECT_EQ(box->windowTitle(), Locale("ConfirmRemove.Title"));
      sd_test::ClickButton(w, button);
    };
  };
  {
    // "No" leaves both filters in place.
    ModalScript script({question(Locale("No"))});
    QTest::mouseClick(window->findChild<QPushButton*>("removeAsyncFilter"), Qt::LeftButton);
    EXPECT_EQ(script.answered(), 1u);
  }
  pv_test::DrainEvents();
  EXPECT_EQ(ChainNames(mic), QStringList({"Taken", "Noise"}));
  {
    // "Yes" removes "Noise". The chain already holds only "Taken" when the click returns; the list
    // follows later.
    ModalScript script({question(Locale("Yes"))});
    QTest::mouseClick(window->findChild<QPushButton*>("removeAsyncFilter"), Qt::LeftButton);
    EXPECT_EQ(script.answered(), 1u);
  }
  EXPECT_EQ(ChainNames(mic), QStringList({"Taken"}));
  EXPECT_TRUE(WaitUntil([&] { return RowNames(async) == QStringList({"Taken"}); }));
}

TEST_F(FiltersTest, RenamingInPlace) {
  OBSSource mic = Create("coreaudio_input_capture", "mic");
  AddFilter(mic, pv_test::kAudioFilterId, "First");
  AddFilter(mic, pv_test::kAudioFilterId, "Second");
  ASSERT_NO_FATAL_FAILURE(Open(mic));
  QListWidget* async = window->AsyncList();
  ASSERT_EQ(async->count(), 2);

  // Each case gives the text typed, the information box key that is expected, and the chain
  // afterwards. Blanks are trimmed, so "  Second\t" equals the filter's own name and changes
  // nothing, while " Renamed " becomes "Renamed".
  struct Case {
    QString typed;
    const char* box;  // the information box's text key, or none
    QStringList chain;
  };
  const Case cases[] = {
      {"Second", nullptr, {"First", "Second"}},  // its own name
      {"  Second\t", nullptr, {"First", "Second"}},  // the same with blanks around
      {"", "NoNameEntered.Text", {"First", "Second"}},
      {"First", "NameExists.Text", {"First", "Second"}},
      {" Renamed ", nullptr, {"First", "Renamed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // Row 1 is "Second", and only the last case renames it.
    async->setCurrentRow(1);
    std::vector<ModalScript::Step> steps;
    if (c.box)
      steps.push_back(Box(c.box));
    // When no box is expected the script is empty, so answered() must stay 0; seen() names any
    // modal that appeared anyway.
    ModalScript script(steps);
    window->RenameAsyncFilter();
    QLineEdit* editor = nullptr;
    // RenameAsyncFilter opens an inline editor in the list's viewport. The loop waits for that
    // editor and captures it.
    ASSERT_TRUE(WaitUntil([&] { return (editor = async->viewport()->findChild<QLineEdit*>()) != nullptr; }));
    editor->setText(c.typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // Return ends the edit. The test waits until the editor is gone before it checks the chain and
    // the rows.
    ASSERT_TRUE(WaitUntil([&] { return async->viewport()->findChild<QLineEdit*>() == nullptr; }));
    pv_test::DrainEvents();
    EXPECT_EQ(script.answered(), c.box ? 1u : 0u) << script.seen().join(",").toStdString();
    EXPECT_EQ(ChainNames(mic), c.chain);
    EXPECT_EQ(RowNames(async), c.chain);
    // Renaming never writes the item's own text; names show only through the item widget.
    EXPECT_EQ(async->item(1)->text(), QString());
  }
}

TEST_F(FiltersTest, VideoSourceShowsOnlyEffectsAndItsPreviewDrawsIt) {
  OBSSource colour = Create("color_source", "colour");
  ASSERT_NO_FATAL_FAILURE(Open(colour));
  // A source that is video only shows just the effect list.
  EXPECT_TRUE(window->findChild<QWidget*>("asyncWidget")->isHidden());
  EXPECT_FALSE(window->findChild<QWidget*>("effectWidget")->isHidden());
  EXPECT_TRUE(window->findChild<QWidget*>("separatorLine")->isHidden());
  // No audio or asynchronous bits: nothing to offer for that list.
  EXPECT_EQ(window->CreateAddFilterPopupMenu(true), nullptr);
  std::unique_ptr<QMenu> effects(window->CreateAddFilterPopupMenu(false));
  EXPECT_EQ(MenuTypes(effects.get()), QStringList({pv_test::kVideoFilterId}));

  // The default colour is opaque white; make it blue.
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_int(settings, "color", 0xFFFF0000);
  UpdateSourceSettings(colour, settings);
  QColor seen;
  // Polls the centre of the preview until it is close to blue, and keeps the last colour for the
  // failure message.
  EXPECT_TRUE(WaitUntil([&] {
    seen = sd_test::ScreenCentre(window->Preview());
    return sd_test::NearColor(seen, QColor(0, 0, 255));
  })) << seen.name().toStdString();
  EXPECT_GT(window->FramesDrawn(), 0u);

  // A video filter goes into the effect list; its properties replace the view.
  AddFilter(colour, pv_test::kVideoFilterId, "Pass");
  // A filter added straight through libobs reaches the effect list by events, so the test waits
  // for it. Its properties then replace the view.
  ASSERT_TRUE(WaitUntil([&] { return window->EffectList()->count() == 1; }));
  EXPECT_TRUE(window->View());
  // The temporary auto-release drops the reference that the lookup took, after the removal.
  obs_source_filter_remove(colour, OBSSourceAutoRelease(obs_source_get_filter_by_name(colour, "Pass")));
  ASSERT_TRUE(WaitUntil([&] { return window->EffectList()->count() == 0; }));
  EXPECT_FALSE(window->View());

  // Each click on an add button builds a new menu that stays, as the
  // dialog's child, until the dialog goes.
  const int menusBefore = window->findChildren<QMenu*>().size();
  for (int click = 1; click <= 2; click++) {
    // Closes the popup through a zero timer so that the menu's loop returns and the click
    // completes.
    pv_test::Answer<QMenu> dismiss([](QMenu* menu) { QTimer::singleShot(0, menu, &QMenu::close); });
    QTest::mouseClick(window->findChild<QPushButton*>("addEffectFilter"), Qt::LeftButton);
    EXPECT_TRUE(dismiss.answered());
    EXPECT_EQ(window->findChildren<QMenu*>().size(), menusBefore + click);
  }
  // The asynchronous add button offers nothing here and does nothing.
  QTest::mouseClick(window->findChild<QPushButton*>("addAsyncFilter"), Qt::LeftButton);
  // The count is unchanged, so no menu was built.
  EXPECT_EQ(window->findChildren<QMenu*>().size(), menusBefore + 2);

  // Renaming the source retitles the window; removing it closes the window.
  obs_source_set_name(colour, "paint");
  EXPECT_TRUE(WaitUntil([&] { return window->windowTitle() == Locale("Basic.Filters.Title").replace("%1", "paint"); }));
  // Removing the source is enough to hide the window.
  obs_source_remove(colour);
  EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
}

}  // namespace
