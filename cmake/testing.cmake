# Test helpers. GoogleTest comes from the system natively and from the staging prefix for
# mingw (scripts/setup.sh builds it). Windows tests run under Wine through the emulator.
find_package(GTest CONFIG QUIET)
if(NOT TARGET GTest::gtest_main)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# quorlin_add_test(name SOURCES ... LIBS ... [PROPERTIES ...]): one gtest binary registered with
# ctest; PROPERTIES (name value pairs) go to every test of it.
function(quorlin_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                                        quorlin_settings)
  # PRE_TEST discovery: the Windows build needs Wine only when the tests run, not while building.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()

# Test cases that talk to the local HTTPS server (tests/https) need its ctest fixture, which
# starts the server and trusts its CA in the Wine prefix, and run one at a time: they share the
# server's one manifest address.
set(QUORLIN_HTTPS_TEST_PROPERTIES FIXTURES_REQUIRED quorlin_https RESOURCE_LOCK quorlin_https)
