/*
 * Builds text call-stack reports. Stacks come from two routes: other threads are parked by a
 * signal and their frames walked, and the calling thread is unwound directly. Each report then
 * adds the loaded binary images, a CPU and memory line and a register block. getThreadCallstacks
 * and suspendAndBacktraceThread check each target with canPark before parking it. They walk the
 * parked threads and release them, and they log failures only after the walk. The report builders
 * hold the shared ReportState recursive mutex while formatting, and they store the first section's
 * formatted stack in lastMainStack, which getMainStackTrace hands back.
 */
#include <execinfo.h>
#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "ReportState.h"
#include "ZOLThreadTraceMac/ZOLThreadTracer.h"
#include "ZOLThreadTraceMac/ZOLThreadTracerConfig.h"

namespace {

// Multiplier from bytes to MiB: 52428800 bytes times kMiB gives 50.0.
constexpr double kMiB = 1.0 / (1024.0 * 1024.0);

// Formats into a fixed 128-byte buffer, so snprintf cuts an over-long line short instead of
// overflowing. For example, 12.34 and 50.0 give "CPU Usage 12.3%, Memory Usage 50.0MB" followed by
// a newline.
std::string cpuAndMemoryLine(double cpu, double memoryMiB) {
  char buf[128];
  std::snprintf(buf, sizeof(buf), "CPU Usage %.1f%%, Memory Usage %.1fMB\n", cpu, memoryMiB);
  return buf;
}

// The calling thread's return addresses from the platform's unwinder.
std::vector<uint64_t> currentThreadReturnAddresses() {
  // At most kMaxBacktraceDepth addresses are taken, and the list starts inside this function
  // itself.
  void* frames[ZOLThreadTracer::kMaxBacktraceDepth];
  const int n = backtrace(frames, ZOLThreadTracer::kMaxBacktraceDepth);
  std::vector<uint64_t> out;
  for (int i = 0; i < n; ++i) out.push_back(reinterpret_cast<uint64_t>(frames[i]));
  return out;
}

// Result of inspecting the target's signal masks; only kDeliverable lets a park be tried.
enum class SignalState { kDeliverable, kBlocked, kAlreadyPending };

// Whether the thread has the park signal blocked, or one of ours still
// pending from an earlier park that timed out.
SignalState parkSignalState(zol_thread_t thread) {
  // Without a usable park signal number no thread can be parked, so that case reports kBlocked.
  const int sig = zol_parkSignal();
  if (sig <= 0) return SignalState::kBlocked;
  // Reads this process's per-thread status file. When the file cannot be opened, the signal is
  // assumed deliverable and the park attempt itself decides.
  FILE* f = std::fopen(("/proc/self/task/" + std::to_string(thread) + "/status").c_str(), "r");
  if (!f) return SignalState::kDeliverable;
  char line[256];
  unsigned long long blocked = 0, pending = 0, value = 0;
  while (std::fgets(line, sizeof(line), f)) {
    // SigBlk and SigPnd are hexadecimal masks; a line matching neither pattern leaves both values
    // untouched.
    if (std::sscanf(line, "SigBlk: %llx", &value) == 1) blocked = value;
    if (std::sscanf(line, "SigPnd: %llx", &value) == 1) pending = value;
  }
  std::fclose(f);
  // Signal n occupies bit n-1 of the masks, so signal 10 tests 0x200. Pending is checked first, so
  // a leftover signal reports kAlreadyPending even when the signal is also blocked.
  const unsigned long long bit = 1ULL << (sig - 1);
  if (pending & bit) return SignalState::kAlreadyPending;
  return (blocked & bit) ? SignalState::kBlocked : SignalState::kDeliverable;
}

// Threads that keep the park signal blocked (GLib's worker, sanitizer
// service threads) would only time out and collect queued signals; they are
// left out. A thread that is starting or just leaving a previous park has
// it blocked for a moment, so keep looking for a little while.
bool canPark(zol_thread_t thread) {
  // Re-reads the masks every millisecond for up to 50 ms while the signal is blocked; a pending
  // signal ends the wait at once with false.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  for (;;) {
    const SignalState state = parkSignalState(thread);
    if (state == SignalState::kDeliverable) return true;
    if (state == SignalState::kAlreadyPending || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// backtrace() loads the unwinder on first use; do that at load time, not
// when a report is wanted.
struct PrimeBacktrace {
  PrimeBacktrace() {
    void* frames[2];
    backtrace(frames, 2);
  }
} g_primeBacktrace;

// One thread block of a report; an empty title prints no name line.
struct Section {
  std::string title;  // thread name or scene title
  std::vector<uint64_t> stack;
};

// The frame shared by the single-thread and scene reports.
std::string namedReport(const std::optional<std::string>& reason, const std::string& cpuLine,
                        const std::vector<Section>& sections, bool needSymbolicated) {
  // The mutex is recursive because generateTraceReportWithThread already holds it when it calls
  // here.
  zol::ReportState& state = zol::ReportState::instance();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  std::string out = ZOLThreadTracer::formattedDeviceInfoWithCustomizedReason(reason) + "\n";
  // One image list serves both the symbol formatting of each stack and the Binary Images section,
  // so both describe the same set of images.
  const std::vector<ZOLBinaryImageInfo> images = ZOLBinaryImageInfo::loadedBinaryImages();
  out += cpuLine + "\n";
  const bool lp64 = ZOLThreadTracer::islp64();
  for (size_t k = 0; k < sections.size(); ++k) {
    const std::string text =
        ZOLThreadTracer::formatThreadCallstacks(sections[k].stack, images, needSymbolicated, lp64);
    char head[64];
    if (!sections[k].title.empty()) {
      std::snprintf(head, sizeof(head), "Thread %zu name:  ", k);
      out += head + sections[k].title + "\n";
    }
    // Section 0 is always labelled as the crashed thread, and its formatted text replaces
    // lastMainStack.
    std::snprintf(head, sizeof(head), k == 0 ? "Thread %zu Crashed:\n" : "Thread %zu:\n", k);
    out += head + text + "\n";
    if (k == 0) state.lastMainStack = text;
  }
  out += ZOLThreadTracer::registerBlock();
  out += "\n";
  out += "Binary Images:\n" + ZOLThreadTracer::formatBinaryImages(images, lp64) + "\n";
  return out;
}

}  // namespace

// Returns the thread's frames, or an empty vector when it cannot be parked or no frame was walked.
// The calling thread is walked in place without a park.
std::vector<uint64_t> ZOLThreadTracer::suspendAndBacktraceThread(zol_thread_t thread) {
  uintptr_t frames[kMaxBacktraceDepth];
  int32_t count = 0;
  if (thread == zol_currentThread()) {
    count = zol_backtraceThread(thread, frames, kMaxBacktraceDepth);
  } else {
    // Nothing below may allocate or take a lock while the thread is parked:
    // it may hold the allocator's or the loader's lock.
    zol_refreshImages();
    // canPark runs first, so a thread that would only time out is skipped without waiting
    // kParkTimeoutMs.
    if (!canPark(thread) || zol_suspendThread(thread, kParkTimeoutMs) != 0) {
      syslog(LOG_WARNING, "Failed to suspend thread %d\n", static_cast<int>(thread));
      return {};
    }
    count = zol_backtraceThread(thread, frames, kMaxBacktraceDepth);
    // If release fails, the walked frames are logged as decimal addresses along with the warning,
    // after the walk is done.
    if (zol_resumeThread(thread) != 0) {
      std::string stack;
      for (int32_t i = 0; i < count; ++i) stack += std::to_string(frames[i]) + " ";
      syslog(LOG_WARNING, "Failed to resume thread %d\n %s", static_cast<int>(thread), stack.c_str());
    }
  }
  // A zero or negative count from the walker yields an empty vector.
  return std::vector<uint64_t>(frames, frames + (count > 0 ? count : 0));
}

// Each output is written only when the capture produced something, so on failure the caller's
// values stay as they were. The name is looked up after the thread has been released.
void ZOLThreadTracer::getCallstack(std::vector<uint64_t>* callStack, std::string* name, zol_thread_t thread) {
  std::vector<uint64_t> stack = suspendAndBacktraceThread(thread);
  if (callStack && !stack.empty()) *callStack = std::move(stack);
  const std::string threadName = nameOfThread(thread);
  if (name && !threadName.empty()) *name = threadName;
}

// Sums the per-thread CPU figures over every thread of the task; a null pointer just discards the
// sum.
void ZOLThreadTracer::getAllThreadCpuUsage(double* cpuUsage) {
  double total = 0;
  for (zol_thread_t thread : taskThreads()) total += cpuUsageOfThread(thread);
  if (cpuUsage) *cpuUsage = total;
}

void ZOLThreadTracer::getThreadCallstacks(std::vector<std::vector<uint64_t>>* callStacks,
                                          std::vector<std::string>* names, double* cpuUsage, unsigned mask) {
  const std::vector<zol_thread_t> threads = taskThreads();
  const zol_thread_t self = zol_currentThread();
  double total = 0;
  std::vector<size_t> wanted;
  // mask picks threads by their position in taskThreads: kReportFirstThread selects index 0 and
  // kReportOtherThreads every later index. With four threads and only kReportOtherThreads set,
  // wanted is {1, 2, 3}. CPU is summed over all threads whatever the mask.
  for (size_t i = 0; i < threads.size(); ++i) {
    total += cpuUsageOfThread(threads[i]);
    if (((mask & kReportFirstThread) && i == 0) || ((mask & kReportOtherThreads) && i > 0)) wanted.push_back(i);
  }

  // Everything is allocated before any thread is parked; the threads are
  // parked together and walked while all of them stand still.
  std::vector<uintptr_t> frames(wanted.size() * kMaxBacktraceDepth);
  // frames is one flat buffer in which wanted slot k owns the kMaxBacktraceDepth entries starting
  // at k * kMaxBacktraceDepth; counts[k] records how many of them are valid.
  std::vector<int32_t> counts(wanted.size(), 0);
  std::vector<zol_thread_t> others;
  // others and otherSlots run in parallel: others[j] is parked and walked into slot otherSlots[j].
  std::vector<size_t> otherSlots;
  std::vector<zol_thread_t> refused;
  for (size_t k = 0; k < wanted.size(); ++k) {
    const zol_thread_t thread = threads[wanted[k]];
    // The calling thread is never parked; it is walked after the others have been released.
    if (thread == self) continue;
    if (canPark(thread)) {
      others.push_back(thread);
      otherSlots.push_back(k);
    } else {
      refused.push_back(thread);
    }
  }
  std::vector<int> results(others.size(), 0);
  std::vector<zol_thread_t> unresumed;
  // Reserved so that recording a failed release never allocates while other threads may still be
  // parked.
  unresumed.reserve(others.size());
  if (!others.empty()) {
    zol_refreshImages();
    // All accepted threads are parked in one call. results[j] is zero for each thread that stood
    // still, and only those threads are walked and released.
    zol_suspendThreads(others.data(), static_cast<int>(others.size()), kParkTimeoutMs, results.data());
    for (size_t j = 0; j < others.size(); ++j)
      if (results[j] == 0)
        counts[otherSlots[j]] = zol_backtraceThread(others[j], &frames[otherSlots[j] * kMaxBacktraceDepth],
                                                    kMaxBacktraceDepth);
    for (size_t j = 0; j < others.size(); ++j)
      if (results[j] == 0 && zol_resumeThread(others[j]) != 0) unresumed.push_back(others[j]);
  }
  // The caller's own stack is taken last, once every other thread runs again.
  for (size_t k = 0; k < wanted.size(); ++k)
    if (threads[wanted[k]] == self)
      counts[k] = zol_backtraceThread(self, &frames[k * kMaxBacktraceDepth], kMaxBacktraceDepth);

  // Warnings are written only after every parked thread has been released, which keeps logging out
  // of the parked window.
  for (zol_thread_t thread : refused) syslog(LOG_WARNING, "Failed to suspend thread %d\n", static_cast<int>(thread));
  for (size_t j = 0; j < others.size(); ++j)
    if (results[j] != 0) syslog(LOG_WARNING, "Failed to suspend thread %d\n", static_cast<int>(others[j]));
  for (zol_thread_t thread : unresumed) syslog(LOG_WARNING, "Failed to resume thread %d\n", static_cast<int>(thread));

  std::vector<std::vector<uint64_t>> stacks;
  std::vector<std::string> threadNames;
  for (size_t k = 0; k < wanted.size(); ++k) {
    // Slots with no frames are dropped, so stacks and threadNames stay aligned with each other but
    // not with the indices of wanted.
    if (counts[k] <= 0) continue;
    const uintptr_t* first = &frames[k * kMaxBacktraceDepth];
    stacks.emplace_back(first, first + counts[k]);
    threadNames.push_back(nameOfThread(threads[wanted[k]]));
  }
  // As in getCallstack, empty results leave the caller's vectors unchanged.
  if (callStacks && !stacks.empty()) *callStacks = std::move(stacks);
  if (names && !threadNames.empty()) *names = std::move(threadNames);
  if (cpuUsage) *cpuUsage = total;
}

void ZOLThreadTracer::getThreadCallStacksWithThread(zol_thread_t thread, std::vector<std::vector<uint64_t>>* callStacks,
                                                    std::vector<std::string>* names, double* cpuUsage) {
  std::vector<uint64_t> stack;
  std::string name;
  getCallstack(&stack, &name, thread);
  // On failure neither vector is touched, while cpuUsage still gets this one thread's figure.
  if (!stack.empty()) {
    if (callStacks) *callStacks = {std::move(stack)};
    if (names) *names = {std::move(name)};
  }
  if (cpuUsage) *cpuUsage = cpuUsageOfThread(thread);
}

std::string ZOLThreadTracer::getCurrentMemoryInfo() {
  double cpu = 0;
  // Unlike a single-thread report, the CPU figure here is the sum over all threads.
  getAllThreadCpuUsage(&cpu);
  return cpuAndMemoryLine(cpu, static_cast<double>(memoryUsageOfTask()) * kMiB);
}

std::optional<std::string> ZOLThreadTracer::getMainStackTrace() {
  zol::ReportState& state = zol::ReportState::instance();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return state.lastMainStack;
}

std::string ZOLThreadTracer::generateTraceReport(unsigned mask) { return generateTraceReport(mask, false); }

std::string ZOLThreadTracer::generateTraceReportWithAppVersion(const std::string& appVersion, unsigned mask) {
  ZOLThreadTracerConfig::defaultInstance().setAppVersion(appVersion);
  return generateTraceReport(mask, false);
}

std::string ZOLThreadTracer::generateTraceReport(unsigned mask, bool needSymbolicated) {
  zol::ReportState& state = zol::ReportState::instance();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  std::string out;
  // mask also gates the header, the CPU and memory line and the Binary Images list; the register
  // block is always written. The lock is held across both capture and formatting.
  if (mask & kReportHeader) out += formattedDeviceInfo() + "\n";
  const std::vector<ZOLBinaryImageInfo> images = ZOLBinaryImageInfo::loadedBinaryImages();
  std::vector<std::vector<uint64_t>> stacks;
  std::vector<std::string> names;
  double cpu = 0;
  getThreadCallstacks(&stacks, &names, &cpu, mask);
  if (mask & kReportCpuAndMemory)
    out += cpuAndMemoryLine(cpu, static_cast<double>(memoryUsageOfTask()) * kMiB) + "\n";
  const bool lp64 = islp64();
  for (size_t k = 0; k < stacks.size(); ++k) {
    const std::string text = formatThreadCallstacks(stacks[k], images, needSymbolicated, lp64);
    char head[64];
    // Stack 0 is the first wanted thread that yielded frames, and it is printed without its name;
    // later stacks show their name or "unname".
    if (k == 0) {
      out += "Thread 0 Crashed:\n" + text + "\n";
      state.lastMainStack = text;
    } else {
      std::snprintf(head, sizeof(head), "Thread %zu: ", k);
      const std::string& name = k < names.size() && !names[k].empty() ? names[k] : std::string("unname");
      out += head + name + "\n" + text + "\n";
    }
  }
  out += registerBlock();
  out += "\n";
  if (mask & kReportBinaryImages) out += "Binary Images:\n" + formatBinaryImages(images, lp64) + "\n";
  return out;
}

std::string ZOLThreadTracer::generateTraceReportForCurrentThread() {
  const zol_thread_t self = zol_currentThread();
  // The calling thread is unwound with backtrace() directly, with no park, and the CPU figure is
  // for this thread alone.
  const std::vector<Section> sections = {{nameOfThread(self), currentThreadReturnAddresses()}};
  return namedReport(std::nullopt, cpuAndMemoryLine(cpuUsageOfThread(self), memoryUsageOfTask() * kMiB), sections,
                     false);
}

std::string ZOLThreadTracer::generateTraceReportWithThread(zol_thread_t thread) {
  // The calling thread takes the direct backtrace() path instead of the parking one.
  if (thread == zol_currentThread()) return generateTraceReportForCurrentThread();
  zol::ReportState& state = zol::ReportState::instance();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  std::vector<std::vector<uint64_t>> stacks;
  std::vector<std::string> names;
  double cpu = 0;
  // If the thread could not be captured, stacks is empty and the report carries no thread section.
  getThreadCallStacksWithThread(thread, &stacks, &names, &cpu);
  std::vector<Section> sections;
  for (size_t k = 0; k < stacks.size(); ++k) sections.push_back({k < names.size() ? names[k] : "", stacks[k]});
  return namedReport(std::nullopt, cpuAndMemoryLine(cpu, memoryUsageOfTask() * kMiB), sections, false);
}

std::optional<std::string> ZOLThreadTracer::generateTraceReportForThreadScenes(
    const std::vector<ZOLThreadScene>& scenes, bool needSymbolicated, const std::optional<std::string>& reason) {
  // No scenes gives no report at all, rather than one with no thread sections.
  if (scenes.empty()) return std::nullopt;
  std::vector<Section> sections;
  for (const ZOLThreadScene& scene : scenes) sections.push_back({scene.sceneTitle, scene.threadScene});
  // The stacks come from the caller's scenes, and the CPU and memory line is filled with zeros.
  return namedReport(reason, cpuAndMemoryLine(0.0, 0.0), sections, needSymbolicated);
}
