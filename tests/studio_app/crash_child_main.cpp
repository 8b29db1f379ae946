// A child that crashes on purpose with the studio's crash handling
// installed, writing the log to the file given as the second argument.
// Modes: teardown-segv, teardown-abrt, plain-segv, terminate.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "crash-handler.h"

// Exported names, so the stack text carries them like the tear-down crashes
// the handler knows.
extern "C" __attribute__((noinline, visibility("default"))) void BeautifyFilterOutput_destory(int sig) {
  raise(sig);
  asm volatile("");
}

extern "C" __attribute__((noinline, visibility("default"))) void gliDestroyContext_release() {
  abort();
  asm volatile("");
}

extern "C" __attribute__((noinline, visibility("default"))) void OrdinaryWork(int sig) {
  raise(sig);
  asm volatile("");
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int fd = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 3;
  EnableExceptionHandle();
  CrashHandlerSetLogFd(fd);
  const char* mode = argv[1];
  if (std::strcmp(mode, "teardown-segv") == 0) BeautifyFilterOutput_destory(SIGSEGV);
  if (std::strcmp(mode, "teardown-abrt") == 0) gliDestroyContext_release();
  if (std::strcmp(mode, "plain-segv") == 0) OrdinaryWork(SIGSEGV);
  if (std::strcmp(mode, "plain-bus") == 0) OrdinaryWork(SIGBUS);
  if (std::strcmp(mode, "terminate") == 0) throw std::runtime_error("boom in the UI");
  return 4;
}
