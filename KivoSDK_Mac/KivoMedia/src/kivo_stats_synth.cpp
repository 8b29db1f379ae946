#include "kivo_stats_synth.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace kivo {
namespace {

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

long long Int(const GstStructure* s, const char* field) {
  double d = 0;
  return Number(s, field, &d) ? static_cast<long long>(d) : 0;
}

std::string Text(const GstStructure* s, const char* field) {
  const gchar* t = gst_structure_get_string(s, field);
  return t ? t : "";
}

struct Entry {
  GstWebRTCStatsType type;
  const GstStructure* s;
};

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

const GstStructure* ById(const std::vector<Entry>& entries, const std::string& id) {
  for (const Entry& e : entries) {
    if (Text(e.s, "id") == id) return e.s;
  }
  return nullptr;
}

std::string MediaOf(uint32_t ssrc, const GstStructure* s, const KivoOwnStats& own) {
  auto it = own.mediaBySsrc.find(ssrc);
  if (it != own.mediaBySsrc.end()) return it->second;
  return Text(s, "kind");
}

}  // namespace

void KivoSsrcMediaFromSdp(const std::string& sdp, std::map<uint32_t, std::string>* out) {
  std::istringstream in(sdp);
  std::string line, media;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      media = line.substr(2, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 2);
    } else if (line.rfind("a=ssrc:", 0) == 0 && (media == "audio" || media == "video")) {
      char* end = nullptr;
      const unsigned long ssrc = std::strtoul(line.c_str() + 7, &end, 10);
      if (end != line.c_str() + 7) (*out)[static_cast<uint32_t>(ssrc)] = media;
    }
  }
}

KivoLegacyReports KivoSynthesizeLegacyReports(const GstStructure* stats, const KivoOwnStats& own) {
  KivoLegacyReports reports;
  const std::vector<Entry> entries = stats ? Entries(stats) : std::vector<Entry>{};
  auto skipped = [&own](uint32_t ssrc) {
    return std::find(own.skipSsrcs.begin(), own.skipSsrcs.end(), ssrc) != own.skipSsrcs.end();
  };
  double pairRttMs = -1;
  for (const Entry& e : entries) {
    if (e.type != GST_WEBRTC_STATS_OUTBOUND_RTP) continue;
    const uint32_t ssrc = static_cast<uint32_t>(Int(e.s, "ssrc"));
    if (skipped(ssrc)) continue;
    const std::string media = MediaOf(ssrc, e.s, own);
    KivoLegacyReport r;
    r.type = "ssrc";
    r.id = "ssrc_" + std::to_string(ssrc) + "_send";
    r.add("ssrc", static_cast<long long>(ssrc));
    r.add("mediaType", media);
    r.add("bytesSent", Int(e.s, "bytes-sent"));
    r.add("packetsSent", Int(e.s, "packets-sent"));
    // What the far end reports about this stream.
    const GstStructure* remote = ById(entries, Text(e.s, "remote-id"));
    if (remote) {
      r.add("packetsLost", Int(remote, "packets-lost"));
      double rtt = 0;
      if (Number(remote, "round-trip-time", &rtt)) {
        r.add("googRtt", static_cast<long long>(rtt * 1000.0 + 0.5));
        pairRttMs = std::max(pairRttMs, rtt * 1000.0);
      }
    } else {
      r.add("packetsLost", 0);
    }
    if (media == "video") {
      r.add("framesEncoded", own.framesEncoded);
      r.add("googFrameRateInput", own.frameRateInput);
      r.add("googFrameRateSent", own.frameRateSent);
      r.add("googFrameWidthSent", own.widthSent);
      r.add("googFrameHeightSent", own.heightSent);
      r.add("googAvgEncodeMs", own.avgEncodeMs);
      r.add("googEncodeUsagePercent", own.encodeUsagePercent);
      r.add("googFirsReceived", Int(e.s, "fir-count"));
      r.add("googNacksReceived", Int(e.s, "nack-count"));
    } else if (media == "audio") {
      r.add("audioInputLevel", own.inputLevel);
      r.add("audioRawRecordLevel", own.rawRecordLevel);
    }
    reports.push_back(std::move(r));
  }
  for (const Entry& e : entries) {
    if (e.type != GST_WEBRTC_STATS_INBOUND_RTP) continue;
    const uint32_t ssrc = static_cast<uint32_t>(Int(e.s, "ssrc"));
    if (skipped(ssrc)) continue;
    const std::string media = MediaOf(ssrc, e.s, own);
    KivoLegacyReport r;
    r.type = "ssrc";
    r.id = "ssrc_" + std::to_string(ssrc) + "_recv";
    r.add("ssrc", static_cast<long long>(ssrc));
    r.add("mediaType", media);
    r.add("bytesReceived", Int(e.s, "bytes-received"));
    r.add("packetsReceived", Int(e.s, "packets-received"));
    r.add("packetsLost", std::max<long long>(0, Int(e.s, "packets-lost")));
    if (media == "video") {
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
    }
    reports.push_back(std::move(r));
  }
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
    pair.add("bytesSent", own.pairBytesSent);
    pair.add("bytesReceived", own.pairBytesReceived);
    pair.add("googRtt", static_cast<long long>(pairRttMs < 0 ? 0 : pairRttMs + 0.5));
    reports.push_back(std::move(pair));
    if (local) {
      KivoLegacyReport r;
      r.type = "localcandidate";
      r.id = "Cand-" + Text(local, "id");
      r.add("ipAddress", Text(local, "address"));
      r.add("portNumber", Int(local, "port"));
      r.add("networkType", Text(local, "network-type").empty() ? "unknown" : Text(local, "network-type"));
      r.add("transport", Text(local, "protocol"));
      reports.push_back(std::move(r));
    }
    if (remote) {
      KivoLegacyReport r;
      r.type = "remotecandidate";
      r.id = "Cand-" + Text(remote, "id");
      r.add("ipAddress", Text(remote, "address"));
      r.add("portNumber", Int(remote, "port"));
      r.add("transport", Text(remote, "protocol"));
      reports.push_back(std::move(r));
    }
  }
  return reports;
}

}  // namespace kivo
