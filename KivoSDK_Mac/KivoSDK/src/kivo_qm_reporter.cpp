/*
 * Turns engine statistics and prober results into flat, string-keyed usage records and hands each
 * record to KivoSendQmData. The three machine probes are std::function members that default to the
 * process-metrics readers, so tests can replace them. Identity strings set by setIds are copied
 * under the mutex once per record, so a record never mixes identities from two setIds calls.
 */
#include "kivo_qm_reporter.h"

#include "kivo_clock.h"
#include "kivo_envelope.h"
#include "kivo_log.h"
#include "kivo_process_metrics.h"

#include <json/json.h>

#include <cstdio>

namespace kivo {
namespace {

// Formats the value as unsigned 32-bit: -1 becomes "4294967295", and values at or above 2^32 wrap.
std::string U(int64_t v) { return std::to_string(static_cast<uint32_t>(v)); }
std::string S(int64_t v) { return std::to_string(v); }
// Uses six decimals, so 12.5 becomes "12.500000"; snprintf truncates anything longer than the
// buffer.
std::string F6(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%f", v);
  return buf;
}
// RTTs above 10000 ms are reported as 0; 10000 itself passes through, as do negative values, which
// U then renders as large numbers.
int64_t CappedRtt(int32_t rtt) { return rtt > 10000 ? 0 : rtt; }

}  // namespace

KivoQmReporter::KivoQmReporter()
    : cpuProbe([](float& p) { return GetProcessCpuUsage(p); }),
      memoryProbe([](double& m) { return GetProcessResidentMiB(m); }),
      batteryProbe([] { return GetBatteryLevel(); }) {
  KivoLoadQmFrameworks();
}

void KivoQmReporter::setIds(const std::string& bizId, const std::string& channelId, const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  mBizId = bizId;
  mChannelId = channelId;
  mUserId = userId;
}

KivoQmRecord KivoQmReporter::MakePerfRecord(const KivoRtcStats& s) {
  std::string biz, channel, user;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    biz = mBizId;
    channel = mChannelId;
    user = mUserId;
  }
  // Keys are wire names and are used exactly as spelled; every value is a string.
  KivoQmRecord r;
  r["vfri"] = U(s.videoFrameRateInput);
  r["vfro"] = U(s.videoFrameRateOutput);
  r["vfrd"] = U(s.videoFrameRateDecoded);
  r["vfrs"] = U(s.videoFrameRateSent);
  r["vfrr"] = U(s.videoFrameRateReceived);
  r["vnr"] = U(s.nacksReceivedRate);
  r["vns"] = U(s.nacksSentRate);
  r["vaem"] = U(s.avgEncodeMs);
  r["vdm"] = U(s.decodeMs);
  r["vmdm"] = U(s.maxDecodeMs);
  r["veup"] = U(s.encodeUsagePercent);
  r["vjbm"] = U(s.jitterBufferMs);
  r["vrtt"] = U(CappedRtt(s.videoRtt));
  r["vcslr"] = U(s.videoCurrentSentLossRate);
  r["vcrlr"] = U(s.videoCurrentRecvLossRate);
  r["width"] = U(s.frameWidthSent);
  r["hight"] = U(s.frameHeightSent);
  r["artt"] = U(CappedRtt(s.audioRtt));
  r["acslr"] = U(s.audioCurrentSentLossRate);
  r["acrlr"] = U(s.audioCurrentRecvLossRate);
  r["acsbr"] = U(s.audioSendBitrate);
  r["acrbr"] = U(s.audioRecvBitrate);
  r["albp"] = U(s.audioRawRecordLevel);
  r["alap"] = U(s.audioInputLevel);
  r["alou"] = U(s.audioOutputLevel);
  r["amwt"] = U(s.meanWaitingTimeMs);
  r["clca"] = s.localAddress;
  r["clcp"] = U(s.localPort);
  r["clnt"] = s.localNetworkType;
  r["cltt"] = s.localTransport;
  r["crca"] = s.remoteAddress;
  r["crcp"] = U(s.remotePort);
  r["ccrb"] = U(s.recvBitrate);
  r["ccsb"] = U(s.sendBitrate);
  // The connection RTT key is always sent as "0".
  r["crtt"] = "0";
  r["baeb"] = U(s.actualEncBitrate);
  r["barb"] = U(s.availableReceiveBandwidth);
  r["basb"] = U(s.availableSendBandwidth);
  r["brb"] = U(s.retransmitBitrate);
  r["bteb"] = U(s.targetEncBitrate);
  r["btb"] = U(s.transmitBitrate);
  r["channleId"] = channel;
  r["bizId"] = biz;
  r["user_id"] = user;
  r["caFps"] = U(s.captureFrameRate);
  r["preFps"] = U(s.hostFrameRate);
  r["pvms"] = S(s.videoFrameProcessedTimeMs);
  r["currentTime"] = S(WallClockMs());
  r["facebt"] = S(s.faceBeauty ? 1 : 0);
  // These keys carry the same fixed values in every record.
  r["shenc"] = "2";
  r["mirror"] = "0";
  r["hwenc"] = "0";
  r["fcam"] = "1";
  r["preP"] = "0";
  r["gesRecog"] = "0";
  // The cpu and mem keys are left out when the probe is empty or fails. The default CPU probe
  // advances the process-wide sample, so this figure covers the time since the previous
  // measurement by any caller.
  float cpu = 0;
  if (cpuProbe && cpuProbe(cpu)) r["cpu"] = F6(cpu);
  double mem = 0;
  if (memoryProbe && memoryProbe(mem)) r["mem"] = F6(mem);
  r["mtp"] = "perf";
  // bat is -1 when there is no probe, and the default probe also returns -1 when it finds no
  // battery.
  r["bat"] = S(batteryProbe ? batteryProbe() : -1);
  r["sdkVersion"] = "1.1.1";
  return r;
}

void KivoQmReporter::BuildPerfReport(const KivoRtcStats& stats) { KivoSendQmData(MakePerfRecord(stats)); }

bool KivoQmReporter::MakePingRecord(const KivoPingRequest& result, KivoQmRecord& r) {
  if (result.targets.empty()) {
    KLOGW("KivoQmReporter::BuildPingReport: the pass measured no host, nothing to report");
    return false;
  }
  // Only the first target is reported, and any further targets are ignored; reason carries the
  // request kind.
  const KivoPingTarget& host = result.targets.front();
  Json::Value v(Json::objectValue);
  v["ip"] = host.ip;
  v["port"] = host.port;
  v["avgRtt"] = host.avgRtt;
  v["maxRtt"] = host.maxRtt;
  v["minRtt"] = host.minRtt;
  v["loss"] = host.loss;
  v["reason"] = result.kind;
  // The record is cleared only on success; for an empty result the caller's record is left
  // untouched.
  r.clear();
  // The host figures travel as one styled JSON string under a single key.
  r["turnSpeed"] = KivoEnvelope::Styled(v);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    r["channelId"] = mChannelId;
    r["bizId"] = mBizId;
    r["user_id"] = mUserId;
  }
  // Both time keys carry the same millisecond value.
  const std::string now = S(WallClockMs());
  r["currentTime"] = now;
  r["current_time"] = now;
  r["mtp"] = "ts";
  r["sdkVersion"] = "1.1.1";
  return true;
}

void KivoQmReporter::BuildPingReport(const KivoPingRequest& result) {
  KivoQmRecord record;
  if (MakePingRecord(result, record)) KivoSendQmData(record);
}

}  // namespace kivo
