// Pure parts of the main window: preview fitting, the low-delay choice, track
// clamping, push-address redaction and the preview snapshot across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PreviewFit.h"
#include "PreviewSnapshot.h"
#include "StreamUrl.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"

namespace {

// Each case is traced through a 6-pixel edge. A 1012x712 widget leaves 1000x700 inside. A 1280x720
// canvas scaled by 1000/1280 is 1000x562.5, truncated to 562, and centred at y = (712-562)/2 = 75.
// A 1612x712 widget leaves 700 of height, so the scale is 700/720, the width is 1244, and x =
// (1612-1244)/2 = 184.
TEST(PreviewFitTest, FitsTheCanvasWithASixPixelEdge) {
  struct Case {
    int w, h;
    uint32_t cx, cy;
    int drawnW, drawnH, x, y;
  };
  // A widget 12 wide has no width left inside the edges. A canvas with zero width has nothing to
  // fit. Both of these give all zeros.
  const Case cases[] = {
      {1012, 712, 1280, 720, 1000, 562, 6, 75},   // wider canvas: letterboxed top and bottom
      {1612, 712, 1280, 720, 1244, 700, 184, 6},  // wider widget: pillarboxed
      {652, 372, 640, 360, 640, 360, 6, 6},       // exact fit
      {12, 300, 1280, 720, 0, 0, 0, 0},           // no room inside the edges: nothing drawn
      {5, 5, 1280, 720, 0, 0, 0, 0},
      {652, 372, 0, 360, 0, 0, 0, 0},             // no canvas yet
  };
  for (const Case& c : cases) {
    PreviewFit fit = FitPreview(c.w, c.h, c.cx, c.cy);
    EXPECT_EQ(c.drawnW, fit.drawnWidth) << c.w << "x" << c.h;
    EXPECT_EQ(c.drawnH, fit.drawnHeight) << c.w << "x" << c.h;
    EXPECT_EQ(c.x, fit.originX) << c.w << "x" << c.h;
    EXPECT_EQ(c.y, fit.originY) << c.w << "x" << c.h;
  }
  // The scale is the drawn width over the canvas width. It is zero whenever nothing is drawn.
  EXPECT_FLOAT_EQ(1000.0f / 1280.0f, FitPreview(1012, 712, 1280, 720).scale);
  EXPECT_FLOAT_EQ(0.0f, FitPreview(5, 5, 1280, 720).scale);
}

// The third argument has a threshold that depends on the second. With 4, 1400 is accepted and 1399
// refused. With 2, 2500 is refused and 3001 accepted. With 1 and 1, even 3500 is refused.
TEST(LowDelayChoiceTest, DependsOnFrequencyCoresAndThreads) {
  EXPECT_TRUE(OBSBasic::LowDelayChoice(2, 4, 1400));
  EXPECT_FALSE(OBSBasic::LowDelayChoice(2, 2, 2500));
  EXPECT_TRUE(OBSBasic::LowDelayChoice(2, 2, 3001));
  EXPECT_FALSE(OBSBasic::LowDelayChoice(2, 4, 1399));
  EXPECT_FALSE(OBSBasic::LowDelayChoice(1, 1, 3500));
}

// Out-of-range values become 1, not the nearest bound, so 5 gives 1 rather than 4. This includes
// 1<<40, which does not fit in an int.
TEST(ClampTrackIndexTest, KeepsTracksOneToFourAndClampsTheRest) {
  EXPECT_EQ(1, ClampTrackIndex(1, "TrackIndex"));
  EXPECT_EQ(4, ClampTrackIndex(4, "TrackIndex"));
  EXPECT_EQ(1, ClampTrackIndex(0, "TrackIndex"));
  EXPECT_EQ(1, ClampTrackIndex(5, "TrackIndex"));
  EXPECT_EQ(1, ClampTrackIndex(-3, "TrackIndex"));
  EXPECT_EQ(1, ClampTrackIndex(1LL << 40, "TrackIndex"));
}

// The server keeps the scheme, host and first path segment. The key is everything after that,
// including further slashes and a query. Without a key, the redacted URL is the input unchanged.
TEST(StreamUrlTest, SplitsAndRedactsTheKey) {
  struct Case {
    const char* url;
    const char* server;
    const char* key;
    const char* redacted;
  };
  const Case cases[] = {
      {"rtmp://127.0.0.1:1935/live/abc", "rtmp://127.0.0.1:1935/live", "abc", "rtmp://127.0.0.1:1935/live/****"},
      {"rtmp://h/app/k?auth=x", "rtmp://h/app", "k?auth=x", "rtmp://h/app/****"},
      {"rtmp://h/app/a/b", "rtmp://h/app", "a/b", "rtmp://h/app/****"},
      {"rtmp://h/app", "rtmp://h/app", "", "rtmp://h/app"},
      {"rtmp://h", "rtmp://h", "", "rtmp://h"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    StreamUrlParts parts = SplitStreamUrl(c.url);
    EXPECT_EQ(c.server, parts.server) << c.url;
    EXPECT_EQ(c.key, parts.key) << c.url;
    EXPECT_EQ(c.redacted, RedactStreamUrl(c.url)) << c.url;
  }
}

// Inside service JSON the key is masked with three stars, not the four that RedactStreamUrl uses.
// The password is dropped, a separate key field is hidden too, and text that is not JSON comes
// back unchanged.
TEST(RedactServiceTextTest, KeepsSchemeHostAndAppButNoKeyOrPassword) {
  const std::string text =
      R"({"type":"rtmp_custom","settings":{"upload_url":"rtmp://h:1935/live/s3cr3tKey","password":"pw123456"}})";
  const std::string redacted = OBSBasic::RedactServiceText(text);
  EXPECT_NE(std::string::npos, redacted.find("rtmp://h:1935/live/***")) << redacted;
  EXPECT_EQ(std::string::npos, redacted.find("s3cr3tKey")) << redacted;
  EXPECT_EQ(std::string::npos, redacted.find("pw123456")) << redacted;
  const std::string separate = R"({"settings":{"server":"rtmp://h/app","key":"abcdef123"}})";
  EXPECT_EQ(std::string::npos, OBSBasic::RedactServiceText(separate).find("abcdef123"));
  EXPECT_EQ("not json", OBSBasic::RedactServiceText("not json"));
}

// The UI thread rewrites the geometry while the graphics thread reads it:
// every read is one whole write, never a mix of two.
TEST(PreviewSnapshotTest, ReadsAreWholeWrites) {
  PreviewSnapshot snapshot;
  std::atomic<bool> stop{false};
  std::atomic<long> torn{0};
  std::thread reader([&] {
    while (!stop) {
      OBSSource scene;
      PreviewSnapshot::Geometry g;
      snapshot.Read(scene, g);
      // Only a snapshot that was never written has zero originX, originY and widgetWidth. The
      // first write (i = 0) already sets widgetWidth to 1.
      const bool initial = g.originX == 0 && g.originY == 0 && g.widgetWidth == 0;
      if (!initial && (g.originY != g.originX * 2 || g.widgetWidth != g.originX + 1)) torn++;
    }
  });
  // Every write keeps originY at twice originX and widgetWidth one above it, so a read that mixes
  // two writes breaks one of those relations.
  for (int i = 0; i < 200000; i++) snapshot.SetGeometry({i, i * 2, 1.0f, i + 1, 0});
  stop = true;
  reader.join();
  EXPECT_EQ(0, torn.load());
}

}  // namespace
