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
#                       [PROGRAM <program>] [TSAN_CASES <filter> [TSAN_BACKENDS ...]]
#                       [ALONE_CASES <filter>])
# One test source of the neutral API, built and run once per backend (both
# unless BACKENDS narrows them): <name>_cuda over the CUDA stand-in and
# <name>_opencl over PoCL, each with the GPU tests' support and the kernel
# program it runs (the GPU library's own, vorlance_gpu_library_program, unless
# PROGRAM names another). TSAN_CASES puts the cases its filter names into the
# ThreadSanitizer build (vorlance_add_test), for every backend or for those
# TSAN_BACKENDS lists. Each program also runs once whole, without the
# cases ALONE_CASES names (vorlance_add_test).
function(vorlance_add_gpu_test name)
  cmake_parse_arguments(G "" "PROGRAM;TSAN_CASES;ALONE_CASES" "SOURCES;LIBS;BACKENDS;TSAN_BACKENDS" ${ARGN})
  if(NOT G_BACKENDS)
    set(G_BACKENDS cuda opencl)
  endif()
  if(NOT G_TSAN_BACKENDS)
    set(G_TSAN_BACKENDS ${G_BACKENDS})
  endif()
  if(NOT G_PROGRAM)
    set(G_PROGRAM vorlance_gpu_library_program)
  endif()
  foreach(backend IN LISTS G_BACKENDS)
    set(_vrln_tsan)
    if(G_TSAN_CASES AND backend IN_LIST G_TSAN_BACKENDS)
      set(_vrln_tsan TSAN_CASES "${G_TSAN_CASES}")
    endif()
    set(_vrln_alone)
    if(G_ALONE_CASES)
      set(_vrln_alone ALONE_CASES "${G_ALONE_CASES}")
    endif()
    vorlance_add_test(${name}_${backend}
      SOURCES ${G_SOURCES}
      LIBS ${G_LIBS}
      LABELS gpu
      PREFIX "${backend}."
      ${_vrln_tsan}
      ${_vrln_alone})
    vorlance_use_gpu_test_support(${name}_${backend} ${backend} ${G_PROGRAM})
    if(backend STREQUAL "opencl")
      target_sources(${name}_${backend} PRIVATE ${PROJECT_SOURCE_DIR}/gpulib/tests/support/FinishQueues.cpp)
    endif()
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

# vorlance_add_record_layout_test(<name> LIST <header> [INCLUDES <dirs...>])
# The records an area shares between host and device have one layout in every
# compiler that reads them. LIST is the area's table of their sizes and
# offsets as two X-macros, VRLN_RECORD_LAYOUT_SHARED(X) for what every dialect
# declares and VRLN_RECORD_LAYOUT_CUDA(X) for what only the CUDA dialect does
# (either may expand to nothing); INCLUDES are the folders its own includes
# are found in besides the GPU library's. <name>_tests evaluates the table in
# the host compiler, in PoCL and in the stand-in build through a probe kernel
# (gpulib/tests/layout/record_layout_kernel), and reads nvcc's from PTX where
# nvcc exists.
function(vorlance_add_record_layout_test name)
  cmake_parse_arguments(L "" "LIST" "INCLUDES" ${ARGN})
  set(layout ${PROJECT_SOURCE_DIR}/gpulib/tests/layout)
  set(probes ${PROJECT_SOURCE_DIR}/gpulib/tests/kernels)
  get_filename_component(list "${L_LIST}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(list_dir "${list}" DIRECTORY)
  get_filename_component(list_name "${list}" NAME)
  set(includes ${PROJECT_SOURCE_DIR}/gpulib/include ${list_dir} ${layout})
  foreach(dir IN LISTS L_INCLUDES)
    get_filename_component(abs_dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND includes ${abs_dir})
  endforeach()

  set(root ${CMAKE_CURRENT_BINARY_DIR}/${name}.layout/record_layout_probe.cl)
  file(CONFIGURE OUTPUT ${root} CONTENT
    "#include \"vorlance/gpu/kernels/common\"\n#include \"${list_name}\"\n#include \"record_layout_kernel\"\n")
  vorlance_add_cuda_standin_module(${name}_module OUTPUT ${name}.module SOURCES ${root} INCLUDES ${includes})

  vorlance_add_test(${name}_tests
    SOURCES ${layout}/RecordLayoutTest.cpp ${probes}/ProbeBackends.cpp
    LIBS OpenCL::OpenCL vorlance::cuda_standin vorlance::gpu_headers
    LABELS gpu
    PREFIX "${name}.")
  target_include_directories(${name}_tests PRIVATE ${includes} ${probes})
  target_compile_definitions(${name}_tests PRIVATE
    VRLN_RECORD_LAYOUT_LIST="${list_name}"
    VRLN_PROBE_STANDIN_MODULE="$<TARGET_FILE:${name}_module>")
  vorlance_embed_opencl_program(${name}_tests
    ROOT ${root}
    NAME probe_program
    INCLUDE_DIRS ${includes}
    OUTPUT_VAR probe_header
    DEFINE VRLN_PROBE_PROGRAM_HEADER)
  add_dependencies(${name}_tests ${name}_module)

  if(VORLANCE_NVCC)
    set(ptx ${CMAKE_CURRENT_BINARY_DIR}/${name}.layout/record_layout.ptx)
    set(include_flags "")
    foreach(dir IN LISTS includes)
      list(APPEND include_flags -I ${dir})
    endforeach()
    add_custom_command(
      OUTPUT ${ptx}
      COMMAND ${VORLANCE_NVCC} -x cu --ptx -arch=compute_75 ${include_flags}
              -DVRLN_RECORD_LAYOUT_LIST="${list_name}" -MD -MF ${ptx}.d ${layout}/record_layout.cu -o ${ptx}
      DEPFILE ${ptx}.d
      COMMENT "Compiling the record layout table of ${name} with nvcc"
      VERBATIM)
    add_custom_target(${name}_nvcc ALL DEPENDS ${ptx})
    add_dependencies(${name}_tests ${name}_nvcc)
    target_compile_definitions(${name}_tests PRIVATE VRLN_RECORD_LAYOUT_PTX="${ptx}")
  endif()
endfunction()

# vorlance_add_device_probe_test(<name> PROBES <file> SOURCES ... [LIBS ...]
#                                [INCLUDES <dirs...>])
# A test of device functions through probe kernels run on PoCL and on the CUDA
# stand-in (gpulib/tests/kernels/ProbeBackends.h): PROBES is a kernel source in
# the dialect of vorlance/gpu/kernels whose kernels call the functions under
# test. It is built as the stand-in module <name>_module and embedded into the
# test as the OpenCL program text, and where nvcc exists compiled by nvcc too
# (<name>_nvcc), so that the functions build for the real device. INCLUDES are
# the folders its quoted includes are found in besides the GPU library's.
function(vorlance_add_device_probe_test name)
  cmake_parse_arguments(D "" "PROBES" "SOURCES;LIBS;INCLUDES" ${ARGN})
  set(probes ${PROJECT_SOURCE_DIR}/gpulib/tests/kernels)
  get_filename_component(root "${D_PROBES}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(includes ${PROJECT_SOURCE_DIR}/gpulib/include)
  foreach(dir IN LISTS D_INCLUDES)
    get_filename_component(abs_dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND includes ${abs_dir})
  endforeach()

  vorlance_add_cuda_standin_module(${name}_module OUTPUT ${name}.module SOURCES ${root} INCLUDES ${includes})
  vorlance_add_test(${name}
    SOURCES ${D_SOURCES} ${probes}/ProbeBackends.cpp
    LIBS OpenCL::OpenCL vorlance::cuda_standin vorlance::gpu_headers ${D_LIBS}
    LABELS gpu)
  target_include_directories(${name} PRIVATE ${probes} ${PROJECT_SOURCE_DIR}/gpulib/tests/support)
  target_compile_definitions(${name} PRIVATE VRLN_PROBE_STANDIN_MODULE="$<TARGET_FILE:${name}_module>")
  vorlance_embed_opencl_program(${name}
    ROOT ${root}
    NAME probe_program
    INCLUDE_DIRS ${includes}
    OUTPUT_VAR probe_header
    DEFINE VRLN_PROBE_PROGRAM_HEADER)
  add_dependencies(${name} ${name}_module)

  if(VORLANCE_NVCC)
    set(fatbin ${CMAKE_CURRENT_BINARY_DIR}/${name}.fatbin)
    set(include_flags "")
    foreach(dir IN LISTS includes)
      list(APPEND include_flags -I ${dir})
    endforeach()
    add_custom_command(
      OUTPUT ${fatbin}
      COMMAND ${VORLANCE_NVCC} -x cu --fatbin -gencode arch=compute_75,code=sm_75
              ${include_flags} -MD -MF ${fatbin}.d ${root} -o ${fatbin}
      DEPFILE ${fatbin}.d
      COMMENT "Compiling the probe kernels of ${name} with nvcc"
      VERBATIM)
    add_custom_target(${name}_nvcc ALL DEPENDS ${fatbin})
    add_dependencies(${name} ${name}_nvcc)
  endif()
endfunction()
