// The conference library: joining, subscriptions, devices, ids and sounds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "quorel_test_util.h"

namespace {

// This printf pattern has exactly one %s, for in_list, and no other directive. Fmt can therefore
// fill it safely.
const char* kMembers = R"({
  "token": "tok",
  "self": {"uid": "me", "in_list": %s},
  "members": [
    {"uid": "u1", "stream": "s1", "width": 320, "height": 180, "color": "#112233"},
    {"uid": "u2", "stream": "s2", "video_type": 2, "width": 640, "height": 360},
    {"uid": "u3", "stream": "s3", "online": false}
  ]
})";

// A result longer than 2047 characters is cut off by snprintf and still ends with a NUL.
std::string Fmt(const char* pattern, const char* a) {
  char buf[2048];
  std::snprintf(buf, sizeof buf, pattern, a);
  return buf;
}

using SessionTest = QuorelFixture;

TEST_F(SessionTest, ConnectListHasMixedAudioFirstThenOnlineMembersAndOwnEntryOnlyWhenScripted) {
  struct Case {
    const char* in_list;
    const char* expected;
  } cases[] = {
      {"false",
       R"({"list":[{"id":"mcu-audio","uid":"mcu"},{"id":"s1","uid":"u1"},{"id":"s2","uid":"u2","video_type":2}]})"},
      {"true",
       R"({"list":[{"id":"mcu-audio","uid":"mcu"},{"id":"s1","uid":"u1"},{"id":"s2","uid":"u2","video_type":2},)"
       R"({"id":"self-camera","uid":"me"}]})"},
  };
  // Each case gets its own client, because the script is read only when GetConfClient runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in_list);
    RecordingConfCallback cb;
    IConfClient* client = nullptr;
    quorel_control::LoadScript(Fmt(kMembers, c.in_list));
    ASSERT_EQ(GetConfClient(&cb, &client), 0);
    quorel_control::ClearScript();
    ASSERT_EQ(client->Join("tok"), 0);
    auto call = cb.WaitForCall("OnConnectMcsSuccess");
    ASSERT_TRUE(call.has_value());
    // The list starts with the mixed audio entry, followed by online members only (u3 is left
    // out). The own entry comes last, and only when in_list is true.
    EXPECT_EQ(*call->args[0], c.expected);
    // Waiting for the join's log line before deleting ensures the deletion does not cut it off.
    ASSERT_TRUE(cb.WaitForCall("OnLog").has_value());
    DelConfClient(client);
  }
}

TEST_F(SessionTest, JoinOutcomesFollowTheScript) {
  struct Case {
    const char* name;
    std::string script;
    const char* token;
    int join_result;
    const char* callback;
    std::vector<std::optional<std::string>> args;
  };
  // A wrong or null token gives 401. A list of join outcomes is consumed in order, so the first
  // entry decides this join. An unknown key, malformed JSON or a wrongly typed value makes the
  // script invalid.
  const std::vector<Case> cases = {
      {"wrong token", R"({"token":"tok"})", "other", 0, "OnConnectMcsError", {"401", "invalid token"}},
      {"null token is wrong", R"({"token":"tok"})", nullptr, 0, "OnConnectMcsError", {"401", "invalid token"}},
      {"scripted error, null message", R"({"join":{"result":"error","code":503,"message":null}})", "x", 0,
       "OnConnectMcsError", {"503", std::nullopt}},
      {"raw connect text", R"({"join":{"connect_text":"{\"list\":7"}})", "x", 0, "OnConnectMcsSuccess",
       {"{\"list\":7"}},
      {"null connect text", R"({"join":{"connect_text":null}})", "x", 0, "OnConnectMcsSuccess", {std::nullopt}},
      {"second outcome of a list", R"({"join":[{"result":"error","code":1},{"result":"success"}]})", "x", 0,
       "OnConnectMcsError", {"1", "join refused"}},
      {"unknown key", R"({"tokn":"tok"})", "tok", -1, nullptr, {}},
      {"not JSON", R"({"token":)", "tok", -1, nullptr, {}},
      {"wrong type", R"({"frame_rate":"fast"})", "tok", -1, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingConfCallback cb;
    IConfClient* client = nullptr;
    quorel_control::LoadScript(c.script);
    ASSERT_EQ(GetConfClient(&cb, &client), 0);
    quorel_control::ClearScript();
    // A refused join still returns 0, because the outcome comes only through the callback. An
    // invalid script is the case that returns -1.
    EXPECT_EQ(client->Join(c.token), c.join_result);
    if (c.callback) {
      auto call = cb.WaitForCall(c.callback);
      ASSERT_TRUE(call.has_value());
      EXPECT_EQ(call->args, c.args);
      EXPECT_TRUE(cb.WaitForCall("OnLog").has_value());
    } else {
      EXPECT_GE(quorel_control::ViolationCount(client), 1);
      // An invalid script is also counted as a violation, and the client refuses every later Join.
      EXPECT_EQ(client->Join(c.token), -1) << "every Join fails";
    }
    DelConfClient(client);
  }
}

TEST_F(SessionTest, RefusedClientAndNullArgumentsGiveNoClient) {
  RecordingConfCallback cb;
  // The pointer is preset to a non-null value so the test can see that a failing GetConfClient
  // writes nullptr.
  IConfClient* client = reinterpret_cast<IConfClient*>(0x1);
  EXPECT_NE(GetConfClient(nullptr, &client), 0);
  EXPECT_EQ(client, nullptr);
  EXPECT_NE(GetConfClient(&cb, nullptr), 0);
  // With this script the client itself is refused, even though both arguments are valid.
  quorel_control::LoadScript(R"({"refuse_client":true})");
  client = reinterpret_cast<IConfClient*>(0x1);
  EXPECT_NE(GetConfClient(&cb, &client), 0);
  EXPECT_EQ(client, nullptr);
}

TEST_F(SessionTest, SubscribeConsumesScriptedCodesThenSucceedsWithNativeSize) {
  Start(R"({"members":[{"uid":"u1","stream":"s1","width":640,"height":360}],
            "errors":{"subscribe":{"s1":[4001,4001]}}})");
  JoinOk();
  bool subscribed_in_error = true;
  bool subscribed_in_success = false;
  // IsSubscribed is read inside the callbacks. It is false while an error is being reported and
  // already true during the success callback.
  cb_.SetHook([&](const ConfCall& call) {
    if (call.name == "OnSubscribeError") subscribed_in_error = client_->IsSubscribed("s1");
    if (call.name == "OnSubscribeSuccess") subscribed_in_success = client_->IsSubscribed("s1");
  });
  EXPECT_FALSE(client_->IsSubscribed("s1"));
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(client_->Subscribe("s1", 0, 0, 0), 0);
    auto err = cb_.WaitForCall("OnSubscribeError", i);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(*err->args[0], "s1");
    EXPECT_EQ(*err->args[1], "4001");
    EXPECT_FALSE(subscribed_in_error);
  }
  ASSERT_EQ(client_->Subscribe("s1", 0, 0, 0), 0);
  auto ok = cb_.WaitForCall("OnSubscribeSuccess");
  ASSERT_TRUE(ok.has_value());
  // On success, the second argument gives the stream's scripted size as JSON.
  EXPECT_EQ(*ok->args[1], R"({"width":640,"height":360})");
  EXPECT_TRUE(subscribed_in_success);
  EXPECT_TRUE(client_->IsSubscribed("s1"));

  ASSERT_EQ(client_->UnSubscribe("s1"), 0);
  // UnSubscribe clears the state before it returns, before its callback arrives.
  EXPECT_FALSE(client_->IsSubscribed("s1"));
  ASSERT_TRUE(cb_.WaitForCall("OnUnSubscribeSuccess").has_value());
  client_->UnSubscribe("s1");
  auto unsub = cb_.WaitForCall("OnUnSubscribeError");
  ASSERT_TRUE(unsub.has_value());
  // Unsubscribing a stream that is no longer subscribed is answered with 404.
  EXPECT_EQ(*unsub->args[1], "404");

  ASSERT_EQ(client_->Subscribe("nobody", 0, 0, 0), 0);
  auto unknown = cb_.WaitForCall("OnSubscribeError", 3);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(*unknown->args[0], "nobody");
  EXPECT_EQ(*unknown->args[1], "404");
  // Each subscription result is followed by a log line.
  EXPECT_TRUE(cb_.WaitFor([](const std::vector<ConfCall>& calls) {
    size_t logs = 0;
    for (const auto& c : calls) logs += c.name == "OnLog";
    // The count of 5 is one line for the join plus one for each of the four subscription results.
    return logs >= 5;  // join + 4 subscription results
  }));
  EXPECT_EQ(quorel_control::ViolationCount(client_), 0);
}

// Subscriptions of several streams may be in flight at once; a second
// Subscribe of the same stream before its answer is a violation.
class InFlightSubscribeTest : public QuorelFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(InFlightSubscribeTest, OnlyASecondSubscribeOfTheSameStreamIsAViolation) {
  const std::string second = GetParam();
  Start(R"({"members":[{"uid":"u1","stream":"s1"},{"uid":"u2","stream":"s2"}]})");
  JoinOk();
  // Both calls are made while the media thread is busy in a callback, so the
  // first one cannot have been answered yet.
  cb_.SetHook([&](const ConfCall& call) {
    // Both Subscribe calls run inside this callback on the media thread, so neither can be
    // answered before the hook returns.
    if (call.name != "OnSubscribeMcuAudioSuccess") return;
    client_->Subscribe("s1", 0, 0, 0);
    client_->Subscribe(second.c_str(), 0, 0, 0);
  });
  client_->SubscribeMcuAudio("mcu-audio");
  // Both answers come (a success and, for the same stream, a second one).
  ASSERT_TRUE(cb_.WaitForCall("OnSubscribeSuccess", 2).has_value());
  // The violation happens only when the second call repeats s1. Subscriptions of two different
  // streams may be in flight together.
  const int expected = second == "s1" ? 1 : 0;
  EXPECT_EQ(quorel_control::ViolationCount(client_), expected);
  if (expected)
    EXPECT_TRUE(quorel_control::WaitForTrace(
        client_, [](const std::string& l) { return l.find("unanswered: s1") != std::string::npos; }, 1000));
}

INSTANTIATE_TEST_SUITE_P(Streams, InFlightSubscribeTest, ::testing::Values("s1", "s2"));

TEST_F(SessionTest, MixedAudioSubscriptionOnlyForTheMixedStream) {
  Start(R"({"members":[{"uid":"u1","stream":"s1"}]})");
  JoinOk();
  // Only the mixed stream's id is accepted here. A member stream gets 404.
  client_->SubscribeMcuAudio("s1");
  auto err = cb_.WaitForCall("OnSubscribeMcuAudioError");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(*err->args[0], "404");
  client_->SubscribeMcuAudio("mcu-audio");
  EXPECT_TRUE(cb_.WaitForCall("OnSubscribeMcuAudioSuccess").has_value());
}

TEST_F(SessionTest, DeviceListsAsJsonRawTextOrFailureNeverPastTheBuffer) {
  Start(R"({"devices":{
      "camera":[{"id":"c1","name":"Front \"cam\"","select":true},{"id":"c2","name":"Back"}],
      "microphone":{"raw":"not json at all"},
      "speaker":{"fail":true}}})");
  const std::string cameras =
      R"({"list":[{"id":"c1","name":"Front \"cam\"","select":true},{"id":"c2","name":"Back","select":false}]})";
  struct Case {
    const char* name;
    int type;
    int size;
    bool result;
    std::string text;
  } cases[] = {
      {"camera JSON", CONF_DEVICE_CAMERA, 4095, true, cameras},
      {"exact fit", CONF_DEVICE_CAMERA, static_cast<int>(cameras.size()) + 1, true, cameras},
      {"one byte short", CONF_DEVICE_CAMERA, static_cast<int>(cameras.size()), false, ""},
      {"raw text", CONF_DEVICE_MICROPHONE, 4095, true, "not json at all"},
      {"failing list", CONF_DEVICE_SPEAKER, 4095, false, ""},
      {"type 0", 0, 4095, false, ""},
      {"type 4", 4, 4095, false, ""},
      {"size 0", CONF_DEVICE_CAMERA, 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is pre-filled with 'X' so that any byte written at or past `size` is detected.
    std::vector<char> buffer(5000, 'X');
    const bool result = client_->GetDeviceList(static_cast<ConfDeviceType>(c.type), buffer.data(), c.size);
    EXPECT_EQ(result, c.result);
    if (c.result) {
      EXPECT_EQ(std::string(buffer.data()), c.text);
    }
    // A negative size would start the check at 0. std::max keeps the start index valid.
    for (size_t i = static_cast<size_t>(std::max(c.size, 0)); i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 'X') << "written past size at " << i;
  }
  // Selection changes; unknown ids are ignored.
  EXPECT_EQ(client_->SelectDevice(CONF_DEVICE_CAMERA, "c2"), 0);
  // An unknown id is refused and leaves the selection as it was. The list below shows c2 selected.
  EXPECT_NE(client_->SelectDevice(CONF_DEVICE_CAMERA, "c9"), 0);
  char buffer[4095];
  ASSERT_TRUE(client_->GetDeviceList(CONF_DEVICE_CAMERA, buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer),
            R"({"list":[{"id":"c1","name":"Front \"cam\"","select":false},{"id":"c2","name":"Back","select":true}]})");
  // A scripted change of the devices.
  ASSERT_TRUE(quorel_control::RunEvent(client_, R"({"kind":"devices","value":{"speaker":[{"id":"s","name":"S"}]}})"));
  ASSERT_TRUE(client_->GetDeviceList(CONF_DEVICE_SPEAKER, buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), R"({"list":[{"id":"s","name":"S","select":false}]})");
}

TEST_F(SessionTest, ParticipantIdsWriteAtMostSizeBytes) {
  Start(R"({"self":{"uid":"me"},
            "members":[{"uid":"u1","stream":"s1"},{"uid":"u2","stream":"s2","participant_id":"P-2"}],
            "participant_id_length":{"u2":150,"me":-1}})");
  struct Case {
    const char* uid;  // null: the own id
    int size;
    int result;
    std::string written;
  } cases[] = {
      {"u1", 100, 6, "pid-u1"}, {"u1", 4, 6, "pid"},  {"u2", 100, 150, "P-2"}, {"u2", 2, 150, "P"},
      {"nobody", 100, 0, ""},   {nullptr, 100, -1, "pid-me"}, {"u1", 1, 6, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uid ? c.uid : "(self)") + " size " + std::to_string(c.size));
    std::vector<char> buffer(300, 'X');
    const int result = c.uid ? client_->GetParticipantId(c.uid, buffer.data(), c.size)
                             : client_->GetSelfParticipantId(buffer.data(), c.size);
    EXPECT_EQ(result, c.result);
    // strnlen stops at `size`, so a buffer without a terminator is never read past the written
    // area.
    EXPECT_EQ(std::string(buffer.data(), strnlen(buffer.data(), c.size)), c.written);
    for (size_t i = static_cast<size_t>(c.size); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 'X');
  }
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  // The process id in the name keeps concurrent runs from sharing files.
  return std::string(dir && *dir ? dir : "/tmp") + "/quorel-" + std::to_string(getpid()) + "-" + name;
}

// The function writes a 44-byte WAV header and then 800 mono 16-bit samples at 8000 Hz. The byte
// rate is 16000 (8000 × 2), the block alignment is 2, and the data size is 1600. Only the format
// code varies between calls.
void WriteWav(const std::string& path, uint16_t format) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t samples = 800;
  out.write("RIFF", 4);
  u32(36 + samples * 2);
  out.write("WAVE", 4);
  out.write("fmt ", 4);
  u32(16);
  u16(format);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(samples * 2);
  // The samples form a sawtooth, (i % 40) × 800, whose highest value of 31200 stays within the
  // range of a signed 16-bit sample.
  for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>((i % 40) * 800));
}

TEST_F(SessionTest, PlayingAFileAcceptsOnlyReadablePcmWave) {
  Start("{}");
  const std::string pcm = TempPath("pcm.wav");
  const std::string floats = TempPath("float.wav");
  const std::string text = TempPath("text.wav");
  // Format code 1 is integer PCM and 3 is floating point. Only the PCM file may be played.
  WriteWav(pcm, 1);
  WriteWav(floats, 3);
  std::ofstream(text) << "RIFF but not really";
  struct Case {
    std::string path;
    int format;
    int result;
  } cases[] = {
      {pcm, FILE_FORMAT_WAV, 0}, {floats, FILE_FORMAT_WAV, -1}, {text, FILE_FORMAT_WAV, -1},
      {TempPath("missing.wav"), FILE_FORMAT_WAV, -1}, {pcm, 2, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(client_->StartPlayingAudioFile(c.path.c_str(), static_cast<FileFormat>(c.format), 0, 100), c.result);
  }
  EXPECT_EQ(client_->StartPlayingAudioFile(nullptr, FILE_FORMAT_WAV, 0, 100), -1);
  std::remove(pcm.c_str());
  std::remove(floats.c_str());
  std::remove(text.c_str());
}

TEST_F(SessionTest, TimedEventsAndLiteralCallbacks) {
  Start(R"({"members":[{"uid":"u1","stream":"s1"}],
            "events":[{"at_ms":0,"kind":"add_stream","member":{"uid":"u9","stream":"s9","video_type":2}},
                      {"at_ms":10,"kind":"log","text":null},
                      {"at_ms":20,"kind":"callback","name":"OnStreamAdded","args":[null]},
                      {"at_ms":30,"kind":"speaker","stream":null}]})");
  JoinOk();
  // The speaker event is scripted last, at 30 ms. Waiting for it means the earlier timed events
  // have all been delivered.
  ASSERT_TRUE(cb_.WaitForCall("OnActiveAudioInputChange").has_value());
  auto added = cb_.CallsNamed("OnStreamAdded");
  // One added-stream call comes from add_stream and the other from the literal callback, whose
  // null argument arrives as nullopt.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(*added[0].args[0], R"({"id":"s9","uid":"u9","video_type":2})");
  EXPECT_EQ(added[1].args[0], std::nullopt);
  EXPECT_EQ(cb_.CallsNamed("OnActiveAudioInputChange")[0].args[0], std::nullopt);
  bool null_log = false;
  for (const auto& c : cb_.CallsNamed("OnLog")) null_log |= !c.args[0].has_value();
  EXPECT_TRUE(null_log);
  // The new member can be subscribed.
  SubscribeOk("s9");
  // A callback fired on a named thread, waited for.
  std::thread::id media_thread = cb_.CallsNamed("OnSubscribeSuccess")[0].thread;
  // FireCallback returns after the callback has run on the named thread. That is why the result
  // can be read straight away, with "%s" passed on literally.
  ASSERT_TRUE(quorel_control::FireCallback(client_, "media", R"({"name":"OnPublishError","args":[7,"x %s"]})"));
  auto pub = cb_.CallsNamed("OnPublishError");
  ASSERT_EQ(pub.size(), 1u);
  EXPECT_EQ(pub[0].thread, media_thread);
  EXPECT_EQ(*pub[0].args[1], "x %s");
  // An unknown callback name and an unknown event kind are both refused.
  EXPECT_FALSE(quorel_control::FireCallback(client_, "media", R"({"name":"OnNothing","args":[]})"));
  EXPECT_FALSE(quorel_control::RunEvent(client_, R"({"kind":"explode"})"));
}

}  // namespace
