// Sondrel, the profile fetcher.
#include <cstdio>
#include <cstdlib>

#include "vorlance/foundation/Settings.h"
#include "vorlance/profile_fetcher/Sondrel.h"

int main(int argc, char** argv) {
    const int exit_code = vorlance::profile_fetcher::run_sondrel(argc, argv, vorlance::process_settings(),
                                                                 vorlance::profile_fetcher::refuse_service_factory);
    // A download or a bundle installation may still run on its detached
    // thread: ending without the exit-time teardown of the libraries it uses
    // (the transfer library, its TLS layer) keeps it from crashing or leaving a
    // file half-written; it writes to a side file that only a rename makes
    // current.
    std::fflush(nullptr);
    std::_Exit(exit_code);
}
