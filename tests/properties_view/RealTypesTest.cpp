// The properties view over our own plug-ins' types: the custom RTMP
// service (type-id variant), the camera in fake mode and the image source
// (object variant), with real libobs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "PropertiesViewTestEnv.h"
#include "obs_test_env.h"
#include "SourceSettings.h"

using namespace pv_test;

namespace {

// The type-id variant of the view hands back the type id it was given as void*, which is cast back
// to the string here.
obs_properties_t* ServiceProperties(void* type) { return obs_get_service_properties(static_cast<const char*>(type)); }
// The object variant hands back the source it was given.
obs_properties_t* SourceProperties(void* obj) { return obs_source_properties(static_cast<obs_source_t*>(obj)); }

}  // namespace

TEST(RealTypes, CustomRtmpServiceShowsServerAndKeyFields) {
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_string(settings, "server", "rtmp://127.0.0.1/live");
  obs_data_set_string(settings, "key", "stream-key");
  // The last argument, 170, is checked below as every label's minimum width.
  auto view = std::make_unique<OBSPropertiesView>(OBSData(settings.Get()), "rtmp_custom", ServiceProperties, 170);
  int changed = 0;
  QObject::connect(view.get(), &OBSPropertiesView::Changed, [&] { ++changed; });
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

  // Row texts come from the type's own property descriptions, copied into QStrings before the
  // properties they belong to are destroyed.
  obs_properties_t* props = obs_get_service_properties("rtmp_custom");
  ASSERT_NE(props, nullptr);
  const QString serverText = QString::fromUtf8(obs_property_description(obs_properties_get(props, "server")));
  const QString keyText = QString::fromUtf8(obs_property_description(obs_properties_get(props, "key")));
  obs_properties_destroy(props);

  const Row server = FindRow(view.get(), serverText);
  const Row key = FindRow(view.get(), keyText);
  ASSERT_TRUE(server.label && key.label);
  for (const Row* row : {&server, &key}) {
    EXPECT_EQ(row->label->minimumWidth(), 170);
    EXPECT_GE(row->label->width(), 170);
  }
  auto* serverEdit = FieldWidget<QLineEdit>(view.get(), serverText);
  auto* keyEdit = FieldWidget<QLineEdit>(view.get(), keyText);
  ASSERT_TRUE(serverEdit && keyEdit);
  EXPECT_EQ(serverEdit->text(), "rtmp://127.0.0.1/live");
  EXPECT_EQ(keyEdit->text(), "stream-key");
  // The key field masks its text.
  EXPECT_EQ(keyEdit->echoMode(), QLineEdit::Password);

  // No update callback in this variant: the edit reaches the settings and Changed().
  QTest::keyClick(serverEdit, '2');
  EXPECT_STREQ(obs_data_get_string(settings, "server"), "rtmp://127.0.0.1/live2");
  EXPECT_EQ(changed, 1);
}

TEST(RealTypes, FakeCameraChosenInTheViewShowsItsGreenFrames) {
  OBSDataAutoRelease initial = obs_data_create();
  obs_data_set_string(initial, "device", "fake-camera-0");
  obs_data_set_string(initial, "device_name", "Fake Camera 0");
  OBSSourceAutoRelease camera = obs_source_create("av_capture_input", "pv camera", initial, nullptr);
  ASSERT_NE(camera.Get(), nullptr);
  sorvi_test::FrameCollector frames;
  sorvi_test::OutputBinding bind(camera);
  // The first device must already deliver frames before the view exists, so the later pixel change
  // can be traced to the switch in the view.
  ASSERT_TRUE(frames.WaitForPixel(320, 300, {255, 0, 0}, 12)) << sorvi_test::ToString(frames.Pixel(320, 300));

  OBSDataAutoRelease settings = obs_source_get_settings(camera);
  // This variant passes UpdateSourceSettingsOf as the update callback and 0 as the label width.
  auto view = std::make_unique<OBSPropertiesView>(OBSData(settings.Get()), camera.Get(), SourceProperties,
                                                  UpdateSourceSettingsOf, 0);
  // The beautify switch has no row.
  for (const Row& row : Rows(view.get()))
    EXPECT_NE(row.text, "Beautify");

  obs_properties_t* props = obs_source_properties(camera);
  const QString deviceText = QString::fromUtf8(obs_property_description(obs_properties_get(props, "device")));
  obs_properties_destroy(props);
  auto* combo = FieldWidget<QComboBox>(view.get(), deviceText);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), "Fake Camera 0");
  const int index = combo->findText("Fake Camera 1");
  // The target must lie below the current item; otherwise the Key_Down loop would never reach it.
  ASSERT_GT(index, combo->currentIndex());
  // Each Key_Down moves one item and commits it, so every device passed on the way is applied in
  // turn.
  while (combo->currentIndex() < index)
    QTest::keyClick(combo, Qt::Key_Down);

  // The combo shows the name, while the settings store the device id.
  EXPECT_STREQ(obs_data_get_string(settings, "device"), "fake-camera-1");
  EXPECT_TRUE(frames.WaitForPixel(320, 300, {0, 255, 0}, 12)) << sorvi_test::ToString(frames.Pixel(320, 300));
}

// The image source's "file" path is stored in the local 8-bit encoding,
// which under a UTF-8 locale is UTF-8: the image plug-in opens a CJK name.
TEST(RealTypes, ImageSourceFileWithCjkNameOpens) {
  // The folder and the image inside it are removed when temp goes out of scope.
  TempFolder temp;
  const QString file = temp.path() + QString::fromUtf8("/图片-测试.png");
  QImage image(48, 32, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  // Its 48x32 size is what the source is expected to report once it has loaded the file.
  ASSERT_TRUE(image.save(file));

  OBSSourceAutoRelease source = obs_source_create("image_source", "pv image", nullptr, nullptr);
  ASSERT_NE(source.Get(), nullptr);
  OBSDataAutoRelease settings = obs_source_get_settings(source);
  auto view = std::make_unique<OBSPropertiesView>(OBSData(settings.Get()), source.Get(), SourceProperties,
                                                  UpdateSourceSettingsOf, 0);
  obs_properties_t* props = obs_source_properties(source);
  const QString fileText = QString::fromUtf8(obs_property_description(obs_properties_get(props, "file")));
  obs_properties_destroy(props);

  // Created before the click because the dialog runs its own modal loop inside mouseClick; the
  // timer fires from that loop, selects the file and accepts.
  Answer<QFileDialog> dialog([&](QFileDialog* d) {
    d->selectFile(file);
    static_cast<QDialog*>(d)->accept();
  });
  QTest::mouseClick(FieldWidget<QPushButton>(view.get(), fileText), Qt::LeftButton);
  // Checked after mouseClick returns, that is, after the modal loop has ended.
  ASSERT_TRUE(dialog.answered());

  // The stored bytes must equal the UTF-8 form of the CJK path.
  EXPECT_EQ(QByteArray(obs_data_get_string(settings, "file")), file.toUtf8());
  EXPECT_EQ(FieldWidget<QLineEdit>(view.get(), fileText)->text(), file);
  // Polled rather than checked once, since the size is read from the source while the Qt loop
  // keeps running.
  EXPECT_TRUE(WaitUntil([&] { return obs_source_get_width(source) == 48 && obs_source_get_height(source) == 32; }))
      << obs_source_get_width(source) << "x" << obs_source_get_height(source);

  // Rebuilt from the stored bytes, the row shows the same name.
  view->RefreshProperties();
  // RefreshProperties rebuilds the widgets, so the line edit is looked up again instead of reusing
  // the old pointer.
  EXPECT_EQ(FieldWidget<QLineEdit>(view.get(), fileText)->text(), file);
}
