# Finds every third-party dependency once, so that product folders only link
# the imported targets. All of them are Debian 12 packages (scripts/packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(cereal REQUIRED)
find_package(Armadillo REQUIRED)
find_package(OpenCL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(GTest REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)  # the tests' HTTPS peer
find_package(benchmark REQUIRED)

pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# Armadillo's config gives variables, not a target; wrap it. Only its fixed-size
# columns are used, so no BLAS/LAPACK calls are made.
if(NOT TARGET vorlance::armadillo)
  add_library(vorlance_armadillo INTERFACE)
  target_include_directories(vorlance_armadillo SYSTEM INTERFACE ${ARMADILLO_INCLUDE_DIRS})
  target_compile_definitions(vorlance_armadillo INTERFACE ARMA_DONT_USE_WRAPPER ARMA_DONT_USE_BLAS ARMA_DONT_USE_LAPACK)
  add_library(vorlance::armadillo ALIAS vorlance_armadillo)
endif()

# nvcc is optional: where it exists the kernel source is also compiled into the
# real CUDA module file. The default build runs CUDA over the CPU stand-in.
find_program(VORLANCE_NVCC nvcc HINTS /usr/local/cuda/bin ENV CUDA_PATH PATH_SUFFIXES bin)
if(VORLANCE_NVCC)
  # The toolkit's headers beside it: the CUDA backend and the stand-in's
  # declarations are compiled against them as a check.
  get_filename_component(_vrln_toolkit_bin "${VORLANCE_NVCC}" DIRECTORY)
  get_filename_component(VORLANCE_CUDA_TOOLKIT_INCLUDE "${_vrln_toolkit_bin}/../include" ABSOLUTE)
  if(NOT EXISTS "${VORLANCE_CUDA_TOOLKIT_INCLUDE}/cuda.h" OR NOT EXISTS "${VORLANCE_CUDA_TOOLKIT_INCLUDE}/cuda_runtime_api.h")
    message(FATAL_ERROR "nvcc was found at ${VORLANCE_NVCC} but not the toolkit's headers in "
                        "${VORLANCE_CUDA_TOOLKIT_INCLUDE}; set VORLANCE_NVCC to a complete toolkit, or empty to build without one")
  endif()
  message(STATUS "CUDA toolkit: ${VORLANCE_NVCC} (the real module files are built too)")
else()
  message(STATUS "nvcc not found: the real CUDA module files are not built")
endif()
