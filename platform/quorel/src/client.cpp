// The client of the loopback conference: its state, its three threads and
// the exported entry points.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "quorel/quorel.h"
#include "quorel/quorel_control.h"
#include "script.h"
#include "trace.h"
#include "worker.h"

namespace quorel {

namespace {

constexpr int kLevelPeriodMs = 300;
// ScheduleEvent reposts an event with this delay for as long as access() reports its file missing,
// so a test can hold a scripted event back until it creates that file.
constexpr int kWhenFilePollMs = 20;  // how often an event waiting for its file looks
// LevelTick starts its "loudest" at 1999 and needs a strictly greater level. A stream therefore
// needs 2000 or more to become the speaker: a member at 2500 beats an own level of 2000, and when
// every level is below 2000 the speaker becomes the empty string.
constexpr int kSpeakerThreshold = 2000;
// Texts of OnLog carry printf directives on purpose: a receiver must never
// use them as a format.
constexpr const char* kLogProbe = "(%s %d %n 100%)";

// One post held by the outermost CallScope: the target worker, the delay in ms (counted from when
// the call returns, because PostAfter runs in ~CallScope) and the task.
struct DeferredPost {
  Worker* worker;
  int delay_ms;
  std::function<void()> fn;
};
// Posts made during a client call are held until the call returns, so no
// callback starts before it.
thread_local std::vector<DeferredPost>* t_deferred = nullptr;

// Passes the explicit size, so a value holding NUL bytes is written whole instead of being cut at
// the first NUL.
void WriteStr(JsonWriter& w, const char* key, const std::string& value) {
  w.Key(key);
  w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}
// A null pointer becomes JSON null, so the trace can tell a null argument from an empty string.
void WriteStrOrNull(JsonWriter& w, const char* key, const char* value) {
  w.Key(key);
  if (value)
    w.String(value);
  else
    w.Null();
}

// Builds the stream description that OnStreamAdded receives, e.g.
// {"id":"s1","uid":"u1","video_type":2}. An absent video_type is left out rather than written as
// null.
std::string StreamJson(const std::string& id, const std::string& uid, std::optional<int> video_type) {
  rapidjson::StringBuffer b;
  JsonWriter w(b);
  w.StartObject();
  WriteStr(w, "id", id);
  WriteStr(w, "uid", uid);
  if (video_type) {
    w.Key("video_type");
    w.Int(*video_type);
  }
  w.EndObject();
  return std::string(b.GetString(), b.GetSize());
}

// Accepts only a RIFF/WAVE file whose "fmt " chunk declares audio format 1. It reads the 12-byte
// header, then walks at most 64 chunk headers (a 4-byte tag plus a little-endian size), seeking
// past each chunk that comes before "fmt ". A short read, a failed seek, a "fmt " chunk under 16
// bytes or 64 other chunks all give false.
bool IsPcmWave(const char* path) {
  if (!path) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[12];
  if (!in.read(head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return false;
  for (int chunks = 0; chunks < 64; ++chunks) {
    unsigned char ch[8];
    if (!in.read(reinterpret_cast<char*>(ch), 8)) return false;
    // Little-endian size; the top byte is widened first so its shift cannot reach the int sign
    // bit. Bytes 10 00 00 00 give 16.
    uint32_t size = ch[4] | (ch[5] << 8) | (ch[6] << 16) | (static_cast<uint32_t>(ch[7]) << 24);
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      unsigned char fmt[2];
      if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 2)) return false;
      return (fmt[0] | (fmt[1] << 8)) == 1;
    }
    // Chunks are padded to an even length, so an odd size skips one extra byte: a 7-byte chunk
    // advances 8.
    in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    if (!in) return false;
  }
  return false;
}

}  // namespace

// The caller's calls trace call/return lines through CallScope and answer later on session_ (join
// outcome, events, levels, logs) or media_ (subscribe, publish, mute answers). render_ ticks at
// the script's frame rate and feeds every paired view. mu_ guards the shared state, and stopping_
// is read without it.
class Client final : public IConfClient {
 public:
  // A broken script is recorded as a violation right away; Join then returns -1 for this client.
  Client(IConfCallback* callback, Script script, bool script_ok, const std::string& script_error,
         const char* trace_path)
      : callback_(callback), script_(std::move(script)), script_ok_(script_ok), trace_(trace_path) {
    if (!script_ok_) trace_.Violation("script error: " + script_error);
  }
  ~Client() override { Stop(); }

  // frame_rate is clamped to at least 1, so 0 or a negative rate gives one frame per second, and
  // 30 gives a period of 33333 us. The first tick comes one period after Start.
  void Start() {
    session_.Start();
    media_.Start();
    render_.Start();
    period_ = std::chrono::microseconds(1000000 / std::max(1, script_.frame_rate));
    next_tick_ = Worker::Clock::now() + period_;
    render_.PostAt(next_tick_, [this] { RenderTick(); });
  }

  // stopping_ is set before the workers stop so tasks still draining skip their callbacks and view
  // calls. DelConfClient calls Stop and the destructor calls it again.
  void Stop() {
    stopping_ = true;
    session_.Stop();
    media_.Stop();
    render_.Stop();
  }

  // Lets DelConfClient refuse to delete the client from one of the client's own threads.
  bool OnLibraryThread() const { return session_.OnThread() || media_.OnThread() || render_.OnThread(); }
  Trace& trace() { return trace_; }

  // ---- IConfClient ------------------------------------------------------

  int Join(const char* token) override {
    const std::string given = token ? token : "";
    bool token_ok = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A script without a token accepts any token, including a null one (read as the empty
      // string).
      token_ok = !script_.token || *script_.token == given;
    }
    // Opened after the token check so the call line carries token_ok. Every Defer made until Join
    // returns is held, so the outcome cannot arrive before the return line.
    CallScope scope(this, "Join", [token_ok](JsonWriter& w) {
      w.Key("token_ok");
      w.Bool(token_ok);
    });
    std::lock_guard<std::mutex> lock(mu_);
    // A client built from a broken script never joins; the call and return are still traced.
    if (!script_ok_) return -1;
    // Outcomes are consumed one per Join and the last one repeats: with two outcomes, the third
    // and every later Join reuse the second.
    const JoinOutcome outcome = script_.join[std::min(join_index_, script_.join.size() - 1)];
    ++join_index_;
    // JoinDue, scheduled events and LevelTick each compare their gen with join_gen_. Bumping it
    // here makes work left over from an earlier Join stop.
    const uint64_t gen = ++join_gen_;
    // The outcome runs on the session thread outcome.delay_ms after Join returns.
    Defer(&session_, outcome.delay_ms, [this, gen, token_ok, outcome] { JoinDue(gen, token_ok, outcome); });
    return 0;
  }

  int Leave() override {
    CallScope scope(this, "Leave");
    std::vector<IConfRenderView*> reset;
    {
      std::lock_guard<std::mutex> lock(mu_);
      connected_ = false;
      // Bumping the generation stops this join's pending outcome, its scheduled events and its
      // level ticks. Leave itself queues no callback.
      ++join_gen_;
      subscribed_.clear();
      published_ = 0;
      speaker_.clear();
      // Remote pairings are dropped. A local pairing stays but is marked as already reset, with
      // its mirror unsent, so RenderTick sends no second reset and sends the mirror setting again
      // once it is active. Preview pairings are untouched.
      for (auto it = pairings_.begin(); it != pairings_.end();) {
        if (it->kind == Pairing::kRemote) {
          reset.push_back(it->view);
          it = pairings_.erase(it);
        } else {
          if (it->kind == Pairing::kLocal) {
            reset.push_back(it->view);
            it->inactive_reset = true;
            it->mirror_sent = false;
          }
          ++it;
        }
      }
      // A view still used by a local or preview pairing keeps its views_ entry, so it is not sent
      // initContext again.
      for (IConfRenderView* v : reset) ForgetViewIfUnpaired(v);
    }
    // The resets run on the render thread after any tick in progress, and Leave waits for them.
    // `reset` is captured by reference, which is only valid because of that wait.
    render_.RunAndWait([this, &reset] {
      for (IConfRenderView* v : reset) ViewCall(v, "resetRenderContent", [v] { v->resetRenderContent(); });
    });
    return 0;
  }

  int Subscribe(const char* stream_id, int width, int height, int flags) override {
    const std::string id = stream_id ? stream_id : "";
    CallScope scope(this, "Subscribe", [&](JsonWriter& w) {
      WriteStr(w, "stream_id", id);
      w.Key("width");
      w.Int(width);
      w.Key("height");
      w.Int(height);
      w.Key("flags");
      w.Int(flags);
    });
    bool second = false;
    int delay_ms = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Counts unanswered Subscribe calls per stream. A second call before SubscribeDue answers
      // the first is recorded as a violation but is still queued and answered.
      second = pending_subscribes_[id]++ > 0;
      // Only a member's stream has a scripted delay; any other id, the mixed stream included, is
      // answered after 0 ms.
      if (Member* m = FindStreamLocked(id)) delay_ms = m->subscribe_delay_ms;
    }
    if (second) trace_.Violation("second Subscribe of a stream while its first is unanswered: " + id);
    Defer(&media_, delay_ms, [this, id] { SubscribeDue(id); });
    return 0;
  }

  // Read straight from subscribed_, which only a successful SubscribeDue fills. A null id gives
  // false.
  bool IsSubscribed(const char* stream_id) override {
    std::lock_guard<std::mutex> lock(mu_);
    return stream_id && subscribed_.count(stream_id) > 0;
  }

  int UnSubscribe(const char* stream_id) override {
    const std::string id = stream_id ? stream_id : "";
    CallScope scope(this, "UnSubscribe", [&](JsonWriter& w) { WriteStr(w, "stream_id", id); });
    bool was = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      was = subscribed_.erase(id) > 0;
    }
    // Not subscribed: the error callback is queued for after the return, and the call returns -1.
    if (!was) {
      Defer(&media_, 0, [this, id] {
        Callback("OnUnSubscribeError", [&](JsonWriter& w) { ArgsIdCode(w, id, 404, "not subscribed"); },
                 [&] { callback_->OnUnSubscribeError(id.c_str(), 404, "not subscribed"); });
      });
      return -1;
    }
    // A frame of this stream in delivery ends before the call returns.
    render_.RunAndWait([] {});
    // The success answer also comes from the media thread, after this call returns.
    Defer(&media_, 0, [this, id] {
      Callback("OnUnSubscribeSuccess", [&](JsonWriter& w) { WriteStr(w, "stream_id", id); },
               [&] { callback_->OnUnSubscribeSuccess(id.c_str()); });
    });
    return 0;
  }

  // A view shows one source and a stream feeds one view, so any pairing of this view and any
  // remote pairing of this stream are replaced. The new pairing gets a fresh id, which drops
  // frames still queued for the old one and starts first_frame and mirror handling over.
  int AttachRenderView(const char* stream_id, IConfRenderView* view) override {
    const std::string id = stream_id ? stream_id : "";
    CallScope scope(this, "AttachRenderView", [&](JsonWriter& w) {
      WriteStr(w, "stream_id", id);
      WriteStr(w, "view", trace_.ViewName(view));
    });
    if (!view) {
      trace_.Violation("AttachRenderView with a null view");
      return -1;
    }
    bool subscribed = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      subscribed = subscribed_.count(id) > 0;
      RemovePairings([&](const Pairing& p) { return p.view == view || (p.kind == Pairing::kRemote && p.source == id); });
      // The pairing is made even without a subscription; RenderTick keeps it inactive until
      // SubscribeDue adds the stream.
      AddPairing(Pairing::kRemote, id, view, false);
    }
    if (!subscribed) trace_.Violation("AttachRenderView of a stream not subscribed: " + id);
    return 0;
  }

  int DetachRenderView(const char* stream_id) override {
    const std::string id = stream_id ? stream_id : "";
    CallScope scope(this, "DetachRenderView", [&](JsonWriter& w) { WriteStr(w, "stream_id", id); });
    IConfRenderView* view = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // AttachRenderView leaves at most one remote pairing per stream, so at most one view is
      // found.
      for (const auto& p : pairings_)
        if (p.kind == Pairing::kRemote && p.source == id) view = p.view;
      // With nothing attached the call returns -1 and sends no view call.
      if (!view) return -1;
      RemovePairings([&](const Pairing& p) { return p.kind == Pairing::kRemote && p.source == id; });
      ForgetViewIfUnpaired(view);
    }
    // Waits for the reset on the render thread, so it arrives after any frame already in delivery.
    render_.RunAndWait([&] { ViewCall(view, "resetRenderContent", [view] { view->resetRenderContent(); }); });
    return 0;
  }

  // Always returns 0. Success is decided when the media task runs: the client must be connected
  // then and the id must equal the script's mcu_stream; any other case gets error 404.
  int SubscribeMcuAudio(const char* stream_id) override {
    const std::string id = stream_id ? stream_id : "";
    CallScope scope(this, "SubscribeMcuAudio", [&](JsonWriter& w) { WriteStr(w, "stream_id", id); });
    Defer(&media_, 0, [this, id] {
      bool ok = false;
      {
        std::lock_guard<std::mutex> lock(mu_);
        ok = connected_ && id == script_.mcu_stream;
      }
      if (ok) {
        Callback("OnSubscribeMcuAudioSuccess", nullptr, [&] { callback_->OnSubscribeMcuAudioSuccess(); });
      } else {
        Callback("OnSubscribeMcuAudioError", [&](JsonWriter& w) { ArgsCode(w, 404, "not the mixed audio"); },
                 [&] { callback_->OnSubscribeMcuAudioError(404, "not the mixed audio"); });
      }
    });
    return 0;
  }

  bool GetDeviceList(ConfDeviceType type, char* buffer, int size) override {
    CallScope scope(this, "GetDeviceList", [&](JsonWriter& w) {
      w.Key("type");
      w.Int(type);
      w.Key("size");
      w.Int(size);
    });
    // Types outside the microphone..camera range, a null buffer or a size of 0 or less return
    // false with the buffer untouched.
    if (type < CONF_DEVICE_MICROPHONE || type > CONF_DEVICE_CAMERA || !buffer || size <= 0) return false;
    std::string text;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // operator[] inserts a default DeviceKind for a type the script does not have, so such a
      // type is listed like any other.
      const DeviceKind& kind = script_.devices[type];
      if (kind.fail) return false;
      // Raw text from the script is passed on unchanged, so a test can hand over any list text,
      // malformed ones included.
      if (kind.raw) {
        text = *kind.raw;
      } else {
        rapidjson::StringBuffer b;
        JsonWriter w(b);
        w.StartObject();
        w.Key("list");
        w.StartArray();
        for (const auto& d : kind.list) {
          w.StartObject();
          WriteStr(w, "id", d.id);
          WriteStr(w, "name", d.name);
          w.Key("select");
          w.Bool(d.select);
          w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        text.assign(b.GetString(), b.GetSize());
      }
    }
    // The text and its terminator must fit: a 10-character list needs a size of at least 11.
    // Otherwise the call returns false and the buffer is not written.
    if (text.size() + 1 > static_cast<size_t>(size)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
  }

  int SelectDevice(ConfDeviceType type, const char* device_id) override {
    const std::string id = device_id ? device_id : "";
    CallScope scope(this, "SelectDevice", [&](JsonWriter& w) {
      w.Key("type");
      w.Int(type);
      WriteStr(w, "device_id", id);
    });
    if (type < CONF_DEVICE_MICROPHONE || type > CONF_DEVICE_CAMERA) return -1;
    std::lock_guard<std::mutex> lock(mu_);
    auto& list = script_.devices[type].list;
    // An unknown id returns -1 and leaves the selection as it was. A known one ends with exactly
    // that device of the type selected; the selected microphone drives GetMicLevel and the
    // selected camera colours the own picture.
    if (std::none_of(list.begin(), list.end(), [&](const Device& d) { return d.id == id; })) return -1;
    for (auto& d : list) d.select = d.id == id;
    return 0;
  }

  // A preview pairing is active at every tick, joined or not. The device id picks the camera
  // colour, and an empty id means the selected camera. Any earlier pairing of the view is
  // replaced.
  int StartCameraPreview(const char* device_id, IConfRenderView* view, bool mirror) override {
    const std::string id = device_id ? device_id : "";
    CallScope scope(this, "StartCameraPreview", [&](JsonWriter& w) {
      WriteStr(w, "device_id", id);
      WriteStr(w, "view", trace_.ViewName(view));
      w.Key("mirror");
      w.Bool(mirror);
    });
    if (!view) {
      trace_.Violation("StartCameraPreview with a null view");
      return -1;
    }
    std::lock_guard<std::mutex> lock(mu_);
    RemovePairings([&](const Pairing& p) { return p.view == view; });
    AddPairing(Pairing::kPreview, id, view, mirror);
    return 0;
  }

  int StopCameraPreview(IConfRenderView* view) override {
    CallScope scope(this, "StopCameraPreview",
                    [&](JsonWriter& w) { WriteStr(w, "view", trace_.ViewName(view)); });
    if (!view) {
      trace_.Violation("StopCameraPreview with a null view");
      return -1;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      RemovePairings([&](const Pairing& p) { return p.kind == Pairing::kPreview && p.view == view; });
      ForgetViewIfUnpaired(view);
      // Dropping the record also means a remote pairing shown later on this view is not sent
      // setMirrorEnabled(false).
      mirrored_.erase(view);  // clear turns mirroring off
    }
    // clear is sent, and waited for, even when the view had no preview pairing.
    render_.RunAndWait([&] { ViewCall(view, "clear", [view] { view->clear(); }); });
    return 0;
  }

  // Not traced. Returns 0 when muted or when no microphone is selected; otherwise the selected
  // microphone's current scripted level.
  int GetMicLevel() override {
    std::lock_guard<std::mutex> lock(mu_);
    return OwnLevelLocked();
  }

  int StartPlayingAudioFile(const char* path, FileFormat format, int loop, int volume) override {
    CallScope scope(this, "StartPlayingAudioFile", [&](JsonWriter& w) {
      WriteStrOrNull(w, "path", path);
      w.Key("format");
      w.Int(format);
      w.Key("loop");
      w.Int(loop);
      w.Key("volume");
      w.Int(volume);
    });
    // Nothing is played: there is no sound device to play on.
    return format == FILE_FORMAT_WAV && IsPcmWave(path) ? 0 : -1;
  }

  int Publish(int source) override {
    CallScope scope(this, "Publish", [&](JsonWriter& w) {
      w.Key("source");
      w.Int(source);
    });
    // 1 is the screen and 2 the camera (see PublishDue). Anything else fails at once; for 1 or 2
    // the outcome comes from the media thread.
    if (source != 1 && source != 2) return -1;
    Defer(&media_, 0, [this, source] { PublishDue(source); });
    return 0;
  }

  int SetLocalRenderView(bool on, IConfRenderView* view, bool mirror) override {
    CallScope scope(this, "SetLocalRenderView", [&](JsonWriter& w) {
      w.Key("on");
      w.Bool(on);
      WriteStr(w, "view", trace_.ViewName(view));
      w.Key("mirror");
      w.Bool(mirror);
    });
    if (on) {
      if (!view) {
        trace_.Violation("SetLocalRenderView with a null view");
        return -1;
      }
      std::lock_guard<std::mutex> lock(mu_);
      // There is at most one local pairing: turning it on replaces the existing local pairing and
      // any pairing of this view.
      RemovePairings([&](const Pairing& p) { return p.view == view || p.kind == Pairing::kLocal; });
      AddPairing(Pairing::kLocal, std::string(), view, mirror);
      return 0;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::vector<IConfRenderView*> views;
      for (const auto& p : pairings_)
        if (p.kind == Pairing::kLocal) views.push_back(p.view);
      RemovePairings([&](const Pairing& p) { return p.kind == Pairing::kLocal; });
      for (IConfRenderView* v : views) ForgetViewIfUnpaired(v);
    }
    // Waits for a tick in progress, so no frame of the removed local pairing is delivered after
    // the return.
    render_.RunAndWait([] {});
    return 0;
  }

  // Synchronous and without a callback. The local pairing becomes inactive, and the next tick
  // sends it one reset.
  int UnPublish() override {
    CallScope scope(this, "UnPublish");
    std::lock_guard<std::mutex> lock(mu_);
    published_ = 0;
    return 0;
  }

  int Mute(StreamTrack track, bool mute) override {
    CallScope scope(this, "Mute", [&](JsonWriter& w) {
      w.Key("track");
      w.Int(track);
      w.Key("mute");
      w.Bool(mute);
    });
    bool fail = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // errors.mute counts how many of the next Mute calls fail. A failing call still returns 0,
      // changes no mute state and queues OnMuteError.
      if (script_.errors.mute > 0) {
        --script_.errors.mute;
        fail = true;
      } else if (track == STREAM_TRACK_AUDIO) {
        mic_muted_ = mute;
      } else {
        camera_muted_ = mute;
      }
    }
    if (fail) {
      Defer(&media_, 0, [this, track, mute] {
        Callback("OnMuteError", [&](JsonWriter& w) { ArgsTrack(w, track, mute); },
                 [&] { callback_->OnMuteError(track, mute); });
      });
    }
    return 0;
  }

  int MuteSubscription(const char* stream_id, StreamTrack track, bool mute) override {
    const std::string id = stream_id ? stream_id : "";
    CallScope scope(this, "MuteSubscription", [&](JsonWriter& w) {
      WriteStr(w, "stream_id", id);
      ArgsTrack(w, track, mute);
    });
    bool fail = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // No mute state for subscriptions is kept; only scripted failures have an effect, each one
      // consuming one count.
      if (script_.errors.mute_subscription > 0) {
        --script_.errors.mute_subscription;
        fail = true;
      }
    }
    if (fail) {
      Defer(&media_, 0, [this, id, track, mute] {
        Callback("OnMuteSubscriptionError",
                 [&](JsonWriter& w) {
                   WriteStr(w, "stream_id", id);
                   ArgsTrack(w, track, mute);
                 },
                 [&] { callback_->OnMuteSubscriptionError(id.c_str(), track, mute); });
      });
    }
    return 0;
  }

  int GetParticipantId(const char* uid, char* buffer, int size) override {
    const std::string who = uid ? uid : "";
    CallScope scope(this, "GetParticipantId", [&](JsonWriter& w) {
      WriteStr(w, "uid", who);
      w.Key("size");
      w.Int(size);
    });
    return WriteParticipantId(who, buffer, size);
  }

  int GetSelfParticipantId(char* buffer, int size) override {
    CallScope scope(this, "GetSelfParticipantId", [&](JsonWriter& w) {
      w.Key("size");
      w.Int(size);
    });
    std::string self;
    {
      std::lock_guard<std::mutex> lock(mu_);
      self = script_.self.uid;
    }
    return WriteParticipantId(self, buffer, size);
  }

  // ---- control ----------------------------------------------------------

  bool RunEventNow(const Event& event) {
    // Applies the event on the session thread, as scripted events are, and returns what RunAndWait
    // returns.
    return session_.RunAndWait([&] { ApplyEvent(event); });
  }

  bool FireNow(const std::string& thread, const Event& event) {
    // Only "media" and "session" are accepted; any other name, "render" included, gives false.
    Worker* worker = thread == "media" ? &media_ : thread == "session" ? &session_ : nullptr;
    if (!worker) return false;
    return worker->RunAndWait([&] { DispatchCallback(event); });
  }

 private:
  // One view showing one source. kRemote shows a member stream, kLocal the own published picture,
  // kPreview a camera before publishing.
  struct Pairing {
    enum Kind { kRemote, kLocal, kPreview } kind;
    std::string source;  // stream id, or camera device id for a preview
    IConfRenderView* view;
    bool mirror;
    // Unique id from pairing_seq_. Render jobs carry it so a pairing removed or replaced between
    // collecting and delivering its frame is skipped.
    uint64_t id;
    // first_done traces first_frame once per pairing. mirror_sent marks the mirror decision as
    // made. inactive_reset stops repeated resets while a local pairing stays inactive. counter is
    // stamped into each frame.
    bool first_done = false;
    bool mirror_sent = false;
    bool inactive_reset = false;
    uint32_t counter = 0;
  };

  // A snapshot taken under mu_, so the view calls in the second half of RenderTick run without the
  // lock.
  struct FrameJob {
    uint64_t pairing;
    IConfRenderView* view;
    bool reset = false;
    bool init = false;
    std::optional<bool> mirror;
    bool first = false;
    std::string source;
    Picture picture;
    uint32_t counter = 0;
  };

  // Traces "call" on construction and "return" on destruction. Only the outermost scope on a
  // thread takes over t_deferred; nested scopes leave their posts to it.
  class CallScope {
   public:
    CallScope(Client* client, const char* op, const ArgsFn& args = nullptr) : client_(client), op_(op) {
      client_->trace_.Add("call", op_, args);
      if (!t_deferred) {
        t_deferred = &posts_;
        outer_ = true;
      }
    }
    ~CallScope() {
      client_->trace_.Add("return", op_);
      if (!outer_) return;
      t_deferred = nullptr;
      // Posted only after the return line, so every callback a call causes is traced after that
      // call's return, and its delay counts from here.
      for (auto& p : posts_) p.worker->PostAfter(p.delay_ms, std::move(p.fn));
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

   private:
    Client* client_;
    const char* op_;
    bool outer_ = false;
    std::vector<DeferredPost> posts_;
  };

  static void ArgsCode(JsonWriter& w, int code, const char* msg) {
    w.Key("code");
    w.Int(code);
    WriteStrOrNull(w, "msg", msg);
  }
  static void ArgsIdCode(JsonWriter& w, const std::string& id, int code, const char* msg) {
    WriteStr(w, "stream_id", id);
    ArgsCode(w, code, msg);
  }
  static void ArgsTrack(JsonWriter& w, int track, bool mute) {
    w.Key("track");
    w.Int(track);
    w.Key("mute");
    w.Bool(mute);
  }

  // Inside a client call on this thread the post waits for the call to return. From worker tasks,
  // such as events or due handlers, it is posted at once.
  void Defer(Worker* worker, int delay_ms, std::function<void()> fn) {
    if (t_deferred) {
      t_deferred->push_back(DeferredPost{worker, delay_ms, std::move(fn)});
    } else {
      worker->PostAfter(delay_ms, std::move(fn));
    }
  }

  template <class Call>
  void Callback(const char* op, const ArgsFn& args, const Call& call) {
    // Once stopping, a callback is dropped with no trace line at all.
    if (stopping_) return;
    // The trace line is written before the call, so client calls made from inside the callback are
    // traced after it.
    trace_.Add("callback", op, args);
    call();
  }

  template <class Call>
  void ViewCall(IConfRenderView* view, const char* op, const Call& call) {
    // While stopping, view calls from other threads are dropped, but those made on the render
    // thread still run.
    if (stopping_ && !render_.OnThread()) return;
    trace_.Add("view", op, [&](JsonWriter& w) { WriteStr(w, "view", trace_.ViewName(view)); });
    call();
  }

  // Writes the library log unless the text is null, then reports the same text, possibly null,
  // through OnLog.
  void EmitLog(const char* text) {
    if (stopping_) return;
    if (text) Log(text);
    Callback("OnLog", [&](JsonWriter& w) { WriteStrOrNull(w, "text", text); }, [&] { callback_->OnLog(text); });
  }

  void PostLog(const std::string& text) {
    // The text is copied into the task, so a log from the media thread reaches OnLog on the
    // session thread like every other log.
    session_.Post([this, text] { EmitLog(text.c_str()); });
  }

  // ---- state helpers (mu_ held) -----------------------------------------

  Member* FindStreamLocked(const std::string& stream) {
    for (auto& m : script_.members)
      if (m.stream == stream) return &m;
    return nullptr;
  }

  // Uses find, so a missing type gives null without inserting an entry. Returns the first selected
  // device of the type.
  const Device* SelectedLocked(int type) const {
    auto it = script_.devices.find(type);
    if (it == script_.devices.end()) return nullptr;
    for (const auto& d : it->second.list)
      if (d.select) return &d;
    return nullptr;
  }

  Device* FindDeviceLocked(const std::string& id) {
    for (auto& [type, kind] : script_.devices)
      for (auto& d : kind.list)
        if (d.id == id) return &d;
    return nullptr;
  }

  int OwnLevelLocked() const {
    if (mic_muted_) return 0;
    const Device* mic = SelectedLocked(CONF_DEVICE_MICROPHONE);
    return mic ? mic->level.Current() : 0;
  }

  // An empty id uses the selected camera, otherwise the camera with that id. A match without its
  // own argb, or no match, falls back to the self camera colour.
  uint32_t CameraColourLocked(const std::string& device_id) const {
    auto it = script_.devices.find(CONF_DEVICE_CAMERA);
    if (it != script_.devices.end()) {
      for (const auto& d : it->second.list)
        if ((device_id.empty() ? d.select : d.id == device_id) && d.argb) return *d.argb;
    }
    return script_.self.camera.argb;
  }

  template <class Pred>
  void RemovePairings(const Pred& pred) {
    pairings_.erase(std::remove_if(pairings_.begin(), pairings_.end(), pred), pairings_.end());
  }

  void AddPairing(Pairing::Kind kind, const std::string& source, IConfRenderView* view, bool mirror) {
    // Ids start at 1 and only grow, so a replaced pairing never shares its id with its successor.
    Pairing p{kind, source, view, mirror, ++pairing_seq_};
    pairings_.push_back(p);
    // emplace leaves an existing entry alone, so a view already initialised keeps false and is not
    // sent initContext again.
    views_.emplace(view, true);  // needs initContext before its first frame
  }

  void ForgetViewIfUnpaired(IConfRenderView* view) {
    for (const auto& p : pairings_)
      if (p.view == view) return;
    // The entry lives while any pairing uses the view; once it is gone, the view's next pairing
    // starts with initContext.
    views_.erase(view);
  }

  bool PairingAliveLocked(uint64_t id) const {
    for (const auto& p : pairings_)
      if (p.id == id) return true;
    return false;
  }

  // Returns the full id length whatever the buffer, and copies at most size-1 bytes plus a NUL:
  // "pid-u1" with size 4 writes "pid" and returns 6. An unknown or empty uid writes "" and returns
  // 0. A scripted pid_length changes only the returned length, not the text.
  int WriteParticipantId(const std::string& uid, char* buffer, int size) {
    std::string pid;
    int length = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      bool known = false;
      if (uid == script_.self.uid) {
        known = true;
        pid = script_.self.participant_id;
      } else {
        for (const auto& m : script_.members)
          if (m.uid == uid) {
            known = true;
            pid = m.participant_id;
            break;
          }
      }
      if (!known || uid.empty()) {
        pid.clear();
        length = 0;
      } else {
        // A known uid with no scripted id gets "pid-" followed by the uid.
        if (pid.empty()) pid = "pid-" + uid;
        auto it = script_.pid_length.find(uid);
        length = it != script_.pid_length.end() ? it->second : static_cast<int>(pid.size());
      }
    }
    // A null buffer or a size of 0 or less writes nothing; only the length is returned.
    if (buffer && size > 0) {
      size_t n = std::min(pid.size(), static_cast<size_t>(size) - 1);
      std::memcpy(buffer, pid.data(), n);
      buffer[n] = '\0';
    }
    return length;
  }

  // ---- session thread ---------------------------------------------------

  void JoinDue(uint64_t gen, bool token_ok, const JoinOutcome& outcome) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Dropped when a Leave or a later Join has bumped the generation since this outcome was
      // queued.
      if (gen != join_gen_) return;
    }
    if (!token_ok || !outcome.success) {
      // A wrong token wins over the outcome: 401 "invalid token" is sent even when the outcome was
      // a success.
      const int code = token_ok ? outcome.code : 401;
      const char* msg = token_ok ? (outcome.message ? outcome.message->c_str() : nullptr) : "invalid token";
      Callback("OnConnectMcsError", [&](JsonWriter& w) { ArgsCode(w, code, msg); },
               [&] { callback_->OnConnectMcsError(code, msg); });
      // The log text carries kLogProbe, so a receiver that uses it as a format is exposed by the
      // trace.
      EmitLog(("join failed: code " + std::to_string(code) + " " + kLogProbe).c_str());
      return;
    }
    std::string list;
    std::vector<Event> events;
    {
      std::lock_guard<std::mutex> lock(mu_);
      connected_ = true;
      speaker_.clear();
      // Events are copied under the lock and scheduled only after the success callback; each at_ms
      // counts from that point.
      events = script_.events;
      // Without scripted connect text, the list holds the mixed stream first (uid "mcu"), then the
      // online members in script order, then the own camera stream when self.in_list is set.
      // Scripted text, possibly null, is passed on as it is.
      if (!outcome.has_connect_text) {
        rapidjson::StringBuffer b;
        JsonWriter w(b);
        w.StartObject();
        w.Key("list");
        w.StartArray();
        w.StartObject();
        WriteStr(w, "id", script_.mcu_stream);
        WriteStr(w, "uid", "mcu");
        w.EndObject();
        for (const auto& m : script_.members) {
          if (!m.online) continue;
          w.StartObject();
          WriteStr(w, "id", m.stream);
          WriteStr(w, "uid", m.uid);
          if (m.video_type) {
            w.Key("video_type");
            w.Int(*m.video_type);
          }
          w.EndObject();
        }
        if (script_.self.in_list) {
          w.StartObject();
          WriteStr(w, "id", script_.self.camera_stream);
          WriteStr(w, "uid", script_.self.uid);
          w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        list.assign(b.GetString(), b.GetSize());
      }
    }
    const char* text = outcome.has_connect_text ? (outcome.connect_text ? outcome.connect_text->c_str() : nullptr)
                                                : list.c_str();
    Callback("OnConnectMcsSuccess", [&](JsonWriter& w) { WriteStrOrNull(w, "list", text); },
             [&] { callback_->OnConnectMcsSuccess(text); });
    EmitLog((std::string("join done: code 0 ") + kLogProbe).c_str());
    // Every event carries this join's generation, so a Leave or a new Join cancels the events not
    // yet run.
    for (const auto& e : events) ScheduleEvent(gen, e, e.at_ms);
    // Level ticks begin once the join succeeds.
    session_.PostAfter(kLevelPeriodMs, [this, gen] { LevelTick(gen); });
  }

  // Runs a script event after `delay_ms` on the session thread, for the join
  // it was scheduled by; an event waiting for its file looks again later.
  void ScheduleEvent(uint64_t gen, const Event& e, int delay_ms) {
    // The event is copied into the task, and the generation is checked again on each run, so a
    // Leave also stops an event still waiting for its file.
    session_.PostAfter(delay_ms, [this, gen, e] {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (gen != join_gen_) return;
      }
      if (!e.when_file.empty() && access(e.when_file.c_str(), F_OK) != 0) {
        ScheduleEvent(gen, e, kWhenFilePollMs);
        return;
      }
      ApplyEvent(e);
    });
  }

  // The speaker is chosen from the current levels, then every level sequence steps once.
  // OnActiveAudioInputChange is sent only when the choice differs from speaker_.
  void LevelTick(uint64_t gen) {
    std::string speaker;
    bool changed = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (gen != join_gen_ || !connected_) return;
      int loudest = kSpeakerThreshold - 1;
      const int own = OwnLevelLocked();
      // Own level is checked first and a member must be strictly louder, so the own stream wins
      // ties, and earlier members beat later ones.
      if (own > loudest) {
        loudest = own;
        speaker = script_.self.camera_stream;
      }
      for (const auto& m : script_.members) {
        if (!m.online) continue;
        if (m.level.Current() > loudest) {
          loudest = m.level.Current();
          speaker = m.stream;
        }
      }
      // Offline members and every device also step, so a level sequence keeps its pace while its
      // source is silent.
      for (auto& m : script_.members) m.level.Advance();
      for (auto& [type, kind] : script_.devices)
        for (auto& d : kind.list) d.level.Advance();
      if (speaker != speaker_) {
        speaker_ = speaker;
        changed = true;
      }
    }
    if (changed) {
      Callback("OnActiveAudioInputChange", [&](JsonWriter& w) { WriteStr(w, "stream_id", speaker); },
               [&] { callback_->OnActiveAudioInputChange(speaker.c_str()); });
    }
    // The tick reposts itself until the generation changes or the client disconnects.
    session_.PostAfter(kLevelPeriodMs, [this, gen] { LevelTick(gen); });
  }

  void ApplyEvent(const Event& e) {
    trace_.Add("event", e.kind);
    if (e.kind == "add_stream") {
      std::string json;
      {
        std::lock_guard<std::mutex> lock(mu_);
        Member* m = FindStreamLocked(e.member.stream);
        // A member with the same stream is replaced whole, otherwise the member is added.
        // OnStreamAdded is sent in both cases.
        if (m) {
          *m = e.member;
        } else {
          script_.members.push_back(e.member);
        }
        json = StreamJson(e.member.stream, e.member.uid, e.member.video_type);
      }
      Callback("OnStreamAdded", [&](JsonWriter& w) { WriteStr(w, "stream", json); },
               [&] { callback_->OnStreamAdded(json.c_str()); });
    } else if (e.kind == "remove_stream") {
      std::lock_guard<std::mutex> lock(mu_);
      // No callback: the member goes offline and its subscription ends, so its pairing turns
      // inactive and a later Subscribe of it gets 404.
      if (Member* m = FindStreamLocked(e.stream)) m->online = false;
      subscribed_.erase(e.stream);
    } else if (e.kind == "level") {
      std::lock_guard<std::mutex> lock(mu_);
      if (!e.stream.empty()) {
        if (Member* m = FindStreamLocked(e.stream)) m->level = e.level;
      }
      if (!e.device.empty()) {
        if (Device* d = FindDeviceLocked(e.device)) d->level = e.level;
      }
    } else if (e.kind == "resize") {
      std::lock_guard<std::mutex> lock(mu_);
      Picture* pic = nullptr;
      if (Member* m = FindStreamLocked(e.stream)) pic = &m->picture;
      // The own camera and screen are checked after the members, so they win when a member shares
      // their stream id.
      if (e.stream == script_.self.camera_stream) pic = &script_.self.camera;
      if (e.stream == script_.self.screen_stream) pic = &script_.self.screen;
      if (pic) {
        pic->width = e.width;
        pic->height = e.height;
      }
    } else if (e.kind == "log") {
      EmitLog(e.text ? e.text->c_str() : nullptr);
    } else if (e.kind == "speaker") {
      {
        std::lock_guard<std::mutex> lock(mu_);
        // Sets speaker_, so the next LevelTick reports a change only when its own choice differs
        // from this.
        speaker_ = e.text ? *e.text : std::string();
      }
      const char* id = e.text ? e.text->c_str() : nullptr;
      Callback("OnActiveAudioInputChange", [&](JsonWriter& w) { WriteStrOrNull(w, "stream_id", id); },
               [&] { callback_->OnActiveAudioInputChange(id); });
    } else if (e.kind == "callback") {
      if (e.thread == "media") {
        // A callback for the media thread is posted without waiting; any other thread name runs it
        // here on the session thread.
        media_.Post([this, e] { DispatchCallback(e); });
      } else {
        DispatchCallback(e);
      }
    } else if (e.kind == "devices") {
      std::lock_guard<std::mutex> lock(mu_);
      for (const auto& [type, kind] : e.devices) script_.devices[type] = kind;
    } else if (e.kind == "errors") {
      std::lock_guard<std::mutex> lock(mu_);
      script_.errors = e.errors;
    } else if (e.kind == "participant_id_length") {
      std::lock_guard<std::mutex> lock(mu_);
      for (const auto& [uid, length] : e.pid_length) script_.pid_length[uid] = length;
    }
  }

  void DispatchCallback(const Event& e) {
    auto S = [&](size_t i) -> const char* {
      return e.args[i].kind == Literal::kString ? e.args[i].text.c_str() : nullptr;
    };
    auto I = [&](size_t i) -> int { return static_cast<int>(e.args[i].number); };
    auto B = [&](size_t i) -> bool { return e.args[i].kind == Literal::kBool ? e.args[i].flag : e.args[i].number != 0; };
    auto T = [&](size_t i) { return static_cast<StreamTrack>(I(i)); };
    ArgsFn args = [&](JsonWriter& w) {
      w.Key("literal");
      w.StartArray();
      for (const auto& a : e.args) {
        switch (a.kind) {
          case Literal::kNull: w.Null(); break;
          case Literal::kString: w.String(a.text.c_str(), static_cast<rapidjson::SizeType>(a.text.size())); break;
          case Literal::kInt: w.Int64(a.number); break;
          case Literal::kBool: w.Bool(a.flag); break;
        }
      }
      w.EndArray();
    };
    IConfCallback* c = callback_;
    const std::string& n = e.name;
    // OnLog fired by name also reaches the library log, as EmitLog does.
    if (n == "OnLog" && S(0)) Log(S(0));
    // An unknown name still writes its trace line, but no callback is called.
    Callback(n.c_str(), args, [&] {
      if (n == "OnConnectMcsSuccess") c->OnConnectMcsSuccess(S(0));
      else if (n == "OnConnectMcsError") c->OnConnectMcsError(I(0), S(1));
      else if (n == "OnSubscribeSuccess") c->OnSubscribeSuccess(S(0), S(1));
      else if (n == "OnSubscribeError") c->OnSubscribeError(S(0), I(1), S(2));
      else if (n == "OnUnSubscribeSuccess") c->OnUnSubscribeSuccess(S(0));
      else if (n == "OnUnSubscribeError") c->OnUnSubscribeError(S(0), I(1), S(2));
      else if (n == "OnStreamAdded") c->OnStreamAdded(S(0));
      else if (n == "OnLog") c->OnLog(S(0));
      else if (n == "OnPublishSuccess") c->OnPublishSuccess(S(0), I(1), I(2));
      else if (n == "OnPublishError") c->OnPublishError(I(0), S(1));
      else if (n == "OnMuteError") c->OnMuteError(T(0), B(1));
      else if (n == "OnMuteSubscriptionError") c->OnMuteSubscriptionError(S(0), T(1), B(2));
      else if (n == "OnSubscribeMcuAudioSuccess") c->OnSubscribeMcuAudioSuccess();
      else if (n == "OnSubscribeMcuAudioError") c->OnSubscribeMcuAudioError(I(0), S(1));
      else if (n == "OnActiveAudioInputChange") c->OnActiveAudioInputChange(S(0));
    });
  }

  // ---- media thread -----------------------------------------------------

  void SubscribeDue(const std::string& id) {
    int code = 0;
    int width = 0;
    int height = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto pending = pending_subscribes_.find(id);
      // Answers one pending Subscribe; the entry is erased at zero so a later Subscribe is not
      // counted as a second one.
      if (pending != pending_subscribes_.end() && --pending->second <= 0) pending_subscribes_.erase(pending);
      Member* m = FindStreamLocked(id);
      // Known means connected, plus either an online member's stream or the mixed stream.
      const bool known = connected_ && ((m && m->online) || id == script_.mcu_stream);
      auto codes = script_.errors.subscribe.find(id);
      if (!known) {
        code = 404;
      } else if (codes != script_.errors.subscribe.end() && !codes->second.empty()) {
        code = codes->second.front();
        codes->second.pop_front();
      } else {
        subscribed_.insert(id);
        // Only a member sets the size, so the mixed stream is answered with width and height 0.
        if (m) {
          width = m->picture.width;
          height = m->picture.height;
        }
      }
    }
    if (code != 0) {
      const char* msg = code == 404 ? "stream not found" : "subscribe refused";
      Callback("OnSubscribeError", [&](JsonWriter& w) { ArgsIdCode(w, id, code, msg); },
               [&] { callback_->OnSubscribeError(id.c_str(), code, msg); });
    } else {
      // e.g. {"width":640,"height":360}.
      const std::string size = "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
      Callback("OnSubscribeSuccess",
               [&](JsonWriter& w) {
                 WriteStr(w, "stream_id", id);
                 WriteStr(w, "size", size);
               },
               [&] { callback_->OnSubscribeSuccess(id.c_str(), size.c_str()); });
    }
    // Logged for every answer, failures included, through the session thread.
    PostLog("subscribe " + id + ": code " + std::to_string(code) + " " + kLogProbe);
  }

  void PublishDue(int source) {
    std::optional<ScriptedError> error;
    std::string stream;
    std::string uid;
    Picture pic;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Scripted publish errors are consumed one per Publish before any succeeds, and a failure
      // leaves published_ as it was.
      if (!script_.errors.publish.empty()) {
        error = script_.errors.publish.front();
        script_.errors.publish.pop_front();
      } else {
        published_ = source;
        // Source 2 publishes the camera stream and picture; any other source, here 1, publishes
        // the screen.
        stream = source == 2 ? script_.self.camera_stream : script_.self.screen_stream;
        pic = source == 2 ? script_.self.camera : script_.self.screen;
        uid = script_.self.uid;
      }
    }
    if (error) {
      Callback("OnPublishError", [&](JsonWriter& w) { ArgsCode(w, error->code, error->message.c_str()); },
               [&] { callback_->OnPublishError(error->code, error->message.c_str()); });
      return;
    }
    Callback("OnPublishSuccess",
             [&](JsonWriter& w) {
               WriteStr(w, "stream_id", stream);
               w.Key("width");
               w.Int(pic.width);
               w.Key("height");
               w.Int(pic.height);
             },
             [&] { callback_->OnPublishSuccess(stream.c_str(), pic.width, pic.height); });
    // A screen share is announced with video_type 2 and the camera without one. OnStreamAdded
    // follows on the session thread after the success callback returns.
    const std::string json = StreamJson(stream, uid, source == 1 ? std::optional<int>(2) : std::nullopt);
    session_.Post([this, json] {
      Callback("OnStreamAdded", [&](JsonWriter& w) { WriteStr(w, "stream", json); },
               [&] { callback_->OnStreamAdded(json.c_str()); });
    });
  }

  // ---- render thread ----------------------------------------------------

  std::vector<uint8_t>& PictureFor(const Picture& pic) {
    // Pictures are cached by size and colour, and the cache is emptied when it grows past 32
    // entries. The returned reference is used only within the current tick on the render thread.
    auto key = std::make_tuple(pic.width, pic.height, pic.argb);
    auto it = pictures_.find(key);
    if (it != pictures_.end()) return it->second;
    if (pictures_.size() > 32) pictures_.clear();
    std::vector<uint8_t> data(static_cast<size_t>(pic.width) * pic.height * 4);
    const uint8_t a = pic.argb >> 24, r = (pic.argb >> 16) & 0xFF, g = (pic.argb >> 8) & 0xFF, b = pic.argb & 0xFF;
    // The left eighth of each row is white: a width of 640 gives an 80-pixel bar. The rest holds
    // the colour in a, r, g, b byte order.
    const int bar = pic.width / 8;
    for (int y = 0; y < pic.height; ++y) {
      uint8_t* row = data.data() + static_cast<size_t>(y) * pic.width * 4;
      for (int x = 0; x < pic.width; ++x) {
        uint8_t* px = row + x * 4;
        if (x < bar) {
          px[0] = px[1] = px[2] = px[3] = 0xFF;
        } else {
          px[0] = a;
          px[1] = r;
          px[2] = g;
          px[3] = b;
        }
      }
    }
    return pictures_.emplace(key, std::move(data)).first->second;
  }

  // Paints the top-right 8x8 block (smaller for a smaller picture) opaque grey, equal to the
  // counter's low byte: counter 300 gives 44. It writes into the cached picture, so each frame
  // overwrites the stamp left by the one before.
  void StampCounter(std::vector<uint8_t>& data, const Picture& pic, uint32_t counter) {
    const uint8_t grey = static_cast<uint8_t>(counter & 0xFF);
    for (int y = 0; y < 8 && y < pic.height; ++y) {
      for (int x = std::max(0, pic.width - 8); x < pic.width; ++x) {
        uint8_t* px = data.data() + (static_cast<size_t>(y) * pic.width + x) * 4;
        px[0] = 0xFF;
        px[1] = px[2] = px[3] = grey;
      }
    }
  }

  // First, under mu_, every pairing becomes a job and its flags are updated. Then, without the
  // lock, each job whose pairing still exists is delivered to its view.
  void RenderTick() {
    std::vector<FrameJob> jobs;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto& p : pairings_) {
        FrameJob j;
        j.pairing = p.id;
        j.view = p.view;
        j.source = p.kind == Pairing::kRemote ? p.source : p.kind == Pairing::kLocal ? "local" : "preview";
        bool active = false;
        if (p.kind == Pairing::kRemote) {
          Member* m = FindStreamLocked(p.source);
          // A remote pairing is active only while connected, while its member is online and while
          // the stream is subscribed.
          active = connected_ && m && m->online && subscribed_.count(p.source) > 0;
          if (m) j.picture = m->picture;
        } else if (p.kind == Pairing::kLocal) {
          // The own picture is active when the screen is published, or the camera is published and
          // not muted; with nothing published it is inactive.
          active = published_ == 1 || (published_ == 2 && !camera_muted_);
          if (published_ == 1) {
            j.picture = script_.self.screen;
          } else {
            j.picture = script_.self.camera;
            j.picture.argb = CameraColourLocked(std::string());
          }
        } else {
          active = true;
          j.picture = script_.self.camera;
          j.picture.argb = CameraColourLocked(p.source);
        }
        if (!active) {
          // An inactive local pairing gets one reset per inactive period. Inactive remote and
          // preview pairings are skipped without any view call.
          if (p.kind == Pairing::kLocal && !p.inactive_reset) {
            p.inactive_reset = true;
            p.mirror_sent = false;
            j.reset = true;
            jobs.push_back(j);
          }
          continue;
        }
        p.inactive_reset = false;
        auto v = views_.find(p.view);
        // The initContext flag is cleared under the lock, so each view is sent initContext once
        // before its first frame.
        if (v != views_.end() && v->second) {
          j.init = true;
          v->second = false;
        }
        if (!p.mirror_sent) {
          // The own picture gets its mirror setting; a member's picture is
          // never mirrored, so a view that last showed a mirrored own
          // picture is turned back first.
          auto was = mirrored_.find(p.view);
          if (p.kind != Pairing::kRemote || (was != mirrored_.end() && was->second)) {
            j.mirror = p.mirror;
            mirrored_[p.view] = p.mirror;
          }
          p.mirror_sent = true;
        }
        // Only the first frame of each pairing is traced as first_frame.
        j.first = !p.first_done;
        p.first_done = true;
        j.counter = p.counter++;
        jobs.push_back(j);
      }
    }
    for (auto& j : jobs) {
      // Stopping interrupts delivery between jobs.
      if (stopping_) break;
      {
        std::lock_guard<std::mutex> lock(mu_);
        // The pairing was removed or replaced after the jobs were collected, so its job is
        // skipped.
        if (!PairingAliveLocked(j.pairing)) continue;
      }
      IConfRenderView* view = j.view;
      if (j.reset) {
        ViewCall(view, "resetRenderContent", [view] { view->resetRenderContent(); });
        continue;
      }
      if (j.init) ViewCall(view, "initContext", [view] { view->initContext(); });
      if (j.mirror) {
        const bool mirror = *j.mirror;
        trace_.Add("view", "setMirrorEnabled", [&](JsonWriter& w) {
          WriteStr(w, "view", trace_.ViewName(view));
          w.Key("enabled");
          w.Bool(mirror);
        });
        view->setMirrorEnabled(mirror);
      }
      std::vector<uint8_t>& data = PictureFor(j.picture);
      StampCounter(data, j.picture, j.counter);
      if (j.first) {
        trace_.Add("first_frame", j.source, [&](JsonWriter& w) {
          WriteStr(w, "view", trace_.ViewName(view));
          w.Key("width");
          w.Int(j.picture.width);
          w.Key("height");
          w.Int(j.picture.height);
        });
      }
      view->onFrame(data.data(), j.picture.width, j.picture.height);
    }
    // A fixed-rate schedule: the next tick moves on by one period, but when the tick ran late it
    // is set to now, so missed ticks are not replayed in a burst.
    next_tick_ += period_;
    const auto now = Worker::Clock::now();
    if (next_tick_ < now) next_tick_ = now;
    render_.PostAt(next_tick_, [this] { RenderTick(); });
  }

  IConfCallback* callback_;
  std::mutex mu_;
  Script script_;
  const bool script_ok_;
  // Position in script_.join of the next Join's outcome.
  size_t join_index_ = 0;
  // Bumped by each Join and Leave; queued session work compares its generation with this value.
  uint64_t join_gen_ = 0;
  bool connected_ = false;
  std::set<std::string> subscribed_;
  std::map<std::string, int> pending_subscribes_;  // stream id -> unanswered Subscribe calls
  // 0 when nothing is published, 1 for the screen, 2 for the camera.
  int published_ = 0;
  bool mic_muted_ = false;
  bool camera_muted_ = false;
  // The speaker last reported through OnActiveAudioInputChange; the empty string when there is
  // none.
  std::string speaker_;
  std::vector<Pairing> pairings_;
  uint64_t pairing_seq_ = 0;
  std::map<IConfRenderView*, bool> views_;  // view -> needs initContext
  std::map<IConfRenderView*, bool> mirrored_;  // view -> last mirror setting sent

  // render thread only
  std::map<std::tuple<int, int, uint32_t>, std::vector<uint8_t>> pictures_;
  Worker::Clock::time_point next_tick_;
  std::chrono::microseconds period_{66666};

  // Read on every thread without mu_.
  std::atomic<bool> stopping_{false};
  Trace trace_;
  // The workers come last, so they are destroyed before the state their tasks use.
  Worker session_{"session"};
  Worker media_{"media"};
  Worker render_{"render"};
};

namespace {
// Guards both the loaded script text and the trace path.
std::mutex g_script_mu;
// Set by LoadScript; when present it is used instead of the QUOREL_STANDIN_SCRIPT file.
std::optional<std::string> g_script_text;
std::string g_trace_path;  // under g_script_mu; empty: no trace file

// A client not made by GetConfClient gives null, and the entry points then return false, nothing
// or 0.
Client* AsClient(IConfClient* client) { return dynamic_cast<Client*>(client); }
}  // namespace

}  // namespace quorel

using quorel::Client;

extern "C" QUOREL_EXPORT int GetConfClient(IConfCallback* callback, IConfClient** client) {
  // *client is cleared first, so every failure leaves it null. Returns 1 for null arguments, 2 for
  // a refused client and 0 on success.
  if (client) *client = nullptr;
  if (!callback || !client) return 1;
  std::optional<std::string> text;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(quorel::g_script_mu);
    text = quorel::g_script_text;
  }
  // The environment is read only without a loaded script. An unset or empty variable means the
  // default script; an unreadable file is an error.
  if (!text) {
    const char* path = std::getenv("QUOREL_STANDIN_SCRIPT");
    if (path && *path) {
      std::ifstream in(path, std::ios::binary);
      if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
      } else {
        error = std::string("cannot read script ") + path;
      }
    }
  }
  quorel::Script script = quorel::DefaultScript();
  bool ok = error.empty();
  if (ok && text) ok = quorel::ParseScript(*text, &script, &error);
  // After a script error the client is still created, with the default script and script_ok false,
  // so its Join returns -1 and its refuse_client is not honoured.
  if (!ok) {
    std::fprintf(stderr, "quorel: %s\n", error.c_str());
    quorel::Log("script error: " + error);
    script = quorel::DefaultScript();
  }
  if (ok && script.refuse_client) return 2;
  std::string trace_path;
  {
    std::lock_guard<std::mutex> lock(quorel::g_script_mu);
    trace_path = quorel::g_trace_path;
  }
  // The trace path is taken at creation, so a later QuorelControlSetTraceFile affects only clients
  // created after it.
  auto* c = new Client(callback, std::move(script), ok, error, trace_path.c_str());
  c->Start();
  *client = c;
  return 0;
}

extern "C" QUOREL_EXPORT void DelConfClient(IConfClient* client) {
  Client* c = quorel::AsClient(client);
  if (!c) return;
  if (c->OnLibraryThread()) {
    // Joining the thread we run on is impossible; the client stays alive.
    c->trace().Violation("DelConfClient on a library thread");
    return;
  }
  // Workers are stopped and joined from the caller's thread before the delete; the destructor's
  // second Stop follows.
  c->Stop();
  delete c;
}

extern "C" QUOREL_EXPORT void InitLogEngine(const char* folder) { quorel::OpenLog(folder); }

extern "C" QUOREL_EXPORT void QuorelControlSetTraceFile(const char* path) {
  std::lock_guard<std::mutex> lock(quorel::g_script_mu);
  quorel::g_trace_path = path ? path : "";
}

namespace quorel_control {

void LoadScript(const std::string& text) {
  std::lock_guard<std::mutex> lock(quorel::g_script_mu);
  quorel::g_script_text = text;
}

void ClearScript() {
  std::lock_guard<std::mutex> lock(quorel::g_script_mu);
  quorel::g_script_text.reset();
}

bool RunEvent(IConfClient* client, const std::string& event_json) {
  Client* c = quorel::AsClient(client);
  quorel::Event event;
  std::string error;
  if (!c) return false;
  // An event that fails to parse is counted as a violation, and the call returns false.
  if (!quorel::ParseEventText(event_json, &event, &error)) {
    c->trace().Violation("script error: " + error);
    return false;
  }
  return c->RunEventNow(event);
}

bool FireCallback(IConfClient* client, const std::string& thread, const std::string& callback_json) {
  Client* c = quorel::AsClient(client);
  if (!c) return false;
  rapidjson::Document doc;
  doc.Parse(callback_json.c_str(), callback_json.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  // Adds the kind that makes ParseEvent read the object as a callback event.
  doc.AddMember("kind", "callback", doc.GetAllocator());
  quorel::Event event;
  std::string error;
  if (!quorel::ParseEvent(doc, &event, &error)) {
    c->trace().Violation("script error: " + error);
    return false;
  }
  return c->FireNow(thread, event);
}

std::vector<std::string> TraceLines(IConfClient* client) {
  Client* c = quorel::AsClient(client);
  return c ? c->trace().Lines() : std::vector<std::string>();
}

bool WaitForTrace(IConfClient* client, const std::function<bool(const std::string&)>& match, int timeout_ms) {
  Client* c = quorel::AsClient(client);
  // A null or foreign client gives false at once, without waiting.
  return c && c->trace().WaitFor(match, timeout_ms);
}

int ViolationCount(IConfClient* client) {
  Client* c = quorel::AsClient(client);
  return c ? c->trace().violations() : 0;
}

}  // namespace quorel_control
