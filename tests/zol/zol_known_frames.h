// Known call chains for the thread-trace tests: a worker parks itself in
// known_leaf() (called by known_mid() <- known_top()) by spinning until told
// to stop, so its registers point into known_leaf when it is captured.
#pragma once

#include <atomic>
#include <cstdint>

struct KnownSpin {
  std::atomic<bool> entered{false};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> turns{0};
};

// Runs f on the calling thread inside known_top -> known_mid -> known_leaf.
using KnownCallback = void (*)(void* arg);

extern "C" {
void known_top(KnownSpin* spin);
void known_mid(KnownSpin* spin);
void known_leaf(KnownSpin* spin);
// Calls cb(arg) from known_top_call -> cb, for backtraces of the calling thread.
void known_top_call(KnownCallback cb, void* arg);
// Blocks the caller inside known_block() until *release is set (true) or
// max_milliseconds pass (false).
bool known_block(const std::atomic<bool>* release, int max_milliseconds);
}

// A static function, only named in the executable's .symtab.
uintptr_t knownStaticFunctionAddress();
bool callKnownStatic();
