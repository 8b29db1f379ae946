// The capture and render side of the video path: the host-frame capturer's checks and time
// stamps, the capture object's formats and rotations, screen frames through conversion and
// centre-crop scaling, and the render adapters' sizes, first frames and remote data.
#include "kivo_capture.h"
#include "kivo_fake_video_capturer.h"
#include "kivo_render_adapters.h"
#include "recording_sinks.h"
#include "video_pattern.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace kivo;
using namespace kivo::testsupport;

namespace {

// Keeps every delivered frame under a mutex and wakes any waiter. The tests here read frames
// straight after each call, because the capturers and adapters deliver before returning.
class FrameRecorder : public KivoVideoSink {
 public:
  void OnFrame(const KivoVideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(frame);
    cond.notify_all();
  }
  // Blocks until at least n frames have arrived or the timeout passes, and returns whether the
  // count was reached. The predicate also absorbs spurious wakeups.
  bool waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, timeout, [&] { return frames.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<KivoVideoFrame> frames;
};

// Intervals are in nanoseconds, as the checks below show: 15 fps gives 66666666, and 0 fps gives
// 100000.
KivoCaptureFormat Format(int w, int h, int fps) { return KivoCapture::DesiredFormat(w, h, fps); }

// Each plane is handed over separately, and the frame is odd-sized. The chroma planes round up to
// (641+1)/2 = 321 by (361+1)/2 = 181, so the packed picture holds 641*361 + 2*321*181 bytes. The
// output must carry the same bytes with a chroma stride of 321.
TEST(FakeVideoCapturer, HostFrameOfOddSizeReadsExactlyItsPlanes) {
  AVFakeVideoCapturer capturer(false);
  FrameRecorder sink;
  capturer.setSink(&sink);
  ASSERT_TRUE(capturer.Start(capturer.GetSupportedFormats()[0]));
  const std::vector<uint8_t> packed = IndexedI420(641, 361, 77);
  // Each plane in its own allocation of exactly its size: a read past one is an ASan report.
  std::vector<uint8_t> y(packed.begin(), packed.begin() + 641 * 361);
  std::vector<uint8_t> u(packed.begin() + 641 * 361, packed.begin() + 641 * 361 + 321 * 181);
  std::vector<uint8_t> v(packed.begin() + 641 * 361 + 321 * 181, packed.end());
  // This checks that the three slices split the packed buffer exactly, so each plane vector is
  // exactly one plane long.
  ASSERT_EQ(v.size(), 321u * 181u);
  capturer.sendFakeVideoFramePreprocessed(641, 361, y.data(), u.data(), v.data());
  // No waitFor is needed here, because the frame reaches the sink inside
  // sendFakeVideoFramePreprocessed.
  ASSERT_EQ(sink.frames.size(), 1u);
  const KivoI420Buffer& out = *sink.frames[0].buffer;
  EXPECT_EQ(out.width(), 641);
  EXPECT_EQ(out.height(), 361);
  EXPECT_EQ(out.strideU(), 321);
  EXPECT_EQ(out.bytes(), packed);
  EXPECT_EQ(sink.frames[0].rotation, 0);
}

// The first frame is stamped 1000 us. A later frame adds the clock gap, converted from ns to us
// with truncation. For example, 33333333 ns becomes 33333 us, so the second stamp is 34333.
TEST(FakeVideoCapturer, HostFramesAreStampedFromTheirCaptureTime) {
  struct Case {
    int64_t gapNs;
    int64_t second;
  } cases[] = {{40000000, 41000}, {33333333, 34333}, {100000000, 101000}};
  for (const Case& c : cases) {
    AVFakeVideoCapturer capturer(false);
    int64_t now = 5000000000;
    // The lambda holds now by reference, so advancing now between sends moves the capturer's
    // clock.
    capturer.setClockForTests([&now] { return now; });
    FrameRecorder sink;
    capturer.setSink(&sink);
    capturer.Start(capturer.GetSupportedFormats()[0]);
    const std::vector<uint8_t> f = IndexedI420(320, 240, 1);
    const uint8_t* y = f.data();
    const uint8_t* u = y + 320 * 240;
    const uint8_t* v = u + 160 * 120;
    capturer.sendFakeVideoFramePreprocessed(320, 240, y, u, v);
    now += c.gapNs;
    capturer.sendFakeVideoFramePreprocessed(320, 240, y, u, v);
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(sink.frames[0].timestampUs, 1000);
    EXPECT_EQ(sink.frames[1].timestampUs, c.second) << c.gapNs;
  }
}

// Every refusal logs one line and delivers nothing. A frame is refused before Start or after Stop
// (m_running=false), when any plane is null (yuv_data empty), or when either side is zero,
// negative or 4097 (size).
TEST(FakeVideoCapturer, RefusesFramesItCannotTake) {
  RecordingSinks sinks;
  AVFakeVideoCapturer capturer(false);
  FrameRecorder sink;
  capturer.setSink(&sink);
  const std::vector<uint8_t> f = IndexedI420(64, 64, 1);
  const uint8_t* y = f.data();
  const uint8_t* u = y + 64 * 64;
  const uint8_t* v = u + 32 * 32;
  capturer.sendFakeVideoFramePreprocessed(64, 64, y, u, v);
  EXPECT_EQ(sinks.linesWith("AVFakeVideoCapture sendFakeVideoFramePreprocessed fail m_running=false").size(), 1u);
  capturer.Start(capturer.GetSupportedFormats()[0]);
  capturer.sendFakeVideoFramePreprocessed(64, 64, y, nullptr, v);
  EXPECT_EQ(sinks.linesWith("AVFakeVideoCapture sendFakeVideoFramePreprocessed fail yuv_data empty").size(), 1u);
  struct Size {
    int w, h;
  } refused[] = {{0, 64}, {64, 0}, {-2, 64}, {64, -640}, {4097, 64}, {64, 4097}};
  for (const Size& s : refused) capturer.sendFakeVideoFramePreprocessed(s.w, s.h, y, u, v);
  EXPECT_EQ(sinks.linesWith("AVFakeVideoCapture sendFakeVideoFramePreprocessed fail size").size(), 6u);
  EXPECT_TRUE(sink.frames.empty());
  capturer.Stop();
  capturer.sendFakeVideoFramePreprocessed(64, 64, y, u, v);
  // The count now covers both the send before Start and the send after Stop.
  EXPECT_EQ(sinks.linesWith("m_running=false").size(), 2u);
  EXPECT_TRUE(sink.frames.empty());
}

TEST(FakeVideoCapturer, FormatsPausesAndRotations) {
  AVFakeVideoCapturer screen(true), host(false);
  EXPECT_TRUE(screen.IsScreencast());
  EXPECT_FALSE(host.IsScreencast());
  // The host capturer offers four formats, from 1280 wide down to 120 tall, and the third runs at
  // 30 fps (33333333 ns).
  ASSERT_EQ(host.GetSupportedFormats().size(), 4u);
  EXPECT_EQ(host.GetSupportedFormats()[0].width, 1280);
  EXPECT_EQ(host.GetSupportedFormats()[3].height, 120);
  EXPECT_EQ(host.GetSupportedFormats()[2].interval, 33333333);
  EXPECT_EQ(Format(640, 360, 15).interval, 66666666);
  EXPECT_EQ(Format(640, 360, 0).interval, 100000);
  // The pause is the interval truncated to whole milliseconds: 66666666 ns gives 66, and 100000 ns
  // gives 0. Without a desired format the pause is 40.
  EXPECT_EQ(AVFakeVideoCapturer::ScreenPauseMs(Format(640, 360, 15)), 66);
  EXPECT_EQ(AVFakeVideoCapturer::ScreenPauseMs(Format(640, 360, 30)), 33);
  EXPECT_EQ(AVFakeVideoCapturer::ScreenPauseMs(Format(640, 360, 0)), 0);
  EXPECT_EQ(AVFakeVideoCapturer::ScreenPauseMs(std::nullopt), 40);
  // Only 0, 90, 180 and 270 survive. Every other angle, including 360 and -90, becomes 0.
  const std::pair<int, int> rotations[] = {{0, 0}, {90, 90}, {180, 180}, {270, 270}, {45, 0}, {-90, 0}, {360, 0}};
  for (const auto& r : rotations) EXPECT_EQ(KivoCapture::NormalizeRotation(r.first), r.second) << r.first;
}

// Screen grabs are BGRA rows with a stride. They are converted to I420 and fitted to the desired
// 640x360 format. Grabs with a zero width or a negative height are dropped.
TEST(FakeVideoCapturer, ScreenFramesAreConvertedCroppedAndScaled) {
  RecordingSinks sinks;
  AVFakeVideoCapturer capturer(false);  // screen grabs handed in directly
  FrameRecorder sink;
  capturer.setSink(&sink);
  // Before Start: dropped.
  std::vector<uint8_t> bgra(1280 * 720 * 4);
  for (size_t i = 0; i < bgra.size(); i += 4) {
    // The bytes are stored in blue, green, red, alpha order, so this loop paints every pixel
    // opaque red.
    bgra[i] = 0;        // blue
    bgra[i + 1] = 0;    // green
    bgra[i + 2] = 255;  // red
    bgra[i + 3] = 255;
  }
  capturer.OnScreenFrame(1280, 720, bgra.data(), 1280 * 4);
  EXPECT_TRUE(sink.frames.empty());
  // The desired format, not the format passed to Start, sets the output size and the stamp step.
  capturer.SetDesiredVideoFormat(Format(640, 360, 15));
  capturer.Start(capturer.GetSupportedFormats()[0]);
  capturer.OnScreenFrame(1280, 720, bgra.data(), 1280 * 4);
  capturer.OnScreenFrame(1280, 720, bgra.data(), 1280 * 4);
  capturer.OnScreenFrame(0, 720, bgra.data(), 1280 * 4);
  capturer.OnScreenFrame(1280, -1, bgra.data(), 1280 * 4);
  // Only the two well-formed grabs made after Start arrive.
  ASSERT_EQ(sink.frames.size(), 2u);
  for (const KivoVideoFrame& f : sink.frames) {
    ASSERT_EQ(f.width(), 640);
    ASSERT_EQ(f.height(), 360);
    // Pure red in BT.601 limited range: Y 81, U 90, V 240.
    EXPECT_NEAR(f.buffer->dataY()[180 * 640 + 320], 81, 3);
    EXPECT_NEAR(f.buffer->dataU()[90 * 320 + 160], 90, 3);
    EXPECT_NEAR(f.buffer->dataV()[90 * 320 + 160], 240, 3);
  }
  // The two grabs are sent back to back, yet their stamps differ by exactly 66666 us. That is the
  // 15 fps interval (66666666 ns / 1000), so screen stamps follow the desired format.
  EXPECT_EQ(sink.frames[1].timestampUs - sink.frames[0].timestampUs, 66666);
  // Two 1280x720 grabs produce one line, so a grab is logged only when its size differs from the
  // previous one. The previous size starts at 0x0.
  EXPECT_EQ(sinks.linesWith("desktop_frame width:1280height720flast_widthps0last_height0").size(), 1u);
  EXPECT_EQ(sinks.linesWith("adaptedFrame width:640height360flast_widthps0last_height0").size(), 1u);
  // A 4:3 grab into 16:9 keeps the centre rows: a band of another colour at the top goes.
  std::vector<uint8_t> tall(640 * 480 * 4, 0);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint8_t* p = &tall[(static_cast<size_t>(y) * 640 + x) * 4];
      p[0] = p[1] = p[2] = (y < 50 || y >= 430) ? 255 : 0;  // white bands, black centre
    }
  capturer.OnScreenFrame(640, 480, tall.data(), 640 * 4);
  ASSERT_EQ(sink.frames.size(), 3u);
  const KivoVideoFrame& cropped = sink.frames[2];
  EXPECT_EQ(cropped.width(), 640);
  EXPECT_EQ(cropped.height(), 360);
  // Output row 2 comes from source row 62, which is black, so its luma stays near 16.
  EXPECT_LT(cropped.buffer->dataY()[2 * 640 + 320], 30);  // top row: black (the band was cut off)
  // The last size logged is now 1280x720, from the red grabs before this one.
  EXPECT_EQ(sinks.linesWith("desktop_frame width:640height480flast_widthps1280last_height720").size(), 1u);
}

// Records each setSize and counts renderFrame calls without looking at pixels.
class RecordingView : public KivoVideoView {
 public:
  void setSize(int32_t w, int32_t h) override { sizes.emplace_back(w, h); }
  void renderFrame(int32_t, int32_t, const uint8_t*, const uint8_t*, const uint8_t*) override { ++rendered; }
  std::vector<std::pair<int, int>> sizes;
  int rendered = 0;
};

// Records first-frame reports and copies each remote payload. onData runs after the copy, so a
// test can act from inside the callback.
class RenderHandler : public KivoMediaEngineHandler {
 public:
  void onFirstRemoteVideoFrame(int32_t w, int32_t h) override { firstRemote.emplace_back(w, h); }
  void onFirstLocalVideoFrame(int32_t w, int32_t h) override { firstLocal.emplace_back(w, h); }
  void onRecvRemoteVideoData(int32_t type, int32_t w, int32_t h, const uint8_t* data, uint32_t length,
                             int32_t rotation) override {
    data_.push_back({type, w, h, length, rotation, std::vector<uint8_t>(data, data + length)});
    if (onData) onData();
  }
  struct Data {
    int type, w, h;
    uint32_t length;
    int rotation;
    std::vector<uint8_t> bytes;
  };
  std::vector<std::pair<int, int>> firstRemote, firstLocal;
  std::vector<Data> data_;
  std::function<void()> onData;
};

// Copies an IndexedI420 picture with tight strides. Chroma sides round up, so 641 gives 321.
KivoVideoFrame Picture(int w, int h, int rotation, uint32_t index = 1) {
  const std::vector<uint8_t> f = IndexedI420(w, h, index);
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  KivoVideoFrame frame;
  frame.buffer = KivoI420Buffer::Copy(w, h, f.data(), w, f.data() + w * h, cw, f.data() + w * h + cw * ch, cw);
  frame.rotation = rotation;
  return frame;
}

// With remote data on, the handler gets the frame as stored: 640x360, rotation 90, and 640*360*3/2
// = 345600 bytes of packed I420. The view is sized 360x640 for the turn and draws nothing.
TEST(RenderAdapters, RemoteDataCarriesTheFrameWhileTheViewTakesTheTurnedSize) {
  RecordingView view;
  RenderHandler handler;
  KivoRenderAdapters adapters;
  VideoRendererAdapter* remote = adapters.createRemoteRenderer(&handler, &view);
  adapters.setRemoteVideoDataCallback(true);
  remote->OnFrame(Picture(640, 360, 90));
  remote->OnFrame(Picture(640, 360, 90));
  // Two frames of the same size produce one setSize call.
  ASSERT_EQ(view.sizes.size(), 1u);
  EXPECT_EQ(view.sizes[0], std::make_pair(360, 640));
  ASSERT_EQ(handler.data_.size(), 2u);
  EXPECT_EQ(handler.data_[0].type, 1);
  EXPECT_EQ(handler.data_[0].w, 640);
  EXPECT_EQ(handler.data_[0].h, 360);
  EXPECT_EQ(handler.data_[0].length, 345600u);
  EXPECT_EQ(handler.data_[0].rotation, 90);
  EXPECT_EQ(handler.data_[0].bytes, IndexedI420(640, 360, 1));
  EXPECT_EQ(handler.firstRemote.size(), 1u);
  EXPECT_EQ(view.rendered, 0);
  // Off again: the next frame is drawn.
  adapters.setRemoteVideoDataCallback(false);
  remote->OnFrame(Picture(640, 360, 90));
  EXPECT_EQ(view.rendered, 1);
  EXPECT_EQ(handler.data_.size(), 2u);
}

// After a reset, the next frame counts as a first frame again. The handler gets another
// first-local report, and the view gets setSize even though the size is unchanged.
TEST(RenderAdapters, ResetMakesTheNextFrameAFirstFrameAgain) {
  RecordingView view;
  RenderHandler handler;
  KivoRenderAdapters adapters;
  VideoRendererAdapter* local = adapters.createLocalRenderer(&handler, &view);
  local->OnFrame(Picture(320, 240, 0));
  local->OnFrame(Picture(320, 240, 0));
  EXPECT_EQ(handler.firstLocal.size(), 1u);
  EXPECT_EQ(view.sizes.size(), 1u);
  adapters.resetLocalRenderer();
  local->OnFrame(Picture(320, 240, 0));
  EXPECT_EQ(handler.firstLocal.size(), 2u);
  EXPECT_EQ(view.sizes.size(), 2u);  // setSize even at the same size
  // All three frames were drawn, so a reset does not drop frames.
  EXPECT_EQ(view.rendered, 3);
  // After unregistering, frames are still drawn but no handler call is made.
  adapters.unRegisterLocalHandler();
  adapters.resetLocalRenderer();
  local->OnFrame(Picture(320, 240, 0));
  EXPECT_EQ(handler.firstLocal.size(), 2u);
  EXPECT_EQ(view.rendered, 4);
}

// This remote renderer has no view. Data switched on after the first frame is sent from the next
// frame on: 641*361 + 2*321*181 = 347603 bytes, packed with no padding.
TEST(RenderAdapters, RemoteDataSwitchedOnAfterTheSizeWasTakenArrivesAtOnce) {
  RenderHandler handler;
  KivoRenderAdapters adapters;
  VideoRendererAdapter* remote = adapters.createRemoteRenderer(&handler, nullptr);
  remote->OnFrame(Picture(641, 361, 0));
  EXPECT_TRUE(handler.data_.empty());
  adapters.setRemoteVideoDataCallback(true);
  remote->OnFrame(Picture(641, 361, 0, 5));
  ASSERT_EQ(handler.data_.size(), 1u);
  EXPECT_EQ(handler.data_[0].length, 641u * 361u + 2u * 321u * 181u);
  EXPECT_EQ(handler.data_[0].bytes, IndexedI420(641, 361, 5));
}

// The handler unregisters itself inside its own data callback. The first frame still arrives, the
// second finds no handler, and the test finishing shows the call returned.
TEST(RenderAdapters, UnregisteringInsideTheHandlersOwnCallbackDoesNotDeadlock) {
  RenderHandler handler;
  KivoRenderAdapters adapters;
  VideoRendererAdapter* remote = adapters.createRemoteRenderer(&handler, nullptr);
  adapters.setRemoteVideoDataCallback(true);
  handler.onData = [&] { adapters.unRegisterRemoteHandler(); };
  remote->OnFrame(Picture(320, 240, 0));
  remote->OnFrame(Picture(320, 240, 0));
  EXPECT_EQ(handler.data_.size(), 1u);
}

// While enabled, frames pass through unchanged and their index can be read back. Once disabled,
// they are replaced with black: Y bytes of 16, and 128 at the first chroma byte (offset 320*240).
TEST(VideoTrack, DisabledTrackHandsOutBlackFrames) {
  KivoVideoTrack track("video_label");
  FrameRecorder sink;
  track.AddOrUpdateSink(&sink);
  track.OnFrame(Picture(320, 240, 0));
  EXPECT_TRUE(track.set_enabled(false));
  track.OnFrame(Picture(320, 240, 0));
  ASSERT_EQ(sink.frames.size(), 2u);
  EXPECT_EQ(ReadIndex(sink.frames[0].buffer->dataY(), 320, 320, 240), 1);
  const auto& black = sink.frames[1].buffer->bytes();
  EXPECT_EQ(black[0], 16);
  EXPECT_EQ(black[320 * 240], 128);
  track.RemoveSink(&sink);
  // After RemoveSink, the track no longer reaches the recorder.
  track.OnFrame(Picture(320, 240, 0));
  EXPECT_EQ(sink.frames.size(), 2u);
}

// Capture type 1 builds a non-screencast fake capturer and logs the requested size and rate. Type
// 7 builds none, so switchCamera fails and frames sent to it log a failure.
TEST(KivoCaptureTest, CaptureTypesChooseTheirCapturer) {
  RecordingSinks sinks;
  KivoCapture host(1280, 720, 30, 1, "");
  EXPECT_TRUE(host.hasCapturer());
  EXPECT_FALSE(host.fakeCapturer()->IsScreencast());
  EXPECT_EQ(sinks.linesWith("KivoCapture::KivoCapture width:[1280], height:[720], fps:[30], captureType:[1]").size(), 1u);
  EXPECT_EQ(sinks.linesWith("desiredVideoFormat width:1280height720fps30").size(), 1u);
  KivoCapture unknown(640, 360, 15, 7, "");
  EXPECT_FALSE(unknown.hasCapturer());
  EXPECT_FALSE(unknown.switchCamera());
  unknown.sendFakeVideoFramePreprocessed(2, 2, nullptr, nullptr, nullptr);
  EXPECT_EQ(sinks.linesWith("KivoCapture::sendFakeVideoFramePreprocessed fail").size(), 1u);
  // A camera id that names no device: no capturer.
  KivoCapture camera(640, 360, 15, 0, "/dev/no-such-camera");
  EXPECT_FALSE(camera.hasCapturer());
  EXPECT_FALSE(camera.switchCamera());
}

}  // namespace
