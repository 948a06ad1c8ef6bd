# GoogleTest's and GoogleMock's headers are most of what a test source's
# compile reads: the test programs share one precompiled copy of them. (The
# static analysis configures without precompiled headers, so that clang-tidy
# reads each source with its own includes.)
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/mvb_test_headers.cpp" CONTENT "")
add_library(mvb_test_headers OBJECT "${CMAKE_BINARY_DIR}/mvb_test_headers.cpp")
target_link_libraries(mvb_test_headers PRIVATE gmock mvb_common mvb_warnings)
target_precompile_headers(mvb_test_headers PRIVATE <gtest/gtest.h> <gmock/gmock.h>)

# mvb_add_test(<name> SOURCES <files...> LIBRARIES <targets...> [HOST_ONLY] [WINDOWS_ONLY] [LABELS <labels...>])
# One test program, run by ctest as one test; under the Windows builds it runs
# through CMAKE_CROSSCOMPILING_EMULATOR (Wine).
function(mvb_add_test name)
  cmake_parse_arguments(ARG "HOST_ONLY;WINDOWS_ONLY" "TIMEOUT" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  if(ARG_HOST_ONLY AND MVB_WINDOWS)
    return()
  endif()
  if(ARG_WINDOWS_ONLY AND NOT MVB_WINDOWS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # Under Windows the tests run on a thread of their own and main waits for
  # every thread to end before the process exits (testsupport/windows/harness/TestMain.cpp).
  if(MVB_WINDOWS)
    set(test_main mvb_test_main)
  else()
    set(test_main gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} gmock ${test_main} mvb_warnings)
  target_include_directories(${name} PRIVATE "${MVB_ROOT}")
  target_precompile_headers(${name} REUSE_FROM mvb_test_headers)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(MVB_WINDOWS)
    # A 32-bit process that crashes in a thread of its own can still end with
    # exit code 0 under Wine; Wine's own report of the crash fails the test.
    set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "wine: Unhandled|Unhandled exception")
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
