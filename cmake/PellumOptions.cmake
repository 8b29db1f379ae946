# Build options shared by every component.
option(PELLUM_BUILD_TESTS "Build the test suites" ON)
option(PELLUM_BUILD_BENCH "Build the benchmark programs" ON)
option(PELLUM_FUZZ "Build libFuzzer targets (needs clang)" OFF)
set(PELLUM_SANITIZE "" CACHE STRING "Sanitizer build: empty, asan (ASan+UBSan) or tsan")
set_property(CACHE PELLUM_SANITIZE PROPERTY STRINGS "" asan tsan)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # ccache caches sources compiled with a precompiled header only when told
  # that the header's macros and time stamps may differ.
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
endif()

# pellum_precompile(<target> [QT] [<header>...])
# For a C++ target with many sources: the headers nearly every source
# includes (the standard library's, with QT Qt's core ones, and any given)
# are parsed once for the target instead of once per source. Parsing was
# about half of such a source's compile.
function(pellum_precompile target)
  set(headers <string> <vector> <map> <memory> <functional> <mutex>)
  set(extra ${ARGN})
  list(FIND extra QT qt)
  if(NOT qt EQUAL -1)
    list(REMOVE_AT extra ${qt})
    list(APPEND headers <QObject> <QString> <QTimer> <QPointer>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers} ${extra})
endfunction()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -fno-omit-frame-pointer)
# Line tables are all that backtraces, gdb's stacks and the sanitizers' reports
# need; full debug information made a build about a third slower. A Debug
# build keeps it.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

if(PELLUM_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(PELLUM_SANITIZER_BUILD=1)
elseif(PELLUM_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
  # GLVND's EGL library is loaded from the start, so ThreadSanitizer knows it
  # as a library whose calls it skips before libobs loads its GL back end:
  # the constructors of a library loaded later run unskipped, and libEGL's
  # releases a lock of GLVND's dispatch library (tests/*/tsan.supp).
  add_link_options("LINKER:--push-state,--no-as-needed,-l:libEGL.so.1,--pop-state")
  add_compile_definitions(PELLUM_SANITIZER_BUILD=1 PELLUM_TSAN_BUILD=1)
elseif(NOT PELLUM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "PELLUM_SANITIZE must be empty, asan or tsan")
endif()

# Qt and libobs are found once here so every component uses the same targets.
set(CMAKE_AUTOMOC OFF)
find_package(Qt5 5.15 COMPONENTS Core Gui Widgets Network Svg X11Extras QUIET)
