/*
 * Checks which signal and stack-text pairs IsKnownTeardownCrash accepts as a known tear-down
 * crash, and that IsOpenGLCrashed is still false when only that check has run.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "crash-handler.h"

namespace {

TEST(CrashHandlerTest, KnownTeardownCrashes) {
  struct Case { int sig; const char* stack; bool known; };
  // As the cases show, SIGSEGV is known only when the stack holds both "destory" and
  // "BeautifyFilterOutput". SIGABRT needs one of three GL names, matched case-sensitively, and
  // SIGBUS is never known.
  const Case cases[] = {
      {SIGSEGV, "a destory b BeautifyFilterOutput::Tick c", true},
      {SIGSEGV, "BeautifyFilterOutput only", false},
      {SIGSEGV, "destory only", false},
      {SIGSEGV, "gliDestroyContext", false},
      {SIGABRT, "x gliDestroyContext y", true},
      {SIGABRT, "gleFreeOrphan", true},
      {SIGABRT, "gpusGenerateCrashLog", true},
      {SIGABRT, "destory BeautifyFilterOutput", false},
      {SIGBUS, "destory BeautifyFilterOutput gliDestroyContext", false},
      {SIGABRT, "GLIDESTROYCONTEXT", false},  // case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(c.known, IsKnownTeardownCrash(c.sig, c.stack)) << c.stack;
  EXPECT_FALSE(IsOpenGLCrashed());
}

}  // namespace
