# pellum_add_gtest(<target> SOURCES ... [LIBS ...] [LABELS ...] [GUI]
#                  [RESOURCE_LOCK ...] [TIMEOUT s] [ENV VAR=value ...] [QT_CORE] [OWN_PIDS] [NO_PCH]
#                  [ARGS ...] [CASES filter ...])
#
# Builds a GoogleTest executable linked with the shared test main and
# registers it with CTest. GUI tests run under their own Xvfb server
# (tests/support/run-gui); the main then hosts a QApplication, otherwise a
# QCoreApplication when the target links Qt. OWN_PIDS tests run in a
# process-id namespace of their own (tests/support/run-own-pids). ARGS go
# to the program (e.g. a --gtest_filter for a run that leaves out the cases
# meant for another run). CASES registers one CTest test per GoogleTest
# filter instead of one for the program (named <target>.<filter> without
# "*" and with "/" as ".", or <target>.<name> for an entry "<name>=<filter>",
# whose filter may then be a list or a negative one that takes the rest):
# each gets the whole time-out and they run side by side, for programs that
# run the studio many times over. A program
# whose every case skipped shows as
# skipped, not passed; scripts/test lists skipped cases with their reasons.

# The exit code of a test program whose every case skipped (the shared test
# main returns it). Only the exit code tells CTest of a skip, never the
# program's output: a program that printed anything and then failed, or
# whose leak check failed at exit, is reported as failed.
set(PELLUM_ALL_SKIPPED_EXIT_CODE 77)

# pellum_skips_by_exit_code(<test> ...): for tests registered with add_test
# whose program links the shared test main.
function(pellum_skips_by_exit_code)
  set_tests_properties(${ARGN} PROPERTIES SKIP_RETURN_CODE ${PELLUM_ALL_SKIPPED_EXIT_CODE})
endfunction()

# pellum_watched_command(<var> <timeout> <command> [args...]): the command
# run under the test watch (tests/support/watch), whose limit comes before
# CTest's time-out of <timeout> seconds: a test that outlives it prints the
# stacks of every thread of every process it started (the studio it drives,
# its servers, itself) before it is killed, so a hang names itself.
function(pellum_watch_limit var timeout)
  math(EXPR margin "${timeout} / 5")
  if(margin GREATER 30)
    set(margin 30)
  elseif(margin LESS 10)
    set(margin 10)
  endif()
  math(EXPR limit "${timeout} - ${margin}")
  set(${var} ${limit} PARENT_SCOPE)
endfunction()

function(pellum_watched_command var timeout)
  pellum_watch_limit(limit ${timeout})
  set(${var} $<TARGET_FILE:pellum_test_watch> ${limit} ${ARGN} PARENT_SCOPE)
  pellum_finish_test_limits_at_end()
endfunction()

# Under a sanitizer every program runs several times slower, so each test's
# time-out is that many times longer there. Once a folder's tests are all
# defined (time-outs set after pellum_add_gtest included), each test's final
# time-out is scaled and its watch gets the limit that comes before it.
if(PELLUM_SANITIZE)
  set(PELLUM_TEST_TIMEOUT_FACTOR 3)
else()
  set(PELLUM_TEST_TIMEOUT_FACTOR 1)
endif()

function(pellum_finish_test_limits)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    # The test's own overall limits take the same factor
    # (tests/support/test_limits.h).
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "PELLUM_TEST_TIME_SCALE=${PELLUM_TEST_TIMEOUT_FACTOR}")
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      continue()
    endif()
    math(EXPR timeout "${timeout} * ${PELLUM_TEST_TIMEOUT_FACTOR}")
    pellum_watch_limit(limit ${timeout})
    set_property(TEST ${test} PROPERTY TIMEOUT ${timeout})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "PELLUM_TEST_WATCH_LIMIT=${limit}")
  endforeach()
endfunction()

function(pellum_finish_test_limits_at_end)
  get_property(queued DIRECTORY PROPERTY PELLUM_TEST_LIMITS_QUEUED)
  if(NOT queued)
    set_property(DIRECTORY PROPERTY PELLUM_TEST_LIMITS_QUEUED TRUE)
    cmake_language(DEFER CALL pellum_finish_test_limits)
  endif()
endfunction()

function(pellum_add_gtest target)
  cmake_parse_arguments(T "GUI;OWN_PIDS;NO_PCH" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENV;ARGS;CASES" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE pellum_test_main ${T_LIBS})
  # NO_PCH: the sources include GLib's GIO, whose `signals` members Qt's
  # keyword macros (in the shared header) would rewrite.
  # (-pthread as some of the programs' libraries give it: the header is
  # compiled with it, and may be used only with the same flags.)
  if(NOT T_NO_PCH)
    target_compile_options(${target} PRIVATE -pthread)
    target_precompile_headers(${target} REUSE_FROM pellum_test_pch)
  endif()
  if(T_GUI)
    target_compile_definitions(${target} PRIVATE PELLUM_TEST_GUI=1)
    set(cmd ${CMAKE_SOURCE_DIR}/tests/support/run-gui $<TARGET_FILE:${target}>)
  else()
    set(cmd $<TARGET_FILE:${target}>)
  endif()
  if(T_OWN_PIDS)
    # The test sees only its own processes (tests/support/run-own-pids).
    list(INSERT cmd 0 ${CMAKE_SOURCE_DIR}/tests/support/run-own-pids)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  pellum_watched_command(cmd ${T_TIMEOUT} ${cmd})
  set(tests)
  if(T_CASES)
    foreach(filter IN LISTS T_CASES)
      if(filter MATCHES "^([A-Za-z0-9_]+)=(.+)$")
        set(name "${CMAKE_MATCH_1}")
        set(filter "${CMAKE_MATCH_2}")
      else()
        string(REPLACE "*" "" name "${filter}")
        string(REPLACE "/" "." name "${name}")
        string(REGEX REPLACE "\\.\\.+" "." name "${name}")
        string(REGEX REPLACE "\\.$" "" name "${name}")
      endif()
      add_test(NAME ${target}.${name} COMMAND ${cmd} ${T_ARGS} --gtest_filter=${filter})
      list(APPEND tests ${target}.${name})
    endforeach()
  else()
    add_test(NAME ${target} COMMAND ${cmd} ${T_ARGS})
    set(tests ${target})
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE ${PELLUM_ALL_SKIPPED_EXIT_CODE}
    ENVIRONMENT "PELLUM_BUILD_DIR=${CMAKE_BINARY_DIR};PELLUM_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
  if(T_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()

# pellum_add_fuzz_target(<target> SOURCES ... [LIBS ...])
# With PELLUM_FUZZ=ON (clang) builds a libFuzzer target; otherwise builds the
# same entry point against a replay driver that runs the corpus files given
# on the command line, so the target keeps compiling in every build.
function(pellum_add_fuzz_target target)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  if(PELLUM_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
  endif()
endfunction()
