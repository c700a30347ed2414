// The root of the GPU library's kernels for the CUDA module builds: nvcc
// compiles it into the module file, the stand-in build into the stand-in's
// module. The OpenCL builds reach the same kernels through the program root of
// the film framework, which includes the library first.
#include "vorlance/gpu/kernels/lib"
