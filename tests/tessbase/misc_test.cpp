/*
 * Covers small base utilities. These are AtExitManager running its registered callbacks when
 * destroyed, LazyInstance creating one object across threads and releasing it through that
 * manager, and Bind and Callback holding bound arguments. It also covers the millisecond tick
 * clock and TimeDelta arithmetic, and loose bounds on SysInfo's processor and memory figures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "base/bind.h"
#include "base/lazy_instance.h"
#include "base/sys_info.h"
#include "base/time.h"

namespace {

TEST(AtExitManagerTest, RunsCallbacksNewestFirstWhenDestroyed) {
  std::vector<int> order;
  {
    base::AtExitManager manager;
    base::AtExitManager::RegisterTask(base::Closure([&] { order.push_back(1); }));
    base::AtExitManager::RegisterCallback([](void* p) { static_cast<std::vector<int>*>(p)->push_back(2); },
                                          &order);
    EXPECT_TRUE(order.empty());
  }
  // Task 1 was registered first, so newest-first order runs callback 2 before it.
  EXPECT_EQ((std::vector<int>{2, 1}), order);
  EXPECT_FALSE(base::AtExitManager::IsActive());
  // With no manager alive, registration is refused and the task is not kept.
  EXPECT_FALSE(base::AtExitManager::RegisterTask(base::Closure([] {})));
}

// Static counters let the test see from outside how often LazyInstance built and destroyed its
// object.
struct Counted {
  Counted() { ++created; }
  ~Counted() { ++destroyed; }
  static std::atomic<int> created, destroyed;
};
std::atomic<int> Counted::created{0};
std::atomic<int> Counted::destroyed{0};

TEST(LazyInstanceTest, CreatedOnceOnFirstUseAndReleasedAtExit) {
  static base::LazyInstance<Counted> lazy = LAZY_INSTANCE_INITIALIZER;
  {
    base::AtExitManager manager;
    EXPECT_FALSE(lazy.IsCreated());
    std::vector<std::thread> threads;
    std::vector<Counted*> seen(8);
    // Eight threads race on Pointer(). All of them must get the same address, and the constructor
    // must run exactly once.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = lazy.Pointer(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(seen[0], p);
    EXPECT_EQ(1, Counted::created.load());
    EXPECT_EQ(0, Counted::destroyed.load());
  }
  // Destroying the manager at the end of the scope destroyed the lazily created object.
  EXPECT_EQ(1, Counted::destroyed.load());
  EXPECT_FALSE(lazy.IsCreated());
}

class Target {
 public:
  void Add(int n) { total += n; }
  int total = 0;
};

TEST(BindTest, BindsFunctionsMembersAndCopiesArguments) {
  Target target;
  base::Closure add = base::Bind(&Target::Add, &target, 5);
  add.Run();
  add.Run();
  EXPECT_EQ(10, target.total);  // the object is used, not copied or owned

  auto shared = std::make_shared<int>(7);
  base::Callback<int()> get = base::Bind([](std::shared_ptr<int> p) { return *p; }, shared);
  EXPECT_EQ(2, shared.use_count());  // the argument is copied into the bound state
  base::Callback<int()> copy = get;
  // A copy shares the bound state, so Equals holds, and resetting one Callback leaves the other
  // able to run.
  EXPECT_TRUE(copy.Equals(get));
  get.Reset();
  EXPECT_EQ(2, shared.use_count());  // still held by the copy
  EXPECT_EQ(7, copy.Run());
  copy.Reset();
  EXPECT_EQ(1, shared.use_count());  // released with the last holder

  base::Closure null_closure;
  EXPECT_TRUE(null_closure.is_null());
  null_closure.Run();  // does nothing
}

TEST(TimeTest, TickCountIsMonotonicMilliseconds) {
  int64_t a = base::Time::TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int64_t b = base::Time::TickCount();
  // The lower bound follows from the 20 ms sleep. The upper bound catches wrong units, such as
  // microseconds, which would give about 20000.
  EXPECT_GE(b - a, 20);
  EXPECT_LT(b - a, 2000);
  auto now = base::Time::Now().ToTimeT();
  // Time::Now and time() are read a moment apart, so a difference of one second is allowed in case
  // a second boundary falls between the two reads.
  EXPECT_LE(std::abs(now - time(nullptr)), 1);
  EXPECT_EQ(3000000, base::TimeDelta::FromSeconds(3).InMicroseconds());
  EXPECT_EQ(1500, (base::TimeDelta::FromSeconds(1) + base::TimeDelta::FromMilliseconds(500)).InMilliseconds());
}

TEST(SysInfoTest, ReportsPlausibleMachineFacts) {
  EXPECT_GE(base::SysInfo::NumberOfProcessors(), 1);
  // Bounds are loose so they hold on any machine: more than 64 MiB in total, and available memory
  // no larger than the total.
  EXPECT_GT(base::SysInfo::AmountOfPhysicalMemory(), 64LL * 1024 * 1024);
  EXPECT_GT(base::SysInfo::AmountOfAvailablePhysicalMemory(), 0);
  EXPECT_LE(base::SysInfo::AmountOfAvailablePhysicalMemory(), base::SysInfo::AmountOfPhysicalMemory());
}

}  // namespace
