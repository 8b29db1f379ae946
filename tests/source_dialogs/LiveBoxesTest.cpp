// The source dialogs as the live studio builds them: the information and
// confirmation boxes are the styled MsgBoxDialog with the parents and button
// modes of that build.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "MsgBoxDialog.h"
#include "NameDialog.h"
#include "OBSBasicFilters.h"
#include "OBSBasicInteraction.h"
#include "OBSQTDisplay.h"
#include "OBSBasicSourceSelect.h"
#include "PropertiesViewTestEnv.h"
#include "SourceDialogsTestEnv.h"
#include "properties_test_module.h"

namespace {

using pv_test::Locale;
using pv_test::WaitUntil;
using sd_test::ModalScript;

// Lists libobs's filter chain in its own order, using the callback to append each name.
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

// Checks a styled box and presses one of its buttons ("okBtn" or "cancelBtn").
ModalScript::Step Styled(QWidget* parent, int mode, const QString& okText, const QString& cancelText,
                         const char* press) {
  // Captures everything by value, so the step stays valid after Styled returns. Mode 1 is the only
  // mode that shows the cancel button.
  return [=](QWidget* w) {
    auto* box = qobject_cast<MsgBoxDialog*>(w);
    ASSERT_TRUE(box) << w->metaObject()->className();
    EXPECT_EQ(box->parentWidget(), parent);
    EXPECT_EQ(box->BtnMode(), mode);
    auto* ok = box->findChild<QPushButton*>("okBtn");
    auto* cancel = box->findChild<QPushButton*>("cancelBtn");
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), okText);
    EXPECT_EQ(cancel->isVisible(), mode == 1);
    if (mode == 1)
      EXPECT_EQ(cancel->text(), cancelText);
    // The press is queued so that it happens from inside the box's own event loop.
    QTimer::singleShot(0, box->findChild<QPushButton*>(press), &QPushButton::click);
  };
}

// SetUp creates the capture. TearDown destroys the filters window before removing the capture.
class LiveBoxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<sd_test::TestHost>();
    OBSSourceAutoRelease created = obs_source_create("coreaudio_input_capture", "live mic", nullptr, nullptr);
    mic = created.Get();
  }
  void TearDown() override {
    filters.reset();
    obs_source_remove(mic);
    mic = nullptr;
    host.reset();
  }
  std::unique_ptr<sd_test::TestHost> host;
  OBSSource mic;
  std::unique_ptr<OBSBasicFilters> filters;
};

TEST_F(LiveBoxesTest, FiltersWindowBoxes) {
  {
    // The scope releases the local references, and the chain keeps both filters.
    OBSSourceAutoRelease first = obs_source_create(pv_test::kAudioFilterId, "First", nullptr, nullptr);
    obs_source_filter_add(mic, first);
    OBSSourceAutoRelease second = obs_source_create(pv_test::kAudioFilterId, "Second", nullptr, nullptr);
    obs_source_filter_add(mic, second);
  }
  filters = std::make_unique<OBSBasicFilters>(host.get(), mic);
  filters->Init();
  ASSERT_TRUE(WaitUntil([&] { return filters->isVisible(); }));
  QListWidget* list = filters->AsyncList();
  ASSERT_EQ(list->count(), 2);

  // An empty name: the styled box with the dialog as parent, then the name again.
  {
    // Three modals are answered: the name dialog is emptied and accepted, the styled refusal box
    // is acknowledged, and the name dialog that appears again is rejected, so nothing is added.
    ModalScript script({
        [](QWidget* w) {
          w->findChild<QLineEdit*>("userText")->setText("");
          sd_test::Accept(w);
        },
        Styled(filters.get(), 0, Locale("ok"), QString(), "okBtn"),
        [](QWidget* w) { QTimer::singleShot(0, static_cast<QDialog*>(w), &QDialog::reject); },
    });
    filters->AddNewFilter(pv_test::kAudioFilterId);
    EXPECT_EQ(script.answered(), 3u);
  }

  // Removal: mode 1 with "Yes" and "No", the dialog as parent; only Yes removes.
  list->setCurrentRow(1);
  // "No" comes first and keeps "Second"; "Yes" follows and removes it, which leaves only "First".
  for (const char* press : {"cancelBtn", "okBtn"}) {
    SCOPED_TRACE(press);
    ModalScript script({Styled(filters.get(), 1, Locale("Yes"), Locale("No"), press)});
    QTest::mouseClick(filters->findChild<QPushButton*>("removeAsyncFilter"), Qt::LeftButton);
    EXPECT_EQ(script.answered(), 1u);
  }
  EXPECT_EQ(ChainNames(mic), QStringList({"First"}));

  // A taken name in renaming: the styled box without parent.
  OBSSourceAutoRelease third = obs_source_create(pv_test::kAudioFilterId, "Third", nullptr, nullptr);
  obs_source_filter_add(mic, third);
  ASSERT_TRUE(WaitUntil([&] { return list->count() == 2; }));
  list->setCurrentRow(1);
  // Row 1 is "Third". Renaming it to "First" is refused with an unparented box, and the chain
  // stays unchanged.
  ModalScript script({Styled(nullptr, 0, Locale("ok"), QString(), "okBtn")});
  filters->RenameAsyncFilter();
  QLineEdit* editor = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (editor = list->viewport()->findChild<QLineEdit*>()) != nullptr; }));
  editor->setText("First");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return script.answered() == 1u; }));
  EXPECT_EQ(ChainNames(mic), QStringList({"First", "Third"}));
}

TEST_F(LiveBoxesTest, SourceSelectionBoxes) {
  OBSBasicSourceSelect dialog(host.get(), "image_source");
  dialog.show();
  ASSERT_TRUE(WaitUntil([&] { return dialog.isVisible(); }));
  struct Case {
    const char* name;
  };
  // An empty name and the name of the existing capture are both refused with a box on the dialog,
  // which stays open.
  for (const char* name : {"", "live mic"}) {
    SCOPED_TRACE(name);
    dialog.SourceName()->setText(name);
    ModalScript script({Styled(&dialog, 0, Locale("ok"), QString(), "okBtn")});
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(script.answered(), 1u);
    EXPECT_TRUE(dialog.isVisible());
  }
}

// In the live build focus in also lays out the preview's overlay controls.
TEST_F(LiveBoxesTest, InteractionFocusAdjustsTheRemoteWindowThenThePreviewControls) {
  // The window is never initialised. Focus events sent straight to its display are enough: focus
  // in gives both host calls in that order, and focus out adds none.
  OBSSourceAutoRelease colour = obs_source_create("color_source", "live colour", nullptr, nullptr);
  OBSBasicInteraction window(host.get(), OBSSource(colour.Get()));
  QFocusEvent in(QEvent::FocusIn);
  QCoreApplication::sendEvent(window.Display(), &in);
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(window.Display(), &out);
  EXPECT_EQ(host->calls, QStringList({"AdjustRemoteWindow", "AdjustPreviewControls"}));
  obs_source_remove(colour);
}

}  // namespace
