// Runs a fake-main-app program as a child process and reads what it recorded.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Copied into the child's environment in start.
extern char** environ;

namespace pellum::test {

class FakeMainAppProcess {
 public:
  FakeMainAppProcess() = default;
  ~FakeMainAppProcess() { stop(); }
  FakeMainAppProcess(const FakeMainAppProcess&) = delete;
  FakeMainAppProcess& operator=(const FakeMainAppProcess&) = delete;

  // Starts `program` listening on `socket` and waits until it listens.
  // `extra_env` entries ("NAME=value") are added to the environment.
  bool start(const std::string& program, const std::string& socket, const std::string& record,
             const std::vector<std::string>& extra_env = {}) {
    record_ = record;
    int out[2], in[2];
    // With O_CLOEXEC the child keeps only the ends duplicated onto its fds 0 and 1.
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    std::vector<std::string> args = {program, "--socket", socket, "--record", record};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
    for (auto& e : extra_env) env_store.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes the child's ends so that the single read below sees end of file if the
    // child exits without writing.
    close(out[1]);
    close(in[0]);
    // This write end becomes the child's stdin and is used by command.
    stdin_ = in[1];
    if (rc != 0) {
      close(out[0]);
      pid_ = -1;
      return false;
    }
    char buf[64] = {};
    // One blocking read of at most 63 bytes; it succeeds only if that first chunk starts with
    // READY.
    ssize_t n = read(out[0], buf, sizeof buf - 1);
    close(out[0]);
    return n > 0 && std::string(buf).rfind("READY", 0) == 0;
  }

  pid_t pid() const { return pid_; }

  // Runs one step of the program's command language (see its main.cpp).
  bool command(const QJsonObject& step) {
    QByteArray line = QJsonDocument(step).toJson(QJsonDocument::Compact) + "\n";
    // A partial write counts as failure.
    return stdin_ >= 0 && write(stdin_, line.constData(), size_t(line.size())) == line.size();
  }

  // Frames the program received, in order.
  std::vector<QJsonObject> framesOfType(int type) const {
    std::vector<QJsonObject> out;
    // Rereads the whole record file on every call.
    for (auto& e : events())
      if (e.value("event").toString() == "frame" && e.value("type").toInt() == type) out.push_back(e);
    return out;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    // Blocks until the child exits; there is no fallback to SIGKILL.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }

  std::vector<QJsonObject> events() const {
    std::vector<QJsonObject> out;
    QFile f(QString::fromStdString(record_));
    if (!f.open(QIODevice::ReadOnly)) return out;
    // One JSON object per line, blank lines skipped; a line that does not parse gives an empty
    // object.
    for (const QByteArray& line : f.readAll().split('\n'))
      if (!line.trimmed().isEmpty()) out.push_back(QJsonDocument::fromJson(line).object());
    return out;
  }

  bool waitForEvent(const char* name, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Checks at least once even with a zero timeout, then every 20 ms.
    do {
      for (auto& e : events())
        if (e.value("event").toString() == name) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string record_;
};

}  // namespace pellum::test
