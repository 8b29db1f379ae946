// Crash and signal handling: SIGSEGV, SIGABRT, SIGBUS and SIGFPE handlers and
// the terminate handler write the crashing thread's stack into the daily log
// (symbolised with addr2line), end known tear-down crashes quietly with
// status 0 and otherwise let the signal's default action end the process.
// The signal handler is async-signal-safe: it writes with write(2) to the
// log's file descriptor and never takes the log lock or allocates.
// Thread: install and set the descriptor on the main thread.
#pragma once

#include <string>

void EnableExceptionHandle();
void InstallSignalHandler();
void handleSignalException(int signal);
// Where the handlers write (the daily log once open; standard error before).
void CrashHandlerSetLogFd(int fd);
// True when `stack` names a crash known to happen while the process tears
// its windows or graphics down (these end with status 0).
bool IsKnownTeardownCrash(int signal, const std::string& stack);
// The "OpenGL crashed" flag of the exception path; never cleared.
bool IsOpenGLCrashed();
