# The test list as a newcomer reads it in ctest's output: every line of `ctest -N` fits 100
# columns, and a parameterised case is named by what it holds (its file, its label), never by
# its index or the printout of its value, so that a name says which case failed and stays the
# same from run to run. CTest runs it over its own build:
#   cmake -DCTEST=<ctest> -DBUILD=<build folder> -P check_test_names.cmake
#   cmake -DLISTING=<a saved `ctest -N` output> -P check_test_names.cmake
set(MAX_COLUMNS 100)
if(LISTING)
  file(READ ${LISTING} listing)
elseif(CTEST AND BUILD)
  execute_process(COMMAND ${CTEST} -N --test-dir ${BUILD} OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N failed: ${errors}")
  endif()
else()
  message(FATAL_ERROR "usage: cmake -DCTEST=<ctest> -DBUILD=<folder> -P check_test_names.cmake")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(count 0)
set(bad "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  string(LENGTH "${line}" columns)
  if(columns GREATER MAX_COLUMNS)
    string(APPEND bad "\n  ${columns} columns: ${name}")
  elseif(name MATCHES "GetParam|TypeParam|#")
    string(APPEND bad "\n  the value's printout: ${name}")
  elseif(name MATCHES "/[0-9]+$")
    string(APPEND bad "\n  a case by its index (give INSTANTIATE_TEST_SUITE_P a name generator): ${name}")
  endif()
endforeach()

if(NOT listing MATCHES "Total Tests: ([0-9]+)" OR NOT count EQUAL CMAKE_MATCH_1 OR count EQUAL 0)
  message(FATAL_ERROR "the listing names ${count} tests but not as ctest -N does:\n${listing}")
endif()
if(bad)
  string(REGEX MATCHALL "\n" found "${bad}")
  list(LENGTH found n)
  message(FATAL_ERROR "${n} test names of ${count} are too long or do not say what they hold:${bad}")
endif()
message(STATUS "${count} test names, each line within ${MAX_COLUMNS} columns")
