#pragma once
// Process-wide settings of the GPU library. Programs set them at start-up,
// before they make their first command; the library only reads them.
//
// The LUT generator sets: default_wait_until_completed = true,
// working_pixel_format = rgba32float, texture_pixel_format_defaults[i3d] =
// rgba32float, and the GPU module path from its command line. The plug-in keeps
// the defaults and sets the module path to the module file beside itself.

#include <array>
#include <atomic>
#include <string>

#include "vorlance/gpu/TextureDesc.h"

namespace vorlance {

// The wait flag of the commands that the library makes internally (crop, flip,
// rotate, LUT conversions, channel holders, sub-kernels of composite stages).
// False: they return once their kernels are queued. True: once they finished.
extern std::atomic<bool> default_wait_until_completed;

// Pixel format of the intermediate textures of multi-pass stages. Half float
// unless a program changes it.
extern std::atomic<TextureDesc::PixelFormat> working_pixel_format;

// Pixel format of textures made by Command::make_texture, one per
// TextureDesc::Type (1D, 2D, 3D); all rgba32float unless a program changes them.
extern std::array<std::atomic<TextureDesc::PixelFormat>, 3> texture_pixel_format_defaults;

// The GPU module path the program was started with: in the CUDA builds the
// module file that functions without a path of their own load their kernels
// from; in the OpenCL builds the folder of the program binary cache. Empty when
// none was given. Safe to call from any thread.
std::string gpu_library_path();
void set_gpu_library_path(std::string path);

// The folder of the program binaries an installation ships (its
// Contents/Resources/opencl_programs), which the OpenCL builds load a program
// from when the user's own cache has none for it: the first run after an
// installation then does not compile the whole program. Files there are
// checked as the user's cache files are, and taken only from a folder and
// files that no one but their owner (this user or the system) can change.
// Empty (none) until start-up code sets it; the CUDA builds do not read it.
// Safe to call from any thread.
std::string gpu_installed_programs_path();
void set_gpu_installed_programs_path(std::string path);

}  // namespace vorlance
