/*
 * Keeps a process-wide, mutex-guarded sorted set of locale keys that have no text. Noting a key
 * logs it only on its first insertion, and the listing copies the set under the same lock.
 */
#include "MissingTextKeys.h"

#include <mutex>
#include <set>

#include <util/base.h>

namespace {
std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;  // outlives every caller
  return *lock;
}
std::set<std::string>& Keys() {
  // Leaked like the lock, so calls made during static destruction still find the set.
  static auto* keys = new std::set<std::string>;
  return *keys;
}
}  // namespace

void NoteMissingTextKey(const char* key) {
  if (!key || !*key) return;
  bool first;
  {
    std::lock_guard<std::mutex> hold(Lock());
    first = Keys().insert(key).second;
  }
  // Logged after the lock is released, so blog never runs while the lock is held.
  if (first) blog(LOG_DEBUG, "no text for locale key '%s'", key);
}

std::vector<std::string> MissingTextKeys() {
  std::lock_guard<std::mutex> hold(Lock());
  // The copy is made under the lock and comes out in std::set order, so it is sorted and free of
  // duplicates.
  return {Keys().begin(), Keys().end()};
}
