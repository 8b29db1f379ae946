// Glass-to-glass latency of a link-mic call: two kivo_test_host processes (the library with its
// real media engine) in a call through the fake service's forwarding media server and coturn on
// loopback, each sending and receiving 1280x720 at 30 frames a second; against a plain program of
// the same topology built from stock GStreamer elements (appsrc ! x264enc ! rtph264pay !
// webrtcbin, the same forwarding server, webrtcbin ! rtph264depay ! avdec_h264 ! appsink) with the
// same encoder settings, jitter-buffer latency, sink synchronisation and relay.
//
// Latency of one picture: from the sender's hand-over (sendFakeVideoFrame, or the push into
// appsrc) to the receiver's delivery (onRecvRemoteVideoData, or the appsink sample) of the same
// index, both on the monotonic clock. CPU: each endpoint process's user and system time over the
// measured window (pictures are made in advance; only the index blocks are rewritten).
//
//   kivo_call_bench [--seconds 60] [--fps 30]
// Starts a coturn of its own through the test fixture (a free slot, like the tests' instances).
#include "fake_signaling_service.h"
#include "forwarding_media_server.h"
#include "host_process.h"
#include "turn_fixture.h"
#include "video_pattern.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <nice/nice.h>
#include <json/json.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kivo;
using namespace kivo::testsupport;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Picture size used both ways: the plain endpoint's appsrc caps and base picture, and the Y-plane
// row length when it writes the index blocks.
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kBitrateKbps = 1500;  // the join reply's maxBitrate
// Passed as webrtcbin's latency property, in milliseconds, so the plain receivers hold pictures in
// the jitter buffer as long as the library's engine does.
constexpr unsigned kJitterLatencyMs = 40;  // the engine's webrtcbin latency
const char* kTurnSecret = "Zq7turnSecret4Kivo";

// Both endpoint processes run on one machine, so their CLOCK_MONOTONIC stamps can be subtracted
// directly; for example, 5 s and 250000000 ns gives 5250000 µs.
int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// User plus system CPU seconds of a process.
double ProcessCpuSeconds(pid_t pid) {
  // If the process is gone, the text is empty, no ')' is found and the result is 0.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself contain spaces or ')', so the fields are located
  // from the last ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Skipping ") " starts the stream at field 3 of the stat line, the process state, which is why
  // the loop below counts from 3.
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  // utime and stime are fields 14 and 15, in clock ticks; the loop stops after field 15.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  // Ticks become seconds; for example, 250 ticks at 100 ticks a second is 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The vector is a copy, so sorting it leaves the caller's order alone. The index is p·(n−1)
// rounded to nearest: with 10 values, p 0.5 picks index 5 and p 0.95 picks 9.05, which becomes
// index 9, the largest. An empty vector gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// SDP text spans several lines; base64 lets it travel as one line of the endpoints' line protocol.
std::string Base64(const std::string& s) {
  gchar* e = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
  std::string out = e;
  g_free(e);
  return out;
}
std::string Unbase64(const std::string& s) {
  gsize n = 0;
  guchar* d = g_base64_decode(s.c_str(), &n);
  std::string out(reinterpret_cast<char*>(d), n);
  g_free(d);
  return out;
}

// Latencies (ms) of the pictures one side received: its (index, time) pairs against the other's
// push times.
std::vector<double> Latencies(const Json::Value& receiver, const Json::Value& sender) {
  std::vector<double> out;
  const Json::Value& sent = sender["sent"];
  for (const auto& pair : receiver["recv"]) {
    const int64_t index = pair[0].asInt64(), at = pair[1].asInt64();
    // Indexes read from a picture that fall outside the sender's list are dropped.
    if (index < 0 || index >= static_cast<int64_t>(sent.size())) continue;
    const int64_t t0 = sent[static_cast<Json::ArrayIndex>(index)].asInt64();
    // Entries with no send time, or with a receipt before the send, are left out rather than
    // counted as zero or negative.
    if (t0 > 0 && at >= t0) out.push_back(static_cast<double>(at - t0) / 1000.0);
  }
  return out;
}

// latencyMs pools both directions; cores are CPU seconds per wall second; ok stays false unless at
// least one latency was computed.
struct Result {
  std::vector<double> latencyMs;
  double coresA = 0, coresB = 0;
  size_t framesA = 0, framesB = 0;  // received by A, by B
  bool ok = false;
};

Json::Value ParseLine(const std::string& line, const std::string& prefix) {
  Json::Value v;
  // rfind(prefix, 0) == 0 is a starts-with test; a line without the prefix yields a null Value.
  if (line.rfind(prefix, 0) != 0) return v;
  const std::string text = line.substr(prefix.size());
  Json::CharReaderBuilder b;
  std::string errs;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  r->parse(text.data(), text.data() + text.size(), &v, &errs);
  return v;
}

// The last line with prefix.
std::string LastLine(HostProcess& p, const std::string& prefix) {
  std::string out;
  for (const auto& l : p.lines())
    if (l.rfind(prefix, 0) == 0) out = l;
  return out;
}

// Counting matches before sending means an earlier reply with the same prefix cannot satisfy the
// wait; only the before+1'th does. A timeout returns a null Value.
Json::Value Ask(HostProcess& p, const std::string& command, const std::string& prefix, Clock::time_point deadline) {
  const size_t before = p.count(prefix);
  p.send(command);
  if (!p.waitFor(prefix, deadline, before + 1)) return Json::Value();
  return ParseLine(LastLine(p, prefix), prefix);
}

// Measures a running pair: waits for pictures both ways, resets, lets seconds pass, collects.
Result Measure(HostProcess& a, HostProcess& b, pid_t pidA, pid_t pidB, int seconds, const char* timingCommand,
               const std::function<size_t(HostProcess&)>& receivedCount) {
  // ok starts false, so every early return below reports a failed measurement.
  Result r;
  // The 90 s beyond the window cover the warm-up and the timing replies; a 60 s run gets 150 s in
  // all.
  const auto deadline = Clock::now() + std::chrono::seconds(seconds + 90);
  // Warm-up: each check sends a report request to both endpoints. Waiting on a prefix the
  // endpoints do not print serves as a pause of at most 250 ms between checks.
  while (Clock::now() < deadline && (receivedCount(a) < 30 || receivedCount(b) < 30))
    a.waitFor("never", std::min(deadline, Clock::now() + 250ms));
  if (receivedCount(a) < 30 || receivedCount(b) < 30) {
    std::cerr << "no pictures both ways\n";
    return r;
  }
  // Both receivers drop the pictures they have recorded so far, so warm-up pictures do not enter
  // the statistics. The window starts only after both acknowledge with "ev reset".
  a.send("reset");
  b.send("reset");
  if (!a.waitFor("ev reset", deadline) || !b.waitFor("ev reset", deadline)) return r;
  // CPU readings are taken after the reset, so they bracket only the measured window.
  const double cpuA0 = ProcessCpuSeconds(pidA), cpuB0 = ProcessCpuSeconds(pidB);
  const auto t0 = Clock::now();
  // The measured window passes while the call runs; nothing here depends on its exact length.
  a.waitFor("never", t0 + std::chrono::seconds(seconds));
  // Cores use the elapsed wall time, not the nominal seconds; for example, 45 CPU s over 60 s is
  // 0.75 core.
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  r.coresA = (ProcessCpuSeconds(pidA) - cpuA0) / wall;
  r.coresB = (ProcessCpuSeconds(pidB) - cpuB0) / wall;
  // Each side's timing reply carries its receipts and its own push times; the pair is combined
  // crosswise below.
  const Json::Value ta = Ask(a, timingCommand, "timing ", deadline);
  const Json::Value tb = Ask(b, timingCommand, "timing ", deadline);
  if (ta.isNull() || tb.isNull()) return r;
  // la is what A received of B's pictures; lb is the reverse.
  auto la = Latencies(ta, tb), lb = Latencies(tb, ta);
  r.framesA = la.size();
  r.framesB = lb.size();
  r.latencyMs = la;
  r.latencyMs.insert(r.latencyMs.end(), lb.begin(), lb.end());
  r.ok = !r.latencyMs.empty();
  return r;
}

// ---- the plain program's endpoint (a child process of this program) ----

class PlainEndpoint {
 public:
  // fps sets the appsrc caps, the keyframe interval and the push period.
  explicit PlainEndpoint(int fps) : fps_(fps) {}

  // Builds the send pipeline and relay-only ICE, prints the offer, then serves stdin commands
  // until "quit" or end of input, and tears down.
  int run() {
    gst_init(nullptr, nullptr);
    // key-int-max = fps·20 puts a keyframe at least every 600 pictures at 30 fps.
    // config-interval=-1 repeats SPS/PPS with every IDR. ice-transport-policy=relay forces media
    // through the TURN server.
    const std::string description =
        "appsrc name=src is-live=true format=time do-timestamp=true caps=video/x-raw,format=I420,width=" +
        std::to_string(kWidth) + ",height=" + std::to_string(kHeight) + ",framerate=" + std::to_string(fps_) +
        "/1 ! x264enc speed-preset=veryfast tune=zerolatency bitrate=" + std::to_string(kBitrateKbps) +
        " key-int-max=" + std::to_string(fps_ * 20) +
        " ! rtph264pay pt=102 config-interval=-1 ! application/x-rtp,media=video,encoding-name=H264,payload=102"
        " ! webrtcbin name=webrtc bundle-policy=max-bundle ice-transport-policy=relay latency=" +
        std::to_string(kJitterLatencyMs);
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (!pipeline_) {
      std::fprintf(stderr, "plain endpoint: %s\n", error ? error->message : "no pipeline");
      return 1;
    }
    webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "webrtc");
    src_ = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
    gboolean added = FALSE;
    // Credentials for the coturn that main starts with the same user and secret; the port is fixed
    // at 3478 here.
    const std::string turn = std::string("turn://kivo2:") + kTurnSecret + "@127.0.0.1:3478";
    g_signal_emit_by_name(webrtc_, "add-turn-server", turn.c_str(), &added);
    GObject* ice = nullptr;
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    if (ice) {
      g_object_set(ice, "ice-tcp", FALSE, nullptr);
      NiceAgent* agent = nullptr;
      g_object_get(ice, "agent", &agent, nullptr);
      if (agent) {
        NiceAddress address;
        nice_address_init(&address);
        nice_address_set_from_string(&address, "127.0.0.1");
        nice_agent_add_local_address(agent, &address);
        g_object_unref(agent);
      }
      g_object_unref(ice);
    }
    // Candidates go out as "cand <mline> <candidate>" lines for the parent to relay. The unary +
    // turns the captureless lambda into a plain function pointer for G_CALLBACK.
    g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* c, gpointer self) {
                       static_cast<PlainEndpoint*>(self)->say("cand " + std::to_string(mline) + " " + c);
                     }),
                     this);
    // "gathered" tells ServePlainEndpoint that every candidate line has been printed.
    g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer self) {
                       GstWebRTCICEGatheringState state;
                       g_object_get(o, "ice-gathering-state", &state, nullptr);
                       if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
                         static_cast<PlainEndpoint*>(self)->say("gathered");
                     }),
                     this);
    // Remote streams appear as new src pads on webrtcbin; onPad attaches the decoding branch.
    g_signal_connect(webrtc_, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer self) {
                       static_cast<PlainEndpoint*>(self)->onPad(pad);
                     }),
                     this);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    // Built once with index 0; push copies it and rewrites only the index blocks.
    base_ = IndexedI420(kWidth, kHeight, 0);
    running_ = true;
    pusher_ = std::thread([this] { push(); });

    // The offer, once the encoder's caps reached webrtcbin.
    GstPad* sink = gst_element_get_static_pad(webrtc_, "sink_0");
    while (sink && !gst_pad_has_current_caps(sink)) std::this_thread::sleep_for(5ms);
    if (sink) gst_object_unref(sink);
    // Blocks until the offer exists; the structure's "offer" field holds the description.
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
    gst_promise_wait(promise);
    GstWebRTCSessionDescription* offer = nullptr;
    gst_structure_get(gst_promise_get_reply(promise), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_promise_unref(promise);
    // Setting the local description starts ICE gathering, which drives the on-ice-candidate and
    // gathering-state handlers above.
    g_signal_emit_by_name(webrtc_, "set-local-description", offer, nullptr);
    gchar* text = gst_sdp_message_as_text(offer->sdp);
    say("offer " + Base64(text));
    g_free(text);
    gst_webrtc_session_description_free(offer);

    std::string line;
    // End of stdin leaves the loop exactly as "quit" does.
    while (std::getline(std::cin, line)) {
      if (line.rfind("answer ", 0) == 0) {
        GstSDPMessage* sdp = nullptr;
        // substr(7) drops "answer ".
        gst_sdp_message_new_from_text(Unbase64(line.substr(7)).c_str(), &sdp);
        GstWebRTCSessionDescription* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
        GstPromise* p = gst_promise_new();
        // Waiting on the promise applies the answer before any following "cand" line is handled.
        g_signal_emit_by_name(webrtc_, "set-remote-description", answer, p);
        gst_promise_wait(p);
        gst_promise_unref(p);
        gst_webrtc_session_description_free(answer);
      } else if (line.rfind("cand ", 0) == 0) {
        // For "cand 0 candidate:…", the space after the m-line number is at 6, so the number is
        // "0" and the rest is the candidate.
        const size_t space = line.find(' ', 5);
        g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(std::stoul(line.substr(5, space - 5))),
                              line.substr(space + 1).c_str());
      } else if (line == "reset") {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
        say("ev reset");
      } else if (line == "report") {
        std::lock_guard<std::mutex> lock(mutex_);
        say("report {\"framesReceived\":" + std::to_string(received_.size()) + "}");
      } else if (line == "timing") {
        Json::Value t;
        Json::Value recv(Json::arrayValue), sent(Json::arrayValue);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          for (const auto& [index, at] : received_) {
            Json::Value pair(Json::arrayValue);
            pair.append(static_cast<Json::Int64>(index));
            pair.append(static_cast<Json::Int64>(at));
            recv.append(pair);
          }
          for (int64_t s : sent_) sent.append(static_cast<Json::Int64>(s));
        }
        t["recv"] = recv;
        t["sent"] = sent;
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        say("timing " + Json::writeString(b, t));
      } else if (line == "quit") {
        break;
      }
    }
    // The pusher uses src_, so it is stopped and joined before the pipeline goes to NULL and its
    // references are dropped.
    running_ = false;
    pusher_.join();
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(src_);
    gst_object_unref(webrtc_);
    gst_object_unref(pipeline_);
    return 0;
  }

 private:
  // Lines come from the command loop and from webrtcbin's signal threads; the mutex keeps them
  // whole, and the flush lets the parent see each line at once.
  void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(outMutex_);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

  // Pacing against an absolute next deadline keeps sleep overruns from accumulating; at 30 fps the
  // period is 33333 µs.
  void push() {
    std::vector<uint8_t> frame = base_;
    const auto period = std::chrono::microseconds(1000000 / fps_);
    auto next = Clock::now();
    for (uint32_t n = 0; running_; ++n) {
      // Writes the low 16 bits of n as 16×16 blocks along the top of the Y plane, 235 for a 1 and
      // 16 for a 0; n = 5 lights blocks 0 and 2.
      for (int bit = 0; bit < 16; ++bit) {
        const uint8_t v = (n >> bit) & 1 ? 235 : 16;
        for (int y = 0; y < 16; ++y) std::memset(frame.data() + static_cast<size_t>(y) * kWidth + bit * 16, v, 16);
      }
      // A fresh copy per push, because frame is rewritten on the next loop.
      GstBuffer* buffer = gst_buffer_new_memdup(frame.data(), frame.size());
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // sent_ gains one entry per loop, starting from 0, so its position equals n, the index
        // written into the picture.
        sent_.push_back(MonotonicUs());
      }
      // appsrc takes the buffer's reference; do-timestamp stamps it with the running time on
      // entry.
      gst_app_src_push_buffer(GST_APP_SRC(src_), buffer);
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  // Sink pads are ignored. TRUE wraps the parsed chain in ghost pads so the bin has a "sink" pad
  // to link.
  void onPad(GstPad* pad) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstElement* bin = gst_parse_bin_from_description(
        "rtph264depay ! avdec_h264 ! video/x-raw,format=I420 ! appsink name=sink sync=false async=false", TRUE,
        nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
    GstAppSinkCallbacks callbacks{};
    // Runs on the streaming thread. The time is taken before mapping and reading the index, so
    // only decoding and transport count.
    callbacks.new_sample = [](GstAppSink* s, gpointer self) -> GstFlowReturn {
      auto* e = static_cast<PlainEndpoint*>(self);
      GstSample* sample = gst_app_sink_pull_sample(s);
      if (!sample) return GST_FLOW_EOS;
      const int64_t now = MonotonicUs();
      GstVideoInfo info;
      GstVideoFrame frame;
      if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
          gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        const int64_t index =
            ReadIndex(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                      GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), GST_VIDEO_FRAME_WIDTH(&frame),
                      GST_VIDEO_FRAME_HEIGHT(&frame));
        gst_video_frame_unmap(&frame);
        std::lock_guard<std::mutex> lock(e->mutex_);
        e->received_.emplace_back(index, now);
      }
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_object_unref(sink);
    // The bin is added and brought to the pipeline's running state before the webrtcbin pad is
    // linked to it.
    gst_bin_add(GST_BIN(pipeline_), bin);
    gst_element_sync_state_with_parent(bin);
    GstPad* binSink = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, binSink);
    gst_object_unref(binSink);
  }

  const int fps_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  GstElement* src_ = nullptr;
  std::vector<uint8_t> base_;
  std::atomic<bool> running_{false};
  std::thread pusher_;
  // Guards received_ and sent_, which the pusher thread, the appsink thread and the command loop
  // all touch.
  std::mutex mutex_;
  // (index read from the picture, receipt time in µs) per delivered picture.
  std::vector<std::pair<int64_t, int64_t>> received_;
  std::vector<int64_t> sent_;
  std::mutex outMutex_;
};

// Relays one plain endpoint's offer and candidates to the forwarding server and back.
void ServePlainEndpoint(HostProcess& endpoint, const std::string& user, ForwardingMediaServer& server,
                        Clock::time_point deadline) {
  // Without an offer, the endpoint is left unanswered and its Measure fails on the warm-up.
  if (!endpoint.waitFor("offer ", deadline)) return;
  // The endpoint's candidates come while it gathers.
  endpoint.waitFor("gathered", deadline);
  // substr(6) drops "offer ".
  const std::string offer = Unbase64(endpoint.line("offer ").substr(6));
  std::vector<KivoCandidateInfo> candidates;
  for (const auto& l : endpoint.lines())
    if (l.rfind("cand ", 0) == 0) {
      const size_t space = l.find(' ', 5);
      candidates.push_back({"0", std::stoi(l.substr(5, space - 5)), l.substr(space + 1)});
    }
  KivoSdpInfo answer;
  std::vector<KivoCandidateInfo> answerCandidates;
  if (!server.answer("plain", user, offer, candidates, &answer, &answerCandidates)) {
    std::cerr << "the forwarding server refused " << user << "'s offer\n";
    return;
  }
  // The answer goes first; the endpoint applies it before reading the candidate lines sent next.
  endpoint.send("answer " + Base64(answer.sdp));
  for (const auto& c : answerCandidates) endpoint.send("cand " + std::to_string(c.label) + " " + c.candidate);
}

void Print(const char* name, const Result& r) {
  std::printf("%-22s p50 %7.1f ms  p95 %7.1f ms  CPU A %.2f core  CPU B %.2f core  (pictures %zu and %zu)\n", name,
              Percentile(r.latencyMs, 0.5), Percentile(r.latencyMs, 0.95), r.coresA, r.coresB, r.framesA, r.framesB);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60, fps = 30;
  std::string self = argv[0];
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    // The same binary doubles as the plain endpoint child; the next argument is its frame rate,
    // and it returns before any coturn or service setup.
    if (k == "--plain-endpoint") return PlainEndpoint(i + 1 < argc ? std::atoi(argv[i + 1]) : 30).run();
    if (k == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    if (k == "--fps" && i + 1 < argc) fps = std::atoi(argv[++i]);
  }
  char exe[4096] = {0};
  // /proc/self/exe gives the absolute path even when argv[0] has no directory; the zeroed buffer
  // and the size minus one keep the result terminated.
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) > 0) self = exe;
  const std::string binDir = self.substr(0, self.rfind('/'));
  const std::string host = binDir + "/kivo_test_host";
  const std::string state = binDir + "/../kivo-coturn-bench";
  // Set before system() so the coturn fixture child inherits the secret.
  setenv("KIVO_TURN_SECRET_PASSWORD", kTurnSecret, 1);
  if (std::system((std::string(KIVO_COTURN_FIXTURE) + " start " + state + " >/dev/null").c_str()) != 0) {
    std::cerr << "coturn did not start (is coturn installed, and a slot free?)\n";
    return 1;
  }
  const std::vector<KivoTurnServer> turn{{TurnUrlIn(state), "kivo2", kTurnSecret}};
  char dirTemplate[] = "/tmp/kivo-call-bench-XXXXXX";
  // If no temporary directory can be made, the outputs go to /tmp.
  const std::string dir = mkdtemp(dirTemplate) ? dirTemplate : "/tmp";

  // Ours: the library in two host processes, the fake service forwarding.
  Result ours;
  {
    FakeSignalingService service;
    service.setTurnServers(turn);
    service.enableForwarding();
    if (!service.start()) return 1;
    const std::string port = std::to_string(service.port());
    const std::string f = std::to_string(fps);
    // The guest starts first and must be registered with the service before the anchor, which
    // names it as peer, starts.
    HostProcess b({host, "--port", port, "--role", "guest", "--user", "benchB", "--size", "1280x720", "--fps", f,
                   "--tone-hz", "600", "--timeout-ms", "600000"},
                  dir + "/b.out");
    service.waitForUser("benchB", 20s);
    HostProcess a({host, "--port", port, "--role", "anchor", "--user", "benchA", "--peer", "benchB", "--size",
                   "1280x720", "--fps", f, "--tone-hz", "1000", "--timeout-ms", "600000"},
                  dir + "/a.out");
    // Frame counts come from each host's report reply; a missing reply reads as 0.
    auto received = [](HostProcess& p) {
      return static_cast<size_t>(Ask(p, "report", "report ", Clock::now() + 10s)["framesReceived"].asUInt64());
    };
    ours = Measure(a, b, a.pid(), b.pid(), seconds, "timing", received);
    a.send("quit");
    b.send("leave");
    a.wait(Clock::now() + 20s);
    b.wait(Clock::now() + 20s);
  }

  // The plain program: two endpoints of stock elements, the same forwarding server and relay.
  Result plain;
  {
    // The plain pair gets its own forwarding server, with the same TURN list as the library's
    // call.
    ForwardingMediaServer server(ForwardingMediaServer::Options{turn, 0});
    const std::string f = std::to_string(fps);
    // Both children are this program in --plain-endpoint mode.
    HostProcess a({self, "--plain-endpoint", f}, dir + "/plain-a.out");
    HostProcess b({self, "--plain-endpoint", f}, dir + "/plain-b.out");
    ServePlainEndpoint(a, "plainA", server, Clock::now() + 20s);
    ServePlainEndpoint(b, "plainB", server, Clock::now() + 20s);
    auto received = [](HostProcess& p) {
      return static_cast<size_t>(Ask(p, "report", "report ", Clock::now() + 10s)["framesReceived"].asUInt64());
    };
    plain = Measure(a, b, a.pid(), b.pid(), seconds, "timing", received);
    a.send("quit");
    b.send("quit");
    a.wait(Clock::now() + 20s);
    b.wait(Clock::now() + 20s);
    server.removeAll();
  }
  // coturn is stopped and the output files removed before printing, so results appear only after
  // cleanup.
  std::system((std::string(KIVO_COTURN_FIXTURE) + " stop " + state + " >/dev/null").c_str());
  for (const char* f : {"a.out", "b.out", "plain-a.out", "plain-b.out"}) std::remove((dir + "/" + f).c_str());
  rmdir(dir.c_str());

  std::printf("Link-mic call, 1280x720 at %d frames a second both ways, %d s, through the forwarding server and "
              "coturn on loopback\n",
              fps, seconds);
  Print("ours (library)", ours);
  Print("plain GStreamer", plain);
  if (ours.ok && plain.ok) {
    // Each ratio is printed as 0 when the plain figure is 0, avoiding a division by zero.
    const double p50 = Percentile(plain.latencyMs, 0.5), p95 = Percentile(plain.latencyMs, 0.95);
    std::printf("ratio ours/plain       p50 %.2f  p95 %.2f  CPU A %.2f  CPU B %.2f\n",
                p50 > 0 ? Percentile(ours.latencyMs, 0.5) / p50 : 0, p95 > 0 ? Percentile(ours.latencyMs, 0.95) / p95 : 0,
                plain.coresA > 0 ? ours.coresA / plain.coresA : 0, plain.coresB > 0 ? ours.coresB / plain.coresB : 0);
    std::printf("targets: p50 <= 20 ms %s, at most one core per endpoint %s\n",
                Percentile(ours.latencyMs, 0.5) <= 20 ? "met" : "NOT met",
                ours.coresA <= 1.0 && ours.coresB <= 1.0 ? "met" : "NOT met");
  }
  // The exit status is 0 only if both measurements produced latencies.
  return ours.ok && plain.ok ? 0 : 1;
}
