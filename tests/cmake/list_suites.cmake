# Writes a CTest file with one test for each GoogleTest suite of an executable.
#   cmake -D EXE=<test executable> -D OUT=<file to write> -D PREFIX=<name prefix>
#         -D TIMEOUT=<seconds> -D ENVIRONMENT=<VAR=value;...> -P list_suites.cmake
# The suites come from the executable's own --gtest_list_tests: a suite is a line that does not
# start with a space, "Name." possibly followed by a comment ("  # TypeParam = ...").
# A suite in which a test skipped and none failed ends with status 77 (the test main), which CTest
# counts as skipped: a test that could not run is never counted as passed.
execute_process(COMMAND "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${PREFIX}${suite}")
    string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT} SKIP_RETURN_CODE 77")
    if(ENVIRONMENT)
      string(APPEND script " ENVIRONMENT [==[${ENVIRONMENT}]==]")
    endif()
    string(APPEND script ")\n")
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${EXE} lists no test suite")
endif()
file(WRITE "${OUT}" "${script}")
