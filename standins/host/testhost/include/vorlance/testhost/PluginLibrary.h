#pragma once
// A plug-in shared library opened as a host opens it: by its path, from the
// folder it was installed (or staged) into, so that everything the plug-in
// finds beside itself (its child programs, Contents/Resources) resolves as
// after an install.

#include <memory>
#include <string>

#include "video_host/host_interface.h"
#include "vorlance/foundation/Error.h"

namespace vorlance::testhost {

enum class Backend { opencl, cuda };

// The file name of the effect plug-in of a backend in its staged folder
// ("libTavrelOpenCL.so", "libTavrelCUDA.so").
std::string plugin_file_name(Backend backend);

class PluginLibrary {
public:
    // Opens the library (every symbol resolved now, none made global) and
    // finds its entry points. Error 602 with the loader's text when the file
    // cannot be loaded; 400 when it lacks EffectMain or
    // PluginDataEntryFunction.
    static Result<std::shared_ptr<PluginLibrary>> Make(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // The path the library was opened from.
    const std::string& path() const { return path_; }
    // The folder of that path (the part before the last '/'; the whole path
    // when it has none).
    std::string folder() const;

    PF_EffectMainFunc effect_main() const { return effect_main_; }
    PF_PluginDataEntryFunc plugin_data_entry() const { return plugin_data_entry_; }
    // Null when the library has no GPU filter entry.
    PrGPUFilterEntryFunc gpu_filter_entry() const { return gpu_filter_entry_; }

    // Any exported symbol, or null.
    void* symbol(const std::string& name) const;

private:
    PluginLibrary() = default;

    std::string path_;
    void* handle_ = nullptr;
    PF_EffectMainFunc effect_main_ = nullptr;
    PF_PluginDataEntryFunc plugin_data_entry_ = nullptr;
    PrGPUFilterEntryFunc gpu_filter_entry_ = nullptr;
};

}  // namespace vorlance::testhost
