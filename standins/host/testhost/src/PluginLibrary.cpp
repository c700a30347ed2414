#include "vorlance/testhost/PluginLibrary.h"

#include <dlfcn.h>

#include "vorlance/foundation/Files.h"

namespace vorlance::testhost {

std::string plugin_file_name(Backend backend) {
    return backend == Backend::opencl ? "libTavrelOpenCL.so" : "libTavrelCUDA.so";
}

namespace {

#ifdef VORLANCE_TESTHOST_KEEP_PLUGINS_MAPPED
// The address sanitizer builds leave a closed plug-in mapped until the process
// ends: the leak check at exit then still reads the plug-in's globals (which
// hold its process-long objects, such as the error category and the database
// path registry, never destroyed by design) and names its functions in the
// stacks it prints.
constexpr int keep_mapped = RTLD_NODELETE;
#else
constexpr int keep_mapped = 0;
#endif

}  // namespace

Result<std::shared_ptr<PluginLibrary>> PluginLibrary::Make(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | keep_mapped);
    if (!handle) {
        const char* reason = dlerror();
        return fail(602, format_string("The plug-in %s could not be loaded: %s", path.c_str(),
                                       reason ? reason : "unknown reason"));
    }
    std::shared_ptr<PluginLibrary> library(new PluginLibrary());
    library->path_ = path;
    library->handle_ = handle;
    library->effect_main_ = reinterpret_cast<PF_EffectMainFunc>(dlsym(handle, "EffectMain"));
    library->plugin_data_entry_ = reinterpret_cast<PF_PluginDataEntryFunc>(dlsym(handle, "PluginDataEntryFunction"));
    library->gpu_filter_entry_ = reinterpret_cast<PrGPUFilterEntryFunc>(dlsym(handle, "xGPUFilterEntry"));
    if (!library->effect_main_ || !library->plugin_data_entry_)
        return fail(400, format_string("The plug-in %s lacks EffectMain or PluginDataEntryFunction", path.c_str()));
    return library;
}

PluginLibrary::~PluginLibrary() {
    if (handle_) dlclose(handle_);
}

std::string PluginLibrary::folder() const {
    const size_t cut = path_.rfind(path_separator);
    return cut == std::string::npos ? path_ : path_.substr(0, cut);
}

void* PluginLibrary::symbol(const std::string& name) const {
    return dlsym(handle_, name.c_str());
}

}  // namespace vorlance::testhost
