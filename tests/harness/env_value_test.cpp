// Numbers from the environment: what is accepted, what is refused and said.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "envvalue/env_value.h"

TEST(EnvValue, DecimalsAndIntegersInsideTheirRangeOnly) {
  struct Case {
    const char* text;  // nullptr: not set
    bool decimalAccepted;
    double decimal;
    bool integerAccepted;
    long integer;
  } cases[] = {
      {nullptr, false, 0, false, 0},
      {"0.5", true, 0.5, false, 0},
      {"1", true, 1, true, 1},
      {"100", true, 100, true, 100},
      {"0", false, 0, false, 0},           // 0-ms timers
      {"0.0000001", false, 0, false, 0},   // rounds a timer to 0
      {"1e300", false, 0, false, 0},       // overflows an int interval
      {"-2", false, 0, false, 0},
      {"nan", false, 0, false, 0},
      {"inf", false, 0, false, 0},
      {"12abc", false, 0, false, 0},
      {"", false, 0, false, 0},
      {" ", false, 0, false, 0},
      {"99999999999999999999", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    if (c.text)
      setenv("PELLUM_ENV_VALUE_TEST", c.text, 1);
    else
      unsetenv("PELLUM_ENV_VALUE_TEST");
    std::string refused;
    const auto d = pellum::ReadEnvDecimal("PELLUM_ENV_VALUE_TEST", 0.001, 100.0, &refused);
    EXPECT_EQ(c.decimalAccepted, d.has_value());
    if (d) EXPECT_DOUBLE_EQ(c.decimal, *d);
    // A set variable that is refused is always said, naming it and the range.
    EXPECT_EQ(c.text && !c.decimalAccepted, !refused.empty()) << refused;
    if (!refused.empty()) {
      EXPECT_NE(refused.find("PELLUM_ENV_VALUE_TEST"), std::string::npos) << refused;
      EXPECT_NE(refused.find("[0.001"), std::string::npos) << refused;
    }
    refused.clear();
    const auto i = pellum::ReadEnvInteger("PELLUM_ENV_VALUE_TEST", 1, 65535, &refused);
    EXPECT_EQ(c.integerAccepted, i.has_value());
    if (i) EXPECT_EQ(c.integer, *i);
    EXPECT_EQ(c.text && !c.integerAccepted, !refused.empty()) << refused;
  }
  unsetenv("PELLUM_ENV_VALUE_TEST");
}
