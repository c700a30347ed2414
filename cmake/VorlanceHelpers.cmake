include(GoogleTest)

# vorlance_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...]
#                   [PREFIX <text>])
# One GoogleTest executable; each test case becomes its own CTest test so that
# ctest -j spreads them over the cores. PREFIX goes in front of every CTest
# name (a test source built once per backend gives each build its own names).
function(vorlance_add_test name)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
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
    TEST_PREFIX "${T_PREFIX}"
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

# vorlance_add_subfolders([<pattern> ...]): adds every folder below the current
# source folder that matches one of the patterns (every folder when none is
# given) and has a CMakeLists.txt, so an area is picked up as it appears.
function(vorlance_add_subfolders)
  set(_vrln_patterns ${ARGN})
  if(NOT _vrln_patterns)
    set(_vrln_patterns *)
  endif()
  file(GLOB _vrln_subdirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${_vrln_patterns})
  foreach(_vrln_sub IN LISTS _vrln_subdirs)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_vrln_sub} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_vrln_sub}/CMakeLists.txt)
      add_subdirectory(${_vrln_sub})
    endif()
  endforeach()
endfunction()
