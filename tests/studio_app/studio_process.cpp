#include "studio_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

StudioProcess::StudioProcess(std::string exe, std::vector<std::string> args, std::map<std::string, std::string> env)
    : exe_(std::move(exe)), args_(std::move(args)), env_(std::move(env)) {}

StudioProcess::~StudioProcess() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
}

bool StudioProcess::Start() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env_) env[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  argv.push_back(exe_.data());
  for (auto& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);
  return posix_spawn(&pid_, exe_.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0;
}

bool StudioProcess::Wait(std::chrono::milliseconds timeout) {
  if (exited_) return true;
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
      return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void StudioProcess::Signal(int sig) {
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

void StudioProcess::SignalMainThread(int sig) {
  if (pid_ > 0 && !exited_) syscall(SYS_tgkill, pid_, pid_, sig);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string WindowTree() {
  std::string out;
  FILE* p = popen("xwininfo -root -tree 2>/dev/null", "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}
