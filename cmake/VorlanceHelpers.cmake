include(GoogleTest)

# vorlance_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...]
#                   [FIXTURES ...] [PROPERTIES ...] [PREFIX <text>] [OWN_MAIN]
#                   [TSAN | TSAN_CASES <filter>] [ALONE_CASES <filter>])
# One GoogleTest executable; each test case becomes its own CTest test so that
# ctest -j spreads them over the cores.
#   PREFIX    goes in front of every CTest name (a test source built once per
#             backend gives each build its own names).
#   OWN_MAIN  the sources bring their own main (for example one that makes a
#             QCoreApplication); otherwise GoogleTest's main is linked.
#   TSAN      the test runs threads: it carries the label "tsan" and is one of the
#             targets of the ThreadSanitizer build (VORLANCE_SANITIZE_THREAD).
#             That build still defines every other test (areas add properties
#             to their targets), but outside "all" and unregistered with CTest.
#   TSAN_CASES  a GoogleTest filter ("Suite.*:Other.Case"): the target is one
#             of the ThreadSanitizer build's like a TSAN one, but that build
#             registers only the cases the filter names (the threaded cases of
#             a target that mostly tests other things); the plain build
#             registers every case, without the label.
#   FIXTURES  CTest fixtures (such as a test peer, below) that every case needs.
#   PROPERTIES  further CTest properties of every case, as name-value pairs
#             (RESOURCE_LOCK <name> for cases that share files or folders
#             outside their own test folder and must run one at a time).
# A program labelled "gpu" is also run once whole, without a filter, as the
# CTest test "whole.<name>" (labels "whole" and its own): the cases of one
# process share the process-wide caches, engines and the backend's state, and
# a fault that only a later case meets (a cache holding on to what an earlier
# case released) shows only there. Not in the ThreadSanitizer build, which
# runs chosen cases only.
#   ALONE_CASES  a GoogleTest filter of the cases that need a process of their
#             own (one that must fork before a GPU runtime is started, or
#             must start without a device): the whole run leaves them out,
#             their own CTest tests still run them.
function(vorlance_add_test name)
  cmake_parse_arguments(T "OWN_MAIN;TSAN" "PREFIX;TSAN_CASES;ALONE_CASES"
    "SOURCES;LIBS;LABELS;ENVIRONMENT;FIXTURES;PROPERTIES" ${ARGN})
  set(_vrln_filter)
  if(T_TSAN_CASES AND VORLANCE_SANITIZE_THREAD)
    set(T_TSAN ON)
    set(_vrln_filter TEST_FILTER "${T_TSAN_CASES}")
  endif()
  set(_vrln_exclude)
  if((VORLANCE_SANITIZE_THREAD AND NOT T_TSAN) OR VORLANCE_FUZZ)
    set(_vrln_exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${name} ${_vrln_exclude} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(_vrln_exclude)
    return()
  endif()
  if(T_TSAN)
    list(APPEND T_LABELS tsan)
    if(VORLANCE_SANITIZE_THREAD)
      add_dependencies(vorlance_tsan_tests ${name})
      list(APPEND T_ENVIRONMENT "TSAN_OPTIONS=${VORLANCE_TSAN_OPTIONS}")
    endif()
  endif()
  if(VORLANCE_SANITIZE_ADDRESS)
    # First, so that a test's own assignment (a peer's leak suppressions)
    # overrides the common one.
    list(PREPEND T_ENVIRONMENT ${VORLANCE_ASAN_ENVIRONMENT})
  endif()
  # A hung case must not eat the CI budget: each case gets at most five minutes.
  set(props TIMEOUT 300)
  list(APPEND props ${T_PROPERTIES})
  # The environment goes through `cmake -E env` as the test's launcher: a list in
  # the ENVIRONMENT property would be split at its semicolons by the discovery
  # script, which then keeps only the first variable.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env "VORLANCE_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp" ${T_ENVIRONMENT})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${T_PREFIX}"
    ${_vrln_filter}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props})
  if("gpu" IN_LIST T_LABELS AND NOT VORLANCE_SANITIZE_THREAD)
    # A test folder of its own: the cases name their folders after
    # themselves, and the per-case run of a case may run at the same time as
    # the whole program. A whole program gets the time of many cases, and a
    # high cost so that CTest starts it among the first.
    set(_vrln_whole whole.${name})
    set(_vrln_whole_filter)
    if(T_ALONE_CASES)
      set(_vrln_whole_filter "--gtest_filter=-${T_ALONE_CASES}")
    endif()
    add_test(NAME ${_vrln_whole}
      COMMAND ${CMAKE_COMMAND} -E env "VORLANCE_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/${name}.whole.tmp" ${T_ENVIRONMENT}
        $<TARGET_FILE:${name}> ${_vrln_whole_filter}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${_vrln_whole} PROPERTIES TIMEOUT 1800 COST 10000 ${T_PROPERTIES})
    set_tests_properties(${_vrln_whole} PROPERTIES LABELS "${T_LABELS};whole")
    if(T_FIXTURES)
      set_tests_properties(${_vrln_whole} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
  endif()
  # The labels and fixtures are lists, which the discovery flattens into its
  # property pairs ("LABELS net tsan" would name a property "tsan"). They are
  # set on the discovered cases by a script that CTest reads after the
  # discovery's own, which leaves the names of the cases in <name>_TESTS.
  if(T_LABELS OR T_FIXTURES)
    set(_vrln_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    set(_vrln_lists)
    if(T_LABELS)
      string(APPEND _vrln_lists " LABELS [==[${T_LABELS}]==]")
    endif()
    if(T_FIXTURES)
      string(APPEND _vrln_lists " FIXTURES_REQUIRED [==[${T_FIXTURES}]==]")
    endif()
    file(WRITE "${_vrln_script}"
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES${_vrln_lists})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_vrln_script}")
  endif()
endfunction()

# vorlance_add_benchmark(<name> SOURCES ... [LIBS ...]): Google Benchmark binary,
# built with everything else and run by hand (never part of ctest); not part of
# the sanitizer and fuzz builds.
function(vorlance_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  set(_vrln_exclude)
  if(VORLANCE_SANITIZE_THREAD OR VORLANCE_SANITIZE_ADDRESS OR VORLANCE_FUZZ)
    set(_vrln_exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${name} ${_vrln_exclude} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vorlance_build_tool(<target> ...): programs the build itself runs to draw or
# pack data (and the libraries only they link). The ThreadSanitizer build
# compiles and links them without the sanitizer: they are no tests, and
# instrumented they draw their data many times slower.
function(vorlance_build_tool)
  if(NOT VORLANCE_SANITIZE_THREAD)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    foreach(property COMPILE_OPTIONS LINK_OPTIONS)
      get_target_property(_vrln_options ${target} ${property})
      if(_vrln_options)
        list(FILTER _vrln_options EXCLUDE REGEX "-fsanitize=thread")
        set_property(TARGET ${target} PROPERTY ${property} ${_vrln_options})
      endif()
    endforeach()
  endforeach()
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

# vorlance_add_test_peer(<fixture>): the HTTPS test peer of the profile service
# (platform/network/tests/peer) as a CTest fixture: started before the first
# test that requires <fixture> and stopped after the last. Sets
# <fixture>_ENVIRONMENT in the caller's scope to what those tests need:
# VORLANCE_TEST_PEER (the peer's description file), VORLANCE_SETTINGS (a
# settings file with the identity the peer accepts and its CA file), and no
# proxy for the loopback address.
function(vorlance_add_test_peer fixture)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${fixture})
  set(script ${PROJECT_SOURCE_DIR}/platform/network/tests/peer/vorlance_test_peer.py)
  add_test(NAME ${fixture}.start COMMAND ${Python3_EXECUTABLE} ${script} start --state-dir ${dir})
  add_test(NAME ${fixture}.stop COMMAND ${Python3_EXECUTABLE} ${script} stop --state-dir ${dir})
  set_tests_properties(${fixture}.start PROPERTIES FIXTURES_SETUP ${fixture} LABELS net TIMEOUT 90)
  set_tests_properties(${fixture}.stop PROPERTIES FIXTURES_CLEANUP ${fixture} LABELS net TIMEOUT 60)
  set(env "VORLANCE_TEST_PEER=${dir}/peer.json" "VORLANCE_SETTINGS=${dir}/settings.json" "NO_PROXY=127.0.0.1"
    "no_proxy=127.0.0.1")
  if(VORLANCE_SANITIZE_ADDRESS)
    list(APPEND env "LSAN_OPTIONS=suppressions=${VORLANCE_TRANSFER_LSAN_SUPPRESSIONS}:print_suppressions=0")
  endif()
  set(${fixture}_ENVIRONMENT ${env} PARENT_SCOPE)
endfunction()

# The staged installation in the build tree: one folder per GPU backend
# (stage/opencl, stage/cuda) holding the plug-in, its companion programs and
# Contents/Resources, laid out as an install lays them out, so that the
# plug-in finds everything beside itself.
set(VORLANCE_STAGE_DIR ${CMAKE_BINARY_DIR}/stage)

# The sanitizer options of every test in the address sanitizer builds: a
# report ends the process with an error; the suppression files name only code
# that is not ours, each line with its reason.
#   use_sigaltstack=0: the compiler inside PoCL replaces the alternate signal
#     stack of a thread that builds a program with one from malloc; the
#     sanitizer, at that thread's exit, unmaps it as its own and aborts.
#   intercept_tls_get_addr=0: this toolchain's leak checker guesses the extent
#     of a thread-local block of a library loaded with dlopen from a header it
#     expects before the block, reads garbage where there is none and crashes
#     at exit. Without that guess the blocks, which the C library allocates
#     with malloc, are still found through each thread's block table, so what
#     they hold is not reported as leaked.
set(VORLANCE_ASAN_ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:use_sigaltstack=0:intercept_tls_get_addr=0"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${PROJECT_SOURCE_DIR}/scripts/ubsan.supp")
# The tests registered with a plain add_test (command lines, scripts, the
# fixtures) and the programs they start take the same options from the
# environment: scripts/test-asan.sh exports what this file sets before it runs
# CTest.
# The tests against a test peer run TLS transfers on the detached threads of
# the client; their leak suppressions add scripts/lsan-transfers.supp to the
# common ones.
set(VORLANCE_TRANSFER_LSAN_SUPPRESSIONS ${CMAKE_BINARY_DIR}/lsan-transfers.supp)
if(VORLANCE_SANITIZE_ADDRESS)
  file(READ ${PROJECT_SOURCE_DIR}/scripts/lsan.supp _vrln_common)
  file(READ ${PROJECT_SOURCE_DIR}/scripts/lsan-transfers.supp _vrln_transfers)
  file(WRITE ${VORLANCE_TRANSFER_LSAN_SUPPRESSIONS} "${_vrln_common}${_vrln_transfers}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/scripts/lsan.supp ${PROJECT_SOURCE_DIR}/scripts/lsan-transfers.supp)
  set(_vrln_exports "")
  foreach(_vrln_assignment IN LISTS VORLANCE_ASAN_ENVIRONMENT)
    string(APPEND _vrln_exports "export \"${_vrln_assignment}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/sanitizer-environment.sh CONTENT "${_vrln_exports}" @ONLY)
endif()

# The sanitizers of the address sanitizer builds, as -fsanitize= takes them.
set(VORLANCE_ASAN_SANITIZERS address,undefined,float-cast-overflow)

# vorlance_link_sanitizer_runtime(<target>): a program of tools/ (built before
# the sanitizer flags apply) that links the system's own libraries: in the
# address sanitizer builds those are sanitized, so it links their runtime.
function(vorlance_link_sanitizer_runtime target)
  if(VORLANCE_SANITIZE_ADDRESS OR VORLANCE_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=${VORLANCE_ASAN_SANITIZERS})
  endif()
endfunction()

# vorlance_add_fuzzer(<name> SOURCES ... [LIBS ...] [DICT <file>] [OPTIONS ...])
# One fuzz target: the sources define LLVMFuzzerTestOneInput (and may define
# LLVMFuzzerInitialize). Its seed corpus is the folder corpus/<name> beside the
# CMakeLists.txt that adds it; DICT names a dictionary of the format's
# keywords (relative to the CMakeLists.txt, or absolute); OPTIONS are further libFuzzer flags of its runs (-max_len=...).
#   Fuzz build (VORLANCE_FUZZ): linked with libFuzzer; CTest runs the corpus
#   once ("fuzz.<name>.replay") and fuzzes for VORLANCE_FUZZ_SECONDS seconds
#   from it with the seed VORLANCE_FUZZ_SEED ("fuzz.<name>.run"), new inputs going to a folder of the build
#   tree, never into the seed corpus.
#   Every other build: linked with a small main that runs each file of the
#   corpus once, so the corpus stays a regression test of the plain and the
#   address sanitizer suites ("fuzz.<name>.replay").
set(VORLANCE_FUZZ_SECONDS 20 CACHE STRING "Seconds of each fuzz target's bounded run in the fuzz build's CTest")
# A fixed seed: a run that fails in CI takes the same path when it is run
# again; long runs by hand take fresh seeds.
set(VORLANCE_FUZZ_SEED 1 CACHE STRING "Random seed of the fuzz targets' bounded runs in the fuzz build's CTest")
function(vorlance_add_fuzzer name)
  cmake_parse_arguments(F "" "DICT" "SOURCES;LIBS;OPTIONS" ${ARGN})
  if(VORLANCE_SANITIZE_THREAD)
    # Defined, so that the area's further settings of the target apply, but
    # neither built nor run: the thread sanitizer job has no use for them.
    add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES} ${PROJECT_SOURCE_DIR}/framework/fuzz/support/FuzzReplayMain.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    return()
  endif()
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus ${corpus}")
  endif()
  set(env VORLANCE_FUZZ_TMP=${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp)
  if(VORLANCE_SANITIZE_ADDRESS OR VORLANCE_FUZZ)
    list(APPEND env ${VORLANCE_ASAN_ENVIRONMENT})
  endif()
  if(VORLANCE_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(vorlance_fuzz_targets ${name})
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/framework/fuzz/support/FuzzReplayMain.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/framework/fuzz/support)
  set(dict)
  if(F_DICT)
    cmake_path(ABSOLUTE_PATH F_DICT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set(dict -dict=${F_DICT})
  endif()
  add_test(NAME fuzz.${name}.replay
    COMMAND ${CMAKE_COMMAND} -E env ${env} $<TARGET_FILE:${name}> -runs=0 ${F_OPTIONS} ${corpus})
  set_tests_properties(fuzz.${name}.replay PROPERTIES LABELS fuzz TIMEOUT 300)
  if(VORLANCE_FUZZ)
    set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}.found)
    add_test(NAME fuzz.${name}.run
      COMMAND /bin/sh -c "mkdir -p '${found}' && exec \"$0\" \"$@\""
        ${CMAKE_COMMAND} -E env ${env} $<TARGET_FILE:${name}> -max_total_time=${VORLANCE_FUZZ_SECONDS}
        -seed=${VORLANCE_FUZZ_SEED} -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 ${dict} ${F_OPTIONS}
        -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- ${found} ${corpus})
    set_tests_properties(fuzz.${name}.run PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()
