/*
 * Turns quit signals into a Qt quit through a self-pipe. The handler writes the signal number as
 * one byte, and a socket notifier on the read end drains the bytes and quits on the main thread.
 */
#include "UnixQuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <util/base.h>

namespace {
int g_pipe[2] = {-1, -1};
}  // namespace

void UnixQuitSignals::Handler(int signal) {
  char byte = static_cast<char>(signal);
  ssize_t ignored = write(g_pipe[1], &byte, 1);
  (void)ignored;
}

UnixQuitSignals::UnixQuitSignals(QObject* parent) : QObject(parent) {
  // The pipe is shared by every instance and made once. If pipe2 fails, no notifier and no
  // handlers are set up. The non-blocking read end lets the drain loop stop once the pipe is
  // empty.
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [] {
    char byte = 0;
    while (read(g_pipe[0], &byte, 1) == 1) blog(LOG_INFO, "signal %d: quitting", byte);
    QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = Handler;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART lets system calls interrupted by these signals resume.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

UnixQuitSignals::~UnixQuitSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_DFL);
}
