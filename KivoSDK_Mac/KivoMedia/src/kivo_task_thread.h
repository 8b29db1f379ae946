// One named thread that runs posted tasks in order, optionally after a delay.
// Threads: post, postDelayed and invoke from any thread; stop from any thread but the task thread
// (there it only asks the loop to end and leaves the thread detached).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kivo {

class KivoTaskThread {
 public:
  explicit KivoTaskThread(std::string name);
  KivoTaskThread(const KivoTaskThread&) = delete;
  KivoTaskThread& operator=(const KivoTaskThread&) = delete;
  KivoTaskThread(KivoTaskThread&&) = delete;
  KivoTaskThread& operator=(KivoTaskThread&&) = delete;
  ~KivoTaskThread();

  void start();
  // Runs the queued tasks that are due, then ends the thread; later posts are dropped.
  void stop();
  void post(std::function<void()> task);
  void postDelayed(std::chrono::milliseconds delay, std::function<void()> task);
  // Runs the task on this thread and waits for it (inline when called on this thread).
  void invoke(const std::function<void()>& task);
  bool isCurrent() const;
  const std::string& name() const { return name_; }

 private:
  // Shared with the thread, so a loop left detached by a stop from inside a task stays valid.
  struct State {
    std::mutex mutex;
    std::condition_variable cond;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks;
    std::thread::id id;
    bool running = false;
    bool stopping = false;
  };
  static void Run(std::shared_ptr<State> state, std::string name);

  std::shared_ptr<State> current() const;

  const std::string name_;
  mutable std::mutex stateMutex_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace kivo
