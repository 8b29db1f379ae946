/*
 * Captures one thread's return addresses together with a title giving that thread's CPU use and
 * the process's resident memory.
 */
#include "ZOLThreadTraceMac/ZOLThreadScene.h"

#include <execinfo.h>

#include <cstdio>

#include "ZOLThreadTraceMac/ZOLThreadTracer.h"

ZOLThreadScene ZOLThreadScene::captureSceneForThread(zol_thread_t thread) {
  ZOLThreadScene scene;
  if (thread == zol_currentThread()) {
    void* frames[ZOLThreadTracer::kMaxBacktraceDepth];
    // The calling thread cannot be sampled from outside, so backtrace() walks its own stack.
    const int n = backtrace(frames, ZOLThreadTracer::kMaxBacktraceDepth);
    for (int i = 0; i < n; ++i) scene.threadScene.push_back(reinterpret_cast<uint64_t>(frames[i]));
  } else {
    ZOLThreadTracer::getCallstack(&scene.threadScene, nullptr, thread);
  }
  char title[128];
  // Memory is shown in MiB, e.g. 52428800 bytes prints as 50.0MB.
  std::snprintf(title, sizeof(title), "CPU %.1f%%, Memory %.1fMB", ZOLThreadTracer::cpuUsageOfThread(thread),
                static_cast<double>(ZOLThreadTracer::memoryUsageOfTask()) / (1024.0 * 1024.0));
  scene.sceneTitle = title;
  return scene;
}

std::optional<ZOLThreadScene> ZOLThreadScene::captureSceneForThreadIndex(size_t index) {
  const std::vector<zol_thread_t> threads = ZOLThreadTracer::taskThreads();
  // The index follows taskThreads order, in which the main thread comes first.
  if (index >= threads.size()) return std::nullopt;
  return captureSceneForThread(threads[index]);
}
