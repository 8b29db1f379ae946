/*
 * Turns quality and usage measurements into one-record upload caches and hands them to the host's
 * notify manager. Each Commit* method builds a compact JSON argument with ArgWriter, wraps it with
 * OneRecord under a monitor-point name and passes it to Deliver, which picks one of three send
 * calls. Nothing is kept between calls; the only shared object is the singleton from Instance,
 * created once and never deleted.
 */
#include "SorviQMReporter.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <QGuiApplication>
#include <QScreen>

#include "IPCClientManager.h"
#include "IpcNotifyMgr.h"
#include "IpcRecords.h"
#include "base/json_writer.h"
#include "base/sys_info.h"
#include "base/values.h"
#include "switches.h"

// The start-up profiler report comes from the suite's libobs additions; a
// build without them has no report, and then no "launch" event is sent.
extern "C" char* alloc_and_print_profile_qm(void) __attribute__((weak));
extern "C" void free_print_profile_qm_buffer(char* buffer) __attribute__((weak));

namespace {

constexpr const char* kPage = "DoriRuredo";

// Picks the notify-manager call in Deliver: kPost uses ReqUploadQMs, kSend uses ReqUploadQMsSync
// and kOneWay uses ReqUploadQMsWithOneWay.
enum class Transport { kPost, kSend, kOneWay };

// One argument record as the base library's value tree, written with the
// writer's compact form.
class ArgWriter {
 public:
  // Each setter stores under key and returns the writer itself, so a record is built as one chain
  // that ends in Json().
  ArgWriter& Int(const char* key, int value) {
    dict_.Set(key, std::make_unique<base::FundamentalValue>(value));
    return *this;
  }
  ArgWriter& Int64(const char* key, int64_t value) {
    dict_.Set(key, std::make_unique<base::FundamentalValue>(value));
    return *this;
  }
  ArgWriter& Double(const char* key, double value) {
    dict_.Set(key, std::make_unique<base::FundamentalValue>(value));
    return *this;
  }
  ArgWriter& Text(const char* key, const std::string& value) {
    dict_.Set(key, std::make_unique<base::StringValue>(value));
    return *this;
  }
  // Elements keep the list's order; an empty list gives an empty JSON array.
  ArgWriter& TextList(const char* key, const std::list<std::string>& values) {
    auto list = std::make_unique<base::ListValue>();
    for (const auto& v : values)
      list->Append(std::make_unique<base::StringValue>(v));
    dict_.Set(key, std::move(list));
    return *this;
  }
  std::string Json() const {
    std::string out;
    // Only numbers, strings and lists are ever stored, so the binary-value option drops nothing
    // here.
    base::JSONWriter::WriteWithOptions(dict_, base::JSONWriter::OPTIONS_OMIT_BINARY_VALUES, &out);
    return out;
  }

 private:
  base::DictionaryValue dict_;
};

// Every event in this file goes out this way: one request per cache, always on page kPage with
// type 1 and the given argument string.
NtfQMUploadCache OneRecord(const std::string& monitor_point, std::string arg) {
  NtfQMUploadReq req;
  req.page = kPage;
  req.monitorPoint = monitor_point;
  req.arg = std::move(arg);
  req.type = 1;
  NtfQMUploadCache cache;
  cache.reqs.push_back(std::move(req));
  return cache;
}

// Fetches the notify manager on every call instead of holding it, which keeps the reporter
// stateless; the switch covers every Transport value.
void Deliver(const NtfQMUploadCache& cache, Transport transport) {
  std::shared_ptr<IpcNotifyMgr> sender = IPCClientManager::instance()->GetNotifyMgr();
  switch (transport) {
    case Transport::kPost: sender->ReqUploadQMs(cache); break;
    case Transport::kSend: sender->ReqUploadQMsSync(cache); break;
    case Transport::kOneWay: sender->ReqUploadQMsWithOneWay(cache); break;
  }
}

// Maps a return code to a pass flag plus the code itself: 0 gives {"result":1,"retcode":0}, -3
// gives {"result":0,"retcode":-3}.
std::string ResultArg(int code) { return ArgWriter().Int("result", code == 0 ? 1 : 0).Int("retcode", code).Json(); }

}  // namespace

// The enum is written as its integer: QM_LiveMode_LinkMic with time 35 gives the argument
// {"live_mode":1,"time":35}.
NtfQMUploadCache PackQMReq(const std::string& monitorPoint, QM_LiveMode mode, int64_t time) {
  return OneRecord(monitorPoint, ArgWriter().Int("live_mode", mode).Int64("time", time).Json());
}

// Double-checked creation: the acquire load lets later callers skip the mutex, the second load
// under the lock stops two racing first callers from both allocating, and the release store makes
// the fully built object visible to any thread that sees the pointer.
SorviQMReporter* SorviQMReporter::Instance() {
  static std::atomic<SorviQMReporter*> instance{nullptr};
  static std::mutex mutex;
  SorviQMReporter* reporter = instance.load(std::memory_order_acquire);
  if (reporter == nullptr) {
    std::lock_guard<std::mutex> lock(mutex);
    reporter = instance.load(std::memory_order_relaxed);
    if (reporter == nullptr) {
      reporter = new SorviQMReporter();  // lives until the process ends
      instance.store(reporter, std::memory_order_release);
    }
  }
  return reporter;
}

// The four latency reports differ only in their monitor point: video_gather, video_encode,
// audio_gather and audio_encode.
void SorviQMReporter::CommitVideoCaptureConsume(QM_LiveMode mode, int64_t time) {
  Deliver(PackQMReq("video_gather", mode, time), Transport::kPost);
}
void SorviQMReporter::CommitVideoEncodeConsume(QM_LiveMode mode, int64_t time) {
  Deliver(PackQMReq("video_encode", mode, time), Transport::kPost);
}
void SorviQMReporter::CommitAudioCaptureConsume(QM_LiveMode mode, int64_t time) {
  Deliver(PackQMReq("audio_gather", mode, time), Transport::kPost);
}
void SorviQMReporter::CommitAudioEncodeConsume(QM_LiveMode mode, int64_t time) {
  Deliver(PackQMReq("audio_encode", mode, time), Transport::kPost);
}

void SorviQMReporter::CommitRtmpConnectionResult(int code) {
  Deliver(OneRecord("rtmp_connect", ResultArg(code)), Transport::kPost);
}
void SorviQMReporter::CommitLinkMicConnectionResult(int code) {
  Deliver(OneRecord("linkmic_connect", ResultArg(code)), Transport::kPost);
}
void SorviQMReporter::CommitLinkMicCallResult(int code) {
  Deliver(OneRecord("linkmic_call", ResultArg(code)), Transport::kPost);
}
void SorviQMReporter::CommitExportMp4Result(int code) {
  Deliver(OneRecord("export_mp4", ResultArg(code)), Transport::kOneWay);
}

void SorviQMReporter::CommitSorviLaunchConsume() {
  if (alloc_and_print_profile_qm == nullptr)
    return;
  char* report = alloc_and_print_profile_qm();
  if (report == nullptr)
    return;
  // OneRecord copies the report into a std::string, so the buffer can be freed right after
  // Deliver; the matching free function is used when it is linked, otherwise std::free.
  Deliver(OneRecord("launch", report), Transport::kPost);
  if (free_print_profile_qm_buffer != nullptr)
    free_print_profile_qm_buffer(report);
  else
    std::free(report);
}

void SorviQMReporter::CommitScreenResolution() {
  int width = 0;
  int height = 0;
  // primaryScreen needs a QGuiApplication; in a core-only application, or with no primary screen,
  // the event still goes out with width and height 0.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // Scales the logical size to device pixels: a 1440×900 screen at ratio 2 reports 2880×1800.
      const QSize size = screen->size() * screen->devicePixelRatio();
      width = size.width();
      height = size.height();
    }
  }
  Deliver(OneRecord("screen_resolution", ArgWriter()
                                             .Int("width", width)
                                             .Int("height", height)
                                             .Text("mode", switches::GetSwitchValue(switches::kLiveMode))
                                             .Json()),
          Transport::kPost);
}

// Sent with kSend, as is CommitFrameDrop; mics becomes a JSON string array in list order.
void SorviQMReporter::CommitAudioDesyncResult(bool desync, std::list<std::string> mics) {
  Deliver(OneRecord("audio_desync", ArgWriter().Int("result", desync ? 1 : 0).TextList("mics", mics).Json()),
          Transport::kSend);
}

void SorviQMReporter::CommitFrameLag(int lag_count, double lag_percentage, int process_cpu_cost, int sys_cpu_usage) {
  // result is 1 only when no lag was counted; lag_percentage is truncated toward zero (12.9
  // becomes 12), and memory is physical memory divided by 1048576, so 8589934592 becomes 8192.
  const std::string arg = ArgWriter()
                              .Int("result", lag_count == 0 ? 1 : 0)
                              .Int("lag_count", lag_count)
                              .Int("lag_percentage", static_cast<int>(lag_percentage))
                              .Int("processor_count", base::SysInfo::NumberOfProcessors())
                              .Int("memory", static_cast<int>(base::SysInfo::AmountOfPhysicalMemory() / 1048576))
                              .Int("process_cpu_cost", process_cpu_cost)
                              .Int("sys_cpu_usage", sys_cpu_usage)
                              .Text("cpu_name", base::SysInfo::CPUModelName())
                              .Text("video_adapter", GetVideoAdapterNames())
                              .Json();
  Deliver(OneRecord("frame_lag", arg), Transport::kPost);
}

void SorviQMReporter::CommitFrameDrop(const std::string& cid, const std::string& live_uuid, double percentage) {
  Deliver(OneRecord("framedrop",
                    ArgWriter().Text("live_uuid", live_uuid).Text("cid", cid).Double("percentage", percentage).Json()),
          Transport::kSend);
}

void SorviQMReporter::CommitPerformanceInfo(int physical_cores, int logical_cores, int frequency) {
  Deliver(OneRecord("peformance_info", ArgWriter()
                                           .Int("physical_cores", physical_cores)
                                           .Int("logical_cores", logical_cores)
                                           .Int("frequency", frequency)
                                           .Json()),
          Transport::kPost);
}

void SorviQMReporter::CommitPushStreamStuck(bool stuck, int lag, int skip, int drop) {
  Deliver(OneRecord("push_live_stuck",
                    ArgWriter().Int("stuck", stuck ? 1 : 0).Int("lag", lag).Int("skip", skip).Int("drop", drop).Json()),
          Transport::kPost);
}

void SorviQMReporter::CommitCrash(bool, const std::string&) {}

std::string SorviQMReporter::GetVideoAdapterNames() { return std::string(); }
