// The suite's rules for skipped test cases, for every test program's main
// (the shared one in test_main.cpp and the programs with a main of their own):
// skips are listed at the end of the run with their reasons; under CI=true a
// skip whose reason is not one CI accepts (skip_reasons.h) fails the program;
// a program whose every case skipped ends with PELLUM_ALL_SKIPPED_EXIT_CODE,
// which CTest reads as "Skipped" (SKIP_RETURN_CODE, see PellumTesting.cmake).
// Only the exit code tells CTest of a skip, never the program's output.
#pragma once

namespace pellum::test {

// Call once after testing::InitGoogleTest, before RUN_ALL_TESTS.
void InstallSkipRules();

// The status main returns, given RUN_ALL_TESTS's: lists the skips and applies
// the rules above. Return it from main, so whatever runs at exit after it (the
// leak check, static destructors) can still end the process with a failure.
int StatusAfterSkipRules(int status);

}  // namespace pellum::test
