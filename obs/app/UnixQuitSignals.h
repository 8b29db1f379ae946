// SIGTERM, SIGINT and SIGHUP quit the Qt loop, so the run mode's orderly
// shutdown (profiler data, log) follows. The handler only writes to a pipe;
// the quit happens on the main thread. Thread: install on the main thread.
#pragma once

#include <QObject>

class QSocketNotifier;

class UnixQuitSignals : public QObject {
  Q_OBJECT

 public:
  explicit UnixQuitSignals(QObject* parent = nullptr);
  ~UnixQuitSignals() override;
  UnixQuitSignals(const UnixQuitSignals&) = delete;
  UnixQuitSignals& operator=(const UnixQuitSignals&) = delete;

 private:
  static void Handler(int signal);
  QSocketNotifier* notifier_ = nullptr;
};
