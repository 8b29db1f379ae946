// Stack capture of this process's threads and crash-report-style trace
// reports. Every operation may be called from any thread; reports are built
// one at a time (the image table, its counter, the 64-bit flag and the last
// main stack are process-wide and guarded by one lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZOLThreadTraceMac/ZOLBinaryImageInfo.h"
#include "ZOLThreadTraceMac/ZOLThreadScene.h"
#include "ZOLThreadTraceMac/zol_backtrace.h"

class ZOLThreadTracer {
 public:
  ZOLThreadTracer() = delete;

  static constexpr int kMaxBacktraceDepth = 100;
  // Report mask bits; 255 asks for everything.
  static constexpr unsigned kReportHeader = 0x1;
  static constexpr unsigned kReportCpuAndMemory = 0x2;
  static constexpr unsigned kReportFirstThread = 0x4;
  static constexpr unsigned kReportOtherThreads = 0x8;
  static constexpr unsigned kReportBinaryImages = 0x20;
  static constexpr unsigned kReportAll = 255;
  // How long a thread may take to answer a park request.
  static constexpr int kParkTimeoutMs = 1000;

  // Backtrace: return addresses of the thread, at most 100; empty when none.
  static std::vector<uint64_t> backtraceThread(zol_thread_t thread);
  // "%d %lu %s": position, address in decimal, image path, for each address
  // whose image is known; empty when the backtrace is empty.
  static std::vector<std::string> backtraceAndSymbolicateThread(zol_thread_t thread);

  // Reports.
  static std::string generateTraceReport(unsigned mask, bool needSymbolicated);
  static std::string generateTraceReport(unsigned mask);
  static std::string generateTraceReportWithAppVersion(const std::string& appVersion, unsigned mask);
  static std::string generateTraceReportForCurrentThread();
  static std::string generateTraceReportWithThread(zol_thread_t thread);
  // None for an empty list.
  static std::optional<std::string> generateTraceReportForThreadScenes(
      const std::vector<ZOLThreadScene>& scenes, bool needSymbolicated,
      const std::optional<std::string>& reason);
  // Call-stack text of "Thread 0" of the last report; none before one.
  static std::optional<std::string> getMainStackTrace();
  // "CPU Usage %.1f%%, Memory Usage %.1fMB\n".
  static std::string getCurrentMemoryInfo();

  // Gathering stacks. Out-values are set only when not empty; the CPU always.
  static void getThreadCallstacks(std::vector<std::vector<uint64_t>>* callStacks,
                                  std::vector<std::string>* names, double* cpuUsage, unsigned mask);
  static void getThreadCallStacksWithThread(zol_thread_t thread,
                                            std::vector<std::vector<uint64_t>>* callStacks,
                                            std::vector<std::string>* names, double* cpuUsage);
  static void getAllThreadCpuUsage(double* cpuUsage);
  static void getCallstack(std::vector<uint64_t>* callStack, std::string* name, zol_thread_t thread);
  // Parks the thread (unless it is the caller), walks its stack, releases it.
  static std::vector<uint64_t> suspendAndBacktraceThread(zol_thread_t thread);
  // The task's threads: the main thread first, then by thread id.
  static std::vector<zol_thread_t> taskThreads();
  static std::string nameOfThread(zol_thread_t thread);

  // Device information.
  static std::string formattedDeviceInfoWithCustomizedReason(const std::optional<std::string>& reason);
  static std::string formattedDeviceInfo();
  static std::string deviceName();
  static std::string systemInfo();
  // Percent of one core since the previous sample of the thread (the
  // thread's lifetime average at the first sample); 0 when unknown.
  static float cpuUsageOfThread(zol_thread_t thread);
  // Resident size in bytes; 0 on failure.
  static uint64_t memoryUsageOfTask();
  static std::string cpuArchType();
  static bool islp64();

  // Formatting.
  static std::string formatThreadCallstacks(const std::vector<uint64_t>& callStack,
                                            const std::vector<ZOLBinaryImageInfo>& images,
                                            bool needSymbolicated, bool isLp64);
  static std::string formatThreadCallstacks(const std::vector<uint64_t>& callStack,
                                            const std::vector<ZOLBinaryImageInfo>& images);
  static std::string formatThreadCallstacks(const std::vector<uint64_t>& callStack);
  static const ZOLBinaryImageInfo* findImageContainingAddr(uint64_t address,
                                                           const std::vector<ZOLBinaryImageInfo>& images);
  static bool doesImageContainAddress(const ZOLBinaryImageInfo& image, uint64_t address);
  static std::string formatBinaryImages(const std::vector<ZOLBinaryImageInfo>& images, bool isLp64);
  static std::string formattedBinaryImages();
  // The constant register block that closes the call stacks of a report.
  static const char* registerBlock();
};
