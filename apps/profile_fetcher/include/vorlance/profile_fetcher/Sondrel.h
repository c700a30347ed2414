#pragma once
// Sondrel's start-up: the command line, the window title, the settings it
// reads, and the run itself, callable in process so that options and exit
// codes can be exercised without a child process.
//
//   Sondrel --container <id> --title "Tavrel Ae/Pr"
//
// Options (getopt_long; arguments that are not options are ignored):
//   -c, --container <id>        the per-user container ("com.vorlance.test")
//   -d, --root-path <path>      root path handed to the services (empty)
//   -p, --disable-camera        no camera profiles; the window is 720 x 400
//   -m, --disable-print-media   no print media; the window is 720 x 400
//   -t, --title <text>          shown after "Vorlance Profiles: " ("Vorlance Plugin")
//   -i, --sign-without-user-id  user flags 0 instead of 1
//   --published-mode, --scale-mode-off   accepted, no effect (long form only)
//
// Exit codes: 0 after the window closed, without any argument (a warning that
// Sondrel is started by the host application), and at once on an unknown
// option or a missing option argument; 1 when the update services cannot be
// made or the update cannot run.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorlance/foundation/Settings.h"
#include "vorlance/profile_fetcher/ServiceSetup.h"

class Application;
class FetcherWidget;

namespace vorlance::platform::fetcher {
class FetcherController;
}

namespace vorlance::profile_fetcher {

struct sondrel_options_t {
    std::string container_id = "com.vorlance.test";
    std::string root_path;
    std::string title;  // as given; see sondrel_window_title
    uint8_t kinds = 7;  // bit 0 film, bit 1 print media, bit 2 camera
    bool camera_disabled = false;
    bool print_media_disabled = false;
    uint8_t user_flags = 1;

    bool operator==(const sondrel_options_t&) const = default;
};

// The options, or nothing when the command line holds an unknown option or
// lacks an option's argument (getopt_long has then written its diagnostic to
// the standard error stream). May reorder argv, as getopt_long does.
std::optional<sondrel_options_t> parse_sondrel_options(int argc, char** argv);

// "Vorlance Profiles: " and the title ("Vorlance Plugin" when empty), with
// " (profiles test mode)" when the profiles test mode is on.
std::string sondrel_window_title(const std::string& title, bool profiles_test_mode);

// The settings Sondrel reads, checked for form here and for presence by
// check_sondrel_settings.
struct sondrel_settings_t {
    bool production_mode = false;
    std::string service_url;
    std::string service_key;
    std::string client_name;
    std::vector<uint8_t> lut_key;
    std::string bundle_base_url;
    std::string bundle_access_token;
    std::string site_url;
};

// Error 605 or 604 of a refused settings file, or 604 for a malformed value.
Result<sondrel_settings_t> read_sondrel_settings(const Result<Settings>& settings);

// 604 when a value the update services need is not set: the headline the
// services would give (cloud_incomplete_text, or bundle_incomplete_text when
// only the bundle's values lack), every key that is missing, and the settings
// file they were looked for in (or where none was found).
Error check_sondrel_settings(const sondrel_settings_t& values, const Settings& settings);

// The configuration the update services are made from.
platform::fetcher::production_profile_service_config_t make_service_config(const sondrel_options_t& options,
                                                                           const sondrel_settings_t& settings);

// For tests: both may be empty.
struct sondrel_hooks_t {
    // Once the application object exists, before any box or window.
    std::function<void(Application&)> on_application;
    // After the window is built and before the update starts; an exception
    // from it is handled as one from the start.
    std::function<void(platform::fetcher::FetcherController&, FetcherWidget&)> before_start;
};

// The whole program, with argc and argv as main received them.
int run_sondrel(int argc, char** argv, const Result<Settings>& settings, const service_factory_maker_t& make_factory,
                const sondrel_hooks_t& hooks = {});

inline constexpr const char* launch_warning_text = "Please launch Sondrel from within the host application";
inline constexpr const char* services_failed_text = "Profile update services could not be initialized";
inline constexpr const char* update_failed_text = "The profile update stopped because of an unexpected error";
inline constexpr const char* cloud_incomplete_text = "Cloud profile service configuration is incomplete";
inline constexpr const char* bundle_incomplete_text = "Production profile bundle configuration is incomplete";

}  // namespace vorlance::profile_fetcher
