/*
 * Turns one get-stats answer from webrtcbin plus the engine's own counters into the legacy report
 * list that KivoParseLegacyReports reads. KivoSsrcMediaFromSdp builds an SSRC-to-media map from
 * description text, and KivoSendersFromSessionStats reads our senders out of an RTP session's
 * stats; both produce the kind of data KivoOwnStats carries. KivoSynthesizeLegacyReports then
 * emits, in this order, a send report per own sender, a receive report per inbound-rtp entry, an
 * optional VideoBwe report, and for each candidate pair a pair report followed by its local and
 * remote candidate reports. The helpers in the unnamed namespace read typed fields and default
 * missing ones to 0 or an empty string.
 */
#include "kivo_stats_synth.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace kivo {
namespace {

// Reads any of six numeric GValue types as a double; a missing field or any other type returns
// false and leaves *out untouched.
bool Number(const GstStructure* s, const char* field, double* out) {
  const GValue* v = gst_structure_get_value(s, field);
  if (!v) return false;
  switch (G_VALUE_TYPE(v)) {
    case G_TYPE_INT: *out = g_value_get_int(v); return true;
    case G_TYPE_UINT: *out = g_value_get_uint(v); return true;
    case G_TYPE_INT64: *out = static_cast<double>(g_value_get_int64(v)); return true;
    case G_TYPE_UINT64: *out = static_cast<double>(g_value_get_uint64(v)); return true;
    case G_TYPE_DOUBLE: *out = g_value_get_double(v); return true;
    case G_TYPE_FLOAT: *out = g_value_get_float(v); return true;
    default: return false;
  }
}

// Truncates toward zero, so 2.9 gives 2; a missing or non-numeric field gives 0, which the report
// then carries as "0".
long long Int(const GstStructure* s, const char* field) {
  double d = 0;
  return Number(s, field, &d) ? static_cast<long long>(d) : 0;
}

// A missing or non-string field becomes the empty string, never a null pointer.
std::string Text(const GstStructure* s, const char* field) {
  const gchar* t = gst_structure_get_string(s, field);
  return t ? t : "";
}

struct Entry {
  GstWebRTCStatsType type;
  const GstStructure* s;
};

// Collects each top-level field whose value is a structure with a readable "type" enum, in the
// answer's field order; non-structure values and structures without that enum are skipped.
std::vector<Entry> Entries(const GstStructure* stats) {
  std::vector<Entry> out;
  const int n = gst_structure_n_fields(stats);
  for (int i = 0; i < n; ++i) {
    const GValue* v = gst_structure_get_value(stats, gst_structure_nth_field_name(stats, i));
    if (!v || G_VALUE_TYPE(v) != GST_TYPE_STRUCTURE) continue;
    const GstStructure* s = gst_value_get_structure(v);
    GstWebRTCStatsType type;
    if (!gst_structure_get_enum(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, reinterpret_cast<gint*>(&type))) continue;
    out.push_back({type, s});
  }
  return out;
}

// Linear search by the "id" text; null when no entry matches, which the pair loop uses to leave
// that candidate's report out.
const GstStructure* ById(const std::vector<Entry>& entries, const std::string& id) {
  for (const Entry& e : entries) {
    if (Text(e.s, "id") == id) return e.s;
  }
  return nullptr;
}

// For an SSRC absent from the map, an entry without "kind" yields "", and its report then gets
// none of the media-specific values.
std::string MediaOf(uint32_t ssrc, const GstStructure* s, const KivoOwnStats& own) {
  auto it = own.mediaBySsrc.find(ssrc);
  if (it != own.mediaBySsrc.end()) return it->second;
  return Text(s, "kind");
}

// The per-source structures of an RTP session's "source-stats" array.
std::vector<const GstStructure*> SourceStats(const GstStructure* sessionStats) {
  // A null session structure, a missing "source-stats" field, or one that is not a GValueArray all
  // give an empty list; non-structure elements are skipped.
  std::vector<const GstStructure*> out;
  const GValue* sources = sessionStats ? gst_structure_get_value(sessionStats, "source-stats") : nullptr;
  // GValueArray is deprecated in GLib, so its use is bracketed by the warning suppression.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray* array = sources && G_VALUE_HOLDS(sources, G_TYPE_VALUE_ARRAY)
                           ? static_cast<GValueArray*>(g_value_get_boxed(sources))
                           : nullptr;
  for (guint i = 0; array && i < array->n_values; ++i) {
    const GValue* v = g_value_array_get_nth(array, i);
    if (!v || G_VALUE_TYPE(v) != GST_TYPE_STRUCTURE) continue;
    out.push_back(gst_value_get_structure(v));
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return out;
}

// The head of a stream's report; direction is "send" or "recv".
KivoLegacyReport SsrcReport(uint32_t ssrc, const char* direction, const std::string& media) {
  KivoLegacyReport r;
  r.type = "ssrc";
  // For SSRC 1234 sent, the id is "ssrc_1234_send", so a send and a receive stream with the same
  // SSRC still get distinct ids.
  r.id = "ssrc_" + std::to_string(ssrc) + "_" + direction;
  r.add("ssrc", static_cast<long long>(ssrc));
  r.add("mediaType", media);
  return r;
}

// A candidate of the pair; only our own side knows its network type.
KivoLegacyReport CandidateReport(const char* type, const GstStructure* candidate, bool withNetworkType) {
  KivoLegacyReport r;
  r.type = type;
  r.id = "Cand-" + Text(candidate, "id");
  r.add("ipAddress", Text(candidate, "address"));
  r.add("portNumber", Int(candidate, "port"));
  if (withNetworkType) {
    const std::string networkType = Text(candidate, "network-type");
    // An empty network-type is reported as "unknown" rather than as an empty value.
    r.add("networkType", networkType.empty() ? "unknown" : networkType);
  }
  r.add("transport", Text(candidate, "protocol"));
  return r;
}

}  // namespace

void KivoSendersFromSessionStats(const GstStructure* sessionStats, const std::vector<uint32_t>& ours,
                                 std::vector<KivoOwnStats::Sender>* out) {
  // Two passes: the first makes a Sender for each internal source whose SSRC is in ours, and the
  // second attaches receiver-report data to those senders, so it must run after them.
  const std::vector<const GstStructure*> sources = SourceStats(sessionStats);
  for (const GstStructure* s : sources) {
    gboolean internal = FALSE;
    guint ssrc = 0;
    // A source without an "internal" field is skipped as well as the far end's sources.
    if (!gst_structure_get_boolean(s, "internal", &internal) || !internal) continue;
    if (!gst_structure_get_uint(s, "ssrc", &ssrc)) continue;
    if (std::find(ours.begin(), ours.end(), ssrc) == ours.end()) continue;
    KivoOwnStats::Sender sender;
    sender.ssrc = ssrc;
    sender.bytesSent = Int(s, "octets-sent");
    sender.packetsSent = Int(s, "packets-sent");
    sender.firsReceived = Int(s, "recv-fir-count");
    sender.nacksReceived = Int(s, "recv-nack-count");
    out->push_back(sender);
  }
  // The far end's receiver reports sit with its own source: rb-ssrc names our stream.
  for (const GstStructure* s : sources) {
    gboolean internal = TRUE, haveRb = FALSE;
    guint rbSsrc = 0;
    if (!gst_structure_get_boolean(s, "internal", &internal) || internal) continue;
    if (!gst_structure_get_boolean(s, "have-rb", &haveRb) || !haveRb) continue;
    if (!gst_structure_get_uint(s, "rb-ssrc", &rbSsrc)) continue;
    // Every sender with that SSRC is updated; a later source naming the same SSRC overwrites an
    // earlier one.
    for (KivoOwnStats::Sender& sender : *out) {
      if (sender.ssrc != rbSsrc) continue;
      sender.haveReport = true;
      sender.packetsLost = Int(s, "rb-packetslost");
      // Integer arithmetic truncates: 6554 units give 6554 × 1000 / 65536 = 100 ms.
      sender.rttMs = Int(s, "rb-round-trip") * 1000 / 65536;  // 1/65536 s
    }
  }
}

// Walks the description line by line, tracking the media of the current m-section; a=ssrc lines
// before any m-line or under other media are ignored.
void KivoSsrcMediaFromSdp(const std::string& sdp, std::map<uint32_t, std::string>* out) {
  std::istringstream in(sdp);
  std::string line, media;
  while (std::getline(in, line)) {
    // Strips the CR of CRLF endings so that "video\r" cannot become a media name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      // Takes the token after "m=": "m=video 9 UDP/TLS/RTP/SAVPF 96" gives "video"; a line with no
      // space keeps everything after "m=".
      media = line.substr(2, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 2);
    } else if (line.rfind("a=ssrc:", 0) == 0 && (media == "audio" || media == "video")) {
      char* end = nullptr;
      // strtoul stops at the first non-digit, so "a=ssrc:1111 cname:x" yields 1111; with no digits
      // end stays at the start and the line is skipped. A repeated SSRC takes the media of its
      // latest line.
      const unsigned long ssrc = std::strtoul(line.c_str() + 7, &end, 10);
      if (end != line.c_str() + 7) (*out)[static_cast<uint32_t>(ssrc)] = media;
    }
  }
}

KivoLegacyReports KivoSynthesizeLegacyReports(const GstStructure* stats, const KivoOwnStats& own) {
  KivoLegacyReports reports;
  // A null stats structure gives no entries, so only send and VideoBwe reports come out.
  const std::vector<Entry> entries = stats ? Entries(stats) : std::vector<Entry>{};
  auto skipped = [&own](uint32_t ssrc) {
    return std::find(own.skipSsrcs.begin(), own.skipSsrcs.end(), ssrc) != own.skipSsrcs.end();
  };
  // -1 marks that no receiver report was seen; otherwise it becomes the largest RTT among our
  // senders.
  double pairRttMs = -1;
  // Our streams: webrtcbin 1.22's outbound-rtp entries are not reliable (missing, or for an SSRC
  // that carries nothing), so the RTP session's own senders are used.
  for (const KivoOwnStats::Sender& sender : own.senders) {
    if (skipped(sender.ssrc)) continue;
    auto it = own.mediaBySsrc.find(sender.ssrc);
    // A sender whose SSRC has no known media gets only the common counters below.
    const std::string media = it == own.mediaBySsrc.end() ? "" : it->second;
    KivoLegacyReport r = SsrcReport(sender.ssrc, "send", media);
    r.add("bytesSent", sender.bytesSent);
    r.add("packetsSent", sender.packetsSent);
    // Without a receiver report the loss is 0; a negative loss count is clamped to 0.
    r.add("packetsLost", sender.haveReport ? std::max<long long>(0, sender.packetsLost) : 0);
    if (sender.haveReport) {
      r.add("googRtt", sender.rttMs);
      pairRttMs = std::max(pairRttMs, static_cast<double>(sender.rttMs));
    }
    if (media == "video") {
      // These encoder values are engine-wide, so every video send report carries the same numbers.
      r.add("framesEncoded", own.framesEncoded);
      r.add("googFrameRateInput", own.frameRateInput);
      r.add("googFrameRateSent", own.frameRateSent);
      r.add("googFrameWidthSent", own.widthSent);
      r.add("googFrameHeightSent", own.heightSent);
      r.add("googAvgEncodeMs", own.avgEncodeMs);
      r.add("googEncodeUsagePercent", own.encodeUsagePercent);
      r.add("googFirsReceived", sender.firsReceived);
      r.add("googNacksReceived", sender.nacksReceived);
    } else if (media == "audio") {
      r.add("audioInputLevel", own.inputLevel);
      r.add("audioRawRecordLevel", own.rawRecordLevel);
    }
    reports.push_back(std::move(r));
  }
  for (const Entry& e : entries) {
    if (e.type != GST_WEBRTC_STATS_INBOUND_RTP) continue;
    // The SSRC is read through a double and then narrowed to 32 bits.
    const uint32_t ssrc = static_cast<uint32_t>(Int(e.s, "ssrc"));
    if (skipped(ssrc)) continue;
    const std::string media = MediaOf(ssrc, e.s, own);
    KivoLegacyReport r = SsrcReport(ssrc, "recv", media);
    r.add("bytesReceived", Int(e.s, "bytes-received"));
    r.add("packetsReceived", Int(e.s, "packets-received"));
    r.add("packetsLost", std::max<long long>(0, Int(e.s, "packets-lost")));
    if (media == "video") {
      // As on the send side, every video or audio receive report gets the same engine-wide values;
      // only the FIR and NACK counts come from the stream's own entry.
      r.add("framesDecoded", own.framesDecoded);
      r.add("googFrameRateReceived", own.frameRateReceived);
      r.add("googFrameRateDecoded", own.frameRateDecoded);
      r.add("googFrameRateOutput", own.frameRateOutput);
      r.add("googFrameWidthReceived", own.widthReceived);
      r.add("googFrameHeightReceived", own.heightReceived);
      r.add("googDecodeMs", own.decodeMs);
      r.add("googMaxDecodeMs", own.maxDecodeMs);
      r.add("googFirsSent", Int(e.s, "fir-count"));
      r.add("googNacksSent", Int(e.s, "nack-count"));
    } else if (media == "audio") {
      r.add("audioOutputLevel", own.outputLevel);
      r.add("googCurrentDelayMs", own.audioDelayMs);
      r.add("googJitterBufferMs", own.jitterBufferMs);
      r.add("googTargetDelayMs", own.targetDelayMs);
      r.add("meanWaitingTimeMs", own.meanWaitingTimeMs);
    }
    reports.push_back(std::move(r));
  }
  // Emitted only when hasBwe is set, so otherwise the parser sees no VideoBwe report at all.
  if (own.hasBwe) {
    KivoLegacyReport r;
    r.type = "VideoBwe";
    r.id = "bweforvideo";
    r.add("googActualEncBitrate", own.actualEncBitrate);
    r.add("googAvailableReceiveBandwidth", own.availableReceiveBandwidth);
    r.add("googAvailableSendBandwidth", own.availableSendBandwidth);
    r.add("googRetransmitBitrate", own.retransmitBitrate);
    r.add("googTargetEncBitrate", own.targetEncBitrate);
    r.add("googTransmitBitrate", own.transmitBitrate);
    reports.push_back(std::move(r));
  }
  // The pair: webrtcbin names the candidates; bytes come from our transport taps, the RTT from
  // the far end's receiver reports.
  for (const Entry& e : entries) {
    if (e.type != GST_WEBRTC_STATS_CANDIDATE_PAIR) continue;
    const GstStructure* local = ById(entries, Text(e.s, "local-candidate-id"));
    const GstStructure* remote = ById(entries, Text(e.s, "remote-candidate-id"));
    KivoLegacyReport pair;
    pair.type = "googCandidatePair";
    pair.id = "Conn-" + Text(e.s, "id");
    // Every pair gets the same tap totals and RTT, since none of these values is kept per pair.
    pair.add("bytesSent", own.pairBytesSent);
    pair.add("bytesReceived", own.pairBytesReceived);
    // Rounded to the nearest millisecond; senders with RTTs of 30 and 45 ms give 45, and no
    // receiver reports give 0.
    pair.add("googRtt", static_cast<long long>(pairRttMs < 0 ? 0 : pairRttMs + 0.5));
    reports.push_back(std::move(pair));
    // Each candidate report follows its pair, and a candidate whose id matches no entry is left
    // out.
    if (local) reports.push_back(CandidateReport("localcandidate", local, true));
    if (remote) reports.push_back(CandidateReport("remotecandidate", remote, false));
  }
  return reports;
}

}  // namespace kivo
