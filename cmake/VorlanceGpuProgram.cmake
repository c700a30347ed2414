# vorlance_add_gpu_program(<name> ROOT <file> [INCLUDES <dirs...>])
#
# One kernel program (a root source that includes every kernel it runs,
# written in the kernel dialect of vorlance/gpu/kernels), compiled the three
# ways the system runs it:
#   <name>_opencl   an OBJECT library holding the program text for the OpenCL
#                   backend (the joined text behind get_embedded_opencl_source);
#                   an OpenCL program links exactly one such library beside
#                   vorlance::gpu_opencl.
#   <name>_standin  the CUDA stand-in's module file of the program, named
#                   VorlanceKernel_v7.fatbin in a folder of its own
#                   ($<TARGET_FILE:<name>_standin>).
#   <name>_nvcc     where nvcc is found, the real module file of the same
#                   source (SASS for compute capability 7.5, the oldest the
#                   toolkit supports, and PTX of that level for newer devices),
#                   at ${<name>_FATBIN}; nothing of it runs here.
# INCLUDES are the folders the root's quoted includes are found in besides its
# own (the GPU library's include folder is always one of them). STANDIN_PARTS
# compile the stand-in's module in parts, <name>:<file>[,<file>...] each, by
# the files whose kernels they hold (see vorlance_add_cuda_standin_module's
# PARTS); the module file stays one.
function(vorlance_add_gpu_program name)
  cmake_parse_arguments(P "" "ROOT" "INCLUDES;STANDIN_PARTS" ${ARGN})
  if(NOT P_ROOT)
    message(FATAL_ERROR "vorlance_add_gpu_program(${name}): ROOT is required")
  endif()
  get_filename_component(root "${P_ROOT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(includes ${PROJECT_SOURCE_DIR}/gpulib/include ${P_INCLUDES})

  add_library(${name}_opencl OBJECT ${PROJECT_SOURCE_DIR}/gpulib/src/platforms/opencl/EmbeddedProgram.cpp)
  target_link_libraries(${name}_opencl PRIVATE vorlance::gpu_opencl_internals)
  vorlance_embed_opencl_program(${name}_opencl
    ROOT ${root}
    INCLUDE_DIRS ${includes}
    OUTPUT_VAR header
    DEFINE VRLN_EMBEDDED_PROGRAM_HEADER)

  vorlance_add_cuda_standin_module(${name}_standin
    OUTPUT VorlanceKernel_v7.fatbin
    SOURCES ${root}
    INCLUDES ${includes}
    PARTS ${P_STANDIN_PARTS})
  set_target_properties(${name}_standin PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}.standin)

  # The module holds every entry point of the program text, once.
  get_filename_component(text_dir "${header}" DIRECTORY)
  get_filename_component(text_name "${header}" NAME_WE)
  vorlance_add_test(${name}_module_tests
    SOURCES ${PROJECT_SOURCE_DIR}/standins/cuda/tests/test_program_module.cpp
    LIBS vorlance::cuda_standin ${CMAKE_DL_LIBS}
    LABELS gpu
    PREFIX "${name}.")
  target_compile_definitions(${name}_module_tests PRIVATE
    VRLN_PROGRAM_TEXT="${text_dir}/${text_name}.cl"
    VRLN_PROGRAM_MODULE="$<TARGET_FILE:${name}_standin>")
  add_dependencies(${name}_module_tests ${name}_standin ${name}_opencl)

  if(VORLANCE_NVCC)
    set(fatbin_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.nvcc)
    set(fatbin ${fatbin_dir}/VorlanceKernel_v7.fatbin)
    set(include_flags "")
    foreach(dir IN LISTS includes)
      list(APPEND include_flags -I ${dir})
    endforeach()
    add_custom_command(
      OUTPUT ${fatbin}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${fatbin_dir}
      COMMAND ${VORLANCE_NVCC} -x cu --fatbin -gencode arch=compute_75,code=[sm_75,compute_75]
              ${include_flags} -MD -MF ${fatbin}.d ${root} -o ${fatbin}
      DEPFILE ${fatbin}.d
      COMMENT "Compiling ${name} into a CUDA module file with nvcc"
      VERBATIM)
    add_custom_target(${name}_nvcc ALL DEPENDS ${fatbin})
    set(${name}_FATBIN ${fatbin} PARENT_SCOPE)
  endif()
endfunction()
