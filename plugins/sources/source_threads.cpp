/*
 * Keeps a process-wide map from owner to stop function under one mutex. StopAll raises a flag that
 * CanStart reads, then runs each stop function while holding the lock.
 */
#include "sources/source_threads.h"

#include <obs-module.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace sorvi_plugins {
namespace {

std::mutex g_mutex;
std::unordered_map<const void*, std::function<void()>> g_owners;
std::atomic<bool> g_stopped{false};

}  // namespace

void SourceThreads::Add(const void* owner, std::function<void()> stop) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A second Add for the same owner replaces its stop function.
  g_owners[owner] = std::move(stop);
}

void SourceThreads::Remove(const void* owner) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_owners.erase(owner);
}

void SourceThreads::StopAll() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_stopped = true;
  for (auto& entry : g_owners) entry.second();
}

void SourceThreads::Resume() { g_stopped = false; }

bool SourceThreads::CanStart() { return !g_stopped; }

void SourceThreads::StopAllAtShutdown(obs_source_info* info) {
  // libobs calls free_type_data only for types that have type data.
  static int type_data;
  info->type_data = &type_data;
  info->free_type_data = [](void*) { StopAll(); };
}

}  // namespace sorvi_plugins
