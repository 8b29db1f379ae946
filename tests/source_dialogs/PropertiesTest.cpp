// The source properties window over our colour source, the properties test
// module's sources and our fake camera.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

#include "OBSBasicProperties.h"
#include "PropertiesViewTestEnv.h"
#include "SourceDialogsTestEnv.h"
#include "obs_test_env.h"
#include "properties-view.hpp"
#include "properties_test_module.h"

namespace {

using pv_test::Answer;
using pv_test::Locale;
using pv_test::WaitUntil;

// The window deletes itself on close, so it is held in a QPointer, and TearDown deletes it only if
// it is still alive.
class PropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override { host = std::make_unique<sd_test::TestHost>(); }
  void TearDown() override {
    if (window)
      delete window.data();
    for (OBSSource& s : sources)
      obs_source_remove(s);
    sources.clear();
    host.reset();
  }
  OBSSource Create(const char* id, const char* name, obs_data_t* settings = nullptr) {
    OBSSourceAutoRelease created = obs_source_create(id, name, settings, nullptr);
    sources.emplace_back(created.Get());
    return created.Get();
  }
  // Opens the window the way the main window does (deleted on close).
  void Open(obs_source_t* source, bool isNew = false) {
    // "Scene A" is the scene name that appears in the title.
    window = new OBSBasicProperties(host.get(), OBSSource(source), "Scene A");
    window->SetIsNewSource(isNew);
    window->setModal(true);
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->Init();
    ASSERT_TRUE(WaitUntil([&] { return window->isVisible(); }));
  }
  void Click(QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(window->ButtonBox()->button(which), Qt::LeftButton);
  }
  // Picks a colour through the view's colour button.
  void PickColour(const QColor& colour) {
    QPushButton* button = nullptr;
    // Takes the last button that carries the localized "select colour" text.
    for (QPushButton* b : window->View()->findChildren<QPushButton*>())
      if (b->text() == Locale("Basic.PropertiesWindow.SelectColor"))
        button = b;
    ASSERT_TRUE(button);
    // Sets the chosen colour in the colour dialog and accepts it.
    Answer<QColorDialog> dialog([colour](QColorDialog* d) {
      d->setCurrentColor(colour);
      static_cast<QDialog*>(d)->accept();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(dialog.answered());
  }
  QColor PreviewColour() { return sd_test::ScreenCentre(window->Preview()); }

  std::unique_ptr<sd_test::TestHost> host;
  std::vector<OBSSource> sources;
  QPointer<OBSBasicProperties> window;
};

TEST_F(PropertiesTest, ChangesShowAtOnceCancelRestoresTheOpeningSettings) {
  OBSDataAutoRelease red = obs_data_create();
  obs_data_set_int(red, "color", 0xFF0000FF);
  OBSSource colour = Create("color_source", "colour", red);
  sorvi_test::OutputBinding bound(colour);
  sorvi_test::FrameCollector frames;

  config_set_int(host->global, "PropertiesWindow", "cx", 900);
  config_set_int(host->global, "PropertiesWindow", "cy", 700);
  ASSERT_NO_FATAL_FAILURE(Open(colour));
  // Always 500 x 400, whatever was saved.
  EXPECT_EQ(window->size(), QSize(500, 400));
  const char* typeName = obs_source_get_display_name("color_source");
  // The title is the scene name followed by the source type's display name.
  EXPECT_EQ(window->windowTitle(), Locale("Basic.PropertiesWindow").replace("%1", "Scene A") + " - " + typeName);
  QColor seen;
  ASSERT_TRUE(WaitUntil([&] { return sd_test::NearColor(seen = PreviewColour(), QColor(255, 0, 0)); }))
      << seen.name().toStdString();

  // The change reaches the source at once: the preview shows it.
  ASSERT_NO_FATAL_FAILURE(PickColour(QColor(0, 255, 0)));
  EXPECT_TRUE(WaitUntil([&] { return sd_test::NearColor(seen = PreviewColour(), QColor(0, 255, 0)); }))
      << seen.name().toStdString();
  // Holds the live settings object and adds a key that the opening copy lacked, so the test can
  // show that Cancel clears it.
  OBSDataAutoRelease settings = obs_source_get_settings(colour);
  obs_data_set_string(settings, "added_by_change", "x");

  window->resize(520, 430);
  ASSERT_TRUE(WaitUntil([&] { return window->size() == QSize(520, 430); }));
  Click(QDialogButtonBox::Cancel);
  ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
  // The same settings object, cleared and refilled from the opening copy.
  OBSDataAutoRelease after = obs_source_get_settings(colour);
  EXPECT_EQ(after.Get(), settings.Get());
  EXPECT_EQ(obs_data_get_int(after, "color"), 0xFF0000FF);
  EXPECT_FALSE(obs_data_has_user_value(after, "added_by_change"));
  // The output frame, not only the preview, must return to red.
  EXPECT_TRUE(frames.WaitForPixel(sorvi_test::kCanvasWidth / 2, sorvi_test::kCanvasHeight / 2, {255, 0, 0}, 24));
  EXPECT_EQ(config_get_int(host->global, "PropertiesWindow", "cx"), 520);
  EXPECT_EQ(config_get_int(host->global, "PropertiesWindow", "cy"), 430);
  // Cancel on a source that is not new removes nothing from the scene.
  EXPECT_TRUE(host->removedNames.isEmpty());
}

TEST_F(PropertiesTest, OnlyCancelRestoresAndOnlyOkKeepsANewSource) {
  enum class How { Ok, Cancel, Escape, TitleBarClose, SourceRemoved };
  struct Case {
    const char* name;
    How how;
    bool keepsChange;
    bool keepsItem;
  };
  // Only Cancel restores the value, and only Ok keeps the scene item of a new source. Escape, a
  // title-bar close and removal of the source keep the change but still remove the item.
  const Case cases[] = {
      {"ok", How::Ok, true, true},
      {"cancel", How::Cancel, false, false},
      {"escape", How::Escape, true, false},
      {"close", How::TitleBarClose, true, false},
      {"removed", How::SourceRemoved, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host->removedNames.clear();
    OBSSource source = Create(pv_test::kSourceId, c.name);
    obs_scene_add(host->scene, source);
    ASSERT_NO_FATAL_FAILURE(Open(source, true));
    QSpinBox* spin = nullptr;
    for (QSpinBox* s : window->View()->findChildren<QSpinBox*>())
      if (!spin && s->isEnabled())
        spin = s;
    ASSERT_TRUE(spin);
    spin->setValue(42);
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    ASSERT_EQ(obs_data_get_int(settings, "int"), 42);

    switch (c.how) {
      case How::Ok:
        Click(QDialogButtonBox::Ok);
        break;
      case How::Cancel:
        Click(QDialogButtonBox::Cancel);
        break;
      case How::Escape:
        QTest::keyClick(window.data(), Qt::Key_Escape);
        break;
      case How::TitleBarClose:
        window->close();
        break;
      case How::SourceRemoved:
        obs_source_remove(source);
        break;
    }
    ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
    // 10 is the value the source held before the spin box changed it.
    EXPECT_EQ(obs_data_get_int(settings, "int"), c.keepsChange ? 42 : 10);
    if (c.keepsItem)
      EXPECT_TRUE(host->removedNames.isEmpty());
    else
      EXPECT_EQ(host->removedNames, QStringList(c.name));
    // Scene-item removal lands through events, so the events are drained before the scene is read.
    pv_test::DrainEvents();
    EXPECT_EQ(sd_test::SceneItems(host->scene).contains(c.name), c.keepsItem);
  }
  // None of these sources is a camera, so none is remarked.
  EXPECT_TRUE(host->remarkedCameras.empty());
}

TEST_F(PropertiesTest, OkOnACameraRemembersItRenameRetitlesDeferredUpdateWaitsForOk) {
  OBSSource camera = Create("av_capture_input", "camera");
  EXPECT_FALSE(obs_source_showing(camera));
  ASSERT_NO_FATAL_FAILURE(Open(camera));
  // The open window shows the camera, and closing the window stops that.
  EXPECT_TRUE(obs_source_showing(camera));
  Click(QDialogButtonBox::Ok);
  ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
  EXPECT_FALSE(obs_source_showing(camera));
  ASSERT_EQ(host->remarkedCameras.size(), 1u);
  EXPECT_EQ(host->remarkedCameras[0].Get(), camera.Get());

  OBSSource deferred = Create(pv_test::kDeferredSourceId, "deferred");
  ASSERT_NO_FATAL_FAILURE(Open(deferred));
  EXPECT_TRUE(window->View()->DeferUpdate());
  obs_source_set_name(deferred, "later");
  // After a rename the title is built from the source name alone, with no type suffix.
  EXPECT_TRUE(WaitUntil([&] { return window->windowTitle() == Locale("Basic.PropertiesWindow").replace("%1", "later"); }));
  // "update_properties" rebuilds the view.
  QPointer<QSpinBox> firstSpin = window->View()->findChild<QSpinBox*>();
  ASSERT_TRUE(firstSpin);
  {
    // Emits "update_properties" by hand, with the source in the call data, as libobs would.
    calldata_t cd = {};
    calldata_set_ptr(&cd, "source", deferred.Get());
    signal_handler_signal(obs_source_get_signal_handler(deferred), "update_properties", &cd);
    calldata_free(&cd);
  }
  EXPECT_TRUE(WaitUntil([&] { return firstSpin.isNull(); }));
  // A deferred source gets exactly one update, on Ok.
  const int updatesBefore = pv_test::ReadCounts(deferred).updates;
  Click(QDialogButtonBox::Ok);
  ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
  EXPECT_EQ(pv_test::ReadCounts(deferred).updates, updatesBefore + 1);
  EXPECT_EQ(host->remarkedCameras.size(), 1u);
}

}  // namespace
