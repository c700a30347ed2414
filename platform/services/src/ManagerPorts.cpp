/*
 * Builds the state of a profile manager port and supplies what goes with it: display names, whole
 * percentages, the error for a failed check and a thread for the check's work.
 */
#include "vorlance/platform/services/ManagerPorts.h"

#include <cstdlib>
#include <thread>

namespace vorlance::platform::fetcher {

std::shared_ptr<manager_state_t> make_manager_state(profile_kind_t kind) {
    // Only the presence of the variable counts, so an empty value also turns test mode on.
    return std::make_shared<manager_state_t>(kind, std::getenv("VORLANCE_TEST_MODE_PROFILES") != nullptr);
}

std::string profile_display_name(const manager_state_t& state, const network::ProfileInfoProtocol& profile) {
    if (state.test_mode && state.kind != profile_kind_t::print) return profile.caption + " (" + profile.id + ")";
    return profile.caption;
}

uint64_t download_percent(uint64_t total_bytes, uint64_t bytes_done) {
    if (total_bytes == 0) return 0;
    // The fraction is cut off, so 199 of 200 bytes gives 99, and 210 of 200 is held at 100.
    const double percent = static_cast<double>(bytes_done) / static_cast<double>(total_bytes) * 100.0;
    return percent >= 100.0 ? 100 : static_cast<uint64_t>(percent);
}

fetcher_error_t check_failure(const std::exception_ptr& reason) {
    try {
        // A null reason throws nothing and ends at the fixed text below, as does an exception of a
        // foreign type.
        if (reason) std::rethrow_exception(reason);
    } catch (const Error& e) {
        return fetcher_error_t{2, e.message()};
    } catch (const std::exception& e) {
        return fetcher_error_t{2, e.what()};
    } catch (...) {
    }
    return fetcher_error_t{2, "Profile update check failed"};
}

void run_check_on_own_thread(std::function<void()> work) {
    // The work must not throw, since an exception that leaves a thread ends the process.
    std::thread([work = std::move(work)] { work(); }).detach();
}

// The three ports, compiled here once.
template class manager_port_t<film::UpdatesManager>;
template class manager_port_t<print::UpdatesManager>;
template class manager_port_t<camera::UpdatesManager>;

}  // namespace vorlance::platform::fetcher
