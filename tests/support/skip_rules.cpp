/*
 * Collects each skipped test case through a gtest listener and, at the end, prints each with its
 * reason, then turns the run's status into a failure or the all-skipped exit code by the CI rules.
 * InstallSkipRules must run before the tests so the listener sees them.
 */
#include "skip_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "skip_reasons.h"

namespace {

struct Skip {
  std::string name;
  std::string reason;
  bool accepted = false;
};

// rfind from position 0 matches only at the start, so this is a prefix test.
bool AcceptedUnderCi(const std::string& reason) {
  for (const char* prefix : {PELLUM_SKIP_NEEDS_PRIVILEGE, PELLUM_SKIP_SANITIZER_BUILD})
    if (reason.rfind(prefix, 0) == 0) return true;
  return false;
}

class SkipListener : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo& info) override {
    const testing::TestResult* result = info.result();
    if (!result->Skipped()) return;
    Skip skip;
    skip.name = std::string(info.test_suite_name()) + "." + info.name();
    for (int i = 0; i < result->total_part_count(); ++i) {
      const testing::TestPartResult& part = result->GetTestPartResult(i);
      // The last skipped part's message wins.
      if (part.skipped()) skip.reason = part.message();
    }
    skip.accepted = AcceptedUnderCi(skip.reason);
    skips.push_back(skip);
  }

  std::vector<Skip> skips;
};

SkipListener* g_listener = nullptr;

}  // namespace

namespace pellum::test {

void InstallSkipRules() {
  // Repeat calls add no second listener.
  if (g_listener) return;
  g_listener = new SkipListener;
  testing::UnitTest::GetInstance()->listeners().Append(g_listener);  // owned by gtest
}

int StatusAfterSkipRules(int status) {
  const char* ci = std::getenv("CI");
  // Only the exact value "true" counts as CI.
  const bool underCi = ci && std::strcmp(ci, "true") == 0;
  if (g_listener) {
    for (const Skip& skip : g_listener->skips) {
      const bool fails = underCi && !skip.accepted;
      std::fprintf(stderr, "PELLUM-SKIP %s: %s%s\n", skip.name.c_str(),
                   skip.reason.empty() ? "(no reason given)" : skip.reason.c_str(),
                   fails ? " [not accepted under CI]" : "");
      if (fails) status = 1;
    }
  }
  const testing::UnitTest* unit = testing::UnitTest::GetInstance();
  // Only a run that otherwise passed, with no passing case and at least one skip, is reported as
  // all skipped.
  if (status == 0 && unit->successful_test_count() == 0 && unit->skipped_test_count() > 0) {
    std::fprintf(stderr, "every test case skipped: exit %d\n", PELLUM_ALL_SKIPPED_EXIT_CODE);
    return PELLUM_ALL_SKIPPED_EXIT_CODE;
  }
  return status;
}

}  // namespace pellum::test
