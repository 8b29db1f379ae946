// Records of the conference host messages and of the conference library's
// texts: reading rules, byte-exact writing, and the library-text readers.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <set>

#include "ConfIpcRecords.h"

namespace {

// Each case pairs a name with a lambda that reads a text and checks the result; the loop at the
// end reports the name of any lambda that returns false, so one failing case does not hide the
// others.
TEST(ConfRecords, ReadingEdgeCases) {
  struct Case {
    const char* name;
    std::function<bool()> read_and_check;
  };
  const std::vector<Case> cases = {
      {"start_timestamp with an exponent stays 0",
       [] {
         ConfMemberChangeNtf r;
         // 1.7e12 is a whole value but is written with an exponent, so the reader does not take it
         // as an integer and start_timestamp keeps 0, while user_id from the same object is still
         // read.
         return JsonStrToClass(R"({"user_id":"u","start_timestamp":1.7e12})", &r) && r.start_timestamp == 0 &&
                r.user_id == "u";
       }},
      {"start_timestamp as a plain integer",
       [] {
         ConfMemberChangeNtf r;
         // 1700000000000 is beyond 32 bits, so this case only passes if start_timestamp holds a
         // 64-bit integer.
         return JsonStrToClass(R"({"start_timestamp":1700000000000})", &r) && r.start_timestamp == 1700000000000;
       }},
      {"mic_status as a string stays 0",
       [] {
         ConfMemberChangeNtf r;
         // Values are not converted: the string "1" leaves mic_status at 0, while camera_status in
         // the same object is still read.
         return JsonStrToClass(R"({"mic_status":"1","camera_status":1})", &r) && r.mic_status == 0 &&
                r.camera_status == 1;
       }},
      {"an int out of 32-bit range stays 0",
       [] {
         ConfMemberChangeNtf r;
         // 2147483648 is INT32_MAX + 1, so role stays 0; -2147483648 is exactly INT32_MIN, so
         // attend_status takes it.
         return JsonStrToClass(R"({"role":2147483648,"attend_status":-2147483648})", &r) && r.role == 0 &&
                r.attend_status == INT32_MIN;
       }},
      {"command_type 3.0 stays 0",
       [] {
         ConfMemberCommandNtf r;
         // 3.0 is parsed as a floating value rather than an integer, so command_type is left at 0
         // even though its value is whole.
         return JsonStrToClass(R"({"conference_id":"c","command_type":3.0})", &r) && r.command_type == 0;
       }},
      {"duplicate keys: the first counts",
       [] {
         ConfJoinInfo r;
         // Only the first occurrence of a repeated key is taken, and the token that follows the
         // duplicate is still read.
         return JsonStrToClass(R"({"conference_id":"first","conference_id":"second","token":"t"})", &r) &&
                r.conference_id == "first" && r.token == "t";
       }},
      {"an empty array reads nothing",
       [] {
         ConfUserProfileNtf r;
         r.nick = "kept";
         // A top-level array is accepted (true) but assigns nothing, and nick keeps the value set
         // before the read, so fields are not reset.
         return JsonStrToClass("[]", &r) && r.user_id.empty() && r.nick == "kept";
       }},
      {"null and wrong types leave fields unchanged",
       [] {
         ConfJoinInfo r;
         r.conference_id = "kept";
         r.token = "kept";
         // A null value and a number for string fields are skipped one key at a time, without
         // failing the read or stopping self_id from being read.
         return JsonStrToClass(R"({"conference_id":null,"token":7,"self_id":"me"})", &r) &&
                r.conference_id == "kept" && r.token == "kept" && r.self_id == "me";
       }},
      {"keys are case-sensitive",
       [] {
         ConfTerminateNtf r;
         return JsonStrToClass(R"({"Conference_Id":"x"})", &r) && r.conference_id.empty();
       }},
      {"not JSON: false and the record untouched",
       [] {
         ConfMemberChangeNtf r;
         r.user_id = "kept";
         r.role = 2;
         // Plain text, trailing content, a trailing comma and an empty text are each refused, and
         // r keeps its values after all four, so a failed read writes no partial fields.
         return !JsonStrToClass("not json", &r) && !JsonStrToClass(R"({"user_id":"x"} trailing)", &r) &&
                !JsonStrToClass(R"({"user_id":"x",})", &r) && !JsonStrToClass("", &r) && r.user_id == "kept" &&
                r.role == 2;
       }},
      {"white space around the value",
       [] {
         ConfTerminateNtf r;
         return JsonStrToClass(" \n{\"conference_id\":\"c\"}\t ", &r) && r.conference_id == "c";
       }},
      {"video size keeps initial values for absent keys",
       [] {
         // The record starts at 640 x 360 and only width is given, so height keeps 360.
         ConfVideoSize r{640, 360};
         return JsonStrToClass(R"({"width":320})", &r) && r.width == 320 && r.height == 360;
       }},
      {"stream element with id and uid only: video_type 5",
       [] {
         std::vector<ConfStreamInfo> list;
         ReadConfStreamList(R"({"list":[{"id":"s","uid":"u"}]})", &list);
         // An element with no video_type gets 5, unlike the record readers above, where absent
         // keys keep 0.
         return list.size() == 1 && list[0].id == "s" && list[0].uid == "u" && list[0].video_type == 5;
       }},
      {"video_type as a string, a fraction or null: 0",
       [] {
         std::vector<ConfStreamInfo> list;
         ReadConfStreamList(
             R"({"list":[{"id":"a","video_type":"2"},{"id":"b","video_type":2.5},{"id":"c","video_type":null},)"
             R"({"id":"d","video_type":2}]})",
             &list);
         // Only an integer counts: a string, a fraction or null gives 0, not the 5 of an absent
         // key, so a present but wrong value differs from a missing one.
         return list.size() == 4 && list[0].video_type == 0 && list[1].video_type == 0 &&
                list[2].video_type == 0 && list[3].video_type == 2;
       }},
      {"one added stream",
       [] {
         ConfStreamInfo s;
         ReadConfStream(R"({"id":"s","uid":"u","video_type":2})", &s);
         ConfStreamInfo none;
         // A null text leaves the record as constructed: empty id and video_type 5.
         ReadConfStream(nullptr, &none);
         return s.id == "s" && s.video_type == 2 && none.id.empty() && none.video_type == 5;
       }},
      {"device list whose list holds 7: one empty device",
       [] {
         std::vector<ConfDeviceInfo> list;
         ReadConfDeviceList(R"({"list":[7]})", &list);
         // A non-object element still adds one default device, so the list size follows the array
         // length.
         return list.size() == 1 && list[0].id.empty() && list[0].name.empty() && !list[0].select;
       }},
      {"device list in order",
       [] {
         std::vector<ConfDeviceInfo> list;
         ReadConfDeviceList(R"({"list":[{"id":"a","name":"A","select":true},{"id":"b","name":"B","select":1}]})",
                            &list);
         // Elements keep their order, and select must be a JSON boolean: the integer 1 leaves the
         // second device unselected.
         return list.size() == 2 && list[0].select && list[1].id == "b" && !list[1].select;
       }},
      {"library texts that read nothing",
       [] {
         std::vector<ConfDeviceInfo> list;
         // The same list is reused and checked after each text, so any text that adds even one
         // element fails the case.
         for (const char* text : {"", "not json", "[]", R"({"list":{}})", R"({"list":"x"})", "null"}) {
           ReadConfDeviceList(text, &list);
           if (!list.empty()) return false;
         }
         ReadConfDeviceList(nullptr, &list);
         return list.empty();
       }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.read_and_check()) << c.name;
}

TEST(ConfRecords, DocumentFamilyWritesByteExact) {
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  // Aggregate order matches the key order of the expected 800 text: conference_id, user_id,
  // is_successed, error_reason, is_caller, participant_id.
  ConfJoinResult join{"c", "me", true, "", false, "pid-me"};
  ConfAddMemberReq add{"c", {"a", "b"}};
  // An empty uid list is still written, as [], not left out.
  ConfRecallReq recall{"c", {}};
  ConfPublishNtf publish{"c", "s", "me"};
  ConfPublishNtf escaped{"q\"b\\s/\n\t\x01\x1f", "\xe4\xbc\x9a\xe8\xae\xae", "u"};
  auto write = [](const auto& record) {
    std::string out;
    ClassToJsonStr(&out, record, false);
    return out;
  };
  const std::vector<Case> cases = {
      {"800", write(join),
       R"({"conference_id":"c","user_id":"me","is_successed":true,"error_reason":"","is_caller":false,"participant_id":"pid-me"})"},
      {"801", write(add), R"({"conference_id":"c","exist_uids":["a","b"]})"},
      {"809 with no uids", write(recall), R"({"conference_id":"c","recall_uids":[]})"},
      {"810", write(publish), R"({"conference_id":"c","stream_id":"s","uid":"me"})"},
      {"escaping and CJK", write(escaped),
       "{\"conference_id\":\"q\\\"b\\\\s/\\n\\t\\u0001\\u001F\",\"stream_id\":\"\xe4\xbc\x9a\xe8\xae\xae\",\"uid\":\"u\"}"},
  };
  // Whole strings are compared, so key order, spacing and escaping must all match byte for byte.
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

// Members flattens a top-level object into name to text: strings as they are, booleans as "true"
// or "false", string arrays as "[a;b;]", any other type as "", so comparisons ignore key order.
std::map<std::string, std::string> Members(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  EXPECT_FALSE(d.HasParseError()) << text;
  std::map<std::string, std::string> out;
  if (!d.IsObject()) return out;
  for (const auto& m : d.GetObject()) {
    std::string value;
    if (m.value.IsString()) {
      value = m.value.GetString();
    } else if (m.value.IsBool()) {
      value = m.value.GetBool() ? "true" : "false";
    } else if (m.value.IsArray()) {
      value = "[";
      // Each element is followed by ';', so ["a","b"] gives "[a;b;]" and [] gives "[]".
      for (const auto& e : m.value.GetArray()) value += std::string(e.GetString()) + ";";
      value += "]";
    }
    // Checked before the insert, because the map would otherwise overwrite a repeated key without
    // notice.
    EXPECT_EQ(out.count(m.name.GetString()), 0u) << "duplicate key in " << text;
    out[m.name.GetString()] = value;
  }
  return out;
}

TEST(ConfRecords, ValueFamilyWritesExactlyTheKeys) {
  using M = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::string text;
    M expected;
  };
  const std::vector<Case> cases = {
      {"802", WriteConfKickMemberJson({"c", "u1", "pid-u1"}),
       M{{"conference_id", "c"}, {"user_id", "u1"}, {"participant_id", "pid-u1"}}},
      {"803", WriteConfMuteJson({"c", "me", "pid-me", false, true, true}),
       M{{"conference_id", "c"},
         {"user_id", "me"},
         {"participant_id", "pid-me"},
         {"is_control_camera", "false"},
         {"is_control_microphone", "true"},
         {"is_mute", "true"}}},
      {"804", WriteConfMuteJson({"c", "u2", "p2", true, false, false}),
       M{{"conference_id", "c"},
         {"user_id", "u2"},
         {"participant_id", "p2"},
         {"is_control_camera", "true"},
         {"is_control_microphone", "false"},
         {"is_mute", "false"}}},
      {"805", WriteConfMuteAllJson({"c", true, {"a", "b"}}),
       M{{"conference_id", "c"}, {"is_mute_all", "true"}, {"receiver_uids", "[a;b;]"}}},
      {"806", WriteConfMuteAllJson({"c", false, {}}),
       M{{"conference_id", "c"}, {"is_mute_all", "false"}, {"receiver_uids", "[]"}}},
      {"807/808", WriteConfLeaveJson({"c\"\n", "pid-\xe4\xbc\x9a"}),
       M{{"conference_id", "c\"\n"}, {"participant_id", "pid-\xe4\xbc\x9a"}}},
  };
  // Each case must have exactly the expected key set and values, in any order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Members(c.text), c.expected) << c.text;
    // No space or newline may appear anywhere, so the newline inside the 807/808 conference_id
    // must come out escaped.
    EXPECT_EQ(c.text.find_first_of(" \n"), std::string::npos) << "one compact line: " << c.text;
  }
}

TEST(ConfRecords, ScreenSharingReplyGrantsOnlyExactTrue) {
  struct Case {
    std::string data;
    bool granted;
  } cases[] = {
      {"true", true},    {"True", false}, {"TRUE", false},       {"true ", false}, {" true", false},
      {"true\n", false}, {"", false},     {"\"true\"", false}, {"1", false},     {std::string("true\0", 5), false},
  };
  // Only the exact four bytes "true" grant: other case, surrounding white space, quotes, "1" and a
  // trailing NUL (the 5-byte string) all refuse; brackets in the message show any white space.
  for (const auto& c : cases) EXPECT_EQ(IsScreenSharingGranted(c.data), c.granted) << "[" << c.data << "]";
}

}  // namespace
