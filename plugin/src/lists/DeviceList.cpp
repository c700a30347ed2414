// The Device pop-up, from the device cache of the GPU backend the plug-in
// module is built with.

#include <exception>
#include <utility>

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/plugin/Lists.h"

namespace vorlance::plugin {

std::vector<std::string> gpu_device_names() {
    std::vector<std::string> names;
    try {
        for (const void* device : gpu_device_cache::instance().get_device_list())
            names.push_back(device ? get_gpu_device_name(device) : "unknown");
    } catch (const std::exception& e) {
        log_message(true, " **** GPU device list: %s", e.what());
        names.clear();
    }
    return names;
}

DeviceControls::DeviceControls(std::vector<std::string> names) : names_(std::move(names)) {}

std::string DeviceControls::device_items() const {
    return join_popup_items(names_);
}

int32_t DeviceControls::device_count() const {
    return int32_t(names_.size());
}

}  // namespace vorlance::plugin
