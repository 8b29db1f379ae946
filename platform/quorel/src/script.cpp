/*
 * Turns JSON text into a Script, or a single Event, describing a scripted session: join outcomes,
 * the self user, members, devices, scripted error codes, participant-id lengths and timed events.
 * ParseScript parses the text with rapidjson and starts from DefaultScript. It then hands each
 * top-level section to a Parse* helper, and each helper rejects unknown keys through CheckKeys
 * before reading values. The Get* helpers share one rule: an absent key returns true and leaves
 * the target untouched, so values set beforehand act as defaults. Every failure returns false and
 * fills *error with a dotted path naming the bad input, and ParseScript writes *out only after the
 * whole document has succeeded.
 */
#include "script.h"

#include <cstring>
#include <initializer_list>

#include <rapidjson/error/en.h>

namespace quorel {

namespace {

using rapidjson::Value;

// Stores the message and returns false, so each caller can report and bail out in a single return
// statement.
bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// Acts as a whitelist: it fails if obj is not an object or carries a name outside keys, but it
// never requires any listed key to be present.
bool CheckKeys(const Value& obj, std::initializer_list<const char*> keys, const std::string& where,
               std::string* error) {
  if (!obj.IsObject()) return Fail(error, where + ": not an object");
  for (const auto& m : obj.GetObject()) {
    bool known = false;
    for (const char* k : keys)
      if (std::strcmp(k, m.name.GetString()) == 0) known = true;
    if (!known) return Fail(error, where + ": unknown key \"" + m.name.GetString() + "\"");
  }
  return true;
}

// Copies using the stored length rather than stopping at the first NUL, so the whole JSON string
// value is kept.
bool GetString(const Value& obj, const char* key, std::string* out, const std::string& where, std::string* error) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return true;
  if (!it->value.IsString()) return Fail(error, where + "." + key + ": not a string");
  out->assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

// A string or null; absent leaves `out` and `present` as they are.
bool GetNullableString(const Value& obj, const char* key, std::optional<std::string>* out, bool* present,
                       const std::string& where, std::string* error) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return true;
  // Set before the type check, so a present but badly typed value also marks present; callers that
  // do not need the flag pass nullptr.
  if (present) *present = true;
  if (it->value.IsNull()) {
    out->reset();
    return true;
  }
  if (!it->value.IsString()) return Fail(error, where + "." + key + ": not a string or null");
  *out = std::string(it->value.GetString(), it->value.GetStringLength());
  return true;
}

// rapidjson's IsInt accepts only values that fit a 32-bit int, so 1.5 or 3000000000 fail here
// rather than being truncated.
bool GetInt(const Value& obj, const char* key, int* out, const std::string& where, std::string* error) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return true;
  if (!it->value.IsInt()) return Fail(error, where + "." + key + ": not an integer");
  *out = it->value.GetInt();
  return true;
}

bool GetBool(const Value& obj, const char* key, bool* out, const std::string& where, std::string* error) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return true;
  if (!it->value.IsBool()) return Fail(error, where + "." + key + ": not a bool");
  *out = it->value.GetBool();
  return true;
}

// Returns 0..15 for a hex digit of either case and -1 for anything else, which ParseColour treats
// as an error.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB" (opaque) or "#AARRGGBB".
bool ParseColour(const Value& v, uint32_t* out, const std::string& where, std::string* error) {
  if (!v.IsString()) return Fail(error, where + ": colour is not a string");
  const char* s = v.GetString();
  size_t n = v.GetStringLength();
  // The lengths include the leading '#', so seven characters means six hex digits and nine means
  // eight.
  if ((n != 7 && n != 9) || s[0] != '#') return Fail(error, where + ": colour is not #RRGGBB or #AARRGGBB");
  uint32_t value = 0;
  for (size_t i = 1; i < n; ++i) {
    int d = HexDigit(s[i]);
    if (d < 0) return Fail(error, where + ": colour has a non-hex digit");
    // Each digit shifts in four bits; for "#102030" this builds 0x102030, and the six-digit branch
    // below then ORs in a full alpha to give 0xFF102030. Eight digits fill exactly 32 bits.
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  if (n == 7) value |= 0xFF000000u;
  *out = value;
  return true;
}

bool GetColour(const Value& obj, const char* key, uint32_t* out, const std::string& where, std::string* error) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return true;
  return ParseColour(it->value, out, where + "." + key, error);
}

// Builds into a local Level and assigns only on success, so a failure leaves *out unchanged. A
// bare integer becomes a one-step level, and an empty list is rejected.
bool ParseLevel(const Value& v, Level* out, const std::string& where, std::string* error) {
  Level level;
  level.steps.clear();
  if (v.IsInt()) {
    level.steps.push_back(v.GetInt());
  } else if (v.IsArray() && !v.Empty()) {
    for (const auto& e : v.GetArray()) {
      if (!e.IsInt()) return Fail(error, where + ": level step is not an integer");
      level.steps.push_back(e.GetInt());
    }
  } else {
    return Fail(error, where + ": level is not an integer or a non-empty list of integers");
  }
  *out = level;
  return true;
}

bool GetLevel(const Value& obj, const char* key, Level* out, const std::string& where, std::string* error) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return true;
  return ParseLevel(it->value, out, where + "." + key, error);
}

// The range check runs whether or not width and height were present, so it also validates whatever
// *pic held before; for example 4096 passes and 4097 fails.
bool GetSize(const Value& obj, Picture* pic, const std::string& where, std::string* error) {
  if (!GetInt(obj, "width", &pic->width, where, error) || !GetInt(obj, "height", &pic->height, where, error))
    return false;
  if (pic->width < 8 || pic->height < 8 || pic->width > 4096 || pic->height > 4096)
    return Fail(error, where + ": size out of range 8..4096");
  return true;
}

// Writes fields into *m as it goes, so a failure part-way can leave m partly filled; callers
// discard it on false.
bool ParseMember(const Value& v, Member* m, const std::string& where, std::string* error) {
  if (!CheckKeys(v,
                 {"uid", "stream", "video_type", "width", "height", "color", "level", "participant_id", "online",
                  "subscribe_delay_ms"},
                 where, error))
    return false;
  if (!GetString(v, "uid", &m->uid, where, error) || !GetString(v, "stream", &m->stream, where, error) ||
      !GetSize(v, &m->picture, where, error) || !GetColour(v, "color", &m->picture.argb, where, error) ||
      !GetLevel(v, "level", &m->level, where, error) ||
      !GetString(v, "participant_id", &m->participant_id, where, error) ||
      !GetBool(v, "online", &m->online, where, error) ||
      !GetInt(v, "subscribe_delay_ms", &m->subscribe_delay_ms, where, error))
    return false;
  // Inclusive bounds: 0 and 60000 are accepted.
  if (m->subscribe_delay_ms < 0 || m->subscribe_delay_ms > 60000)
    return Fail(error, where + ".subscribe_delay_ms: out of range");
  auto vt = v.FindMember("video_type");
  if (vt != v.MemberEnd()) {
    if (!vt->value.IsInt()) return Fail(error, where + ".video_type: not an integer");
    m->video_type = vt->value.GetInt();
  }
  // Checked after all reads, so an explicit empty string is rejected just like a missing key.
  if (m->uid.empty() || m->stream.empty()) return Fail(error, where + ": uid and stream are required");
  return true;
}

// CheckKeys in ParseDevices has already limited the names to these three, so the 0 fallback is
// only reached by other callers.
int DeviceKindOf(const std::string& name) {
  if (name == "microphone") return 1;
  if (name == "speaker") return 2;
  if (name == "camera") return 3;
  return 0;
}

// Each kind named in the object replaces that kind's whole entry in *out, while kinds not named
// keep what they had, such as DefaultScript's devices. A list yields devices with default raw and
// fail, and an object yields an empty list with raw and fail set.
bool ParseDevices(const Value& v, std::map<int, DeviceKind>* out, const std::string& where, std::string* error) {
  if (!CheckKeys(v, {"microphone", "speaker", "camera"}, where, error)) return false;
  for (const auto& m : v.GetObject()) {
    const std::string kind_name = m.name.GetString();
    const std::string at = where + "." + kind_name;
    DeviceKind kind;
    if (m.value.IsArray()) {
      for (const auto& e : m.value.GetArray()) {
        if (!CheckKeys(e, {"id", "name", "select", "level", "color"}, at, error)) return false;
        Device d;
        if (!GetString(e, "id", &d.id, at, error) || !GetString(e, "name", &d.name, at, error) ||
            !GetBool(e, "select", &d.select, at, error) || !GetLevel(e, "level", &d.level, at, error))
          return false;
        // The colour is optional; when absent, d.argb keeps the Device default rather than being
        // set to zero.
        auto c = e.FindMember("color");
        if (c != e.MemberEnd()) {
          uint32_t argb = 0;
          if (!ParseColour(c->value, &argb, at + ".color", error)) return false;
          d.argb = argb;
        }
        // An empty id string is rejected as well as a missing one.
        if (d.id.empty()) return Fail(error, at + ": a device needs an id");
        kind.list.push_back(d);
      }
    } else if (m.value.IsObject()) {
      if (!CheckKeys(m.value, {"raw", "fail"}, at, error)) return false;
      std::string raw;
      auto r = m.value.FindMember("raw");
      if (r != m.value.MemberEnd()) {
        if (!r->value.IsString()) return Fail(error, at + ".raw: not a string");
        kind.raw = std::string(r->value.GetString(), r->value.GetStringLength());
      }
      if (!GetBool(m.value, "fail", &kind.fail, at, error)) return false;
    } else {
      return Fail(error, at + ": not a list or an object");
    }
    (*out)[DeviceKindOf(kind_name)] = kind;
  }
  return true;
}

// Merges into *out rather than replacing it: subscribe codes replace only the names given, publish
// entries are appended to the existing list, and mute values change only when present.
bool ParseErrors(const Value& v, Errors* out, const std::string& where, std::string* error) {
  if (!CheckKeys(v, {"subscribe", "publish", "mute", "mute_subscription"}, where, error)) return false;
  auto s = v.FindMember("subscribe");
  if (s != v.MemberEnd()) {
    if (!s->value.IsObject()) return Fail(error, where + ".subscribe: not an object");
    for (const auto& m : s->value.GetObject()) {
      std::deque<int> codes;
      // A single integer becomes a one-code queue. An empty list is allowed and stores an empty
      // queue for that name.
      if (m.value.IsInt()) {
        codes.push_back(m.value.GetInt());
      } else if (m.value.IsArray()) {
        for (const auto& c : m.value.GetArray()) {
          if (!c.IsInt()) return Fail(error, where + ".subscribe: code is not an integer");
          codes.push_back(c.GetInt());
        }
      } else {
        return Fail(error, where + ".subscribe: codes are not integers");
      }
      out->subscribe[m.name.GetString()] = codes;
    }
  }
  auto p = v.FindMember("publish");
  if (p != v.MemberEnd()) {
    if (!p->value.IsArray()) return Fail(error, where + ".publish: not a list");
    for (const auto& e : p->value.GetArray()) {
      if (!CheckKeys(e, {"code", "message"}, where + ".publish", error)) return false;
      ScriptedError se;
      if (!GetInt(e, "code", &se.code, where, error) || !GetString(e, "message", &se.message, where, error))
        return false;
      out->publish.push_back(se);
    }
  }
  return GetInt(v, "mute", &out->mute, where, error) &&
         GetInt(v, "mute_subscription", &out->mute_subscription, where, error);
}

// Names already in the map are overwritten and names not mentioned are kept.
bool ParsePidLength(const Value& v, std::map<std::string, int>* out, const std::string& where, std::string* error) {
  if (!v.IsObject()) return Fail(error, where + ": not an object");
  for (const auto& m : v.GetObject()) {
    if (!m.value.IsInt()) return Fail(error, where + ": length is not an integer");
    (*out)[m.name.GetString()] = m.value.GetInt();
  }
  return true;
}

// result defaults to "success". For "error", code 500 and "join refused" are preset before
// reading, so an error outcome without code or message still carries them, while explicit values
// override.
bool ParseJoin(const Value& v, JoinOutcome* j, const std::string& where, std::string* error) {
  if (!CheckKeys(v, {"result", "code", "message", "delay_ms", "connect_text"}, where, error)) return false;
  std::string result = "success";
  if (!GetString(v, "result", &result, where, error)) return false;
  if (result != "success" && result != "error") return Fail(error, where + ".result: not success or error");
  j->success = result == "success";
  if (!j->success) {
    j->code = 500;
    j->message = std::string("join refused");
  }
  // message and connect_text may be null, which resets the optional. Only connect_text records
  // presence, so has_connect_text distinguishes an absent key from an explicit null.
  if (!GetInt(v, "code", &j->code, where, error) ||
      !GetNullableString(v, "message", &j->message, nullptr, where, error) ||
      !GetInt(v, "delay_ms", &j->delay_ms, where, error) ||
      !GetNullableString(v, "connect_text", &j->connect_text, &j->has_connect_text, where, error))
    return false;
  // Inclusive range 0..60000; the check also applies to the default when delay_ms is absent.
  if (j->delay_ms < 0 || j->delay_ms > 60000) return Fail(error, where + ".delay_ms: out of range");
  return true;
}

bool ParseSelf(const Value& v, SelfUser* s, const std::string& where, std::string* error) {
  if (!CheckKeys(v, {"uid", "participant_id", "in_list", "camera", "screen"}, where, error)) return false;
  if (!GetString(v, "uid", &s->uid, where, error) ||
      !GetString(v, "participant_id", &s->participant_id, where, error) ||
      !GetBool(v, "in_list", &s->in_list, where, error))
    return false;
  // The table lets camera and screen share one parsing path, with each row pointing at that
  // source's stream and picture fields in *s.
  struct Own {
    const char* key;
    std::string* stream;
    Picture* pic;
  } owns[] = {{"camera", &s->camera_stream, &s->camera}, {"screen", &s->screen_stream, &s->screen}};
  for (const auto& own : owns) {
    auto it = v.FindMember(own.key);
    // An absent camera or screen object leaves the corresponding fields in *s as they were.
    if (it == v.MemberEnd()) continue;
    const std::string at = where + "." + own.key;
    if (!CheckKeys(it->value, {"stream", "width", "height", "color"}, at, error) ||
        !GetString(it->value, "stream", own.stream, at, error) || !GetSize(it->value, own.pic, at, error) ||
        !GetColour(it->value, "color", &own.pic->argb, at, error))
      return false;
  }
  return true;
}

}  // namespace

// Keys 1, 2 and 3 are what DeviceKindOf returns for microphone, speaker and camera, so a "devices"
// section naming one of those kinds replaces that default list entirely.
Script DefaultScript() {
  Script s;
  Device mic{"mic-1", "Microphone", true, Level{}, std::nullopt};
  Device speaker{"speaker-1", "Speaker", true, Level{}, std::nullopt};
  Device camera{"camera-1", "Camera", true, Level{}, 0xFF2E8B57u};
  s.devices[1].list.push_back(mic);
  s.devices[2].list.push_back(speaker);
  s.devices[3].list.push_back(camera);
  return s;
}

// The function-local static map is built once on first call. Unknown names give -1, and ParseEvent
// requires the argument count to match; for example, OnSubscribeError with two args is rejected.
int CallbackArity(const std::string& name) {
  static const std::map<std::string, int> arity = {
      {"OnConnectMcsSuccess", 1}, {"OnConnectMcsError", 2},     {"OnSubscribeSuccess", 2},
      {"OnSubscribeError", 3},    {"OnUnSubscribeSuccess", 1},  {"OnUnSubscribeError", 3},
      {"OnStreamAdded", 1},       {"OnLog", 1},                 {"OnPublishSuccess", 3},
      {"OnPublishError", 2},      {"OnMuteError", 2},           {"OnMuteSubscriptionError", 3},
      {"OnSubscribeMcuAudioSuccess", 0}, {"OnSubscribeMcuAudioError", 2}, {"OnActiveAudioInputChange", 1},
  };
  auto it = arity.find(name);
  return it == arity.end() ? -1 : it->second;
}

// The common fields are only looked up, not whitelisted. Each kind branch then runs CheckKeys with
// its own list, which also includes kind, at_ms and when_file, and that is where stray keys are
// caught.
bool ParseEvent(const Value& v, Event* e, std::string* error) {
  const std::string where = "event";
  if (!v.IsObject()) return Fail(error, "event: not an object");
  if (!GetString(v, "kind", &e->kind, where, error)) return false;
  if (!GetInt(v, "at_ms", &e->at_ms, where, error)) return false;
  // Only negative times are rejected; there is no upper bound.
  if (e->at_ms < 0) return Fail(error, "event.at_ms: negative");
  if (!GetString(v, "when_file", &e->when_file, where, error)) return false;
  // Used as the prefix for kind-specific messages, e.g. "event resize: size out of range 8..4096".
  const std::string at = where + " " + e->kind;
  if (e->kind == "add_stream") {
    if (!CheckKeys(v, {"kind", "at_ms", "when_file", "member"}, at, error)) return false;
    auto m = v.FindMember("member");
    if (m == v.MemberEnd()) return Fail(error, at + ": member missing");
    return ParseMember(m->value, &e->member, at + ".member", error);
  }
  if (e->kind == "remove_stream") {
    if (!CheckKeys(v, {"kind", "at_ms", "when_file", "stream"}, at, error)) return false;
    // stream is not required here: if it is absent, e->stream keeps its previous value and the
    // event still succeeds.
    return GetString(v, "stream", &e->stream, at, error);
  }
  if (e->kind == "level") {
    if (!CheckKeys(v, {"kind", "at_ms", "when_file", "stream", "device", "level"}, at, error)) return false;
    auto l = v.FindMember("level");
    if (l == v.MemberEnd()) return Fail(error, at + ": level missing");
    return GetString(v, "stream", &e->stream, at, error) && GetString(v, "device", &e->device, at, error) &&
           ParseLevel(l->value, &e->level, at + ".level", error);
  }
  if (e->kind == "resize") {
    if (!CheckKeys(v, {"kind", "at_ms", "when_file", "stream", "width", "height"}, at, error)) return false;
    // A local Picture lets GetSize's parsing and 8..4096 check be reused; only width and height
    // are copied into the event.
    Picture p;
    if (!GetString(v, "stream", &e->stream, at, error) || !GetSize(v, &p, at, error)) return false;
    e->width = p.width;
    e->height = p.height;
    return true;
  }
  if (e->kind == "log" || e->kind == "speaker") {
    // Both kinds store into e->text: "log" reads its "text" key and "speaker" reads its "stream"
    // key.
    const char* key = e->kind == "log" ? "text" : "stream";
    if (!CheckKeys(v, {"kind", "at_ms", "when_file", key}, at, error)) return false;
    // Reset to an engaged empty string first, so an absent key yields "" while an explicit null
    // yields an empty optional.
    e->text = std::string();
    return GetNullableString(v, key, &e->text, nullptr, at, error);
  }
  if (e->kind == "callback") {
    if (!CheckKeys(v, {"kind", "at_ms", "when_file", "name", "args", "thread"}, at, error)) return false;
    if (!GetString(v, "name", &e->name, at, error) || !GetString(v, "thread", &e->thread, at, error)) return false;
    // Because this check runs even when "thread" is absent, the key is effectively required unless
    // e->thread already held one of the two values.
    if (e->thread != "session" && e->thread != "media") return Fail(error, at + ".thread: not session or media");
    auto a = v.FindMember("args");
    if (a != v.MemberEnd()) {
      if (!a->value.IsArray()) return Fail(error, at + ".args: not a list");
      for (const auto& x : a->value.GetArray()) {
        Literal lit;
        if (x.IsNull()) {
          lit.kind = Literal::kNull;
        } else if (x.IsString()) {
          lit.kind = Literal::kString;
          lit.text.assign(x.GetString(), x.GetStringLength());
        } else if (x.IsInt64()) {
          lit.kind = Literal::kInt;
          lit.number = x.GetInt64();
        } else if (x.IsBool()) {
          lit.kind = Literal::kBool;
          lit.flag = x.GetBool();
        } else {
          return Fail(error, at + ".args: only null, strings, integers and bools");
        }
        e->args.push_back(lit);
      }
    }
    // Arity is checked after the args are parsed. Omitting "args" counts as zero arguments, which
    // matches only OnSubscribeMcuAudioSuccess.
    int arity = CallbackArity(e->name);
    if (arity < 0) return Fail(error, at + ": unknown callback \"" + e->name + "\"");
    if (static_cast<int>(e->args.size()) != arity) return Fail(error, at + ": wrong number of arguments");
    return true;
  }
  // These kinds share the shape {"value": ...} and reuse the top-level section parsers, merging
  // into the event's own fields.
  if (e->kind == "devices" || e->kind == "errors" || e->kind == "participant_id_length") {
    if (!CheckKeys(v, {"kind", "at_ms", "when_file", "value"}, at, error)) return false;
    auto val = v.FindMember("value");
    if (val == v.MemberEnd()) return Fail(error, at + ": value missing");
    if (e->kind == "devices") return ParseDevices(val->value, &e->devices, at, error);
    if (e->kind == "errors") return ParseErrors(val->value, &e->errors, at, error);
    return ParsePidLength(val->value, &e->pid_length, at, error);
  }
  return Fail(error, "event: unknown kind \"" + e->kind + "\"");
}

// Parse errors here omit the byte offset that ParseScript reports.
bool ParseEventText(const std::string& text, Event* event, std::string* error) {
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  if (doc.HasParseError())
    return Fail(error, std::string("event does not parse: ") + rapidjson::GetParseError_En(doc.GetParseError()));
  return ParseEvent(doc, event, error);
}

bool ParseScript(const std::string& text, Script* out, std::string* error) {
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  if (doc.HasParseError())
    return Fail(error, std::string("script does not parse: ") + rapidjson::GetParseError_En(doc.GetParseError()) +
                           " at offset " + std::to_string(doc.GetErrorOffset()));
  const std::string where = "script";
  if (!CheckKeys(doc,
                 {"token", "join", "frame_rate", "self", "mcu", "members", "devices", "errors",
                  "participant_id_length", "refuse_client", "events"},
                 where, error))
    return false;
  // Starting from the defaults means omitted sections keep them, and "devices" replaces only the
  // kinds it names.
  Script s = DefaultScript();
  auto t = doc.FindMember("token");
  if (t != doc.MemberEnd()) {
    if (!t->value.IsString()) return Fail(error, "script.token: not a string");
    s.token = std::string(t->value.GetString(), t->value.GetStringLength());
  }
  auto j = doc.FindMember("join");
  if (j != doc.MemberEnd()) {
    // A "join" key discards any existing outcomes. A single object gives one outcome, and an empty
    // list is rejected.
    s.join.clear();
    if (j->value.IsArray()) {
      for (const auto& e : j->value.GetArray()) {
        JoinOutcome o;
        if (!ParseJoin(e, &o, "script.join", error)) return false;
        s.join.push_back(o);
      }
      if (s.join.empty()) return Fail(error, "script.join: empty list");
    } else {
      JoinOutcome o;
      if (!ParseJoin(j->value, &o, "script.join", error)) return false;
      s.join.push_back(o);
    }
  }
  if (!GetInt(doc, "frame_rate", &s.frame_rate, where, error)) return false;
  // Runs even when frame_rate is absent, so the Script default must itself lie within 1..120.
  if (s.frame_rate < 1 || s.frame_rate > 120) return Fail(error, "script.frame_rate: out of range 1..120");
  auto self = doc.FindMember("self");
  if (self != doc.MemberEnd() && !ParseSelf(self->value, &s.self, "script.self", error)) return false;
  auto mcu = doc.FindMember("mcu");
  if (mcu != doc.MemberEnd()) {
    if (!CheckKeys(mcu->value, {"stream"}, "script.mcu", error) ||
        !GetString(mcu->value, "stream", &s.mcu_stream, "script.mcu", error))
      return false;
  }
  auto members = doc.FindMember("members");
  if (members != doc.MemberEnd()) {
    if (!members->value.IsArray()) return Fail(error, "script.members: not a list");
    for (const auto& e : members->value.GetArray()) {
      Member m;
      if (!ParseMember(e, &m, "script.members", error)) return false;
      s.members.push_back(m);
    }
  }
  auto devices = doc.FindMember("devices");
  if (devices != doc.MemberEnd() && !ParseDevices(devices->value, &s.devices, "script.devices", error))
    return false;
  auto errors = doc.FindMember("errors");
  if (errors != doc.MemberEnd() && !ParseErrors(errors->value, &s.errors, "script.errors", error)) return false;
  auto pid = doc.FindMember("participant_id_length");
  if (pid != doc.MemberEnd() &&
      !ParsePidLength(pid->value, &s.pid_length, "script.participant_id_length", error))
    return false;
  if (!GetBool(doc, "refuse_client", &s.refuse_client, where, error)) return false;
  auto events = doc.FindMember("events");
  if (events != doc.MemberEnd()) {
    if (!events->value.IsArray()) return Fail(error, "script.events: not a list");
    // Events are appended in document order and are not sorted by at_ms here; the first bad event
    // aborts the whole script.
    for (const auto& e : events->value.GetArray()) {
      Event ev;
      if (!ParseEvent(e, &ev, error)) return false;
      s.events.push_back(ev);
    }
  }
  *out = std::move(s);
  return true;
}

}  // namespace quorel
