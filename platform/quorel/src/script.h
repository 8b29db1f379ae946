// The loopback conference's script: who is in the conference, what the peer
// side answers, and the timed events after the connect.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace quorel {

struct Picture {
  int width = 320;
  int height = 180;
  uint32_t argb = 0xFF3366CCu;
};

// A constant level, or steps that advance every level period (the last one
// stays).
struct Level {
  std::vector<int> steps{0};
  size_t index = 0;
  int Current() const { return steps.empty() ? 0 : steps[index < steps.size() ? index : steps.size() - 1]; }
  void Advance() {
    if (index + 1 < steps.size()) ++index;
  }
};

struct Member {
  std::string uid;
  std::string stream;
  std::optional<int> video_type;
  Picture picture;
  Level level;
  std::string participant_id;  // empty: "pid-" + uid
  bool online = true;
  int subscribe_delay_ms = 0;  // how long a subscription takes to be answered
};

struct Device {
  std::string id;
  std::string name;
  bool select = false;
  Level level;
  std::optional<uint32_t> argb;
};

struct DeviceKind {
  std::vector<Device> list;
  std::optional<std::string> raw;
  bool fail = false;
};

struct JoinOutcome {
  bool success = true;
  int code = 0;
  std::optional<std::string> message{std::string()};  // nullopt: null text
  int delay_ms = 50;
  bool has_connect_text = false;
  std::optional<std::string> connect_text;  // nullopt with has_connect_text: null
};

struct SelfUser {
  std::string uid = "self";
  std::string participant_id;
  std::string camera_stream = "self-camera";
  Picture camera{320, 180, 0xFF2E8B57u};
  std::string screen_stream = "self-screen";
  Picture screen{320, 180, 0xFF8A2BE2u};
  bool in_list = false;
};

struct ScriptedError {
  int code = 500;
  std::string message = "scripted error";
};

struct Errors {
  std::map<std::string, std::deque<int>> subscribe;  // codes per stream, one per call
  std::deque<ScriptedError> publish;                 // one per Publish
  int mute = 0;                                      // failing Mute calls left
  int mute_subscription = 0;                         // failing MuteSubscription calls left
};

// An argument of a callback named in an event: a literal.
struct Literal {
  enum Kind { kNull, kString, kInt, kBool } kind = kNull;
  std::string text;
  int64_t number = 0;
  bool flag = false;
};

struct Event {
  int at_ms = 0;
  // When set, the event waits (from at_ms on) until this file exists: a
  // driver outside the process says when it comes.
  std::string when_file;
  std::string kind;
  Member member;  // add_stream
  std::string stream;
  std::string uid;
  std::string device;
  std::optional<std::string> text;  // log, speaker (nullopt: null)
  Level level;
  int width = 0;
  int height = 0;
  std::string name;  // callback
  std::string thread = "session";
  std::vector<Literal> args;
  // devices / errors / participant_id_length replacements
  std::map<int, DeviceKind> devices;
  Errors errors;
  std::map<std::string, int> pid_length;
};

struct Script {
  std::optional<std::string> token;
  std::vector<JoinOutcome> join{JoinOutcome{}};
  int frame_rate = 15;
  SelfUser self;
  std::string mcu_stream = "mcu-audio";
  std::vector<Member> members;
  std::map<int, DeviceKind> devices;  // by ConfDeviceType
  Errors errors;
  std::map<std::string, int> pid_length;
  bool refuse_client = false;
  std::vector<Event> events;
};

// The conference without a script.
Script DefaultScript();

// Parses a script text; false with `error` set when it does not parse or
// names an unknown key.
bool ParseScript(const std::string& text, Script* script, std::string* error);
// Parses one event object (also used by the test control).
bool ParseEvent(const rapidjson::Value& value, Event* event, std::string* error);
bool ParseEventText(const std::string& text, Event* event, std::string* error);

// Number of arguments each callback takes; -1 for an unknown name.
int CallbackArity(const std::string& name);

}  // namespace quorel
