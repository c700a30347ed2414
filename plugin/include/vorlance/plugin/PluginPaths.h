#pragma once
// Where the plug-in file lies and the files it finds beside itself: the
// installation folder (the folder of the plug-in file, which also holds
// Contents/Resources), the GPU module of the CUDA build, and the two companion
// programs. Set at every global set-up from the path the host reports, read by
// every later command.

#include <string>

namespace vorlance::plugin {

// The GPU module's file name in the installation folder (CUDA build only).
inline constexpr const char* gpu_module_file_name = "VorlanceKernel_v7.fatbin";
inline constexpr const char* lut_generator_file_name = "Pellara";
inline constexpr const char* profile_fetcher_file_name = "Sondrel";

// The installation folder of a plug-in file path: the part before the last
// path separator, or the whole path when it has none.
std::string installation_folder_of(const std::string& plugin_file_path);

// Stores the installation folder and derives the other paths from it; with
// `with_gpu_module` false (the OpenCL build) the GPU module path stays empty,
// and an empty folder derives nothing.
void set_plugin_paths(const std::string& installation, bool with_gpu_module);

std::string installation_path();
std::string gpu_library_path();
std::string profile_fetcher_path();
std::string lut_generator_path();

}  // namespace vorlance::plugin
