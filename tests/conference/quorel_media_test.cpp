// The conference library: frames, own media, levels and threads.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "quorel_test_util.h"

namespace {

using MediaTest = QuorelFixture;
using Clock = std::chrono::steady_clock;

// Script shared by most media tests: 15 frames a second, and two members whose sizes and colours
// the frame checks below expect. s1 is 320x180 with #112233, and s2 is 160x90 with #445566.
const char* kTwoMembers = R"({
  "frame_rate": 15,
  "members": [
    {"uid": "u1", "stream": "s1", "width": 320, "height": 180, "color": "#112233"},
    {"uid": "u2", "stream": "s2", "width": 160, "height": 90, "color": "#445566"}
  ]
})";

// Linear search that starts at `from` and returns calls.size() when the entry is absent. A missing
// entry therefore sorts after every present one in the `IndexOf(a) < IndexOf(b)` checks. For
// example, with {"initContext","frame"}, IndexOf("mirror:1") is 2, which is not less than
// IndexOf("frame"), which is 1.
size_t IndexOf(const std::vector<std::string>& calls, const std::string& what, size_t from = 0) {
  for (size_t i = from; i < calls.size(); ++i)
    if (calls[i] == what) return i;
  return calls.size();
}

TEST_F(MediaTest, AttachedViewGetsInitContextOnceThenColouredFramesAtTheScriptedRate) {
  Start(kTwoMembers);
  JoinOk();
  SubscribeOk("s1");
  ASSERT_EQ(client_->AttachRenderView("s1", &v1_), 0);
  // At 15 frames a second, 40 frames take about 2.7 s, so the 2-second window below is filled. The
  // 10000 ms limit leaves room on a slow machine.
  ASSERT_TRUE(v1_.WaitForFrames(40, 10000));
  const auto calls = v1_.Calls();
  // The context must be set up before anything else reaches the view, and only once even after
  // many frames.
  ASSERT_EQ(calls[0], "initContext");
  EXPECT_EQ(v1_.CountOf("initContext"), 1u);
  // A member's view is neither mirrored nor explicitly unmirrored.
  EXPECT_EQ(v1_.CountOf("mirror:1") + v1_.CountOf("mirror:0"), 0u);
  const auto frames = v1_.Frames();
  // 15 frames a second: the frames of the first 2 s, within 20 %.
  size_t in_window = 0;
  // Frames whose time lies within 2 s of the first one are counted. At 15 per second that is 30,
  // and ±20 % gives the 24..36 bounds.
  for (const auto& f : frames)
    if (f.at - frames[0].at < std::chrono::seconds(2)) ++in_window;
  EXPECT_GE(in_window, 24u);
  EXPECT_LE(in_window, 36u);
  std::set<uint8_t> counters;
  for (const auto& f : frames) {
    ASSERT_TRUE(f.complete);
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 180);
    // The centre pixel is the scripted member colour with an opaque alpha byte: "#112233" gives
    // 0xFF112233.
    EXPECT_EQ(f.centre, 0xFF112233u);
    EXPECT_EQ(f.left, 0xFFFFFFFFu) << "white bar on the left";
    counters.insert(f.counter);
  }
  // One repeated counter value is tolerated among the roughly 40 frames. The counter is a uint8_t,
  // but 40 frames stay well below its 256 values, so it cannot wrap.
  EXPECT_GE(counters.size(), frames.size() - 1) << "the counter block changes every frame";
  EXPECT_EQ(quorel_control::ViolationCount(client_), 0);
}

TEST_F(MediaTest, ResizeAppliesFromTheNextFrame) {
  Start(kTwoMembers);
  JoinOk();
  SubscribeOk("s1");
  client_->AttachRenderView("s1", &v1_);
  ASSERT_TRUE(v1_.WaitForFrames(2));
  ASSERT_TRUE(quorel_control::RunEvent(client_, R"({"kind":"resize","stream":"s1","width":64,"height":48})"));
  // Frames before index `at` came before the resize. Frame `at` may already have been in delivery
  // with the old size, so the check starts at `at + 1`.
  const size_t at = v1_.FrameCount();
  // Waiting for at + 3 frames guarantees at least two frames are checked at the new size.
  ASSERT_TRUE(v1_.WaitForFrames(at + 3));
  const auto frames = v1_.Frames();
  for (size_t i = at + 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].width, 64);
    EXPECT_EQ(frames[i].height, 48);
    EXPECT_EQ(frames[i].centre, 0xFF112233u);
  }
}

TEST_F(MediaTest, NoFrameStartsAfterDetachReturnsEvenForASlowView) {
  Start(kTwoMembers);
  JoinOk();
  SubscribeOk("s1");
  SubscribeOk("s2");
  // Each v1 frame is held for 80 ms, so Detach very likely arrives while a frame is being drawn.
  // Detach must wait for that frame to finish, which is why InFrame is false as soon as it
  // returns.
  v1_.SetFrameHold(std::chrono::milliseconds(80));
  client_->AttachRenderView("s1", &v1_);
  client_->AttachRenderView("s2", &v2_);
  ASSERT_TRUE(v1_.WaitForFrames(3));
  ASSERT_EQ(client_->DetachRenderView("s1"), 0);
  EXPECT_FALSE(v1_.InFrame());
  const auto after_detach = v1_.Calls();
  ASSERT_FALSE(after_detach.empty());
  EXPECT_EQ(after_detach.back(), "reset") << "Detach ends with resetRenderContent";
  // The other view keeps getting frames; the detached one gets nothing more.
  const size_t v2_frames = v2_.FrameCount();
  // Five more v2 frames give the library ample time to send anything further to v1. v1's call list
  // must still equal the snapshot taken at detach.
  ASSERT_TRUE(v2_.WaitForFrames(v2_frames + 5));
  EXPECT_EQ(v1_.Calls(), after_detach);

  // UnSubscribe stops the frames of the stream as well.
  ASSERT_EQ(client_->UnSubscribe("s2"), 0);
  const size_t stopped = v2_.FrameCount();
  // Attaching s1 to a fresh view and waiting for five of its frames gives s2 time to deliver, had
  // UnSubscribe not stopped it.
  client_->AttachRenderView("s1", &v3_);
  ASSERT_TRUE(v3_.WaitForFrames(5));
  EXPECT_EQ(v2_.FrameCount(), stopped);
  // The count is 0 here, so the next attach of an unsubscribed stream must add exactly one
  // violation.
  EXPECT_EQ(quorel_control::ViolationCount(client_), 0);
  client_->AttachRenderView("s2", &v1_);  // not subscribed any more: a violation
  EXPECT_EQ(quorel_control::ViolationCount(client_), 1);
}

TEST_F(MediaTest, RemovedStreamStopsItsFramesAndAnAddedOneCanBeSubscribed) {
  Start(kTwoMembers);
  JoinOk();
  SubscribeOk("s1");
  SubscribeOk("s2");
  client_->AttachRenderView("s1", &v1_);
  client_->AttachRenderView("s2", &v2_);
  ASSERT_TRUE(v1_.WaitForFrames(1));
  ASSERT_TRUE(quorel_control::RunEvent(client_, R"({"kind":"remove_stream","stream":"s1"})"));
  // Removal drops the subscription by the time RunEvent returns.
  EXPECT_FALSE(client_->IsSubscribed("s1"));
  const size_t at = v1_.FrameCount();
  const size_t v2_at = v2_.FrameCount();
  ASSERT_TRUE(v2_.WaitForFrames(v2_at + 5));
  // One frame already in delivery when the stream was removed is allowed, but no more.
  EXPECT_LE(v1_.FrameCount(), at + 1) << "at most the frame in delivery";
  client_->Subscribe("s1", 0, 0, 0);
  auto gone = cb_.WaitForCall("OnSubscribeError");
  ASSERT_TRUE(gone.has_value());
  // The second argument of OnSubscribeError is the code. A stream that no longer exists gets 404.
  EXPECT_EQ(*gone->args[1], "404");
  ASSERT_TRUE(quorel_control::RunEvent(
      client_, R"({"kind":"add_stream","member":{"uid":"u1","stream":"s1","color":"#778899","width":64,"height":64}})"));
  auto added = cb_.WaitForCall("OnStreamAdded");
  ASSERT_TRUE(added.has_value());
  // Only id and uid appear in the added-stream text, because the script gives no video_type.
  EXPECT_EQ(*added->args[0], R"({"id":"s1","uid":"u1"})");
  SubscribeOk("s1");
  // v1 was never attached again. Its pairing with s1 outlived the removal, so after subscribing
  // again it receives the new colour and width.
  ASSERT_TRUE(v1_.WaitForFrameWhere([](const RecordedFrame& f) { return f.centre == 0xFF778899u && f.width == 64; }));
}

TEST_F(MediaTest, LeaveResetsTheViewsAndStopsFramesAndSubscriptions) {
  Start(kTwoMembers);
  JoinOk();
  SubscribeOk("s1");
  // A 50 ms hold makes it likely that Leave meets a frame being drawn.
  v1_.SetFrameHold(std::chrono::milliseconds(50));
  client_->AttachRenderView("s1", &v1_);
  ASSERT_TRUE(v1_.WaitForFrames(2));
  ASSERT_EQ(client_->Leave(), 0);
  const auto calls = v1_.Calls();
  EXPECT_EQ(calls.back(), "reset");
  EXPECT_FALSE(client_->IsSubscribed("s1"));
  // Joining again works; the old view stays quiet until attached again.
  JoinOk();
  // The second OnConnectMcsSuccess belongs to the new join. The first one came from the initial
  // JoinOk.
  ASSERT_TRUE(cb_.WaitForCall("OnConnectMcsSuccess", 2).has_value());
  SubscribeOk("s1");
  client_->AttachRenderView("s1", &v2_);
  ASSERT_TRUE(v2_.WaitForFrames(3));
  // The new session must not touch v1: its call list is exactly what it was at Leave.
  EXPECT_EQ(v1_.Calls(), calls);
}

TEST_F(MediaTest, NewPairingReplacesTheOld) {
  Start(kTwoMembers);
  JoinOk();
  SubscribeOk("s1");
  SubscribeOk("s2");
  client_->AttachRenderView("s1", &v1_);
  ASSERT_TRUE(v1_.WaitForFrames(1));
  // Attaching s1 to v2 takes s1 away from v1. Attaching s2 to v1 then gives v1 a different stream.
  client_->AttachRenderView("s1", &v2_);  // one view per stream
  client_->AttachRenderView("s2", &v1_);  // one stream per view
  const size_t v1_at = v1_.FrameCount();
  // After four more frames, the last v1 frame surely comes from the new pairing.
  ASSERT_TRUE(v1_.WaitForFrames(v1_at + 4));
  ASSERT_TRUE(v2_.WaitForFrames(2));
  auto frames = v1_.Frames();
  EXPECT_EQ(frames.back().centre, 0xFF445566u);
  EXPECT_EQ(frames.back().width, 160);
  EXPECT_EQ(v2_.Frames().back().centre, 0xFF112233u);
  // A null view is refused with -1 and is counted as at least one violation.
  EXPECT_EQ(client_->AttachRenderView("s1", nullptr), -1);
  EXPECT_GE(quorel_control::ViolationCount(client_), 1);
}

TEST_F(MediaTest, CameraPreviewClearsOnStopAndInitsAgainOnTheNextAttach) {
  // c1 is the selected camera, but the preview explicitly asks for c2. The first frame therefore
  // shows c2's colour, 0xFF0D0E0F.
  Start(R"({"devices":{"camera":[{"id":"c1","name":"A","select":true,"color":"#0A0B0C"},
                                 {"id":"c2","name":"B","color":"#0D0E0F"}]},
            "members":[{"uid":"u1","stream":"s1","color":"#112233"}]})");
  JoinOk();
  ASSERT_EQ(client_->StartCameraPreview("c2", &v1_, true), 0);
  ASSERT_TRUE(v1_.WaitForFrames(2));
  auto calls = v1_.Calls();
  EXPECT_EQ(calls[0], "initContext");
  // The preview was started with mirroring on, so "mirror:1" reaches the view before its first
  // frame.
  EXPECT_LT(IndexOf(calls, "mirror:1"), IndexOf(calls, "frame"));
  EXPECT_EQ(v1_.Frames()[0].centre, 0xFF0D0E0Fu);
  ASSERT_EQ(client_->StopCameraPreview(&v1_), 0);
  calls = v1_.Calls();
  // Stopping a preview ends with "clear", unlike Detach and Leave, which end with "reset".
  EXPECT_EQ(calls.back(), "clear");
  SubscribeOk("s1");
  client_->AttachRenderView("s1", &v1_);
  // Only a frame logged after the calls seen at stop counts, because the preview's frames are
  // already in the log.
  ASSERT_TRUE(v1_.WaitFor([&](const std::vector<std::string>& c) { return IndexOf(c, "frame", calls.size()) < c.size(); }));
  const auto after = v1_.Calls();
  // The view is set up from scratch for the member: "initContext" comes directly after the
  // preview's calls and is followed by a frame with no call in between.
  EXPECT_EQ(after[calls.size()], "initContext");
  EXPECT_EQ(after[calls.size() + 1], "frame");
}

TEST_F(MediaTest, LocalViewShowsThePublishedPictureMirroredAndStopsWhenTheCameraIsMuted) {
  // The own camera stream has no colour, so its frames show the selected camera's colour, A0B0C0.
  // The screen stream has its own colour and a 640x360 size.
  Start(R"({"self":{"uid":"me","camera":{"stream":"me-cam","width":320,"height":180},
                                "screen":{"stream":"me-screen","width":640,"height":360,"color":"#010203"}},
            "devices":{"camera":[{"id":"c1","name":"A","select":true,"color":"#A0B0C0"}]}})");
  JoinOk();
  ASSERT_EQ(client_->SetLocalRenderView(true, &v1_, true), 0);
  ASSERT_TRUE(v1_.WaitFor([](const std::vector<std::string>& c) { return !c.empty(); }));
  // With nothing published yet, the local view only gets a reset.
  EXPECT_EQ(v1_.Calls(), std::vector<std::string>{"reset"}) << "nothing published: reset, no frames";

  ASSERT_EQ(client_->Publish(2), 0);
  auto pub = cb_.WaitForCall("OnPublishSuccess");
  ASSERT_TRUE(pub.has_value());
  // The OnPublishSuccess arguments are the published stream id, width and height as text.
  // Publish(2) here publishes the camera stream.
  EXPECT_EQ(pub->args, (std::vector<std::optional<std::string>>{"me-cam", "320", "180"}));
  auto added = cb_.WaitForCall("OnStreamAdded");
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(*added->args[0], R"({"id":"me-cam","uid":"me"})");
  ASSERT_TRUE(v1_.WaitForFrames(3));
  auto calls = v1_.Calls();
  const size_t mirror = IndexOf(calls, "mirror:1");
  EXPECT_LT(mirror, IndexOf(calls, "frame"));
  EXPECT_EQ(v1_.Frames()[0].centre, 0xFFA0B0C0u);

  // muted_at marks the log length, so only a reset after the mute satisfies the wait.
  ASSERT_EQ(client_->Mute(STREAM_TRACK_VIDEO, true), 0);
  const size_t muted_at = v1_.Calls().size();
  ASSERT_TRUE(v1_.WaitFor([&](const std::vector<std::string>& c) { return IndexOf(c, "reset", muted_at) < c.size(); }));
  // The frame count right after the reset serves as the baseline for the screen frames checked at
  // the end.
  const size_t frames_after_reset = v1_.FrameCount();

  ASSERT_EQ(client_->Mute(STREAM_TRACK_VIDEO, false), 0);
  client_->UnPublish();
  ASSERT_EQ(client_->Publish(1), 0);
  // This is the second OnStreamAdded; the first was me-cam. The screen stream carries video_type
  // 2.
  auto screen = cb_.WaitForCall("OnStreamAdded", 2);
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(*screen->args[0], R"({"id":"me-screen","uid":"me","video_type":2})");
  // The same local view switches to the screen picture without being set again, and so gains
  // frames beyond the baseline.
  ASSERT_TRUE(v1_.WaitForFrameWhere([](const RecordedFrame& f) { return f.centre == 0xFF010203u; }));
  const auto frames = v1_.Frames();
  EXPECT_GT(frames.size(), frames_after_reset);
  EXPECT_EQ(frames.back().width, 640);
}

// A view handed from the mirrored own picture to a member shows the member
// unmirrored: mirroring is turned off before the member's first frame, and
// only for such a view.
TEST_F(MediaTest, ViewThatShowedTheMirroredOwnPictureIsTurnedBackForAMember) {
  Start(R"({"self":{"uid":"me","camera":{"stream":"me-cam"}},
            "members":[{"uid":"u1","stream":"s1","color":"#112233"},{"uid":"u2","stream":"s2","color":"#445566"}]})");
  JoinOk();
  ASSERT_EQ(client_->Publish(2), 0);
  ASSERT_TRUE(cb_.WaitForCall("OnPublishSuccess").has_value());
  // v1 shows the own picture mirrored. The next call releases the local view, leaving v1 free for
  // a member.
  ASSERT_EQ(client_->SetLocalRenderView(true, &v1_, true), 0);
  ASSERT_TRUE(v1_.WaitForFrames(1));
  ASSERT_EQ(client_->SetLocalRenderView(false, nullptr, false), 0);
  SubscribeOk("s1");
  SubscribeOk("s2");
  // Only calls made after the hand-over are searched. The earlier "mirror:1" and own frames must
  // not match.
  const size_t before = v1_.Calls().size();
  client_->AttachRenderView("s1", &v1_);
  client_->AttachRenderView("s2", &v2_);
  ASSERT_TRUE(v1_.WaitForFrameWhere([](const RecordedFrame& f) { return f.centre == 0xFF112233u; }));
  ASSERT_TRUE(v2_.WaitForFrames(2));
  const auto calls = v1_.Calls();
  const size_t off = IndexOf(calls, "mirror:0", before);
  EXPECT_LT(off, IndexOf(calls, "frame", before)) << "the member's first frame came while the view was mirrored";
  const auto other = v2_.Calls();
  // IndexOf returning the size means that "mirror:0" never appears in v2's log.
  EXPECT_EQ(IndexOf(other, "mirror:0"), other.size()) << "a view that was never mirrored gets no mirror call";
  EXPECT_EQ(quorel_control::ViolationCount(client_), 0);
}

// A scripted answer delay holds a subscription unanswered: IsSubscribed is
// false until the answer comes.
TEST_F(MediaTest, ScriptedSubscribeDelayHoldsTheAnswer) {
  Start(R"({"members":[{"uid":"u1","stream":"s1","subscribe_delay_ms":400}]})");
  JoinOk();
  ASSERT_EQ(client_->Subscribe("s1", 0, 0, 0), 0);
  EXPECT_FALSE(client_->IsSubscribed("s1"));
  const auto asked = Clock::now();
  ASSERT_TRUE(cb_.WaitForCall("OnSubscribeSuccess").has_value());
  // `asked` is taken after Subscribe has returned, so the measured wait is a little under the
  // scripted 400 ms. The bound leaves 50 ms of slack.
  EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(350));
  EXPECT_TRUE(client_->IsSubscribed("s1"));
}

TEST_F(MediaTest, PublishAndMuteErrorsFollowTheScript) {
  // The publish error list holds one entry and is consumed by the first Publish. That is why the
  // second Publish at the end succeeds.
  Start(R"({"members":[{"uid":"u1","stream":"s1"}],
            "errors":{"publish":[{"code":503,"message":"busy"}],"mute":1,"mute_subscription":1}})");
  JoinOk();
  client_->Publish(2);
  auto err = cb_.WaitForCall("OnPublishError");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->args, (std::vector<std::optional<std::string>>{"503", "busy"}));
  client_->Mute(STREAM_TRACK_AUDIO, true);
  auto mute = cb_.WaitForCall("OnMuteError");
  ASSERT_TRUE(mute.has_value());
  EXPECT_EQ(mute->args, (std::vector<std::optional<std::string>>{"1", "true"}));
  client_->MuteSubscription("s1", STREAM_TRACK_VIDEO, false);
  auto sub = cb_.WaitForCall("OnMuteSubscriptionError");
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(sub->args, (std::vector<std::optional<std::string>>{"s1", "2", "false"}));
  client_->Publish(2);
  EXPECT_TRUE(cb_.WaitForCall("OnPublishSuccess").has_value());
}

TEST_F(MediaTest, MicLevelFollowsTheSelectedMicrophoneAndIsZeroWhileMuted) {
  Start(R"({"devices":{"microphone":[{"id":"m1","name":"A","select":true,"level":500},
                                     {"id":"m2","name":"B","level":2500}]}})");
  // The level is readable before Join and comes from the microphone marked "select".
  EXPECT_EQ(client_->GetMicLevel(), 500);
  client_->SelectDevice(CONF_DEVICE_MICROPHONE, "m2");
  EXPECT_EQ(client_->GetMicLevel(), 2500);
  client_->Mute(STREAM_TRACK_AUDIO, true);
  // While audio is muted the level reads 0. Unmuting returns the selected microphone's level.
  EXPECT_EQ(client_->GetMicLevel(), 0);
  client_->Mute(STREAM_TRACK_AUDIO, false);
  EXPECT_EQ(client_->GetMicLevel(), 2500);
  // A level event for the selected device replaces its scripted level.
  ASSERT_TRUE(quorel_control::RunEvent(client_, R"({"kind":"level","device":"m2","level":42})"));
  EXPECT_EQ(client_->GetMicLevel(), 42);
}

TEST_F(MediaTest, OneSpeakerCallbackPerChangeAndTheEmptyTextWhenAllAreQuiet) {
  // u1's level steps through the list, going loud and then quiet again. u2 stays at 1999, which is
  // never enough to become the speaker, while 2500 later is. The expected calls are s1, "" once u1
  // drops to 0, "me-cam" for the own microphone at 9000, and then s2.
  Start(R"({"self":{"uid":"me","camera":{"stream":"me-cam"}},
            "devices":{"microphone":[{"id":"m1","name":"A","select":true,"level":0}]},
            "members":[{"uid":"u1","stream":"s1","level":[0,3000,3000,3000,0]},
                       {"uid":"u2","stream":"s2","level":1999}]})");
  JoinOk();
  // The second change is the empty text: nobody is loud after u1 falls back to 0.
  ASSERT_TRUE(cb_.WaitForCall("OnActiveAudioInputChange", 2, 10000).has_value());
  // The own microphone is louder than anybody.
  ASSERT_TRUE(quorel_control::RunEvent(client_, R"({"kind":"level","device":"m1","level":9000})"));
  ASSERT_TRUE(cb_.WaitForCall("OnActiveAudioInputChange", 3, 10000).has_value());
  // Muted, the own stream is quiet again; u2 at 2500 is the speaker.
  ASSERT_TRUE(quorel_control::RunEvent(client_, R"({"kind":"level","stream":"s2","level":2500})"));
  client_->Mute(STREAM_TRACK_AUDIO, true);
  ASSERT_TRUE(cb_.WaitForCall("OnActiveAudioInputChange", 4, 10000).has_value());
  std::vector<std::optional<std::string>> speakers;
  for (const auto& c : cb_.CallsNamed("OnActiveAudioInputChange")) speakers.push_back(c.args[0]);
  // Exactly four callbacks arrive, one per change in the loudest stream.
  EXPECT_EQ(speakers, (std::vector<std::optional<std::string>>{"s1", "", "me-cam", "s2"}));
}

TEST_F(MediaTest, CallbacksComeOnLibraryThreadsAfterTheCallReturned) {
  Start(kTwoMembers);
  JoinOk();
  SubscribeOk("s1");
  client_->AttachRenderView("s1", &v1_);
  ASSERT_TRUE(v1_.WaitForFrames(1));
  client_->Publish(2);
  ASSERT_TRUE(cb_.WaitForCall("OnStreamAdded").has_value());
  std::set<std::thread::id> threads;
  for (const auto& c : cb_.Calls()) {
    // No callback may run inside the test's own call.
    EXPECT_NE(c.thread, std::this_thread::get_id()) << c.name;
    threads.insert(c.thread);
  }
  // Callbacks in this test come from exactly two library threads.
  EXPECT_EQ(threads.size(), 2u) << "session and media threads";
  EXPECT_NE(v1_.LastThread(), std::this_thread::get_id());
  // In the trace every callback of a call comes after the call's return.
  const auto trace = Trace();
  // The lambda returns the seq of the first trace record with this kind and op, or -1 if there is
  // none. A missing record therefore fails the LT and GT checks below.
  auto seq_of = [&](const char* kind, const char* op) -> int64_t {
    for (const auto& d : trace)
      if (std::string(d["kind"].GetString()) == kind && std::string(d["op"].GetString()) == op)
        return d["seq"].GetInt64();
    return -1;
  };
  EXPECT_LT(seq_of("return", "Join"), seq_of("callback", "OnConnectMcsSuccess"));
  EXPECT_LT(seq_of("return", "Subscribe"), seq_of("callback", "OnSubscribeSuccess"));
  EXPECT_LT(seq_of("return", "Publish"), seq_of("callback", "OnPublishSuccess"));
  EXPECT_LT(seq_of("callback", "OnPublishSuccess"), seq_of("callback", "OnStreamAdded"));
  EXPECT_GT(seq_of("first_frame", "s1"), 0);
}

TEST_F(MediaTest, DelConfClientWithFramesAndCallbacksInFlightStopsEverything) {
  // At 60 frames a second, with alternating levels and timed logs, frames and callbacks keep
  // arriving when the client is deleted.
  Start(R"({"frame_rate":60,
            "members":[{"uid":"u1","stream":"s1","level":[2500,0]},{"uid":"u2","stream":"s2","level":[0,2500]}],
            "events":[{"at_ms":0,"kind":"log","text":"a"},{"at_ms":5,"kind":"log","text":"b"}]})");
  std::atomic<bool> deleted{false};
  std::atomic<int> late{0};
  // The hook counts every callback that runs after DelConfClient has returned.
  cb_.SetHook([&](const ConfCall&) {
    if (deleted) ++late;
  });
  JoinOk();
  SubscribeOk("s1");
  SubscribeOk("s2");
  v1_.SetFrameHold(std::chrono::milliseconds(20));
  client_->AttachRenderView("s1", &v1_);
  client_->AttachRenderView("s2", &v2_);
  ASSERT_TRUE(v1_.WaitForFrames(2));
  // Twenty subscribe requests queue answers, so callbacks are pending when deletion starts.
  for (int i = 0; i < 20; ++i) client_->Subscribe("s1", 0, 0, 0);
  DelConfClient(client_);
  client_ = nullptr;
  // `deleted` is set only after DelConfClient returns. Any callback after that point counts as
  // late.
  deleted = true;
  const size_t calls = cb_.Calls().size();
  const auto v1 = v1_.Calls();
  const auto v2 = v2_.Calls();
  EXPECT_FALSE(v1_.InFrame());
  // Nothing arrives any more.
  EXPECT_FALSE(cb_.WaitFor([&](const std::vector<ConfCall>& c) { return c.size() > calls; }, 300));
  EXPECT_EQ(v1_.Calls(), v1);
  EXPECT_EQ(v2_.Calls(), v2);
  EXPECT_EQ(late, 0);
}

std::string ReadFile(const std::string& path) {
  // If the file cannot be opened, nothing is inserted and the result is empty. The polling in the
  // process test relies on this.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(QuorelLog, LogFileHasTheStartLineAndLogTextsAndNeverTheToken) {
  const char* tmp = std::getenv("TMPDIR");
  // The directory name carries the process id so that concurrent runs use separate folders. mkdir
  // must create it anew.
  const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorel-log-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string trace = dir + "/trace.jsonl";
  // The trace file is set before the client is created, and cleared again right after creation.
  // The client keeps writing to the file it was created with.
  QuorelControlSetTraceFile(trace.c_str());
  // Logging into a folder that does not exist must not create it, which the stat check below
  // confirms.
  InitLogEngine((dir + "/missing").c_str());
  InitLogEngine(dir.c_str());
  RecordingConfCallback cb;
  IConfClient* client = nullptr;
  quorel_control::LoadScript(R"({"token":"sekrit-token-123","members":[{"uid":"u1","stream":"s1"}],
                                  "events":[{"kind":"log","text":"peer says %n hello"}]})");
  ASSERT_EQ(GetConfClient(&cb, &client), 0);
  // Each client reads the script only when it is created, so clearing it now affects only later
  // clients.
  quorel_control::ClearScript();
  QuorelControlSetTraceFile(nullptr);
  ASSERT_EQ(client->Join("sekrit-token-123"), 0);
  // The second OnLog follows the join, and the third follows the subscription.
  ASSERT_TRUE(cb.WaitForCall("OnLog", 2).has_value());
  client->Subscribe("s1", 0, 0, 0);
  ASSERT_TRUE(cb.WaitForCall("OnLog", 3).has_value());
  DelConfClient(client);
  struct stat st {};
  EXPECT_NE(stat((dir + "/missing").c_str(), &st), 0) << "no folder is created";
  const std::string log = ReadFile(dir + "/quorel.log");
  // rfind with position 0 only matches at the start, so the file must begin with the start line.
  EXPECT_EQ(log.rfind("quorel log started", 0), 0u) << log;
  for (const auto& c : cb.CallsNamed("OnLog")) EXPECT_NE(log.find(*c.args[0] + "\n"), std::string::npos) << *c.args[0];
  // Neither the log file nor the trace may contain the token. The trace records only that it
  // matched.
  EXPECT_EQ(log.find("sekrit"), std::string::npos);
  const std::string lines = ReadFile(trace);
  EXPECT_NE(lines.find("\"token_ok\":true"), std::string::npos);
  EXPECT_EQ(lines.find("sekrit"), std::string::npos);
  std::istringstream in(lines);
  std::string line;
  int count = 0;
  // Every trace line must be a JSON object on its own. More than five lines are expected from
  // start, join, subscription and deletion.
  while (std::getline(in, line)) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    ASSERT_FALSE(d.HasParseError()) << line;
    ASSERT_TRUE(d.IsObject());
    ++count;
  }
  EXPECT_GT(count, 5);
  // The files are removed first, because rmdir only removes an empty directory.
  std::remove((dir + "/quorel.log").c_str());
  std::remove(trace.c_str());
  rmdir(dir.c_str());
}

}  // namespace
