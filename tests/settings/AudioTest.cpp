// The Audio page over real libobs with our capture plug-ins in fake mode:
// device combos and the five global channels, the restart settings, and the
// per-source push-to rows that follow libobs from any thread.
#include <gtest/gtest.h>
#include <obs.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "SettingsTestEnv.h"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

using namespace settings_test;

namespace {

// Type ids of the fake input and output capture sources.
const char* const kMic = "coreaudio_input_capture";
const char* const kSpeaker = "coreaudio_output_capture";

// Compares item data (device ids), not the translated item texts.
QStringList Data(QComboBox* box) {
  QStringList values;
  for (int i = 0; i < box->count(); ++i) values << box->itemData(i).toString();
  return values;
}

// The returned auto-release object owns the new source's reference; only device_id is set.
OBSSourceAutoRelease Capture(const char* type, const char* name, const char* device) {
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_string(settings, "device_id", device);
  return obs_source_create(type, name, settings, nullptr);
}

// obs_source_get_settings adds a reference, which the auto-release drops on return.
std::string DeviceOf(obs_source_t* source) {
  OBSDataAutoRelease settings = obs_source_get_settings(source);
  return obs_data_get_string(settings, "device_id");
}

// Every global channel empty when a test starts and ends.
class Channels {
 public:
  // Clearing every channel at both ends keeps sources bound by one test from reaching the next.
  Channels() { Clear(); }
  ~Channels() { Clear(); }
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;
  static void Clear() {
    // Goes over all MAX_CHANNELS slots, not just the five the page shows.
    for (uint32_t i = 0; i < MAX_CHANNELS; ++i) obs_set_output_source(i, nullptr);
  }
};

// The rows' labels in the scroll area's form, in row order.
std::vector<QLabel*> RowLabels(Ui_OBSBasicSettings* ui) {
  // Empty when the scroll area has no form; rows without a label item are skipped.
  std::vector<QLabel*> labels;
  auto* form = qobject_cast<QFormLayout*>(ui->audioSourceScrollArea->widget()->layout());
  if (!form) return labels;
  for (int row = 0; row < form->rowCount(); ++row)
    if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole))
      labels.push_back(qobject_cast<QLabel*>(item->widget()));
  return labels;
}

// Counts sources that have the audio output flag and are not removed, which is the row count the
// page is expected to show; the callback returns true to keep enumerating.
int AudioSourceCount() {
  int count = 0;
  obs_enum_sources(
      [](void* data, obs_source_t* source) {
        if ((obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) && !obs_source_removed(source))
          ++*static_cast<int*>(data);
        return true;
      },
      &count);
  return count;
}

// Rows hold weak references, so each is resolved to a strong one for the comparison. The returned
// pointer points into AudioSourceRows and is only good until the rows are rebuilt.
const OBSBasicSettings::AudioSourceRow* RowOf(OBSBasicSettings* window, obs_source_t* source) {
  for (const auto& row : window->AudioSourceRows()) {
    OBSSourceAutoRelease strong = obs_weak_source_get_source(row.source);
    if (strong.Get() == source) return &row;
  }
  return nullptr;
}

}  // namespace

TEST(SettingsAudio, DeviceCombosListDisabledAndTheFakeDevices) {
  // Runs only with the fake capture plug-ins loaded.
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Channels channels;
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  // Inputs list two fake microphones and outputs one fake speaker, each after "disabled" and
  // "default".
  const QStringList inputs = {"disabled", "default", "fake-mic-0", "fake-mic-1"};
  const QStringList outputs = {"disabled", "default", "fake-speaker-0"};
  const struct {
    QComboBox* box;
    QStringList items;
  } cases[] = {{ui->desktopAudioDevice1, outputs}, {ui->desktopAudioDevice2, outputs}, {ui->auxAudioDevice1, inputs},
               {ui->auxAudioDevice2, inputs},      {ui->auxAudioDevice3, inputs}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    EXPECT_EQ(Data(c.box), c.items);
    EXPECT_EQ(c.box->itemText(0), Locale("Disabled"));
    // No channel is bound, so every combo sits on its first item, "disabled".
    EXPECT_EQ(c.box->currentIndex(), 0);  // nothing bound
  }
  EXPECT_NE(Locale("Disabled"), "Disabled.missing");
  delete window;
}

// Binds channels 1, 2, 4 and 5; channel 3 stays empty. The mapping from combos to channels, read
// from the expectations, is desktop 1 and 2 to channels 1 and 2 and aux 1 to 3 to channels 3 to 5.
TEST(SettingsAudio, OkBindsChosenDevicesAndKeepsTheSourcesOfUnchangedChannels) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Channels channels;
  OBSSourceAutoRelease desktop = Capture(kSpeaker, "desk", "default");
  OBSSourceAutoRelease aux2 = Capture(kMic, "aux2", "fake-mic-0");
  OBSSourceAutoRelease aux3 = Capture(kMic, "aux3", "fake-mic-0");
  // A bound device no longer listed.
  OBSSourceAutoRelease gone = Capture(kSpeaker, "gone", "unplugged-speaker");
  obs_set_output_source(1, desktop);
  obs_set_output_source(2, gone);
  obs_set_output_source(4, aux2);
  obs_set_output_source(5, aux3);

  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  EXPECT_EQ(ui->desktopAudioDevice1->currentData().toString(), "default");
  EXPECT_EQ(ui->auxAudioDevice2->currentData().toString(), "fake-mic-0");
  // The unknown device is the top item, selected.
  EXPECT_EQ(ui->desktopAudioDevice2->itemText(0), Locale("Basic.Settings.Audio.UnknownAudioDevice"));
  EXPECT_EQ(ui->desktopAudioDevice2->itemData(0).toString(), "unplugged-speaker");
  EXPECT_EQ(ui->desktopAudioDevice2->currentIndex(), 0);
  // Four items: the unknown device on top, then disabled, default and the one fake speaker.
  EXPECT_EQ(ui->desktopAudioDevice2->count(), 4);

  ui->auxAudioDevice1->setCurrentIndex(ui->auxAudioDevice1->findData("fake-mic-1"));
  // Choosing "disabled" for aux 3 is expected to clear channel 5.
  ui->auxAudioDevice3->setCurrentIndex(ui->auxAudioDevice3->findData("disabled"));
  EXPECT_TRUE(window->AudioChangedFlag());
  EXPECT_TRUE(ui->pushButton_apply->isEnabled());
  ui->pushButton_ok->click();

  OBSSourceAutoRelease channel3 = obs_get_output_source(3);
  ASSERT_TRUE(channel3);
  EXPECT_STREQ(obs_source_get_id(channel3), kMic);
  EXPECT_EQ(QString::fromUtf8(obs_source_get_name(channel3)), Locale("Basic.AuxDevice1"));
  EXPECT_EQ(DeviceOf(channel3), "fake-mic-1");
  // All five were applied; the unchanged ones keep their very sources.
  EXPECT_EQ(host.audioDeviceResets, 5);
  OBSSourceAutoRelease channel1 = obs_get_output_source(1);
  OBSSourceAutoRelease channel2 = obs_get_output_source(2);
  OBSSourceAutoRelease channel4 = obs_get_output_source(4);
  OBSSourceAutoRelease channel5 = obs_get_output_source(5);
  EXPECT_EQ(channel1.Get(), desktop.Get());
  EXPECT_EQ(channel2.Get(), gone.Get());
  EXPECT_EQ(DeviceOf(channel2), "unplugged-speaker");
  EXPECT_EQ(channel4.Get(), aux2.Get());
  // The disabled choice left channel 5 empty.
  EXPECT_FALSE(channel5);
  EXPECT_GE(host.projectSaves, 1);
}

TEST(SettingsAudio, RateAndLayoutAreSavedForTheNextStartWithTheRestartNotice) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Channels channels;
  // shownRate and shownLayout are the combo indexes expected after loading; choose is the index
  // then picked in box, and saved is the value expected under key.
  struct Case {
    const char* what;
    const char* rate;     // basic.ini before
    const char* layout;   // basic.ini before
    int shownRate;        // index shown
    int shownLayout;
    QComboBox* Ui_OBSBasicSettings::*box;
    int choose;
    const char* key;
    const char* saved;
  };
  // From the first two cases, index 0 of sampleRate is 44100 and index 1 is 48000; from the last
  // two, index 0 of channelSetup is Mono and index 1 is Stereo.
  const Case cases[] = {
      {"48khz", nullptr, nullptr, 0, 1, &Ui_OBSBasicSettings::sampleRate, 1, "SampleRate", "48000"},
      {"44.1khz", "48000", nullptr, 1, 1, &Ui_OBSBasicSettings::sampleRate, 0, "SampleRate", "44100"},
      {"Mono", nullptr, "Stereo", 0, 1, &Ui_OBSBasicSettings::channelSetup, 0, "ChannelSetup", "Mono"},
      {"Stereo", nullptr, "Mono", 0, 0, &Ui_OBSBasicSettings::channelSetup, 1, "ChannelSetup", "Stereo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    // Each case has a fresh Host, so the defaults are set again for every case.
    config_set_default_uint(host.basic, "Audio", "SampleRate", 44100);
    config_set_default_string(host.basic, "Audio", "ChannelSetup", "Stereo");
    if (c.rate) config_set_string(host.basic, "Audio", "SampleRate", c.rate);
    if (c.layout) config_set_string(host.basic, "Audio", "ChannelSetup", c.layout);
    auto* window = new OBSBasicSettings(&host);
    Ui_OBSBasicSettings* ui = window->Form();
    EXPECT_EQ(ui->sampleRate->currentIndex(), c.shownRate);
    EXPECT_EQ(ui->channelSetup->currentIndex(), c.shownLayout);
    EXPECT_TRUE(ui->audioMsg->text().isEmpty());
    EXPECT_FALSE(window->AnyChanged());

    (ui->*c.box)->setCurrentIndex(c.choose);
    EXPECT_EQ(ui->audioMsg->text(), Locale("Basic.Settings.ProgramRestart"));
    EXPECT_TRUE(ui->pushButton_apply->isEnabled());
    ui->pushButton_ok->click();
    EXPECT_STREQ(config_get_string(host.basic, "Audio", c.key), c.saved);
    // Looks for the "key=value" line in the file on disk, not only in the config held in memory.
    EXPECT_NE(QString::fromUtf8(ReadFile(host.BasicIni())).indexOf(QString("%1=%2").arg(c.key, c.saved)), -1);
    // The running audio is the one libobs started with.
    obs_audio_info info = {};
    ASSERT_TRUE(obs_get_audio_info(&info));
    // The running audio keeps the start-up values, 44100 Hz stereo, whatever was saved.
    EXPECT_EQ(info.samples_per_sec, 44100u);
    EXPECT_EQ(info.speakers, SPEAKERS_STEREO);
  }
}

TEST(SettingsAudio, OneRowPerAudioSourceFollowingLibobsFromAnyThread) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Channels channels;
  OBSSourceAutoRelease mic = Capture(kMic, "Table mic", "fake-mic-0");
  // 120 'W's are long enough to force the label to be elided.
  const std::string longName(120, 'W');
  OBSSourceAutoRelease speaker = Capture(kSpeaker, longName.c_str(), "fake-speaker-0");
  // Has no audio output flag, so it is expected to get no row.
  OBSSourceAutoRelease color = obs_source_create("color_source", "No audio", nullptr, nullptr);
  ASSERT_TRUE(mic && speaker && color);
  obs_source_enable_push_to_talk(mic, true);
  obs_source_set_push_to_talk_delay(mic, 300);

  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  EXPECT_FALSE(ui->audioSourceScrollArea->isHidden());
  EXPECT_EQ(static_cast<int>(window->AudioSourceRows().size()), AudioSourceCount());
  EXPECT_EQ(window->AudioSourceRows().size(), RowLabels(ui).size());
  const auto* micRow = RowOf(window, mic);
  const auto* speakerRow = RowOf(window, speaker);
  ASSERT_TRUE(micRow && speakerRow);
  EXPECT_EQ(RowOf(window, color), nullptr);
  EXPECT_TRUE(micRow->pushToTalk->isChecked());
  EXPECT_EQ(micRow->pushToTalkDelay->value(), 300);
  EXPECT_FALSE(micRow->pushToMute->isChecked());
  // The suffix starts with a non-breaking space.
  EXPECT_EQ(micRow->pushToMuteDelay->suffix(), QString::fromUtf8("\u00a0ms"));
  EXPECT_EQ(micRow->pushToMuteDelay->maximum(), INT_MAX);
  EXPECT_EQ(micRow->pushToMute->text(), Locale("Basic.Settings.Audio.EnablePushToMute"));

  // Labels: the short name whole, the long one elided to 222 px with the full name as tooltip.
  bool sawShort = false, sawLong = false;
  for (QLabel* label : RowLabels(ui)) {
    if (label->text() == "Table mic") {
      sawShort = true;
      EXPECT_TRUE(label->toolTip().isEmpty());
    }
    if (label->toolTip() == QString::fromStdString(longName)) {
      sawLong = true;
      EXPECT_NE(label->text(), QString::fromStdString(longName));
      EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
      // The elided text, ending in an ellipsis, fits in 222 px.
      EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), 222);
    }
  }
  EXPECT_TRUE(sawShort);
  EXPECT_TRUE(sawLong);

  // Push-to-mute switched on from a worker updates the box silently.
  std::thread([&] {
    obs_source_enable_push_to_mute(mic, true);
    obs_source_set_push_to_mute_delay(mic, 750);
  }).join();
  EXPECT_TRUE(WaitUntil([&] { return micRow->pushToMute->isChecked() && micRow->pushToMuteDelay->value() == 750; }));
  // The update from libobs marks nothing as changed, so Apply stays disabled.
  EXPECT_FALSE(ui->pushButton_apply->isEnabled());
  EXPECT_FALSE(window->AudioChangedFlag());

  // Edited delays reach libobs on OK.
  micRow->pushToMuteDelay->setValue(1200);
  speakerRow->pushToTalk->click();
  speakerRow->pushToTalkDelay->setValue(90);
  EXPECT_TRUE(window->AudioChangedFlag());
  ui->pushButton_ok->click();
  EXPECT_EQ(obs_source_get_push_to_mute_delay(mic), 1200u);
  EXPECT_TRUE(obs_source_push_to_mute_enabled(mic));
  EXPECT_TRUE(obs_source_push_to_talk_enabled(speaker));
  EXPECT_EQ(obs_source_get_push_to_talk_delay(speaker), 90u);
  // The mic's talk delay, never edited here, keeps its 300.
  EXPECT_EQ(obs_source_get_push_to_talk_delay(mic), 300u);
  delete window;
}

TEST(SettingsAudio, RowsAreRebuiltWhenSourcesComeAndGoDroppingUnsavedEdits) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Channels channels;
  // Precondition: no audio source is left over from earlier tests.
  ASSERT_EQ(AudioSourceCount(), 0);
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  // No audio source at all: the scroll area is hidden.
  EXPECT_TRUE(ui->audioSourceScrollArea->isHidden());
  EXPECT_TRUE(window->AudioSourceRows().empty());

  // A new audio source (made on a worker) brings its row.
  OBSSource mic;
  // Assigning into OBSSource takes its own reference before the temporary auto-release drops its
  // reference.
  std::thread([&] { mic = Capture(kMic, "Late mic", "fake-mic-1").Get(); }).join();
  ASSERT_TRUE(mic);
  EXPECT_TRUE(WaitUntil([&] { return RowOf(window, mic) != nullptr; }));
  EXPECT_FALSE(ui->audioSourceScrollArea->isHidden());

  // An unsaved edit is dropped by the next rebuild.
  RowOf(window, mic)->pushToTalkDelay->setValue(4000);
  OBSSourceAutoRelease second = Capture(kMic, "Second mic", "fake-mic-0");
  EXPECT_TRUE(WaitUntil([&] { return RowOf(window, second) != nullptr; }));
  // The rebuild reads the delay back from libobs, which still holds 0, dropping the unsaved 4000.
  EXPECT_EQ(RowOf(window, mic)->pushToTalkDelay->value(), 0);

  // Removing a source rebuilds the rows without it.
  QPointer<QSpinBox> oldBox = RowOf(window, second)->pushToMuteDelay;
  obs_source_remove(second);
  EXPECT_TRUE(WaitUntil([&] { return RowOf(window, second) == nullptr; }));
  EXPECT_EQ(window->AudioSourceRows().size(), 1u);
  // The old row's controls go after the rebuild.
  EXPECT_TRUE(WaitUntil([&] { return oldBox.isNull(); }));

  // The last one going hides the area.
  obs_source_remove(mic);
  // Drops the test's reference to the removed source.
  mic = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return window->AudioSourceRows().empty(); }));
  EXPECT_TRUE(ui->audioSourceScrollArea->isHidden());
  delete window;
}
