/*
 * Runs the window program as a child process and talks to it in lines. Start passes one spec per
 * window and reads "window", "pid" and "ready" lines into ids_ and pid_. Command writes one line
 * and waits for its "done" echo. Both read through ReadLine against a single deadline. The
 * destructor closes the child's stdin so it quits on its own, and kills it only if it lingers.
 */
#include "X11TestWindows.h"

#include <QProcess>
#include <QStringList>

#include <sstream>

X11TestWindows::X11TestWindows() = default;

X11TestWindows::~X11TestWindows() {
  if (!process_) return;
  process_->closeWriteChannel();  // the program ends when its input ends
  if (!process_->waitForFinished(10000)) {
    process_->kill();
    process_->waitForFinished(5000);
  }
}

// Waits in slices until a whole line is buffered. Returns false once the deadline passes or the
// child has stopped, so no caller waits past its deadline.
bool X11TestWindows::ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline) {
  while (!process_->canReadLine()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || process_->state() == QProcess::NotRunning) return false;
    process_->waitForReadyRead(static_cast<int>(left.count()));
  }
  line = process_->readLine().trimmed().toStdString();
  return true;
}

bool X11TestWindows::Start(const std::vector<std::string>& specs, std::chrono::milliseconds timeout) {
  process_ = std::make_unique<QProcess>();
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList args;
  for (const std::string& spec : specs) args << QString::fromStdString(spec);
  process_->start(QStringLiteral(PELLUM_X11_TEST_WINDOWS), args);
  if (!process_->waitForStarted(static_cast<int>(timeout.count()))) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (ReadLine(line, deadline)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "window") {
      size_t index = 0;
      unsigned long id = 0;
      in >> index >> id;
      // Grows ids_ to fit indexes in any order. Start succeeds only if the count equals the number
      // of specs when "ready" arrives.
      if (ids_.size() <= index) ids_.resize(index + 1);
      ids_[index] = static_cast<int64_t>(id);
    } else if (word == "pid") {
      in >> pid_;
    } else if (word == "ready") {
      return ids_.size() == specs.size();
    }
  }
  return false;
}

bool X11TestWindows::Command(const std::string& command, std::chrono::milliseconds timeout) {
  if (!process_) return false;
  process_->write((command + "\n").c_str());
  process_->waitForBytesWritten(static_cast<int>(timeout.count()));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (ReadLine(line, deadline))
    if (line == "done " + command) return true;
  return false;
}
