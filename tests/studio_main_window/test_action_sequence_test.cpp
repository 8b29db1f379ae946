// The test-action sequence: each step starts only once the one before it has
// settled, whatever the machine's load.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <util/base.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestActionSequence.h"
#include "support/test_loop.h"

namespace {
using namespace std::chrono_literals;
using pellum::test::RunLoopUntil;

struct Recorder {
  std::vector<std::string> ran;
  bool busy = false;
  uint64_t frameTime = 1;
  TestActionSequence::Hooks Hooks(std::function<void(const QString&)> also = {}) {
    TestActionSequence::Hooks hooks;
    hooks.run = [this, also](const QString& action) {
      ran.push_back(action.toStdString());
      if (also) also(action);
      return action != "nonsense";
    };
    hooks.busy = [this] { return busy; };
    hooks.frameTime = [this] { return frameTime; };
    return hooks;
  }
};

TEST(TestActionSequence, ParsesStepsAndDropsEmptyOnes) {
  EXPECT_EQ(QStringList({"a", "wait:10", "until-log:x y"}), TestActionSequence::Parse(" a,,wait:10 , until-log:x y,"));
  EXPECT_TRUE(TestActionSequence::Parse("").isEmpty());
}

// A step waits for frames and for the busy hook; it never starts while an
// earlier step is still inside a nested loop.
TEST(TestActionSequence, EachStepWaitsForTheOneBeforeToSettle) {
  Recorder r;
  QObject owner;
  auto hooks = r.Hooks([&](const QString& action) {
    if (action == "start-output") r.busy = true;
    if (action == "modal") {
      // A nested loop, as a modal dialog runs: the next step must wait.
      QEventLoop loop;
      QTimer::singleShot(100, &loop, &QEventLoop::quit);
      loop.exec();
      r.ran.push_back("modal-closed");
    }
  });
  auto* seq = new TestActionSequence("first,start-output,after-output,modal,last,nonsense", hooks, &owner);
  seq->Start();
  // No new frame: nothing starts.
  pellum::test::RunLoopFor(100ms);
  EXPECT_TRUE(r.ran.empty());
  // Frames come: the first two steps run; the output keeps the third waiting.
  QTimer frames;
  QObject::connect(&frames, &QTimer::timeout, [&] { ++r.frameTime; });
  frames.start(5);
  ASSERT_TRUE(RunLoopUntil([&] { return r.ran.size() == 2; }));
  pellum::test::RunLoopFor(100ms);
  EXPECT_EQ((std::vector<std::string>{"first", "start-output"}), r.ran);
  r.busy = false;
  ASSERT_TRUE(RunLoopUntil([&] { return seq->finished(); }, 10s));
  EXPECT_EQ((std::vector<std::string>{"first", "start-output", "after-output", "modal", "modal-closed", "last",
                                      "nonsense"}),
            r.ran);
}

// libobs's audio thread shows an added audio source's scene item behind its
// buffering, and the graphics thread activates the source after that: a step
// waits while a show is pending, and only the frames after that count.
TEST(TestActionSequence, FramesCountOnlyOnceNoSceneItemShowIsPending) {
  Recorder r;
  QObject owner;
  bool pending = true;
  auto hooks = r.Hooks();
  hooks.sceneAudioPending = [&] { return pending; };
  auto* seq = new TestActionSequence("first,second", hooks, &owner);
  seq->Start();
  QTimer frames;
  QObject::connect(&frames, &QTimer::timeout, [&] { ++r.frameTime; });
  frames.start(5);
  // Frames while a show is pending: the start-up does not settle.
  pellum::test::RunLoopFor(150ms);
  EXPECT_TRUE(r.ran.empty());
  // Nothing pending, but no frame after that: still waiting.
  frames.stop();
  pending = false;
  pellum::test::RunLoopFor(150ms);
  EXPECT_TRUE(r.ran.empty());
  frames.start(5);
  ASSERT_TRUE(RunLoopUntil([&] { return r.ran.size() == 1; }));
  // The step queued a show: frames do not settle it until the show is done.
  pending = true;
  pellum::test::RunLoopFor(150ms);
  EXPECT_EQ((std::vector<std::string>{"first"}), r.ran);
  pending = false;
  ASSERT_TRUE(RunLoopUntil([&] { return seq->finished(); }));
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), r.ran);
}

TEST(TestActionSequence, WaitsForTimeLogLinesAndFiles) {
  Recorder r;
  QObject owner;
  r.frameTime = 0;  // no video: frames are not waited for
  const std::string file =
      (std::filesystem::temp_directory_path() / ("seq-" + std::to_string(getpid()))).string();
  std::filesystem::remove(file);
  const auto start = std::chrono::steady_clock::now();
  auto* seq = new TestActionSequence(
      QString::fromStdString("a,wait:300,b,until-log:marker 42,c,until-file:" + file + ",d"), r.Hooks(), &owner);
  seq->Start();
  ASSERT_TRUE(RunLoopUntil([&] { return r.ran.size() == 2; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // A line logged before the step before it does not count; one after does.
  pellum::test::RunLoopFor(100ms);
  EXPECT_EQ(2u, r.ran.size());
  blog(LOG_INFO, "marker 42 from another thread's point of view");
  ASSERT_TRUE(RunLoopUntil([&] { return r.ran.size() == 3; }));
  EXPECT_EQ("c", r.ran.back());
  pellum::test::RunLoopFor(100ms);
  EXPECT_EQ(3u, r.ran.size());
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  ASSERT_TRUE(RunLoopUntil([&] { return seq->finished(); }));
  EXPECT_EQ("d", r.ran.back());
  std::filesystem::remove(file);
}

// "until-NAME:ARG" waits for the hooks' condition NAME, asked with ARG; a
// name no condition has is an action like any other.
TEST(TestActionSequence, WaitsForTheHooksConditions) {
  Recorder r;
  QObject owner;
  r.frameTime = 0;
  bool shown = false;
  std::vector<std::string> asked;
  auto hooks = r.Hooks();
  hooks.conditions["shown"] = [&](const QString& arg) {
    asked.push_back(arg.toStdString());
    return shown;
  };
  auto* seq = new TestActionSequence("a,until-shown:white,b,until-other:x", hooks, &owner);
  seq->Start();
  ASSERT_TRUE(RunLoopUntil([&] { return asked.size() >= 3; }));
  EXPECT_EQ((std::vector<std::string>{"a"}), r.ran);
  EXPECT_EQ("white", asked.back());
  shown = true;
  ASSERT_TRUE(RunLoopUntil([&] { return seq->finished(); }));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "until-other:x"}), r.ran);
}

// A step that never settles is logged and the list goes on.
TEST(TestActionSequence, AStepThatNeverSettlesIsLoggedAndTheListGoesOn) {
  Recorder r;
  QObject owner;
  r.busy = true;
  r.frameTime = 0;
  const uint64_t mark = TestActionSequence::LogMark();
  auto* seq = new TestActionSequence("a,b", r.Hooks(), &owner, 200ms);
  seq->Start();
  ASSERT_TRUE(RunLoopUntil([&] { return seq->finished(); }, 5s));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), r.ran);
  EXPECT_TRUE(TestActionSequence::LoggedSince(mark, "test action did not settle in time: start-up"));
  EXPECT_TRUE(TestActionSequence::LoggedSince(mark, "test action did not settle in time: a"));
}

}  // namespace
