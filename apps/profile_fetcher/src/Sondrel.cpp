#include "vorlance/profile_fetcher/Sondrel.h"

#include <getopt.h>

#include <QCoreApplication>
#include <QMessageBox>

#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include "vorlance/platform/fetcher/FetcherController.h"
#include "vorlance/profile_fetcher/FetcherWidget.h"
#include "vorlance/profile_fetcher/SerialTaskExecutor.h"
#include "vorlance/ui/Application.h"

namespace vorlance::profile_fetcher {

using platform::fetcher::fetcher_config_t;
using platform::fetcher::FetcherController;
using platform::fetcher::IProfileUpdateServiceFactory;
using platform::fetcher::IProfileVerificationExecutor;
using platform::fetcher::production_profile_service_config_t;

namespace {

// Verification jobs of every kind, one after another on one worker thread.
class serial_profile_verification_executor_t : public IProfileVerificationExecutor {
public:
    void post(std::function<void()> job) override { executor_.post(std::move(job)); }

private:
    SerialTaskExecutor executor_;
};

enum long_only_option_t : int { published_mode_option = 256, scale_mode_off_option };

// A box of Sondrel's own, without parent. Its text may be an exception's, so
// it is shown as plain text.
void show_box(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QStringLiteral("Sondrel"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void show_failure(const std::exception_ptr& failure, const char* fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        show_box(QMessageBox::Critical, QString::fromUtf8(e.what()));
    } catch (...) {
        show_box(QMessageBox::Critical, QString::fromLatin1(fallback));
    }
}

}  // namespace

std::optional<sondrel_options_t> parse_sondrel_options(int argc, char** argv) {
    static const option long_options[] = {
        {"container", required_argument, nullptr, 'c'},
        {"root-path", required_argument, nullptr, 'd'},
        {"disable-camera", no_argument, nullptr, 'p'},
        {"disable-print-media", no_argument, nullptr, 'm'},
        {"title", required_argument, nullptr, 't'},
        {"published-mode", no_argument, nullptr, published_mode_option},
        {"scale-mode-off", no_argument, nullptr, scale_mode_off_option},
        {"sign-without-user-id", no_argument, nullptr, 'i'},
        {nullptr, 0, nullptr, 0},
    };
    sondrel_options_t options;
    // 0 restarts the scan completely, also for a second parse in one process.
    optind = 0;
    for (;;) {
        const int option = getopt_long(argc, argv, "c:d:pmt:i", long_options, nullptr);
        switch (option) {
            case -1:
                return options;
            case 'c':
                options.container_id = optarg;
                break;
            case 'd':
                options.root_path = optarg;
                break;
            case 'p':
                options.kinds &= uint8_t(~4u);
                options.camera_disabled = true;
                break;
            case 'm':
                options.kinds &= uint8_t(~2u);
                options.print_media_disabled = true;
                break;
            case 't':
                options.title = optarg;
                break;
            case 'i':
                options.user_flags = 0;
                break;
            case published_mode_option:
            case scale_mode_off_option:
                break;
            default:
                return std::nullopt;
        }
    }
}

std::string sondrel_window_title(const std::string& title, bool profiles_test_mode) {
    std::string window_title = "Vorlance Profiles: " + (title.empty() ? std::string("Vorlance Plugin") : title);
    if (profiles_test_mode) window_title += " (profiles test mode)";
    return window_title;
}

Result<sondrel_settings_t> read_sondrel_settings(const Result<Settings>& loaded) {
    if (!loaded) return fail(loaded.error());
    const Settings& settings = *loaded;
    sondrel_settings_t values;

    const Result<std::string> mode = settings.get_string(setting_key::production_mode);
    if (!mode) return fail(mode.error());
    if (*mode == "true") {
        values.production_mode = true;
    } else if (!mode->empty() && *mode != "false") {
        return fail(604, format_error("setting %s must be true or false", setting_key::production_mode));
    }

    // Signed calls go to the service address alone: one that is not https
    // refuses the start here rather than fail every call of the run.
    Result<std::string> service_url = settings.get_https_address(setting_key::service_url);
    if (!service_url) return fail(service_url.error());
    values.service_url = std::move(*service_url);

    // The bundle's download carries the access token: in a production
    // installation its address must be https as well. A cloud run does not
    // use it.
    Result<std::string> bundle_base_url = values.production_mode
                                              ? settings.get_https_address(setting_key::bundle_base_url)
                                              : settings.get_string(setting_key::bundle_base_url);
    if (!bundle_base_url) return fail(bundle_base_url.error());
    values.bundle_base_url = std::move(*bundle_base_url);

    const std::pair<const char*, std::string*> texts[] = {
        {setting_key::service_key, &values.service_key},
        {setting_key::client_name, &values.client_name},
        {setting_key::bundle_access_token, &values.bundle_access_token},
        {setting_key::site_url, &values.site_url},
    };
    for (const auto& [key, target] : texts) {
        Result<std::string> text = settings.get_string(key);
        if (!text) return fail(text.error());
        *target = std::move(*text);
    }

    Result<std::vector<uint8_t>> lut_key = settings.get_hex_bytes(setting_key::profile_lut_key, 32);
    if (!lut_key) return fail(lut_key.error());
    values.lut_key = std::move(*lut_key);
    return values;
}

Error check_sondrel_settings(const sondrel_settings_t& values, const Settings& settings) {
    std::vector<const char*> missing;
    if (values.service_url.empty()) missing.push_back(setting_key::service_url);
    if (values.service_key.empty()) missing.push_back(setting_key::service_key);
    if (values.client_name.empty()) missing.push_back(setting_key::client_name);
    if (values.lut_key.empty()) missing.push_back(setting_key::profile_lut_key);
    const bool cloud_incomplete = !missing.empty();
    if (values.production_mode) {
        if (values.bundle_base_url.empty()) missing.push_back(setting_key::bundle_base_url);
        if (values.bundle_access_token.empty()) missing.push_back(setting_key::bundle_access_token);
    }
    if (missing.empty()) return Error();
    std::string keys;
    for (const char* key : missing) keys += std::string(keys.empty() ? "" : ", ") + key;
    std::string where;
    if (!settings.source().empty()) {
        where = "in the settings file " + settings.source();
    } else {
        const std::string path = Settings::default_path();
        where = "as no settings file was found (" + (path.empty() ? std::string() : "none at " + path + "; ") +
                "the environment variable " + settings_file_variable + " may name one)";
    }
    return Error(604, std::string(cloud_incomplete ? cloud_incomplete_text : bundle_incomplete_text) + ": " +
                          (missing.size() == 1 ? "the setting " : "the settings ") + keys +
                          (missing.size() == 1 ? " is" : " are") + " missing " + where);
}

production_profile_service_config_t make_service_config(const sondrel_options_t& options,
                                                        const sondrel_settings_t& settings) {
    production_profile_service_config_t config;
    if (!settings.service_url.empty()) {
        std::string address = settings.service_url;
        if (address.back() == '/') address.pop_back();
        config.update_api_url = address + "/v1/api";
    }
    config.container_id = options.container_id;
    config.service_key = settings.service_key;
    config.client_name = settings.client_name;
    config.root_path = options.root_path;
    if (settings.production_mode) {
        config.bundle_base_url = settings.bundle_base_url;
        config.bundle_access_token = settings.bundle_access_token;
    }
    config.lut_key = settings.lut_key;
    config.user_flags = options.user_flags;
    return config;
}

int run_sondrel(int argc, char** argv, const Result<Settings>& settings, const service_factory_maker_t& make_factory,
                const sondrel_hooks_t& hooks) {
    const bool without_arguments = argc <= 1;
    const std::optional<sondrel_options_t> options = parse_sondrel_options(argc, argv);
    if (!options) return 0;

    const bool test_mode = std::getenv("VORLANCE_TEST_MODE_PROFILES") != nullptr;
    const std::string window_title = sondrel_window_title(options->title, test_mode);
    // The toolkit reads options of its own from the arguments it is given and
    // would take Sondrel's: "--title" would become the title of the first
    // window, in place of the one composed above. It gets the program's name
    // alone.
    char program_name[] = "Sondrel";
    int toolkit_argc = 1;
    char* toolkit_argv[] = {argc > 0 && argv[0] ? argv[0] : program_name, nullptr};
    Application application(toolkit_argc, toolkit_argv, window_title);
    ui::install_application_icon();
    if (hooks.on_application) hooks.on_application(application);

    if (without_arguments) {
        show_box(QMessageBox::Warning, QString::fromLatin1(launch_warning_text));
        return 0;
    }

    FetcherController controller;
    // Of the settings only these outlive the services' making; the secrets go
    // to the services alone.
    bool production_mode = false;
    QString site_url;
    try {
        auto executor = std::make_shared<serial_profile_verification_executor_t>();
        Result<sondrel_settings_t> values = read_sondrel_settings(settings);
        if (!values) throw std::runtime_error(values.error().message());
        if (const Error incomplete = check_sondrel_settings(*values, *settings)) {
            throw std::runtime_error(incomplete.message());
        }
        production_mode = values->production_mode;
        site_url = QString::fromStdString(values->site_url);
        std::shared_ptr<IProfileUpdateServiceFactory> factory =
            make_factory(make_service_config(*options, *values), std::move(executor));
        // A production run asks for its bundle service first thing. Asking
        // here lets a missing bundle address or token end the start-up with
        // the factory's own text, as every other missing value does, rather
        // than fail the run inside the window.
        if (production_mode && factory) factory->create_bundle_service();
        controller.initialize(std::move(factory));
    } catch (...) {
        show_failure(std::current_exception(), services_failed_text);
        return 1;
    }

    // The window, the start and the event loop are guarded the same way: an
    // exception there must not end the program without a word.
    int exit_code = 0;
    std::exception_ptr failure;
    try {
        QObject::connect(&controller, &FetcherController::finished, &application, [] { QCoreApplication::exit(0); });
        FetcherWidget window(options->kinds, &controller, site_url);
        const QString title = QString::fromStdString(window_title);
        window.setWindowTitle(title);
        window.setWindowIconText(title);
        const bool reduced = options->camera_disabled || options->print_media_disabled;
        const QSize size(720, reduced ? 400 : 480);
        window.setMinimumSize(size);
        window.setMaximumSize(size);
        if (hooks.before_start) hooks.before_start(controller, window);
        // The window comes first: the run's checks wait for the service on
        // threads of their own, and the window shows them waiting, with Close
        // at hand.
        window.show();
        const uint8_t mode = production_mode ? 1 : 0;
        controller.start(fetcher_config_t{mode, options->kinds});
        exit_code = application.exec();
    } catch (...) {
        // Shown once the window is gone.
        failure = std::current_exception();
    }
    if (failure) {
        show_failure(failure, update_failed_text);
        return 1;
    }
    return exit_code;
}

}  // namespace vorlance::profile_fetcher
