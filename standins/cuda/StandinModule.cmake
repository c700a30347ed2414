# vorlance_add_cuda_standin_module(<target> OUTPUT <file name> SOURCES <files...>
#                                  [INCLUDES <dirs...>] [DEFINITIONS <defs...>])
#
# Compiles CUDA kernel source as host C++ against the stand-in's device dialect
# into a module file that the stand-in's cuModuleLoad opens. The sources may
# have any extension (.cu, none): each is compiled through a generated C++ file
# that includes it, so quoted includes still resolve next to the source. The
# dialect is included before every source, as nvcc includes the runtime.
# Every source sees VRLN_CUDA_STANDIN and VRLN_STANDIN_MODULE defined; a kernel
# is entered into the module by VRLN_STANDIN_REGISTER(<entry name>) after it.
# The file is written to the target's output folder (by default the current
# binary folder) under exactly <file name>; $<TARGET_FILE:target> names it.
set(VORLANCE_CUDA_STANDIN_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "Folder of the CUDA stand-in")

function(vorlance_add_cuda_standin_module target)
  cmake_parse_arguments(M "" "OUTPUT" "SOURCES;INCLUDES;DEFINITIONS" ${ARGN})
  if(NOT M_OUTPUT)
    message(FATAL_ERROR "vorlance_add_cuda_standin_module(${target}): OUTPUT is required")
  endif()
  if(NOT M_SOURCES)
    message(FATAL_ERROR "vorlance_add_cuda_standin_module(${target}): SOURCES is required")
  endif()
  set(wrappers "")
  foreach(src IN LISTS M_SOURCES)
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    string(MAKE_C_IDENTIFIER "${src}" stem)
    set(wrapper "${CMAKE_CURRENT_BINARY_DIR}/${target}.standin/${stem}.cpp")
    file(CONFIGURE OUTPUT "${wrapper}" CONTENT "#include \"${abs}\"\n" @ONLY)
    list(APPEND wrappers "${wrapper}")
  endforeach()
  add_library(${target} MODULE ${wrappers} ${VORLANCE_CUDA_STANDIN_DIR}/src/module_entry.cpp)
  target_compile_definitions(${target} PRIVATE VRLN_CUDA_STANDIN VRLN_STANDIN_MODULE ${M_DEFINITIONS})
  if(M_INCLUDES)
    target_include_directories(${target} PRIVATE ${M_INCLUDES})
  endif()
  target_compile_options(${target} PRIVATE
    "SHELL:-include ${VORLANCE_CUDA_STANDIN_DIR}/include/vorlance_standin/device.h")
  target_link_libraries(${target} PRIVATE vorlance::cuda_standin)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ""
    OUTPUT_NAME "${M_OUTPUT}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
