# Registers a GoogleTest executable with CTest as one test per test suite.
#
# A test per suite rather than per test case: each CTest test is a process,
# and under the sanitizers starting one costs about as much as an average
# test case takes to run, so that per-case processes doubled the test step.
# Suites stay apart (a fault that leaks state from one suite into another
# still cannot hide), cases of one suite share their process, as they do
# when a developer runs the executable by hand.
#
# The suites are listed when CTest starts (like gtest_discover_tests'
# PRE_TEST mode), from the executable itself, and listed again only when the
# executable (or this registration) has changed since.
set(_VEXIL_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/gtest_suites_list.cmake")

# Each test is named <prefix>:<suite>, as suites of two executables may share
# a name.
function(vexil_gtest_suites target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PROPERTIES")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(props "")
  foreach(p IN LISTS arg_PROPERTIES)
    string(APPEND props " [==[${p}]==]")
  endforeach()
  string(CONCAT content
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  if(NOT EXISTS [==[${base}_tests.cmake]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(vexil_suites_exe [==[$<TARGET_FILE:${target}>]==])\n"
    "    set(vexil_suites_out [==[${base}_tests.cmake]==])\n"
    "    set(vexil_suites_props [===[${props}]===])\n"
    "    set(vexil_suites_prefix [==[${prefix}]==])\n"
    "    include([==[${_VEXIL_GTEST_SUITES_SCRIPT}]==])\n"
    "  endif()\n"
    "  include([==[${base}_tests.cmake]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
