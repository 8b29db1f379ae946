// The UI loop over a whole application life, in its own process: the loop is
// set up before the Qt application object exists, tasks posted before the Qt
// loop runs execute once it runs (in order), and tasks posted after the loop
// has quit -- while the application object is still alive and after it is
// gone -- are dropped without running and without a crash.
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "base/message_loop.h"

namespace {
int g_failures = 0;
#define CHECK_THAT(cond)                                                   \
  do {                                                                     \
    if (!(cond)) {                                                         \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++g_failures;                                                        \
    }                                                                      \
  } while (0)
}  // namespace

int main(int argc, char** argv) {
  base::AtExitManager at_exit;
  base::MessageLoop* loop = base::InitUIMessageLoop();
  CHECK_THAT(loop != nullptr);

  std::vector<int> order;
  loop->PostTask(FROM_HERE, base::Closure([&] { order.push_back(1); }));
  std::thread([&] { loop->PostTask(FROM_HERE, base::Closure([&] { order.push_back(2); })); }).join();
  loop->PostDelayedTask(FROM_HERE, base::Closure([&] { order.push_back(4); }),
                        base::TimeDelta::FromMilliseconds(20));

  std::atomic<bool> loop_over{false};
  std::atomic<bool> stop_poster{false};
  std::atomic<int> ran_after_quit{0};
  std::atomic<long> posted{0};
  std::thread poster;
  {
    QCoreApplication app(argc, argv);
    loop->PostTask(FROM_HERE, base::Closure([&] { order.push_back(3); }));
    CHECK_THAT(order.empty());  // nothing runs before the Qt loop does

    poster = std::thread([&] {
      while (!stop_poster) {
        loop->PostTask(FROM_HERE, base::Closure([&] {
          if (loop_over) ++ran_after_quit;
        }));
        ++posted;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    loop->PostDelayedTask(FROM_HERE, base::Closure([] { QCoreApplication::quit(); }),
                          base::TimeDelta::FromMilliseconds(150));
    app.exec();
    loop_over = true;

    CHECK_THAT((order == std::vector<int>{1, 2, 3, 4}));
    bool late_ran = false;
    CHECK_THAT(!loop->PostTask(FROM_HERE, base::Closure([&] { late_ran = true; })));
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QCoreApplication::processEvents();
    CHECK_THAT(!late_ran);
  }
  // The application object is gone; the poster keeps going for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  stop_poster = true;
  poster.join();
  CHECK_THAT(ran_after_quit.load() == 0);
  CHECK_THAT(posted.load() > 0);
  CHECK_THAT(!loop->PostDelayedTask(FROM_HERE, base::Closure([] {}), base::TimeDelta::FromMilliseconds(1)));

  std::printf("%s: %ld posts from another thread, %d failures\n", argv[0], posted.load(), g_failures);
  return g_failures == 0 ? 0 : 1;
}
