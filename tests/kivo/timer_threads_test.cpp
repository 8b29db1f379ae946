// The managers' timer threads end with the timer: a timer stopped by a reply, a leave or a new
// request is waited for by the stopping side, so a process that never destroys the engine
// (a studio that leaves its channel and quits) has no finished timer thread left behind.
#include "kivo_one_shot_timer.h"
#include "signaling_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

// A flag another thread can wait for, with one overall bound.
class Flag {
 public:
  void set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    cond_.notify_all();
  }
  bool wait(std::chrono::milliseconds bound = 30s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, bound, [&] { return set_; });
  }
  bool isSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool set_ = false;
};

TEST(KivoOneShotTimer, AStoppedTimerIsJoinedByTheStoppingSide) {
  struct Case {
    const char* name;
    std::function<void(KivoOneShotTimer&)> stop;
  } cases[] = {
      {"cancel", [](KivoOneShotTimer& t) { t.cancel(); }},
      {"cancel before the thread waits", [](KivoOneShotTimer& t) { t.cancel(); }},
      {"a new start", [](KivoOneShotTimer& t) { t.start(1h, nullptr, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KivoOneShotTimer timer;
    Flag began;
    std::atomic<int> ends{0}, expiries{0};
    ASSERT_TRUE(timer.start(
        1h, [&] { began.set(); },
        [&](bool expired) {
          ++ends;
          if (expired) ++expiries;
        }));
    if (std::string(c.name) != "cancel before the thread waits") ASSERT_TRUE(began.wait());
    c.stop(timer);
    // The stopped thread has run its end callback and is gone when the stop returns.
    EXPECT_EQ(ends.load(), 1);
    EXPECT_EQ(expiries.load(), 0);
    EXPECT_EQ(timer.threads(), std::string(c.name) == "a new start" ? 1u : 0u);
  }
}

TEST(KivoOneShotTimer, AnExpiredTimerReportingIsNotWaitedForAndIsJoinedLater) {
  // The end callback of an expired timer waits for the stopping side's cancel to return: a
  // cancel that waited for the thread would never return.
  KivoOneShotTimer timer;
  Flag reporting, cancelReturned, reported;
  bool sawCancelReturn = false;
  ASSERT_TRUE(timer.start(0ms, nullptr, [&](bool expired) {
    if (!expired) return;
    reporting.set();
    sawCancelReturn = cancelReturned.wait();
    reported.set();
  }));
  ASSERT_TRUE(reporting.wait());
  timer.cancel();
  cancelReturned.set();
  ASSERT_TRUE(reported.wait());
  EXPECT_TRUE(sawCancelReturn);
  // Finished now: the next stop joins it.
  while (timer.running()) std::this_thread::yield();
  timer.cancel();
  EXPECT_EQ(timer.threads(), 0u);
}

TEST(KivoOneShotTimer, CancelFromItsOwnEndCallbackDoesNotWaitForItself) {
  KivoOneShotTimer timer;
  Flag done;
  ASSERT_TRUE(timer.start(0ms, nullptr, [&](bool) {
    timer.cancel();
    done.set();
  }));
  ASSERT_TRUE(done.wait());
}

const char kAnswer[] =
    R"({"api":"sdpCandidate","data":{"channelId":"ch-1","sdpInfo":{"sdp":"v=0","type":"answer"}}})";

TEST(KivoManagersTimerThreads, RepliesAndLeavingLeaveNoTimerThreadBehind) {
  // Long timers: only the replies end them.
  KivoTiming t;
  t.joinTimeout = t.leaveTimeout = t.replyTimeout = 1h;
  ScopedTiming timing(t);
  SignalingStack s;
  KivoChannelConfig channel;
  channel.channelId = "ch-1";

  ASSERT_EQ(s.channel.joinChannel(channel), 0);
  EXPECT_EQ(s.channel.timerThreads(), 1u);
  s.deliver(ParseJson(R"({"api":"joinChannel","errorCode":0,"data":{"channelId":"ch-1"}})"));
  EXPECT_EQ(s.engine.count("onJoinChannel ch-1 0"), 1u);
  EXPECT_EQ(s.channel.timerThreads(), 0u);

  ASSERT_EQ(s.message.sendSdpCandidate("ch-1", {"v=0", true}, {}), 0);
  EXPECT_EQ(s.message.timerThreads(), 1u);
  s.deliver(ParseJson(kAnswer));
  EXPECT_EQ(s.engine.count("onReceiveSdpCandidates ch-1"), 1u);
  EXPECT_EQ(s.message.timerThreads(), 0u);

  // Leaving while the join and the description exchange still wait: both end at once.
  ASSERT_EQ(s.channel.joinChannel(channel), 0);
  ASSERT_EQ(s.message.sendSdpCandidate("ch-1", {"v=0", true}, {}), 0);
  s.message.stopTimer();
  EXPECT_EQ(s.message.timerThreads(), 0u);
  ASSERT_EQ(s.channel.leaveChannel("ch-1", ""), 0);
  EXPECT_EQ(s.channel.timerThreads(), 1u);  // the leave timer
  s.deliver(ParseJson(R"({"api":"leaveChannel","errorCode":0,"data":{"channelId":"ch-1"}})"));
  EXPECT_EQ(s.engine.count("onLeaveChannel ch-1 0"), 1u);
  EXPECT_EQ(s.channel.timerThreads(), 0u);
  EXPECT_FALSE(s.channel.leaveTimerRunning());

  // A call answered by the callee.
  s.call.setCallTimeout(3600);
  ASSERT_EQ(s.call.call("ch-1", "u2", "", channel), 0);
  EXPECT_EQ(s.call.timerThreads(), 1u);
  s.call.onReceiveMessage(
      R"({"api":"answered","data":{"channelId":"ch-1","calleeUserInfo":{"userId":"u2","role":1},"callResult":1}})");
  EXPECT_EQ(s.call.timerThreads(), 0u);
}

}  // namespace
