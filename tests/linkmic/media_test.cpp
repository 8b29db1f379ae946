// The studio's mixed picture and sound into the engine: video frames on the
// caller's thread, audio in 441-frame chunks on the "task_pool_deliver" pool,
// with the delay rules, against the recording engine and an injected clock.
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/platform_thread.h"
#include "base/sequenced_worker_pool.h"
#include "hostlink/log_capture.h"
#include "linkmic_fixture.h"

namespace linkmic_test {
namespace {

using pellum::test::EngineCall;
constexpr uint64_t kMs = 1000000ULL;
constexpr int64_t kMsSigned = 1000000LL;
constexpr uint64_t kBase = 1000000 * kMs;  // the injected clock starts at 1,000 s

std::atomic<uint64_t> g_now{kBase};
uint64_t TestClock() { return g_now.load(); }

class LinkMicMediaTest : public LinkMicTest {
 protected:
  void SetUp() override {
    LinkMicTest::SetUp();
    g_now = kBase;
    mgr()->SetClockForTesting(&TestClock);
    pool = new base::SequencedWorkerPool(1, "task_pool_deliver");
    OnPool([] { KivoMgr::instance()->ResetAudioBufferForTesting(); });
    poolThread = OnPool([] { return base::PlatformThread::GetName(); });
  }
  void TearDown() override {
    pool->Shutdown(0);
    pool = nullptr;
    mgr()->SetClockForTesting(nullptr);
    LinkMicTest::TearDown();
  }

  // Runs `f` on the delivery pool and waits for its result.
  template <typename F>
  auto OnPool(F f) -> decltype(f()) {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(f);
    auto result = task->get_future();
    EXPECT_TRUE(pool->PostTask(FROM_HERE, [task] { (*task)(); }));
    return result.get();
  }

  // Delivers `frames` stereo sample frames of the running sample counter,
  // captured `age` before the injected now, and returns the buffer's state.
  KivoMgr::AudioBufferState Deliver(unsigned frames, int64_t ageNs, unsigned channels = 2) {
    std::vector<int16_t> block(size_t(frames) * channels);
    for (auto& s : block) s = int16_t(counter++);
    delivered.insert(delivered.end(), reinterpret_cast<const char*>(block.data()),
                     reinterpret_cast<const char*>(block.data() + block.size()));
    const uint64_t ts = uint64_t(int64_t(g_now.load()) - ageNs);
    return OnPool([&] {
      KivoMgr::instance()->DeliverAudioFrame(reinterpret_cast<const unsigned char*>(block.data()), frames,
                                             channels * 2, channels, 44100, ts);
      return KivoMgr::instance()->AudioBufferForTesting();
    });
  }

  std::vector<EngineCall> Chunks() { return engine->CallsOf("sendFakeAudioFrame"); }
  // The bytes of every chunk sent so far, in order.
  std::string SentBytes() {
    std::string all;
    for (const auto& c : Chunks()) all += c.args.at(5);
    return all;
  }
  // Every chunk is 441 frames of the block's format, sent on the pool.
  void ExpectChunkShape(unsigned bytesPerFrame, unsigned channels) {
    for (const auto& c : Chunks()) {
      EXPECT_EQ("441", c.args[0]);
      EXPECT_EQ(std::to_string(bytesPerFrame), c.args[1]);
      EXPECT_EQ(std::to_string(channels), c.args[2]);
      EXPECT_EQ("44100", c.args[3]);
      EXPECT_EQ(size_t(441) * bytesPerFrame, c.args[5].size());
      EXPECT_EQ(poolThread, c.thread);
    }
  }
  // Bytes sent + bytes kept = bytes delivered, and the sent bytes are the
  // delivered stream's start, in order.
  void ExpectNothingLost(const KivoMgr::AudioBufferState& state) {
    const std::string sent = SentBytes();
    EXPECT_EQ(delivered.size(), sent.size() + size_t(state.write - state.read));
    EXPECT_TRUE(delivered.compare(0, sent.size(), sent) == 0) << "sent bytes differ from the delivered stream";
  }

  scoped_refptr<base::SequencedWorkerPool> pool;
  std::string poolThread;
  std::string delivered;
  int counter = 1;
};

// Stereo blocks of 1,024 frames: two chunks each time, 568, 1,136 and 1,704
// bytes kept; the third block's first chunk carries the previous delay + 23.
TEST_F(LinkMicMediaTest, StereoBlocksGoOutIn441FrameChunks) {
  auto s1 = Deliver(1024, 40 * kMs);
  EXPECT_EQ(568, s1.write - s1.read);
  EXPECT_EQ(40, s1.lastDelay);
  auto s2 = Deliver(1024, 55 * kMs);
  EXPECT_EQ(1136, s2.write - s2.read);
  auto s3 = Deliver(1024, 70 * kMs);
  EXPECT_EQ(1704, s3.write - s3.read);
  EXPECT_EQ(70, s3.lastDelay);

  const auto chunks = Chunks();
  ASSERT_EQ(6u, chunks.size());
  std::vector<std::string> delays;
  for (const auto& c : chunks) delays.push_back(c.args[4]);
  // Block 2 kept less than half a chunk (568 < 882): its own delay; block 3
  // kept 1,136: its first chunk carries 55 + 23.
  EXPECT_EQ((std::vector<std::string>{"40", "40", "55", "55", "78", "70"}), delays);
  ExpectChunkShape(4, 2);
  ExpectNothingLost(s3);
}

// Twenty-four blocks of 4,096 bytes fill the buffer up to 98,304: the 25th
// finds room equal to its size and moves the unsent bytes to the start.
TEST_F(LinkMicMediaTest, ABlockThatExactlyFillsTheRoomTakesTheCompaction) {
  KivoMgr::AudioBufferState state;
  for (int i = 0; i < 24; i++) state = Deliver(1024, 10 * kMs);
  EXPECT_EQ(98304, state.write);
  EXPECT_EQ(1284, state.write - state.read);
  state = Deliver(1024, 10 * kMs);
  EXPECT_EQ(5292, state.read);
  EXPECT_EQ(1284 + 4096, state.write);
  ExpectChunkShape(4, 2);
  ExpectNothingLost(state);
}

// The delay reaches the engine as its low 16 bits; a capture time stamp
// after now counts as no delay.
TEST_F(LinkMicMediaTest, DelayTable) {
  struct Case {
    int64_t age;
    const char* sent;
  } const cases[] = {
      {70000 * kMsSigned, "4464"},     // 70,000 mod 65,536
      {-5000 * kMsSigned, "0"},        // time stamp 5 s ahead of the clock
      {kMsSigned * 3 / 2, "1"},        // whole milliseconds
      {65535 * kMsSigned, "65535"},
      {0, "0"},
  };
  for (const Case& c : cases) {
    engine->Clear();
    auto state = Deliver(441, c.age);  // one whole chunk, nothing kept before or after
    ASSERT_EQ(0, state.write - state.read);
    const auto chunks = Chunks();
    ASSERT_EQ(1u, chunks.size());
    EXPECT_EQ(c.sent, chunks[0].args[4]) << "age " << c.age;
  }
}

// A block larger than the buffer's room is handed over chunk by chunk as it
// comes: nothing is written past the buffer (ASan) and nothing is lost.
TEST_F(LinkMicMediaTest, ABlockLargerThanTheBufferGoesOutChunkByChunk) {
  auto state = Deliver(1000, 20 * kMs);  // 4,000 bytes: two chunks, 472 kept
  EXPECT_EQ(472, state.write - state.read);
  state = Deliver(50000, 30 * kMs);  // 200,000 bytes
  EXPECT_EQ((472 + 200000) % 1764, state.write - state.read);
  EXPECT_LE(state.write, 102400);
  EXPECT_EQ(size_t((4000 + 200000) / 1764), Chunks().size());
  ExpectChunkShape(4, 2);
  ExpectNothingLost(state);
  // The next ordinary block goes on from there.
  state = Deliver(1024, 30 * kMs);
  ExpectNothingLost(state);
}

// Mono and other layouts chunk by their own sample frame size.
TEST_F(LinkMicMediaTest, MonoChunksAre882Bytes) {
  auto state = Deliver(1000, 20 * kMs, 1);
  EXPECT_EQ(2000 - 2 * 882, state.write - state.read);
  ExpectChunkShape(2, 1);
  ExpectNothingLost(state);
}

// On the guest the audio buffer stays untouched and nothing is sent; without
// an engine nothing happens either.
TEST_F(LinkMicMediaTest, NoAudioFromTheGuestOrWithoutAnEngine) {
  auto before = Deliver(500, 10 * kMs);  // 2,000 bytes: one chunk, 236 kept
  ASSERT_EQ(1u, Chunks().size());
  controller()->setRoleType(1);
  auto after = Deliver(1024, 10 * kMs);
  EXPECT_EQ(before.read, after.read);
  EXPECT_EQ(before.write, after.write);
  EXPECT_EQ(1u, Chunks().size());
  controller()->setRoleType(0);
  controller()->setEngineForTesting(nullptr);
  after = Deliver(1024, 10 * kMs);
  EXPECT_EQ(before.write, after.write);
  controller()->setEngineForTesting(engine);
  EXPECT_EQ(1u, Chunks().size());
}

// Video goes to the engine at once on the calling thread, for the anchor and
// the guest; without an engine it is dropped.
TEST_F(LinkMicMediaTest, VideoFramesGoToTheEngineOnTheCallersThread) {
  const unsigned w = 1280, h = 720;
  std::vector<unsigned char> picture(w * h * 3 / 2);
  memset(picture.data(), 81, w * h);
  memset(picture.data() + w * h, 90, w * h / 4);
  memset(picture.data() + w * h + w * h / 4, 240, w * h / 4);
  unsigned char* planes[3] = {picture.data(), picture.data() + w * h, picture.data() + w * h + w * h / 4};
  for (int role : {0, 1}) {
    controller()->setRoleType(role);
    std::thread output([&] {
      pthread_setname_np(pthread_self(), "video-output");
      mgr()->DeliverVideoFrame(w, h, planes);
    });
    output.join();
  }
  controller()->setEngineForTesting(nullptr);
  mgr()->DeliverVideoFrame(w, h, planes);
  controller()->setEngineForTesting(engine);
  const auto frames = engine->CallsOf("sendFakeVideoFrame");
  ASSERT_EQ(2u, frames.size());
  for (const auto& f : frames) {
    EXPECT_EQ((std::vector<std::string>{"1280", "720", "81", "90", "240"}), f.args);
    EXPECT_EQ("video-output", f.thread);
  }
  EXPECT_TRUE(engine->CallsOf("sendFakeAudioFrame").empty());
}

}  // namespace
}  // namespace linkmic_test
