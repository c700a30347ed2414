// Sondrel, the profile fetcher.
#include <cstdio>
#include <cstdlib>

#include "vorlance/foundation/Settings.h"
#include "vorlance/platform/services/ServiceFactory.h"
#include "vorlance/profile_fetcher/Sondrel.h"

int main(int argc, char** argv) {
    const vorlance::profile_fetcher::service_factory_maker_t make_factory =
        [](const vorlance::platform::fetcher::production_profile_service_config_t& config,
           std::shared_ptr<vorlance::platform::fetcher::IProfileVerificationExecutor> executor) {
            return vorlance::platform::fetcher::make_production_profile_update_service_factory(config,
                                                                                               std::move(executor));
        };
    const int exit_code =
        vorlance::profile_fetcher::run_sondrel(argc, argv, vorlance::process_settings(), make_factory);
    // A download or a bundle installation may still run on its detached
    // thread: ending without the exit-time teardown of the libraries it uses
    // (the transfer library, its TLS layer, the log) keeps it from crashing or
    // leaving a file half-written; it writes to a side file that only a rename
    // makes current.
    std::fflush(nullptr);
    std::_Exit(exit_code);
}
