# Writes the CTest tests of the test binary: `cmake -D TEST_BINARY=... -D OUTPUT=... -D RESULTS=...
# [-D SLOW_SUITES=a,b] [-D SPLIT_SUITES=c,d] -P test_suites.cmake`. Each suite is one test that runs its
# cases in one process, except the suites named in SPLIT_SUITES, whose cases are one test each, so that
# their slow cases run side by side. Each test writes its results to RESULTS/<test>.xml; the failing
# cases are named in its output. The suites named in SLOW_SUITES, slowest first, get a higher cost, so
# CTest starts them first.
execute_process(COMMAND ${TEST_BINARY} --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_BINARY} --gtest_list_tests failed (${status}):\n${errors}")
endif()
# Suite lines end with a dot ("Suite." or "Prefix/Suite.", maybe with a comment); case lines are
# indented ("  Case" or "  Case/0  # GetParam() = ..."). Semicolons would split the list, so they go
# first.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" slow "${SLOW_SUITES}")
string(REPLACE "," ";" split "${SPLIT_SUITES}")
set(content "# Written by cmake/test_suites.cmake from ${TEST_BINARY} --gtest_list_tests.\n")

function(ostrel_add_test name filter cost)
  string(REPLACE "/" "_" file "${name}")
  string(APPEND content
    "add_test([==[${name}]==] [==[${TEST_BINARY}]==] [==[--gtest_filter=${filter}]==]"
    " [==[--gtest_output=xml:${RESULTS}/${file}.xml]==])\n")
  if(cost GREATER 0)
    string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES COST ${cost})\n")
  endif()
  set(content "${content}" PARENT_SCOPE)
endfunction()

set(suite "")
set(splitting OFF)
set(cost 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(FIND slow "${suite}" rank)
    if(rank GREATER_EQUAL 0)
      math(EXPR cost "1000 - ${rank}")
    else()
      set(cost 0)
    endif()
    list(FIND split "${suite}" splitAt)
    if(splitAt GREATER_EQUAL 0)
      set(splitting ON)
    else()
      set(splitting OFF)
      ostrel_add_test("${suite}" "${suite}.*" ${cost})
    endif()
  elseif(splitting AND line MATCHES "^  ([^ ]+)")
    ostrel_add_test("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" ${cost})
  endif()
endforeach()
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
