# cmake -DEXPECT=<text> -P expect_refusal.cmake -- <program> [args...]
#
# Passes only when the program runs, exits with status 1 and says EXPECT on
# its error output: a program that refuses for the reason the test names.
# A program that cannot start, crashes, or fails for another reason fails
# the test (an inverted exit status would let those pass).
set(command)
set(after_separator FALSE)
foreach(i RANGE 1 ${CMAKE_ARGC})
  if(i EQUAL CMAKE_ARGC)
    break()
  endif()
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
if(NOT command OR NOT DEFINED EXPECT)
  message(FATAL_ERROR "usage: cmake -DEXPECT=<text> -P expect_refusal.cmake -- <program> [args...]")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "expected exit status 1, got: ${status}")
endif()
string(FIND "${err}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the error output does not say: ${EXPECT}")
endif()
