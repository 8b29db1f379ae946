// Skips a CI run accepts. A test skips with GTEST_SKIP() << one of these
// prefixes followed by the detail; under CI=true any other skip makes the
// test program fail (tests/support/test_main.cpp), so a machine that lacks
// what the tests need cannot pass by skipping them.
#pragma once

// The machine does not grant what the case needs (root, CAP_SYS_ADMIN).
#define PELLUM_SKIP_NEEDS_PRIVILEGE "needs privilege: "
// The case cannot run in a sanitizer build (a program it drives cannot load
// sanitizer-built code).
#define PELLUM_SKIP_SANITIZER_BUILD "sanitizer build: "
