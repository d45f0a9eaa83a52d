# Run by CTest (see gtest_suites.cmake): lists the suites of vexil_suites_exe
# and writes one add_test per suite into vexil_suites_out.
execute_process(COMMAND "${vexil_suites_exe}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${vexil_suites_exe} failed (${status}):\n${errors}")
endif()
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(tests "")
set(count 0)
foreach(line IN LISTS lines)
  # A suite line is the suite's name and a dot, with an optional comment
  # naming a type parameter; case lines are indented.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${vexil_suites_prefix}:${suite}")
    string(APPEND tests
      "add_test([==[${name}]==] [==[${vexil_suites_exe}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES ${vexil_suites_props})\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${vexil_suites_exe} lists no test suite")
endif()
file(WRITE "${vexil_suites_out}" "${tests}")
