# Writes one CTest test per suite of the test binary: `cmake -D TEST_BINARY=... -D OUTPUT=...
# -D RESULTS=... [-D SLOW_SUITES=a,b] -P test_suites.cmake`. Each test runs the suite's cases in one
# process and writes their results to RESULTS/<suite>.xml; the failing cases are named in its output.
# The suites named in SLOW_SUITES, slowest first, get a higher cost, so CTest starts them first.
execute_process(COMMAND ${TEST_BINARY} --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_BINARY} --gtest_list_tests failed (${status}):\n${errors}")
endif()
# Suite lines end with a dot ("Suite." or "Prefix/Suite.", maybe with a comment); case lines are
# indented. Semicolons would split the list, so they go first.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" slow "${SLOW_SUITES}")
set(content "# Written by cmake/test_suites.cmake from ${TEST_BINARY} --gtest_list_tests.\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(REPLACE "/" "_" file "${suite}")
    string(APPEND content
      "add_test([==[${suite}]==] [==[${TEST_BINARY}]==] [==[--gtest_filter=${suite}.*]==]"
      " [==[--gtest_output=xml:${RESULTS}/${file}.xml]==])\n")
    list(FIND slow "${suite}" rank)
    if(rank GREATER_EQUAL 0)
      math(EXPR cost "1000 - ${rank}")
      string(APPEND content "set_tests_properties([==[${suite}]==] PROPERTIES COST ${cost})\n")
    endif()
  endif()
endforeach()
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
