include(GoogleTest)

# vorlance_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...])
# One GoogleTest executable; each test case becomes its own CTest test so that
# ctest -j spreads them over the cores.
function(vorlance_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # A hung case must not eat the CI budget: each case gets at most five minutes.
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  # The environment goes through `cmake -E env` as the test's launcher: a list in
  # the ENVIRONMENT property would be split at its semicolons by the discovery
  # script, which then keeps only the first variable.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env "VORLANCE_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp" ${T_ENVIRONMENT})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props})
endfunction()

# vorlance_add_benchmark(<name> SOURCES ... [LIBS ...]): Google Benchmark binary,
# built with everything else and run by hand (never part of ctest).
function(vorlance_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
