// Output page: the simple keys (always shown in advanced mode), the
// stream-delay estimate, the h264 encoder lists and their settings views with
// the profile's encoder files, the recorded tracks, the FFmpeg format and
// codec lists, and the owner-only basic.ini.
#include <gtest/gtest.h>
#include <obs.hpp>
#include <util/config-file.h>

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "AACBitrates.h"
#include "SettingsTestEnv.h"
#include "properties-view.hpp"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

using namespace settings_test;

namespace {

#define SKIP_WITHOUT_PLUGINS() \
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP()

// A second h264 encoder and a non-h264 video encoder, registered by the test
// process (after our module's "obs_x264").
void RegisterTestEncoders() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  for (const char* codec : {"h264", "hevc"}) {
    obs_encoder_info info = {};
    info.id = std::strcmp(codec, "h264") == 0 ? "pellum_test_h264" : "pellum_test_hevc";
    info.type = OBS_ENCODER_VIDEO;
    info.codec = codec;
    info.get_name = [](void*) -> const char* { return "Pellum test encoder"; };
    info.create = [](obs_data_t*, obs_encoder_t*) -> void* { return reinterpret_cast<void*>(1); };
    info.destroy = [](void*) {};
    info.encode = [](void*, encoder_frame*, encoder_packet*, bool*) { return false; };
    info.get_defaults = [](obs_data_t* settings) { obs_data_set_default_int(settings, "bitrate", 1234); };
    obs_register_encoder(&info);
  }
}

QString MemoryText(long long megabytes) {
  return Locale("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg(QString::number(megabytes));
}

void WriteJson(const QString& path, const QJsonObject& object) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(object).toJson());
}

QJsonObject ReadJson(const QString& path) { return QJsonDocument::fromJson(ReadFile(path)).object(); }

// The bitrate spin box of an encoder view (the x264 "bitrate" row).
QSpinBox* BitrateBox(OBSPropertiesView* view) {
  for (QSpinBox* box : view->findChildren<QSpinBox*>())
    if (box->maximum() == 10000000) return box;
  return nullptr;
}

// Marks the page changed through a control the test does not otherwise check.
void TouchPage(Ui_OBSBasicSettings* ui) {
  ui->advOutTrack4Name->setFocus();
  QTest::keyClicks(ui->advOutTrack4Name, "x");
}

const char* Get(config_t* config, const char* section, const char* key) {
  const char* value = config_get_string(config, section, key);
  return value ? value : "";
}

// Opens the window on the Output page's Recording tab.
OBSBasicSettings* OpenOnRecordingTab(Host& host) {
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  ui->listWidget->setCurrentRow(2);
  ui->advOutTabs->setCurrentWidget(ui->advOutRecTab);
  return window;
}

// Which recording page a user sees: 1 standard, 2 FFmpeg, 0 neither or both.
int ShownRecordingPage(Ui_OBSBasicSettings* ui) {
  const bool standard = ui->advOutRecStandard->isVisible() && ui->advOutRecPath->isVisible();
  const bool ffmpeg = ui->advOutFFTab->isVisible() && ui->advOutFFFormat->isVisible();
  return standard == ffmpeg ? 0 : standard ? 1 : 2;
}

// Picks the recording type with the keyboard, as a user steps through the combo.
void ChooseRecordingType(Ui_OBSBasicSettings* ui, int index) {
  QComboBox* type = ui->advOutRecType;
  while (type->currentIndex() != index) QTest::keyClick(type, type->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
}

}  // namespace

// ---- Simple keys ---------------------------------------------------------------------

TEST(SettingsOutput, SavedSimpleModeShowsAdvancedAndIsSavedAsAdvanced) {
  Host host;
  config_set_string(host.basic, "Output", "Mode", "Simple");
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  EXPECT_EQ(ui->outputMode->currentIndex(), 1);
  EXPECT_TRUE(ui->outputMode->isHidden());
  EXPECT_EQ(ui->outputModePages->currentIndex(), 1);
  EXPECT_FALSE(window->OutputsChangedFlag());
  TouchPage(ui);
  ASSERT_TRUE(window->OutputsChangedFlag());
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_STREQ(Get(host.basic, "Output", "Mode"), "Advanced");
  EXPECT_EQ(host.outputResets, 1);
  // Untouched simple keys are not written.
  EXPECT_FALSE(config_has_user_value(host.basic, "SimpleOutput", "VBitrate"));
}

TEST(SettingsOutput, AnUnofferedAudioBitrateShowsTheNearestAndIsKeptUnlessEdited) {
  SKIP_WITHOUT_PLUGINS();
  const AACBitrateMap& rates = GetAACEncoderBitrateMap();
  ASSERT_GE(rates.size(), 2u);
  const int lowest = rates.begin()->first;
  const int highest = rates.rbegin()->first;
  int between = -1, above = -1;  // a stored value between two offered ones, and the next offered one
  for (auto it = rates.begin(); std::next(it) != rates.end(); ++it) {
    if (std::next(it)->first - it->first > 1) {
      between = it->first + 1;
      above = std::next(it)->first;
      break;
    }
  }
  ASSERT_GT(between, 0);
  struct Case {
    int stored;
    int shown;
  } const cases[] = {{between, above}, {highest + 1000, highest}, {lowest, lowest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Host host;
    config_set_uint(host.basic, "SimpleOutput", "ABitrate", static_cast<uint64_t>(c.stored));
    config_set_uint(host.basic, "AdvOut", "Track2Bitrate", static_cast<uint64_t>(c.stored));
    auto* window = new OBSBasicSettings(&host);
    Ui_OBSBasicSettings* ui = window->Form();
    window->show();
    EXPECT_EQ(ui->simpleOutputABitrate->currentText(), QString::number(c.shown));
    EXPECT_EQ(ui->advOutTrack2Bitrate->currentText(), QString::number(c.shown));
    TouchPage(ui);
    QTest::mouseClick(ui->pushButton_apply, Qt::LeftButton);
    EXPECT_EQ(config_get_uint(host.basic, "SimpleOutput", "ABitrate"), static_cast<uint64_t>(c.stored));
    EXPECT_EQ(config_get_uint(host.basic, "AdvOut", "Track2Bitrate"), static_cast<uint64_t>(c.stored));

    // Editing the combo writes its text.
    ui->simpleOutputABitrate->setCurrentIndex(ui->simpleOutputABitrate->findText(QString::number(lowest)) ==
                                                      ui->simpleOutputABitrate->currentIndex()
                                                  ? ui->simpleOutputABitrate->count() - 1
                                                  : ui->simpleOutputABitrate->findText(QString::number(lowest)));
    const QString chosen = ui->simpleOutputABitrate->currentText();
    QTest::mouseClick(ui->pushButton_apply, Qt::LeftButton);
    EXPECT_EQ(QString::fromUtf8(Get(host.basic, "SimpleOutput", "ABitrate")), chosen);
  }
}

TEST(SettingsOutput, SimpleKeysLoadAndOnlyChangedOnesAreSaved) {
  Host host;
  config_set_string(host.basic, "SimpleOutput", "FilePath", "/tmp/simple path");
  config_set_string(host.basic, "SimpleOutput", "RecFormat", "mkv");
  config_set_uint(host.basic, "SimpleOutput", "VBitrate", 4321);
  config_set_string(host.basic, "SimpleOutput", "Preset", "slow");
  config_set_string(host.basic, "SimpleOutput", "RecQuality", "HQ");
  config_set_string(host.basic, "SimpleOutput", "RecEncoder", "nonsense");
  config_set_string(host.basic, "SimpleOutput", "MuxerCustom", "movflags=faststart");
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  EXPECT_EQ(ui->simpleOutputPath->text(), "/tmp/simple path");
  EXPECT_EQ(ui->simpleOutRecFormat->currentText(), "mkv");
  EXPECT_EQ(ui->simpleOutputVBitrate->value(), 4321);
  EXPECT_EQ(ui->simpleOutPreset->currentText(), "slow");
  EXPECT_EQ(ui->simpleOutRecQuality->currentData().toString(), "HQ");
  EXPECT_EQ(ui->simpleOutRecEncoder->currentIndex(), 0);  // unknown: the first item
  EXPECT_EQ(ui->simpleOutMuxCustom->text(), "movflags=faststart");

  ui->simpleOutputVBitrate->setValue(5000);
  ui->simpleOutRecQuality->setCurrentIndex(ui->simpleOutRecQuality->findData("Small"));
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_EQ(config_get_int(host.basic, "SimpleOutput", "VBitrate"), 5000);
  EXPECT_STREQ(Get(host.basic, "SimpleOutput", "RecQuality"), "Small");
  EXPECT_STREQ(Get(host.basic, "SimpleOutput", "RecEncoder"), "nonsense");  // untouched
}

TEST(SettingsOutput, LosslessAnsweredNoRevertsWithoutASecondQuestionAndYesKeepsIt) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    Host host;
    config_set_string(host.basic, "SimpleOutput", "RecQuality", "Small");
    auto* window = new OBSBasicSettings(&host);
    Ui_OBSBasicSettings* ui = window->Form();
    window->show();
    const int small = ui->simpleOutRecQuality->findData("Small");
    const int lossless = ui->simpleOutRecQuality->findData("Lossless");
    ASSERT_EQ(ui->simpleOutRecQuality->currentIndex(), small);

    QString title, text;
    Answer<QMessageBox> answer([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    ui->simpleOutRecQuality->setCurrentIndex(lossless);
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(title, Locale("Basic.Settings.Output.Simple.Warn.Lossless.Title"));
    EXPECT_EQ(text, Locale("Basic.Settings.Output.Simple.Warn.Lossless") + "\n\n" +
                        Locale("Basic.Settings.Output.Simple.Warn.Lossless.Msg"));

    Answer<QMessageBox> second([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    if (yes) {
      DrainEvents();
      EXPECT_EQ(ui->simpleOutRecQuality->currentIndex(), lossless);
      ASSERT_NE(window->SimpleRecWarning(), nullptr);
      EXPECT_TRUE(window->SimpleRecWarning()->text().startsWith(Locale("Basic.Settings.Output.Simple.Warn.Lossless")));
    } else {
      EXPECT_TRUE(WaitUntil([&] { return ui->simpleOutRecQuality->currentIndex() == small; }));
      DrainEvents();
    }
    EXPECT_FALSE(second.answered());
  }
}

TEST(SettingsOutput, EncoderWarningFollowsQualityAndEncoder) {
  struct Case {
    const char* quality;
    const char* encoder;
    bool warning;
    bool encoderShown;
  } const cases[] = {
      {"Stream", "x264", false, false},      {"Small", "x264", true, true},  {"Small", "x264_lowcpu", true, true},
      {"HQ", "x264", true, true},            {"HQ", "x264_lowcpu", true, true},
  };
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.quality) + "/" + c.encoder);
    ui->simpleOutRecEncoder->setCurrentIndex(ui->simpleOutRecEncoder->findData(c.encoder));
    ui->simpleOutRecQuality->setCurrentIndex(ui->simpleOutRecQuality->findData(c.quality));
    QLabel* label = window->SimpleRecWarning();
    EXPECT_EQ(label != nullptr, c.warning);
    if (label) {
      EXPECT_EQ(label->objectName(), "warningLabel");
      EXPECT_EQ(label->text(), Locale("Basic.Settings.Output.Simple.Warn.Encoder"));
    }
    EXPECT_EQ(!ui->simpleOutRecEncoder->isHidden(), c.encoderShown);
    EXPECT_EQ(window->findChildren<QLabel*>("warningLabel").size(), c.warning ? 1 : 0);
  }
}

// ---- Stream-delay estimate --------------------------------------------------------------

TEST(SettingsOutput, StreamDelayTextIs64BitAndSaturates) {
  struct Case {
    long long kbps, seconds, megabytes;
  } const cases[] = {
      {2660, 20, 6},
      {2000160, 1800, 450036},
      {0, 1800, 0},
      {std::numeric_limits<int64_t>::max(), 1800, std::numeric_limits<int64_t>::max() / 8000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OBSBasicSettings::StreamDelayMemoryText(c.kbps, c.seconds), MemoryText(c.megabytes)) << c.kbps;
}

TEST(SettingsOutput, AdvancedEstimateUsesTheEncoderFileTheSavedTrackAndTheDelay) {
  SKIP_WITHOUT_PLUGINS();
  ASSERT_EQ(FindClosestAvailableAACBitrate(160), 160);
  struct Case {
    long long bitrate;
    int delay;
    long long megabytes;
  } const cases[] = {{2500, 20, 6}, {2000000, 1800, 450036}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitrate);
    Host host;
    WriteJson(host.ProfileFolder() + "/streamEncoder.json", QJsonObject{{"bitrate", c.bitrate}});
    config_set_uint(host.basic, "AdvOut", "Track1Bitrate", 160);
    config_set_uint(host.basic, "AdvOut", "Track3Bitrate", 320);
    config_set_int(host.basic, "AdvOut", "TrackIndex", 1);
    config_set_uint(host.basic, "Output", "DelaySec", static_cast<uint64_t>(c.delay));
    auto* window = new OBSBasicSettings(&host);
    Ui_OBSBasicSettings* ui = window->Form();
    EXPECT_EQ(ui->streamDelayInfo->text(), MemoryText(c.megabytes));

    // The saved track counts, not the radio buttons.
    ui->advOutTrack3->click();
    ui->advOutTrack1Bitrate->setCurrentIndex(ui->advOutTrack1Bitrate->currentIndex());  // no change, no trigger
    ui->streamDelaySec->setValue(c.delay - 1);
    ui->streamDelaySec->setValue(c.delay);
    EXPECT_EQ(ui->streamDelayInfo->text(), MemoryText(c.megabytes));
  }
}

// ---- Encoder lists and views ------------------------------------------------------------

TEST(SettingsOutput, EncoderListsOfferOnlyH264Encoders) {
  SKIP_WITHOUT_PLUGINS();
  RegisterTestEncoders();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  QStringList expected;
  const char* type = nullptr;
  for (size_t i = 0; obs_enum_encoder_types(i, &type); ++i)
    if (std::strcmp(obs_get_encoder_codec(type), "h264") == 0) expected << type;
  ASSERT_TRUE(expected.contains("obs_x264"));
  ASSERT_TRUE(expected.contains("pellum_test_h264"));
  ASSERT_EQ(ui->advOutEncoder->count(), expected.size());
  ASSERT_EQ(ui->advOutRecEncoder->count(), expected.size() + 1);
  EXPECT_EQ(ui->advOutRecEncoder->itemData(0).toString(), "none");
  EXPECT_EQ(ui->advOutRecEncoder->itemText(0), Locale("Basic.Settings.Output.Adv.Recording.UseStreamEncoder"));
  for (int i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ui->advOutEncoder->itemData(i).toString(), expected[i]);
    EXPECT_EQ(ui->advOutRecEncoder->itemData(i + 1).toString(), expected[i]);
  }
  EXPECT_EQ(ui->advOutEncoder->findData("pellum_test_hevc"), -1);
  EXPECT_EQ(ui->advOutRecEncoder->findData("pellum_test_hevc"), -1);
}

TEST(SettingsOutput, ASavedEncoderOtherThanTheFirstGetsItsFileRewrittenByTheNextSave) {
  SKIP_WITHOUT_PLUGINS();
  RegisterTestEncoders();
  struct Case {
    const char* encoder;
    const char* shown;  // the combo's item
    bool rewritten;
  } const cases[] = {{"obs_x264", "obs_x264", false},
                     {"pellum_test_h264", "pellum_test_h264", true},
                     // Not an h264 encoder: the combo stays on its first item, the view edits the saved type.
                     {"pellum_test_hevc", "obs_x264", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder);
    Host host;
    config_set_string(host.basic, "AdvOut", "Encoder", c.encoder);
    const QString file = host.ProfileFolder() + "/streamEncoder.json";
    WriteJson(file, QJsonObject{{"bitrate", 777}});
    auto* window = new OBSBasicSettings(&host);
    Ui_OBSBasicSettings* ui = window->Form();
    ASSERT_EQ(ui->advOutEncoder->itemData(0).toString(), "obs_x264");
    EXPECT_EQ(ui->advOutEncoder->currentData().toString(), c.shown);
    ASSERT_NE(window->StreamEncoderView(), nullptr);
    EXPECT_EQ(window->StreamEncoderView()->property("changed").toBool(), c.rewritten);
    EXPECT_EQ(obs_data_get_int(window->StreamEncoderView()->GetSettings(), "bitrate"), 777);
    EXPECT_FALSE(window->OutputsChangedFlag());
    window->show();
    TouchPage(ui);
    QFile::remove(file);
    QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
    EXPECT_EQ(QFile::exists(file), c.rewritten);
    if (c.rewritten) EXPECT_EQ(ReadJson(file).value("bitrate").toInt(), 777);
    EXPECT_STREQ(Get(host.basic, "AdvOut", "Encoder"), c.encoder);
  }
}

TEST(SettingsOutput, AnEditedStreamEncoderViewIsSavedSafelyAndDrivesTheEstimate) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  const QString file = host.ProfileFolder() + "/streamEncoder.json";
  WriteJson(file, QJsonObject{{"bitrate", 2500}});
  config_set_uint(host.basic, "AdvOut", "Track1Bitrate", 160);
  config_set_uint(host.basic, "Output", "DelaySec", 20);
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  OBSPropertiesView* view = window->StreamEncoderView();
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(view->property("changed").toBool());
  QSpinBox* bitrate = BitrateBox(view);
  ASSERT_NE(bitrate, nullptr);
  EXPECT_EQ(bitrate->value(), 2500);
  EXPECT_EQ(ui->streamDelayInfo->text(), MemoryText(6));

  bitrate->setValue(800);
  ASSERT_TRUE(WaitUntil([&] { return obs_data_get_int(view->GetSettings(), "bitrate") == 800; }));
  EXPECT_TRUE(WaitUntil([&] { return ui->streamDelayInfo->text() == MemoryText((800 + 160) * 20 / 8000); }));
  EXPECT_TRUE(view->property("changed").toBool());
  EXPECT_TRUE(window->OutputsChangedFlag());

  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_EQ(ReadJson(file).value("bitrate").toInt(), 800);
  EXPECT_EQ(ReadJson(file + ".bak").value("bitrate").toInt(), 2500);
  EXPECT_FALSE(QFile::exists(file + ".tmp"));
  EXPECT_EQ(host.outputResets, 1);
}

TEST(SettingsOutput, WithoutAProfilePathTheViewShowsDefaultsAndNothingIsWritten) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  host.noProfilePath = true;
  const QString file = host.ProfileFolder() + "/streamEncoder.json";
  WriteJson(file, QJsonObject{{"bitrate", 999}});
  const QByteArray before = ReadFile(file);
  ClearLog();
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  ASSERT_NE(window->StreamEncoderView(), nullptr);
  EXPECT_EQ(obs_data_get_int(window->StreamEncoderView()->GetSettings(), "bitrate"), 2500);
  BitrateBox(window->StreamEncoderView())->setValue(700);
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_GE(FindLog("the profile path of streamEncoder.json cannot be made; the encoder settings are not saved"), 0);
}

// ---- Recording -----------------------------------------------------------------------------

TEST(SettingsOutput, RecordedTracksShowTheirMessageAndSaveTheBitSet) {
  struct Case {
    int stored;
    const char* label;  // object name of the message, null for none
    const char* text;
  } const cases[] = {
      {0, "errorLabel", "OutputWarnings.NoTracksSelected"},
      {7, "warningLabel", "OutputWarnings.MultiTrackRecording"},
      {4, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Host host;
    config_set_int(host.basic, "AdvOut", "RecTracks", c.stored);
    auto* window = new OBSBasicSettings(&host);
    Ui_OBSBasicSettings* ui = window->Form();
    window->show();
    EXPECT_EQ(ui->advOutRecTrack1->isChecked(), (c.stored & 1) != 0);
    EXPECT_EQ(ui->advOutRecTrack3->isChecked(), (c.stored & 4) != 0);
    QLabel* label = window->RecTrackWarning();
    ASSERT_EQ(label != nullptr, c.label != nullptr);
    if (label) {
      EXPECT_EQ(label->objectName(), c.label);
      EXPECT_EQ(label->text(), Locale(c.text));
    }
    TouchPage(ui);
    QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
    EXPECT_EQ(config_get_int(host.basic, "AdvOut", "RecTracks"), c.stored);
  }

  // Clicking a box updates the message.
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  EXPECT_EQ(window->RecTrackWarning(), nullptr);
  ui->advOutRecTrack2->click();
  ASSERT_NE(window->RecTrackWarning(), nullptr);
  EXPECT_EQ(window->RecTrackWarning()->objectName(), "warningLabel");
  ui->advOutRecTrack1->click();
  ui->advOutRecTrack2->click();
  ASSERT_NE(window->RecTrackWarning(), nullptr);
  EXPECT_EQ(window->RecTrackWarning()->objectName(), "errorLabel");
}

TEST(SettingsOutput, UsingTheStreamEncoderRemovesTheRecordingViewAndLeavesItsFile) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  config_set_string(host.basic, "AdvOut", "RecEncoder", "obs_x264");
  const QString file = host.ProfileFolder() + "/recordEncoder.json";
  WriteJson(file, QJsonObject{{"bitrate", 4000}});
  const QByteArray before = ReadFile(file);
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  ASSERT_NE(window->RecordEncoderView(), nullptr);
  EXPECT_EQ(obs_data_get_int(window->RecordEncoderView()->GetSettings(), "bitrate"), 4000);
  EXPECT_TRUE(ui->advOutRecUseRescale->isEnabled());
  EXPECT_TRUE(ui->advOutRecRescaleContainer->isEnabled());

  ui->advOutRecEncoder->setCurrentIndex(0);
  EXPECT_EQ(window->RecordEncoderView(), nullptr);
  EXPECT_FALSE(ui->advOutRecUseRescale->isEnabled());
  EXPECT_FALSE(ui->advOutRecRescaleContainer->isEnabled());
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_STREQ(Get(host.basic, "AdvOut", "RecEncoder"), "none");
  EXPECT_EQ(ReadFile(file), before);
}

TEST(SettingsOutput, StreamingAndRecordingKeysRoundTrip) {
  Host host;
  config_set_bool(host.basic, "AdvOut", "ApplyServiceSettings", false);
  config_set_bool(host.basic, "AdvOut", "Rescale", true);
  config_set_string(host.basic, "AdvOut", "RescaleRes", "640x360");
  config_set_int(host.basic, "AdvOut", "TrackIndex", 3);
  config_set_string(host.basic, "AdvOut", "RecType", "ffmpeg");
  config_set_string(host.basic, "AdvOut", "RecFilePath", "/tmp/rec");
  config_set_string(host.basic, "AdvOut", "RecFormat", "mkv");
  config_set_string(host.basic, "AdvOut", "Track2Name", "Commentary");
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  EXPECT_FALSE(ui->advOutApplyService->isChecked());
  EXPECT_TRUE(ui->advOutUseRescale->isChecked());
  EXPECT_TRUE(ui->advOutRescale->isEnabled());
  EXPECT_EQ(ui->advOutRescale->currentText(), "640x360");
  EXPECT_TRUE(ui->advOutTrack3->isChecked());
  EXPECT_EQ(ui->advOutRecType->currentIndex(), 1);
  EXPECT_EQ(ui->advOutRecPath->text(), "/tmp/rec");
  EXPECT_EQ(ui->advOutRecFormat->currentText(), "mkv");
  EXPECT_EQ(ui->advOutTrack2Name->text(), "Commentary");

  ui->advOutTrack2->click();
  ui->advOutRecType->setCurrentIndex(0);
  ui->advOutRecFormat->setCurrentIndex(ui->advOutRecFormat->findText("flv"));
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_EQ(config_get_int(host.basic, "AdvOut", "TrackIndex"), 2);
  EXPECT_STREQ(Get(host.basic, "AdvOut", "RecType"), "Standard");
  EXPECT_STREQ(Get(host.basic, "AdvOut", "RecFormat"), "flv");
  EXPECT_STREQ(Get(host.basic, "AdvOut", "RescaleRes"), "640x360");
}

// The recording type picks the page of the Recording tab: the standard page
// or the FFmpeg page, in the open window and again after reopening it.
TEST(SettingsOutput, RecordingTypeShowsTheStandardOrTheFFmpegPage) {
  Host host;
  config_set_string(host.basic, "AdvOut", "RecType", "FFmpeg");

  OBSBasicSettings* window = OpenOnRecordingTab(host);
  Ui_OBSBasicSettings* ui = window->Form();
  // three tabs: streaming, recording (either type), audio
  ASSERT_EQ(ui->advOutTabs->count(), 3);
  EXPECT_EQ(ui->advOutTabs->indexOf(ui->advOutRecTab), 1);
  EXPECT_TRUE(ui->advOutRecType->isVisible());
  EXPECT_EQ(ShownRecordingPage(ui), 2);
  ChooseRecordingType(ui, 0);
  EXPECT_EQ(ShownRecordingPage(ui), 1);
  EXPECT_TRUE(ui->advOutRecType->isVisible());
  ChooseRecordingType(ui, 1);
  EXPECT_EQ(ShownRecordingPage(ui), 2);
  ChooseRecordingType(ui, 0);
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_STREQ(Get(host.basic, "AdvOut", "RecType"), "Standard");

  window = OpenOnRecordingTab(host);
  ui = window->Form();
  EXPECT_EQ(ui->advOutRecType->currentIndex(), 0);
  EXPECT_EQ(ShownRecordingPage(ui), 1);
  ChooseRecordingType(ui, 1);
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_STREQ(Get(host.basic, "AdvOut", "RecType"), "FFmpeg");

  window = OpenOnRecordingTab(host);
  EXPECT_EQ(ShownRecordingPage(window->Form()), 2);
  window->Form()->pushButton_cancle->click();
}

// Whichever page shows, both pages load and save their own keys: switching the
// type changes nothing in basic.ini but RecType, and what was typed on a page
// is saved after the type hid it.
TEST(SettingsOutput, TheRecordingTypeChangesOnlyRecTypeAndAHiddenPageStillSaves) {
  Host host;
  config_t* c = host.basic;
  config_set_string(c, "AdvOut", "RecType", "Standard");
  config_set_string(c, "AdvOut", "RecFilePath", "/tmp/standard-rec");
  config_set_bool(c, "AdvOut", "RecFileNameWithoutSpace", true);
  config_set_string(c, "AdvOut", "RecFormat", "mkv");
  config_set_int(c, "AdvOut", "RecTracks", 5);
  config_set_string(c, "AdvOut", "RecMuxerCustom", "movflags=faststart");
  config_set_bool(c, "AdvOut", "FFOutputToFile", false);
  config_set_string(c, "AdvOut", "FFURL", "rtmp://127.0.0.1/live/ff");
  config_set_string(c, "AdvOut", "FFFilePath", "/tmp/ff-rec");
  config_set_string(c, "AdvOut", "FFFormat", "matroska");
  config_set_string(c, "AdvOut", "FFFormatMimeType", "video/x-matroska");
  config_set_string(c, "AdvOut", "FFMCustom", "cluster_size_limit=1000000");
  config_set_int(c, "AdvOut", "FFVBitrate", 3100);
  config_set_string(c, "AdvOut", "FFVEncoder", "libx264");
  config_set_int(c, "AdvOut", "FFVEncoderId", 27 /* AV_CODEC_ID_H264 */);
  config_set_string(c, "AdvOut", "FFVCustom", "preset=fast");
  config_set_int(c, "AdvOut", "FFABitrate", 192);
  config_set_int(c, "AdvOut", "FFAudioTrack", 3);
  config_set_string(c, "AdvOut", "FFACustom", "cutoff=18000");

  // The first save writes every key the page always writes; that file is the reference.
  OBSBasicSettings* window = OpenOnRecordingTab(host);
  Ui_OBSBasicSettings* ui = window->Form();
  ASSERT_EQ(ShownRecordingPage(ui), 1);
  TouchPage(ui);
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  const QByteArray standard = ReadFile(host.BasicIni());
  ASSERT_TRUE(standard.contains("\nRecType=Standard\n")) << standard.constData();
  QByteArray ffmpeg = standard;
  ffmpeg.replace("\nRecType=Standard\n", "\nRecType=FFmpeg\n");

  const struct {
    const char* key;
    const char* value;
  } saved[] = {
      {"RecFilePath", "/tmp/standard-rec"},
      {"RecFileNameWithoutSpace", "true"},
      {"RecFormat", "mkv"},
      {"RecTracks", "5"},
      {"RecMuxerCustom", "movflags=faststart"},
      {"FFOutputToFile", "false"},
      {"FFURL", "rtmp://127.0.0.1/live/ff"},
      {"FFFilePath", "/tmp/ff-rec"},
      {"FFFormat", "matroska"},
      {"FFFormatMimeType", "video/x-matroska"},
      {"FFExtension", "mkv"},
      {"FFMCustom", "cluster_size_limit=1000000"},
      {"FFVBitrate", "3100"},
      {"FFVEncoder", "libx264"},
      {"FFVEncoderId", "27"},
      {"FFVCustom", "preset=fast"},
      {"FFABitrate", "192"},
      {"FFAudioTrack", "3"},
      {"FFACustom", "cutoff=18000"},
  };
  for (const auto& k : saved) EXPECT_STREQ(Get(c, "AdvOut", k.key), k.value) << k.key;

  // To FFmpeg and back and to FFmpeg again, each saved in a window of its own.
  for (const int type : {1, 0, 1}) {
    SCOPED_TRACE(type);
    window = OpenOnRecordingTab(host);
    ui = window->Form();
    ASSERT_EQ(ShownRecordingPage(ui), type == 1 ? 1 : 2);
    EXPECT_EQ(ui->advOutFFURL->text(), "rtmp://127.0.0.1/live/ff");
    EXPECT_EQ(ui->advOutFFFormat->currentText(), "matroska");
    EXPECT_EQ(ui->advOutRecPath->text(), "/tmp/standard-rec");
    ChooseRecordingType(ui, type);
    ASSERT_EQ(ShownRecordingPage(ui), type == 1 ? 2 : 1);
    QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
    EXPECT_EQ(ReadFile(host.BasicIni()).toStdString(), (type == 1 ? ffmpeg : standard).toStdString());
  }

  // Typed on the FFmpeg page, which the standard type then hides.
  window = OpenOnRecordingTab(host);
  ui = window->Form();
  ASSERT_EQ(ShownRecordingPage(ui), 2);
  ui->advOutFFURL->setFocus();
  QTest::keyClicks(ui->advOutFFURL, "-2");
  ui->advOutFFVBitrate->setValue(2900);
  ChooseRecordingType(ui, 0);
  ASSERT_EQ(ShownRecordingPage(ui), 1);
  ui->advOutMuxCustom->setFocus();
  QTest::keyClicks(ui->advOutMuxCustom, ":x");
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_STREQ(Get(c, "AdvOut", "RecType"), "Standard");
  EXPECT_STREQ(Get(c, "AdvOut", "FFURL"), "rtmp://127.0.0.1/live/ff-2");
  EXPECT_EQ(config_get_int(c, "AdvOut", "FFVBitrate"), 2900);
  EXPECT_STREQ(Get(c, "AdvOut", "RecMuxerCustom"), "movflags=faststart:x");
}

// ---- FFmpeg output --------------------------------------------------------------------------

TEST(SettingsOutput, FormatListHasNoDevicesIsSortedAndMarksSingleMediaFormats) {
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  QComboBox* formats = ui->advOutFFFormat;
  ASSERT_GT(formats->count(), 10);
  EXPECT_EQ(formats->itemText(0), Locale("Basic.Settings.Output.Adv.FFmpeg.FormatDefault"));
  EXPECT_FALSE(formats->itemData(0).isValid());
  QStringList texts;
  for (int i = 1; i < formats->count(); ++i) texts << formats->itemText(i);
  for (int i = 1; i < texts.size(); ++i) EXPECT_LE(QString::compare(texts[i - 1], texts[i]), 0) << texts[i].toStdString();
  const QString audio = QString(" (%1)").arg(Locale("Basic.Settings.Output.Adv.FFmpeg.FormatAudio"));
  EXPECT_TRUE(texts.contains("wav" + audio));
  EXPECT_TRUE(texts.contains("matroska"));
  EXPECT_TRUE(texts.contains("mp4"));
  for (const char* device : {"alsa", "pulse", "v4l2", "xv", "opengl", "fbdev", "oss", "sdl,sdl2"})
    for (const QString& text : texts) EXPECT_FALSE(text == device || text.startsWith(QString(device) + " (")) << device;
  EXPECT_EQ(ui->advOutFFFormat->currentIndex(), 0);
  EXPECT_EQ(ui->advOutFFFormatDesc->text(), Locale("Basic.Settings.Output.Adv.FFmpeg.FormatDescDef"));
  EXPECT_EQ(ui->advOutFFAEncoder->count(), 0);
  EXPECT_EQ(ui->advOutFFVEncoder->count(), 0);
  EXPECT_TRUE(ui->advOutFFAEncoder->signalsBlocked());
  EXPECT_TRUE(ui->advOutFFVEncoder->signalsBlocked());
}

TEST(SettingsOutput, AnAudioOnlyFormatDisablesTheVideoControls) {
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  const QString audio = QString(" (%1)").arg(Locale("Basic.Settings.Output.Adv.FFmpeg.FormatAudio"));
  ui->advOutFFFormat->setCurrentIndex(ui->advOutFFFormat->findText("wav" + audio));
  ASSERT_GT(ui->advOutFFFormat->currentIndex(), 0);
  EXPECT_FALSE(ui->advOutFFVBitrate->isEnabled());
  EXPECT_FALSE(ui->advOutFFUseRescale->isEnabled());
  EXPECT_FALSE(ui->advOutFFRescale->isEnabled());
  EXPECT_FALSE(ui->advOutFFVEncoder->isEnabled());
  EXPECT_FALSE(ui->advOutFFVCfg->isEnabled());
  EXPECT_TRUE(ui->advOutFFABitrate->isEnabled());
  EXPECT_TRUE(ui->advOutFFAEncoder->isEnabled());
  EXPECT_TRUE(ui->advOutFFAEncoder->currentText().endsWith(
      QString("(%1)").arg(Locale("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDefault"))));
  EXPECT_EQ(ui->advOutFFAEncoder->itemText(0), Locale("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDisable"));

  // Back to a video format: the video controls return.
  ui->advOutFFFormat->setCurrentIndex(ui->advOutFFFormat->findText("matroska"));
  EXPECT_TRUE(ui->advOutFFVBitrate->isEnabled());
  EXPECT_TRUE(ui->advOutFFVEncoder->isEnabled());
  EXPECT_GT(ui->advOutFFVEncoder->count(), 1);
}

TEST(SettingsOutput, TheDisableItemSavesNullAndIdZeroAndKeepsItsListEnabled) {
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  ui->advOutFFFormat->setCurrentIndex(ui->advOutFFFormat->findText("matroska"));
  ui->advOutFFAEncoder->setCurrentIndex(0);
  EXPECT_TRUE(ui->advOutFFAEncoder->isEnabled());
  EXPECT_FALSE(ui->advOutFFABitrate->isEnabled());
  EXPECT_FALSE(ui->advOutFFACfg->isEnabled());
  EXPECT_FALSE(ui->advOutFFTrack1->isEnabled());
  const int libx264 = OBSBasicSettings::FindCodecItem(ui->advOutFFVEncoder, "libx264", 27 /* AV_CODEC_ID_H264 */);
  ASSERT_GE(libx264, 0);
  ui->advOutFFVEncoder->setCurrentIndex(libx264);
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_STREQ(Get(host.basic, "AdvOut", "FFAEncoder"), "");
  EXPECT_EQ(config_get_int(host.basic, "AdvOut", "FFAEncoderId"), 0);
  EXPECT_STREQ(Get(host.basic, "AdvOut", "FFVEncoder"), "libx264");
  EXPECT_EQ(config_get_int(host.basic, "AdvOut", "FFVEncoderId"), 27);
  EXPECT_STREQ(Get(host.basic, "AdvOut", "FFFormat"), "matroska");
  EXPECT_STREQ(Get(host.basic, "AdvOut", "FFFormatMimeType"), "video/x-matroska");
  EXPECT_STREQ(Get(host.basic, "AdvOut", "FFExtension"), "mkv");
}

TEST(SettingsOutput, TheDefaultFormatSavesNullsAndRemovesTheExtension) {
  Host host;
  config_set_string(host.basic, "AdvOut", "FFFormat", "matroska");
  config_set_string(host.basic, "AdvOut", "FFFormatMimeType", "video/x-matroska");
  config_set_string(host.basic, "AdvOut", "FFExtension", "mkv");
  config_set_string(host.basic, "AdvOut", "FFVEncoder", "libx264");
  config_set_int(host.basic, "AdvOut", "FFVEncoderId", 27);
  config_set_int(host.basic, "AdvOut", "FFAudioTrack", 2);
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  EXPECT_EQ(ui->advOutFFFormat->currentText(), "matroska");
  EXPECT_EQ(ui->advOutFFVEncoder->currentIndex(), OBSBasicSettings::FindCodecItem(ui->advOutFFVEncoder, "libx264", 27));
  EXPECT_TRUE(ui->advOutFFVEncoder->currentText().startsWith("libx264"));
  EXPECT_TRUE(ui->advOutFFTrack2->isChecked());

  ui->advOutFFFormat->setCurrentIndex(0);
  EXPECT_EQ(ui->advOutFFVEncoder->count(), 0);
  EXPECT_TRUE(ui->advOutFFVEncoder->signalsBlocked());
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_STREQ(Get(host.basic, "AdvOut", "FFFormat"), "");
  EXPECT_STREQ(Get(host.basic, "AdvOut", "FFFormatMimeType"), "");
  EXPECT_FALSE(config_has_user_value(host.basic, "AdvOut", "FFExtension"));
  EXPECT_EQ(config_get_int(host.basic, "AdvOut", "FFVEncoderId"), 0);
  EXPECT_EQ(config_get_int(host.basic, "AdvOut", "FFAudioTrack"), 2);
}

TEST(SettingsOutput, TheFFmpegFolderDialogOpensAtTheRecordingFolder) {
  Host host;
  const QString recordings = host.Root() + "/recordings";
  const QString chosen = host.Root() + "/ffmpeg";
  ASSERT_TRUE(QDir().mkpath(recordings));
  ASSERT_TRUE(QDir().mkpath(chosen));
  config_set_string(host.basic, "AdvOut", "RecFilePath", recordings.toUtf8().constData());
  config_set_string(host.basic, "AdvOut", "FFFilePath", "/somewhere/else");
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  EXPECT_TRUE(ui->advOutFFRecPath->isReadOnly());
  QString opened, title;
  Answer<QFileDialog> answer([&](QFileDialog* dialog) {
    opened = dialog->directory().absolutePath();
    title = dialog->windowTitle();
    dialog->setDirectory(chosen);
    dialog->selectFile(chosen);
    static_cast<QDialog*>(dialog)->accept();
  });
  ui->advOutFFPathBrowse->click();
  ASSERT_TRUE(answer.answered());
  EXPECT_EQ(opened, QDir(recordings).absolutePath());
  EXPECT_EQ(title, Locale("Basic.Settings.Output.SelectDirectory"));
  EXPECT_EQ(QDir(ui->advOutFFRecPath->text()).absolutePath(), QDir(chosen).absolutePath());
  EXPECT_EQ(ui->advOutRecPath->text(), recordings);
}

TEST(SettingsOutput, BasicIniIsOwnerOnlyAndTheFFmpegUrlIsNotLogged) {
  Host host;
  host.SaveConfigs();
  ::chmod(host.BasicIni().toUtf8().constData(), 0644);
  const QString url = "rtmp://user:pellum-secret-pass@127.0.0.1/live/pellum-secret-key";
  ClearLog();
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  ui->advOutFFType->setCurrentIndex(1);
  EXPECT_TRUE(ui->advOutFFNoSpace->isHidden());
  EXPECT_FALSE(ui->advOutFFURL->isHidden());
  ui->advOutFFURL->setText(url);
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_TRUE(ReadFile(host.BasicIni()).contains(url.toUtf8()));
  EXPECT_FALSE(config_get_bool(host.basic, "AdvOut", "FFOutputToFile"));
  struct stat st {};
  ASSERT_EQ(::stat(host.BasicIni().toUtf8().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const std::string& line : Log()) EXPECT_EQ(line.find("pellum-secret"), std::string::npos) << line;
}

TEST(SettingsOutput, WhileVideoIsActiveTheStreamingRecordingAndAudioTabsAreLocked) {
  Host host;
  auto consumer = [](void*, video_data*) {};
  obs_add_raw_video_callback(nullptr, consumer, nullptr);
  ASSERT_TRUE(WaitUntil([] { return video_output_active(obs_get_video()); }));
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  obs_remove_raw_video_callback(consumer, nullptr);
  EXPECT_FALSE(ui->outputMode->isEnabled());
  EXPECT_FALSE(ui->label_g35->isEnabled());
  EXPECT_FALSE(ui->advOutStreamTab->isEnabled());
  // the standard recording page and the type row; the FFmpeg page stays open
  EXPECT_FALSE(ui->advOutRecType->isEnabled());
  EXPECT_FALSE(ui->advOutRecStandard->isEnabled());
  EXPECT_FALSE(ui->advOutAudioTab->isEnabled());
  EXPECT_TRUE(ui->advOutFFTab->isEnabled());

  ASSERT_TRUE(WaitUntil([] { return !video_output_active(obs_get_video()); }));
  auto* idle = new OBSBasicSettings(&host);
  EXPECT_TRUE(idle->Form()->advOutStreamTab->isEnabled());
  EXPECT_TRUE(idle->Form()->advOutAudioTab->isEnabled());
}
