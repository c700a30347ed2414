# Test helpers for code that runs on the GPU backends, for every area (the GPU
# library's tests and the film stages' alike). They use the GPU tests'
# support of gpulib/tests/support and the generic parts of
# gpulib/tests/cross_backend and gpulib/tests/layout.

# vorlance_use_gpu_test_support(<target> <cuda|opencl> <program>)
# Gives a test program (or a probe module) the GPU tests' support of that
# backend (test::queue() and the probe kernels) and the kernel program
# <program> of vorlance_add_gpu_program: its module file as the program's GPU
# library path (CUDA), or its program text (OpenCL).
function(vorlance_use_gpu_test_support target backend program)
  target_link_libraries(${target} PRIVATE vorlance_gpu_test_support_${backend})
  if(backend STREQUAL "cuda")
    target_compile_definitions(${target} PRIVATE VORLANCE_TEST_PROGRAM_MODULE="$<TARGET_FILE:${program}_standin>")
    add_dependencies(${target} ${program}_standin gpu_test_probe_module)
  else()
    target_link_libraries(${target} PRIVATE ${program}_opencl)
  endif()
endfunction()

# vorlance_add_gpu_test(<name> SOURCES ... [LIBS ...] [BACKENDS cuda|opencl ...]
#                       [PROGRAM <program>])
# One test source of the neutral API, built and run once per backend (both
# unless BACKENDS narrows them): <name>_cuda over the CUDA stand-in and
# <name>_opencl over PoCL, each with the GPU tests' support and the kernel
# program it runs (the GPU library's own, vorlance_gpu_library_program, unless
# PROGRAM names another).
function(vorlance_add_gpu_test name)
  cmake_parse_arguments(G "" "PROGRAM" "SOURCES;LIBS;BACKENDS" ${ARGN})
  if(NOT G_BACKENDS)
    set(G_BACKENDS cuda opencl)
  endif()
  if(NOT G_PROGRAM)
    set(G_PROGRAM vorlance_gpu_library_program)
  endif()
  foreach(backend IN LISTS G_BACKENDS)
    vorlance_add_test(${name}_${backend}
      SOURCES ${G_SOURCES}
      LIBS ${G_LIBS}
      LABELS gpu
      PREFIX "${backend}.")
    vorlance_use_gpu_test_support(${name}_${backend} ${backend} ${G_PROGRAM})
    # The OpenCL backend finds the probe kernels among this program's symbols.
    set_target_properties(${name}_${backend} PROPERTIES ENABLE_EXPORTS ON)
  endforeach()
endfunction()

# vorlance_add_cross_backend_test(<name> PROGRAM <program>
#                                 PROBE_SOURCES ... [PROBE_LIBS ...]
#                                 TEST_SOURCES ...)
# The cross-backend table of an area (gpulib/tests/cross_backend/CrossBackend.h):
# PROBE_SOURCES define its case bodies and benchmark workloads
# (ProbeCases.h) and are built, with the generic probe, into one module per
# backend, <name>_probe_cuda and <name>_probe_opencl, each linked with that
# backend alone and keeping its symbols inside, so that one process loads both;
# TEST_SOURCES define its table and host references and are built, with the
# generic test, into <name>_tests.
function(vorlance_add_cross_backend_test name)
  cmake_parse_arguments(X "" "PROGRAM" "PROBE_SOURCES;PROBE_LIBS;TEST_SOURCES" ${ARGN})
  set(core ${PROJECT_SOURCE_DIR}/gpulib/tests/cross_backend)
  foreach(backend cuda opencl)
    set(probe ${name}_probe_${backend})
    add_library(${probe} MODULE ${core}/BackendProbe.cpp ${X_PROBE_SOURCES})
    target_include_directories(${probe} PRIVATE ${core})
    target_link_libraries(${probe} PRIVATE ${X_PROBE_LIBS})
    vorlance_use_gpu_test_support(${probe} ${backend} ${X_PROGRAM})
    set_target_properties(${probe} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${probe} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic -Wl,--no-undefined)
  endforeach()
  vorlance_add_test(${name}_tests
    SOURCES ${core}/CrossBackendTest.cpp ${X_TEST_SOURCES}
    LIBS ${CMAKE_DL_LIBS}
    LABELS gpu)
  target_include_directories(${name}_tests PRIVATE ${core} ${PROJECT_SOURCE_DIR}/gpulib/tests/support)
  target_compile_definitions(${name}_tests PRIVATE
    VORLANCE_PROBE_CUDA="$<TARGET_FILE:${name}_probe_cuda>"
    VORLANCE_PROBE_OPENCL="$<TARGET_FILE:${name}_probe_opencl>")
  add_dependencies(${name}_tests ${name}_probe_cuda ${name}_probe_opencl)
endfunction()
