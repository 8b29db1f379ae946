// The advanced audio window on real libobs with our fake microphones.
#include "FakeAudioHost.h"
#include "OBSAdvAudioCtrl.h"
#include "OBSBasicAdvAudio.h"
#include "StudioObsEnv.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace studio_test;

namespace {

// The device id is the only setting. The returned reference is released when the caller's holder
// goes.
OBSSourceAutoRelease CreateMic(const char* name, const char* device) {
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_string(settings, "device_id", device);
  return obs_source_create("coreaudio_input_capture", name, settings, nullptr);
}

class AdvAudioTest : public ::testing::Test {
 protected:
  // Channel 0 shows the scene, so its two sources become active. The colour source is the
  // non-audio case: the first test expects a row only for Mic 0.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartObs(640, 360, &error)) << error;
    scene = obs_scene_create("adv audio scene");
    mic0 = CreateMic("Mic 0", "fake-mic-0");
    picture = CreateColorSource("Picture", 0xFF00FF00, 64, 64);
    obs_scene_add(scene, mic0);
    obs_scene_add(scene, picture);
    obs_set_output_source(0, obs_scene_get_source(scene));
    ASSERT_TRUE(WaitUntil([&] { return obs_source_active(mic0) && obs_source_active(picture); }));
    QTest::qWait(100);  // let libobs raise the activations before a window listens
  }
  // The scene leaves the output before it is removed. The wait lets libobs's deactivation signals
  // reach Qt before the next test starts.
  void TearDown() override {
    obs_set_output_source(0, nullptr);
    if (scene)
      obs_source_remove(obs_scene_get_source(scene));
    QTest::qWait(100);
  }

  // Linear search over the window's rows; null when the source has no row.
  OBSAdvAudioCtrl* RowOf(OBSBasicAdvAudio& window, obs_source_t* source) {
    for (OBSAdvAudioCtrl* row : window.Rows())
      if (row->GetSource() == source)
        return row;
    return nullptr;
  }

  // Declared first, so the host is registered before the sources are made and unregistered only
  // after they are released.
  FakeAudioHost host;
  OBSSceneAutoRelease scene;
  OBSSourceAutoRelease mic0;
  OBSSourceAutoRelease picture;
};

// After the window is built: one row for Mic 0, plus the header row, gives a grid row count of 2.
// Adding and removing a microphone adds and drops a row. Closing the window deletes it, which the
// QPointer detects.
TEST_F(AdvAudioTest, OneRowPerActiveAudioSourceAndRowsFollowActivation) {
  auto* window = new OBSBasicAdvAudio(nullptr);
  QPointer<OBSBasicAdvAudio> guard(window);
  window->show();
  EXPECT_EQ(window->windowTitle(), "T:Basic.AdvAudio");
  EXPECT_EQ(window->size(), QSize(1000, 340));
  ASSERT_EQ(window->Rows().size(), 1u);
  EXPECT_EQ(window->Rows()[0]->NameLabel()->text(), "Mic 0");
  EXPECT_FALSE(window->Rows()[0]->PanSlider()->isEnabled());
  EXPECT_EQ(window->Rows()[0]->PanSlider()->value(), 50);
  const int headerAndFirst = window->Grid()->rowCount();
  EXPECT_EQ(headerAndFirst, 2);

  OBSSourceAutoRelease mic1 = CreateMic("Mic 1", "fake-mic-1");
  OBSSceneItem item = obs_scene_add(scene, mic1);
  ASSERT_TRUE(WaitUntil([&] { return window->Rows().size() == 2; }));
  EXPECT_EQ(window->Rows()[1]->GetSource(), mic1.Get());
  EXPECT_EQ(window->Grid()->rowCount(), 3);

  obs_sceneitem_remove(item);
  ASSERT_TRUE(WaitUntil([&] { return window->Rows().size() == 1; }));
  EXPECT_EQ(window->Rows()[0]->GetSource(), mic0.Get());
  EXPECT_EQ(window->Grid()->rowCount(), 3);  // the grid keeps an empty row

  window->close();
  EXPECT_TRUE(WaitUntil([&] { return guard.isNull(); }));
  // Closing the window makes exactly one SaveProject call on the host.
  EXPECT_EQ(host.saves, 1);
}

// The hook adds the microphone while the window is being built. The window must count it exactly
// once, both straight away and after the queued activation signal.
TEST_F(AdvAudioTest, SourceActivatedWhileBuildingGetsOneRow) {
  OBSSourceAutoRelease mic1 = CreateMic("Mic 1", "fake-mic-1");
  // Between the window's signal connections and its enumeration of sources.
  host.onCreateShortcutFilter = [&] { obs_scene_add(scene, mic1); };
  OBSBasicAdvAudio window(nullptr);
  host.onCreateShortcutFilter = nullptr;
  ASSERT_EQ(host.filtersCreated, 1);
  EXPECT_EQ(window.Rows().size(), 2u);
  QTest::qWait(300);  // the queued activation arrives
  EXPECT_EQ(window.Rows().size(), 2u);
}

// Volume is shown in percent and sync offset in milliseconds, while libobs stores a float gain and
// nanoseconds. Mixer bit i-1 is track i, so 0b1011 checks tracks 1, 2 and 4.
TEST_F(AdvAudioTest, ConversionsBetweenRowAndSource) {
  obs_source_set_volume(mic0, 0.296f);
  obs_source_set_audio_mixers(mic0, 0b1011);
  OBSBasicAdvAudio window(nullptr);
  OBSAdvAudioCtrl* row = RowOf(window, mic0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->VolumeSpin()->value(), 29);  // fraction dropped when built
  EXPECT_EQ(row->VolumeSpin()->maximum(), 2000);
  EXPECT_TRUE(row->TrackCheck(1)->isChecked());
  EXPECT_TRUE(row->TrackCheck(2)->isChecked());
  EXPECT_FALSE(row->TrackCheck(3)->isChecked());
  EXPECT_TRUE(row->TrackCheck(4)->isChecked());

  struct VolumeCase {
    float set;
    int shown;
  };
  // 0.296 shows 29 when the row is built but 30 when it follows a later change, as the earlier
  // comment and this case expect.
  for (const VolumeCase& c : {VolumeCase{0.5f, 50}, VolumeCase{0.296f, 30}, VolumeCase{2.0f, 200}}) {
    obs_source_set_volume(mic0, c.set);
    EXPECT_TRUE(WaitUntil([&] { return row->VolumeSpin()->value() == c.shown; })) << c.set;
    EXPECT_FLOAT_EQ(obs_source_get_volume(mic0), c.set);  // not written back
  }

  // 150 in the spin box gives a gain of 1.5.
  row->VolumeSpin()->setValue(150);
  EXPECT_FLOAT_EQ(obs_source_get_volume(mic0), 1.5f);

  // -250 ms is written as -250,000,000 ns.
  row->SyncSpin()->setValue(-250);
  EXPECT_EQ(obs_source_get_sync_offset(mic0), -250000000);
  EXPECT_EQ(row->SyncSpin()->minimum(), -20000);
  EXPECT_EQ(row->SyncSpin()->maximum(), 20000);

  // Unchecking track 2 clears bit 1: 0b1011 becomes 0b1001, which is 9.
  QTest::mouseClick(row->TrackCheck(2), Qt::LeftButton, {}, QPoint(5, row->TrackCheck(2)->height() / 2));
  EXPECT_EQ(obs_source_get_audio_mixers(mic0), 9u);
  obs_source_set_audio_mixers(mic0, 0b0110);
  EXPECT_TRUE(WaitUntil([&] { return row->TrackCheck(2)->isChecked() && row->TrackCheck(3)->isChecked(); }));
  EXPECT_FALSE(row->TrackCheck(1)->isChecked());
  EXPECT_EQ(obs_source_get_audio_mixers(mic0), 6u);

  // Mono from elsewhere updates the box without writing the flag back.
  int flagWrites = 0;
  // Counts update_flags signals. Only the obs_source_set_flags call below should raise one; a row
  // that wrote the flag back would add a second.
  OBSSignal counter(obs_source_get_signal_handler(mic0), "update_flags",
                    [](void* p, calldata_t*) { ++*static_cast<int*>(p); }, &flagWrites);
  obs_source_set_flags(mic0, OBS_SOURCE_FLAG_FORCE_MONO);
  EXPECT_TRUE(WaitUntil([&] { return row->MonoCheck()->isChecked(); }));
  QTest::qWait(50);
  EXPECT_EQ(flagWrites, 1);
  QTest::mouseClick(row->MonoCheck(), Qt::LeftButton, {}, QPoint(5, row->MonoCheck()->height() / 2));
  EXPECT_EQ(obs_source_get_flags(mic0) & OBS_SOURCE_FLAG_FORCE_MONO, 0u);
  // mic0's flags, volume and mixers are put back to the values checked against.
  obs_source_set_flags(mic0, 0);
  obs_source_set_volume(mic0, 1.0f);
  obs_source_set_audio_mixers(mic0, 0xF);
}

// 30000 ms is past the spin box's maximum of 20000. The box shows the clamped value, but the
// source keeps the full offset because displaying it writes nothing back.
TEST_F(AdvAudioTest, OutOfRangeSyncOffsetIsShownClampedButKept) {
  obs_source_set_sync_offset(mic0, 30000LL * 1000000);
  OBSBasicAdvAudio window(nullptr);
  OBSAdvAudioCtrl* row = RowOf(window, mic0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->SyncSpin()->value(), 20000);
  QTest::qWait(50);
  EXPECT_EQ(obs_source_get_sync_offset(mic0), 30000LL * 1000000);

  obs_source_set_sync_offset(mic0, -25000LL * 1000000);
  EXPECT_TRUE(WaitUntil([&] { return row->SyncSpin()->value() == -20000; }));
  QTest::qWait(50);
  EXPECT_EQ(obs_source_get_sync_offset(mic0), -25000LL * 1000000);

  // An edit by the user is written.
  row->SyncSpin()->setValue(-19999);
  // -19999 ms is inside the range, so the user's edit is written as -19,999,000,000 ns.
  EXPECT_EQ(obs_source_get_sync_offset(mic0), -19999LL * 1000000);
  obs_source_set_sync_offset(mic0, 0);
}

}  // namespace
