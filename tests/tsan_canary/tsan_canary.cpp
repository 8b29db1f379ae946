// Races of our own, one a run, for ThreadSanitizer to report under each of
// the tests' suppression lists (run-canary). Every case must be reported: a
// list that hides one of them hides the same fault in the product.
//
// Each case runs two threads whose accesses TSan sees unordered (the second
// waits for the first on a relaxed atomic, which orders nothing for TSan), so
// the report does not depend on timing.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tsan_canary.h"

namespace {

std::atomic<int> g_step{0};

// Runs first on a thread of its own, then second on this one, with nothing
// TSan counts as an order between them.
void OneThenOther(const std::function<void()>& first, const std::function<void()>& second) {
  g_step.store(0, std::memory_order_relaxed);
  std::thread t([&] {
    first();
    g_step.store(1, std::memory_order_relaxed);
  });
  while (g_step.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
  second();
  t.join();
}

}  // namespace

volatile int g_named_shared = 0;

CANARY_NOINLINE void WriteInt(volatile int* p) { *p = 2; }
CANARY_NOINLINE int ReadInt(const volatile int* p) { return *p; }

std::mutex g_first_mutex;
std::mutex g_second_mutex;

CANARY_NOINLINE void LockFirstThenSecond() {
  std::lock_guard<std::mutex> a(g_first_mutex);
  std::lock_guard<std::mutex> b(g_second_mutex);
}

CANARY_NOINLINE void LockSecondThenFirst() {
  std::lock_guard<std::mutex> b(g_second_mutex);
  std::lock_guard<std::mutex> a(g_first_mutex);
}

namespace {
std::atomic<int> g_unjoined_done{0};
void* Nothing(void*) {
  g_unjoined_done.store(1, std::memory_order_relaxed);
  return nullptr;
}
}  // namespace

// A thread that ends and is never joined (a thread leak).
CANARY_NOINLINE void StartUnjoinedThread() {
  pthread_t t;
  pthread_create(&t, nullptr, Nothing, nullptr);
  while (g_unjoined_done.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
}

CANARY_NOINLINE void UnlockUnlocked() {
  static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_unlock(&m);
}

namespace {

// ---- the basic cases -------------------------------------------------------

int LockOrder() {
  LockFirstThenSecond();
  LockSecondThenFirst();
  return 0;
}

int FreeRead() {
  int* p = static_cast<int*>(std::malloc(sizeof(int) * 4));
  p[0] = 1;
  volatile int sink = 0;
  OneThenOther([&] { sink = ReadInt(p); }, [&] { std::free(p); });
  return sink == 12345;
}

int DeleteRead() {
  auto* s = new std::string("a string of ours, long enough for the heap");
  volatile char sink = 0;
  OneThenOther([&] { sink = (*s)[3]; }, [&] { delete s; });
  return sink == 1;
}

int MemcpyWrite() {
  static char dest[64];
  static char src[64] = "the source";
  volatile size_t size = sizeof dest;  // a call to memcpy, not moves of the compiler's
  OneThenOther([&] { std::memcpy(dest, src, size); }, [&] { dest[5] = 'x'; });
  return 0;
}

int MemsetRead() {
  static char buf[64];
  volatile size_t size = sizeof buf;  // a call to memset, not stores of the compiler's
  volatile char sink = 0;
  OneThenOther([&] { std::memset(buf, 1, size); }, [&] { sink = buf[7]; });
  return sink == 100;
}

int StrlenWrite() {
  static char text[64] = "a text of ours";
  volatile size_t sink = 0;
  OneThenOther([&] { sink = std::strlen(text); }, [&] { text[3] = 'X'; });
  return sink == 1000;
}

int StringCopy() {
  static std::string text(100, 'a');
  static std::string copy;
  OneThenOther([&] { copy = text; }, [&] { text[10] = 'b'; });
  return 0;
}

int VectorCopy() {
  static std::vector<int> values(100, 1);
  static std::vector<int> copy;
  OneThenOther([&] { copy = values; }, [&] { values[10] = 2; });
  return 0;
}

int UnlockUnlockedCase() {
  UnlockUnlocked();
  return 0;
}

// Every name an entry of a list may hold (without ^ and $), with the function
// of ours whose name contains it. An entry without one here fails the canary:
// a new entry comes with its case.
const std::map<std::string, std::function<void(CanaryKind)>>& NamedCases() {
  static const std::map<std::string, std::function<void(CanaryKind)>> cases = {
      {"obs_hotkey_unregister", my_obs_hotkey_unregister_x},
      {"obs_hotkey_pair_unregister", my_obs_hotkey_pair_unregister_x},
      {"obs_encoder_packet_release", my_obs_encoder_packet_release_x},
      {"obs_output_signal_stop", my_obs_output_signal_stop_x},
      {"gs_enter_context", my_gs_enter_context_x},
      {"os_event_destroy", my_os_event_destroy_x},
      {"signal_handler_disconnect", my_signal_handler_disconnect_x},
      {"obs_transition_swap_begin", my_obs_transition_swap_begin_x},
      {"QWaitCondition::~QWaitCondition", [](CanaryKind k) { canary::QWaitCondition q{k}; }},
      {"QWaitCondition::~QWaitCondition()", [](CanaryKind k) { canary::QWaitCondition q{k}; }},
      {"std::ctype<char>::narrow", [](CanaryKind k) { canary::std::ctype<char>{k}.narrow('a', 0); }},
      {"std::ctype<char>::narrow(char, char) const",
       [](CanaryKind k) { canary::std::ctype<char>{k}.narrow('a', 0); }},
      {"llvm::MCJIT::RegisterJITEventListener", canary::llvm::MCJIT::RegisterJITEventListener},
  };
  return cases;
}

int Named(const std::string& type, const std::string& name) {
  auto it = NamedCases().find(name);
  if (it == NamedCases().end()) {
    std::fprintf(stderr, "tsan_canary: no function of ours is named after \"%s\"; add one\n", name.c_str());
    return 2;
  }
  const auto& run = it->second;
  if (type == "race" || type == "race_top") {
    OneThenOther([&] { run(CanaryKind::kRace); }, [] { WriteInt(&g_named_shared); });
  } else if (type == "thread") {
    run(CanaryKind::kThread);
  } else if (type == "deadlock") {
    run(CanaryKind::kDeadlock);
    LockSecondThenFirst();
  } else if (type == "mutex") {
    run(CanaryKind::kMutex);
  } else {
    std::fprintf(stderr, "tsan_canary: no case for entries of type %s\n", type.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, int (*)()> basic = {
      {"lock_order", LockOrder},       {"free_read", FreeRead},       {"delete_read", DeleteRead},
      {"memcpy_write", MemcpyWrite},   {"memset_read", MemsetRead},   {"strlen_write", StrlenWrite},
      {"string_copy", StringCopy},     {"vector_copy", VectorCopy},   {"unlock_unlocked", UnlockUnlockedCase},
  };
  if (argc == 2 && std::string(argv[1]) == "list") {
    for (const auto& c : basic) std::printf("%s\n", c.first.c_str());
    return 0;
  }
  if (argc == 2 && basic.count(argv[1])) return basic.at(argv[1])();
  if (argc == 4 && std::string(argv[1]) == "named") return Named(argv[2], argv[3]);
  std::fprintf(stderr, "usage: tsan_canary list | <case> | named <type> <name>\n");
  return 2;
}
