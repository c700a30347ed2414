/*
 * Fills the empty slots of the shared controller factories with makers of this plug-in's list
 * classes; a slot that is already set stays as it is. Device names are read each time that factory
 * runs, not at installation.
 */
#include <utility>

#include "vorlance/plugin/Lists.h"

namespace vorlance::plugin {

void install_list_factories(std::function<void()> reset_gate_cache) {
    ControllerFactories& f = controller_factories();
    using UserPointer = const std::shared_ptr<platform::User>&;
    if (!f.input) f.input = [](UserPointer user) { return std::make_unique<InputControls>(user); };
    if (!f.film) f.film = [](UserPointer user) { return std::make_unique<FilmControls>(user); };
    if (!f.print) f.print = [](UserPointer user) { return std::make_unique<PrintControls>(user); };
    if (!f.expand) f.expand = [] { return std::make_unique<ExpandControls>(); };
    if (!f.device) f.device = [] { return std::make_unique<DeviceControls>(gpu_device_names()); };
    if (!f.overscan) {
        // The lambda owns the callback and passes it to each OverscanControls it makes.
        f.overscan = [reset = std::move(reset_gate_cache)] { return std::make_unique<OverscanControls>(reset); };
    }
}

}  // namespace vorlance::plugin
