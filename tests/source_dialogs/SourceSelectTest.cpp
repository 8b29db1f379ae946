// The source-selection dialog with a current scene from the host double.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

#include "OBSBasicSourceSelect.h"
#include "PropertiesViewTestEnv.h"
#include "SourceDialogsTestEnv.h"

namespace {

using pv_test::Locale;
using pv_test::WaitUntil;
using sd_test::ModalScript;

// Builds a step that expects a QMessageBox showing this locale text and accepts it; a dialog of
// another class fails the step and is not accepted.
ModalScript::Step InfoBox(const char* textKey) {
  return [textKey](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(box) << w->metaObject()->className();
    EXPECT_EQ(box->text(), Locale(textKey));
    sd_test::Accept(w);
  };
}

class SourceSelectTest : public ::testing::Test {
 protected:
  void SetUp() override { host = std::make_unique<sd_test::TestHost>(); }
  void TearDown() override {
    // The host goes first so that its scene items are removed, and then every source the test made
    // is removed.
    host.reset();
    for (OBSSource& s : sources)
      obs_source_remove(s);
    sources.clear();
  }
  OBSSource Create(const char* id, const char* name) {
    OBSSourceAutoRelease created = obs_source_create(id, name, nullptr, nullptr);
    // The list keeps a reference, so each source outlives the auto-release wrapper and TearDown
    // can remove it.
    sources.emplace_back(created.Get());
    return created.Get();
  }
  // Presses OK on a shown (not modal) dialog.
  static void Ok(OBSBasicSourceSelect& dialog) {
    // A real mouse click, so the dialog's own OK handling runs as it would for a user.
    QTest::mouseClick(dialog.ButtonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  }

  std::unique_ptr<sd_test::TestHost> host;
  std::vector<OBSSource> sources;
};

TEST_F(SourceSelectTest, SuggestionAndExistingList) {
  Create("image_source", "Image");
  Create("image_source", "Image 1");
  Create("image_source", "Backdrop");
  Create("color_source", "Card");
  OBSBasicSourceSelect dialog(host.get(), "image_source");
  EXPECT_EQ(dialog.windowTitle(), Locale("Basic.SourceSelect"));
  EXPECT_EQ(dialog.size(), QSize(352, 314));
  EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
  // Taken names are skipped: "Image" and "Image 1" exist, so "Image 2" is offered, already
  // selected for typing over.
  EXPECT_EQ(dialog.SourceName()->text(), "Image 2");
  EXPECT_EQ(dialog.SourceName()->selectedText(), "Image 2");
  EXPECT_TRUE(dialog.CreateNew()->isChecked());
  EXPECT_TRUE(dialog.SourceVisible()->isChecked());

  QStringList listed;
  for (int i = 0; i < dialog.SourceList()->count(); i++)
    listed << dialog.SourceList()->item(i)->text();
  // Only sources of the dialog's type are listed, sorted by name, so the color_source "Card" is
  // left out.
  EXPECT_EQ(listed, QStringList({"Backdrop", "Image", "Image 1"}));
  EXPECT_FALSE(dialog.SourceList()->isEnabled());
  // The radio choice enables either the list or the name box, never both.
  dialog.SelectExisting()->setChecked(true);
  EXPECT_TRUE(dialog.SourceList()->isEnabled());
  EXPECT_FALSE(dialog.SourceName()->isEnabled());

  // No row chosen: OK does nothing and the dialog stays.
  dialog.show();
  ASSERT_TRUE(WaitUntil([&] { return dialog.isVisible(); }));
  Ok(dialog);
  EXPECT_TRUE(dialog.isVisible());
  // result() stays 0 because the dialog was never accepted.
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_TRUE(sd_test::SceneItems(host->scene).isEmpty());
}

TEST_F(SourceSelectTest, NewAndExistingPathsWithVisibility) {
  Create("color_source", "Taken");
  Create("image_source", "Shared");
  struct Case {
    const char* name;
    bool existing;
    bool visible;
    const char* expectedItem;
  };
  // "Shared" is used by two cases, and the existing path adds another item of the same source each
  // time.
  const Case cases[] = {
      {"Fresh", false, true, "Fresh"},
      {"Hidden", false, false, "Hidden:0"},
      {" Spaced ", false, true, " Spaced "},  // taken as typed
      {"Shared", true, true, "Shared"},
      {"Shared", true, false, "Shared:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedItem);
    OBSBasicSourceSelect dialog(host.get(), "image_source");
    dialog.show();
    ASSERT_TRUE(WaitUntil([&] { return dialog.isVisible(); }));
    dialog.SourceVisible()->setChecked(c.visible);
    if (c.existing) {
      dialog.SelectExisting()->setChecked(true);
      const QList<QListWidgetItem*> rows = dialog.SourceList()->findItems(c.name, Qt::MatchExactly);
      ASSERT_EQ(rows.size(), 1);
      dialog.SourceList()->setCurrentItem(rows[0]);
    } else {
      dialog.SourceName()->setText(c.name);
    }
    // Every case adds to the items left by the earlier cases, so the check is the list from before
    // OK plus one row.
    const QStringList before = sd_test::SceneItems(host->scene);
    Ok(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 1);
    // createdSource is set only on the new-source path.
    EXPECT_EQ(bool(dialog.createdSource), !c.existing);
    if (dialog.createdSource) {
      EXPECT_STREQ(obs_source_get_name(dialog.createdSource), c.name);
      // Handed to the fixture so that TearDown removes the new source as well.
      sources.push_back(dialog.createdSource);
    }
    EXPECT_EQ(sd_test::SceneItems(host->scene), before + QStringList(c.expectedItem));
  }
}

TEST_F(SourceSelectTest, RefusedNamesAndNoScene) {
  Create("color_source", "Taken");
  OBSBasicSourceSelect dialog(host.get(), "image_source");
  dialog.show();
  ASSERT_TRUE(WaitUntil([&] { return dialog.isVisible(); }));
  struct Case {
    const char* name;
    const char* box;
  };
  // An empty name is refused, and so is "Taken", even though it is a color_source and this dialog
  // makes image sources.
  for (const Case& c : {Case{"", "NoNameEntered.Text"}, Case{"Taken", "NameExists.Text"}}) {
    SCOPED_TRACE(c.box);
    dialog.SourceName()->setText(c.name);
    // The script is built before OK, because OK opens the box modally and returns only once the
    // box is answered.
    ModalScript script({InfoBox(c.box)});
    Ok(dialog);
    EXPECT_EQ(script.answered(), 1u);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.createdSource);
  }
  EXPECT_TRUE(sd_test::SceneItems(host->scene).isEmpty());

  // Without a current scene nothing is made and nothing is said.
  host->scene = nullptr;
  dialog.SourceName()->setText("Nowhere");
  ModalScript none({});
  Ok(dialog);
  // Events are drained so that a box posted later would still reach the script before the check.
  pv_test::DrainEvents();
  EXPECT_EQ(none.answered(), 0u);
  EXPECT_TRUE(dialog.isVisible());
  OBSSourceAutoRelease missing = obs_get_source_by_name("Nowhere");
  EXPECT_FALSE(missing);

  // The existing-source path closes with 1 even when nothing could be added.
  Create("image_source", "Lonely");
  OBSBasicSourceSelect existing(host.get(), "image_source");
  existing.show();
  ASSERT_TRUE(WaitUntil([&] { return existing.isVisible(); }));
  existing.SelectExisting()->setChecked(true);
  // Row 0 is "Lonely", the only image source present.
  existing.SourceList()->setCurrentRow(0);
  Ok(existing);
  EXPECT_FALSE(existing.isVisible());
  EXPECT_EQ(existing.result(), 1);
  EXPECT_FALSE(existing.createdSource);
}

}  // namespace
