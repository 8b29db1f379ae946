/*
 * Holds the process-wide log and usage-record sinks and passes lines and records to them. The
 * setters wrap a callable in a shared pointer to const and swap it in under one mutex. The senders
 * copy that pointer under the mutex and call it after unlocking, so a sink that is replaced or
 * cleared meanwhile stays alive until its running call ends.
 */
#include "kivo_delegate_sink.h"

#include <memory>
#include <mutex>

namespace kivo {
namespace {

struct Sinks {
  std::mutex mutex;
  std::shared_ptr<const KivoLogSink> log;
  std::shared_ptr<const KivoQmSink> qm;
};

Sinks& Get() {
  // Allocated once and never deleted, so the sinks outlive static destruction and late senders
  // still find a valid mutex.
  static Sinks* sinks = new Sinks();
  return *sinks;
}

}  // namespace

void KivoSetLogSink(KivoLogSink sink) {
  // An empty function is stored as null, which senders skip; the holder is built before locking to
  // keep the allocation out of the lock.
  auto holder = sink ? std::make_shared<const KivoLogSink>(std::move(sink)) : nullptr;
  std::lock_guard<std::mutex> lock(Get().mutex);
  Get().log = std::move(holder);
}

void KivoSetQmSink(KivoQmSink sink) {
  auto holder = sink ? std::make_shared<const KivoQmSink>(std::move(sink)) : nullptr;
  std::lock_guard<std::mutex> lock(Get().mutex);
  Get().qm = std::move(holder);
}

void KivoSendLogData(const std::string& line) {
  std::shared_ptr<const KivoLogSink> sink;
  {
    std::lock_guard<std::mutex> lock(Get().mutex);
    sink = Get().log;
  }
  if (sink) (*sink)(line);
}

void KivoSendQmToDelegate(const std::string& module, const std::string& monitorPoint, const std::string& arg) {
  std::shared_ptr<const KivoQmSink> sink;
  {
    std::lock_guard<std::mutex> lock(Get().mutex);
    sink = Get().qm;
  }
  if (sink) (*sink)(module, monitorPoint, arg);
}

}  // namespace kivo
