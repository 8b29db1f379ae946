// Starts libobs once for the whole test program and shuts it down at the end.
#include <gtest/gtest.h>

#include "obs_test_env.h"

namespace {

class ObsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { sorvi_test::StartObs(); }
  void TearDown() override { sorvi_test::StopObs(); }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ObsEnvironment);

}  // namespace
