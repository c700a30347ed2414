// Sondrel run in process: options and exit codes as one table, the settings
// and the factory's refusals, failures after start-up, and whole runs through
// the window with services that answer from other threads.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FakeServices.h"
#include "ModalDriver.h"
#include "SondrelHarness.h"
#include "TestEnv.h"
#include "vorlance/platform/fetcher/FetcherController.h"
#include "vorlance/profile_fetcher/FetcherWidget.h"
#include "vorlance/profile_fetcher/ProgressWidget.h"
#include "vorlance/profile_fetcher/Sondrel.h"

namespace vorlance::profile_fetcher {
namespace {

namespace fs = std::filesystem;
using platform::fetcher::fetcher_error_t;
using platform::fetcher::fetcher_result_t;
using platform::fetcher::fetcher_snapshot_t;
using platform::fetcher::FetcherController;
using platform::fetcher::IProfileUpdateServiceFactory;
using platform::fetcher::IProfileVerificationExecutor;
using platform::fetcher::production_profile_service_config_t;
using platform::fetcher::testing::fake_factory_t;
using platform::fetcher::testing::fake_request_t;
using platform::fetcher::testing::operation_t;
using platform::fetcher::testing::worker_t;
using K = platform::fetcher::profile_kind_t;
using testing::case_dir;
using testing::finished_run_t;
using testing::outcome_t;
using testing::row_texts_t;
using testing::settings_file;
using ui::testing::ModalDriver;
using vorlance::testing::ScopedEnv;

// These 64 hex digits decode to 32 bytes. The pattern makes single bytes easy to check: the first
// is 0x00, the second 0x11 and the last 0xff, as the service configuration test expects.
const std::string lut_key_hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The text in extra is pasted in just before the closing brace, so it has to begin with a comma to
// keep the JSON well formed. Nothing stops it from naming a member that is already there, and the
// test of a service address given twice relies on that.
std::string cloud_settings_json(const std::string& extra = "") {
    return R"({"service_url": "https://127.0.0.1:8443/", "service_key": "3yZe7d", "client_name": "Vorlance Sondrel T",)"
           R"( "profile_lut_key": ")" +
           lut_key_hex +
           R"(", "site_url": "https://www.example.com", "bundle_base_url": "https://bundles.example.com",)"
           R"( "bundle_access_token": "token-1")" +
           extra + "}";
}

// The harness over the cloud settings above, with fake services.
class Harness : public testing::Harness {
public:
    // Each harness starts from complete cloud settings, so a test replaces harness.settings only
    // when the settings are what it examines, and does so before calling run.
    Harness() : testing::Harness(settings_file(cloud_settings_json())) {}
};

// A factory maker that does what `make` does, whatever it is given.
service_factory_maker_t factory_that(std::function<std::shared_ptr<IProfileUpdateServiceFactory>()> make) {
    // The maker holds its own copy of make, so it can be called after the caller's lambda has
    // gone. Both arguments are ignored, which means that the executor handed in is not kept by
    // anything made here.
    return [make](const production_profile_service_config_t&, std::shared_ptr<IProfileVerificationExecutor>) {
        return make();
    };
}

TEST(SondrelRun, OptionsAndExitCodes) {
    // The defaults describe a run with every option left out, so a row names only what its
    // arguments change. Designated initializers must follow the order of declaration, so a new
    // field has to go where the existing rows can still name theirs in order.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool window = true;  // false: ends with 0 at once
        const char* title = "Vorlance Plugin";
        // The window is 480 high with all three kinds and 400 as soon as one is disabled;
        // disabling both optional kinds does not shrink it further.
        int height = 480;
        // A bit mask: print media counts 2 and camera 4, with 1 left for film, which no option
        // here removes. Disabling camera gives 7 - 4 = 3, disabling print media gives 7 - 2 = 5,
        // and disabling both leaves 1.
        int kinds = 7;  // of the run started; -1 when none starts
        const char* container = "com.vorlance.test";
        const char* root = "";
        int user_flags = 1;
        // Null and the empty string are different cases: a variable that is set but empty still
        // turns test mode on, as the row with the changed title shows.
        const char* test_mode = nullptr;  // the variable's value; unset when null
        int exit_code = 0;
        const char* box = nullptr;  // the text of Sondrel's own box, when one comes
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Called once the harness exists and before run, so it can swap the factory or hook into
        // the start.
        std::function<void(Harness&)> arrange = nullptr;
    };
    // The lambda's return type is spelled out because its body only throws. It would otherwise be
    // deduced as void and could not be stored as a function returning a shared pointer.
    const auto refusing_factory = [](Harness& h) {
        h.factory = factory_that([]() -> std::shared_ptr<IProfileUpdateServiceFactory> {
            throw std::invalid_argument("Cloud profile service configuration is incomplete");
        });
    };
    // This throws at a point where the factory has been called and the window exists, but before a
    // run has begun. That is why its row still expects a window and one factory call, yet has -1
    // for kinds.
    const auto throwing_start = [](Harness& h) {
        h.window_ready = [](FetcherController&, FetcherWidget&) { throw std::runtime_error("start failed"); };
    };
    const Case cases[] = {
        {.what = "no argument at all",
         .args = {},
         .window = false,
         .box = "Please launch Sondrel from within the host application",
         .icon = QMessageBox::Warning},
        {.what = "only non-option arguments", .args = {"one", "two"}},
        {.what = "the host's start",
         .args = {"--container", "c1", "--title", "Tavrel Ae/Pr"},
         .title = "Tavrel Ae/Pr",
         .container = "c1"},
        {.what = "short options",
         .args = {"-c", "c2", "-t", "T", "-d", "/srv/root", "-i"},
         .title = "T",
         .container = "c2",
         .root = "/srv/root",
         .user_flags = 0},
        {.what = "an empty title", .args = {"--title", ""}},
        {.what = "test mode with an empty value",
         .args = {"-t", "X"},
         .title = "X (profiles test mode)",
         .test_mode = ""},
        {.what = "no effect options", .args = {"--published-mode", "--scale-mode-off"}},
        {.what = "both disabled", .args = {"--disable-camera", "--disable-print-media"}, .height = 400, .kinds = 1},
        {.what = "camera disabled twice", .args = {"-p", "--disable-camera"}, .height = 400, .kinds = 3},
        {.what = "print media disabled", .args = {"-m"}, .height = 400, .kinds = 5},
        {.what = "-f is unknown", .args = {"-f"}, .window = false},
        {.what = "-o is unknown", .args = {"-c", "x", "-o"}, .window = false},
        {.what = "an unknown long option", .args = {"--bogus"}, .window = false},
        {.what = "a missing argument", .args = {"--container"}, .window = false},
        {.what = "a factory refusal",
         .args = {"-c", "x"},
         .window = false,
         .exit_code = 1,
         .box = "Cloud profile service configuration is incomplete",
         .icon = QMessageBox::Critical,
         .arrange = refusing_factory},
        {.what = "a throwing start",
         .args = {"-c", "x"},
         .kinds = -1,
         .container = "x",
         .exit_code = 1,
         .box = "start failed",
         .icon = QMessageBox::Critical,
         .arrange = throwing_start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the harness, so the variable has its value for the harness's whole life,
        // and each row gets its own setting.
        ScopedEnv test_mode("VORLANCE_TEST_MODE_PROFILES", c.test_mode);
        Harness harness;
        harness.expected_boxes = c.box ? 1 : 0;
        if (c.arrange) c.arrange(harness);
        const outcome_t out = harness.run(c.args);
        EXPECT_EQ(out.exit_code, c.exit_code);
        EXPECT_EQ(out.window, c.window);
        if (c.box) {
            // An assertion rather than an expectation, because the lines below index the first
            // box. A failure here leaves the whole test, so later rows are not tried.
            ASSERT_EQ(out.boxes.size(), 1u);
            EXPECT_EQ(out.boxes[0].title, "Sondrel");
            EXPECT_EQ(out.boxes[0].text, c.box);
            EXPECT_EQ(out.boxes[0].icon, c.icon);
        } else {
            EXPECT_TRUE(out.boxes.empty());
            EXPECT_EQ(out.application, c.window) << "an early end comes before any window or box";
        }
        if (!c.window) {
            // The factory refusal is the one windowless row left out, since its factory has to be
            // called in order to refuse. The row without arguments does show a box but must still
            // end before any service is made.
            if (c.args.empty() || !c.box) {
                EXPECT_EQ(out.factory_calls, 0) << "no service is made";
            }
            // What follows describes a window and the configuration behind it, which a row without
            // a window has no values for.
            continue;
        }
        // The row's title is the part after the fixed prefix. With "-t X" in test mode the whole
        // becomes "Vorlance Profiles: X (profiles test mode)".
        const QString title = QString("Vorlance Profiles: ") + c.title;
        EXPECT_EQ(out.window_title, title);
        // The throwing start is the one row with a window and a nonzero exit code. It fails while
        // the window is being made ready, so the title as shown is not demanded of it.
        if (c.exit_code == 0) {
            EXPECT_EQ(out.shown_title.toStdString(), title.toStdString()) << "as the toolkit shows it";
        }
        EXPECT_EQ(out.icon_text, title);
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        EXPECT_EQ(out.minimum, QSize(720, c.height));
        EXPECT_EQ(out.maximum, QSize(720, c.height));
        EXPECT_EQ(out.kinds, c.kinds);
        EXPECT_EQ(out.factory_calls, 1);
        EXPECT_EQ(out.config.container_id, c.container);
        EXPECT_EQ(out.config.root_path, c.root);
        EXPECT_EQ(out.config.user_flags, c.user_flags);
    }
}

TEST(SondrelRun, TheApplicationIconInSevenSizes) {
    Harness harness;
    const outcome_t out = harness.run({"-c", "x"});
    // The extra parentheses are needed because the preprocessor would otherwise take the commas
    // inside the braces as separators between macro arguments.
    EXPECT_EQ(out.icon_sizes,
              (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}, {512, 512}}));
}

TEST(SondrelRun, TheServiceConfigurationFromTheSettings) {
    struct Case {
        const char* what;
        std::string json;
        bool production;
    };
    // A missing production_mode and the string "false" must give the same cloud configuration. The
    // value is a JSON string in these rows, not a JSON boolean.
    const Case cases[] = {
        {"cloud", cloud_settings_json(), false},
        {"cloud, said so", cloud_settings_json(R"(, "production_mode": "false")"), false},
        {"production", cloud_settings_json(R"(, "production_mode": "true")"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness harness;
        harness.settings = settings_file(c.json);
        ASSERT_TRUE(harness.settings.has_value());
        const outcome_t out = harness.run({"--container", "c9", "-d", "/r"});
        EXPECT_EQ(out.exit_code, 0);
        const production_profile_service_config_t& config = out.config;
        // The service address in the settings already ends in a slash, and the API path is joined
        // to it without doubling that slash.
        EXPECT_EQ(config.update_api_url, "https://127.0.0.1:8443/v1/api");
        EXPECT_EQ(config.container_id, "c9");
        EXPECT_EQ(config.service_key, "3yZe7d");
        EXPECT_EQ(config.client_name, "Vorlance Sondrel T");
        EXPECT_EQ(config.root_path, "/r");
        // The bundle address and token stand in the settings of every row, but reach the services
        // only in production. A cloud run gets empty strings even though values were configured.
        EXPECT_EQ(config.bundle_base_url, c.production ? "https://bundles.example.com" : "");
        EXPECT_EQ(config.bundle_access_token, c.production ? "token-1" : "");
        // The size is asserted first because the checks below read as far as index 31.
        ASSERT_EQ(config.lut_key.size(), 32u);
        EXPECT_EQ(config.lut_key[0], 0x00);
        EXPECT_EQ(config.lut_key[1], 0x11);
        EXPECT_EQ(config.lut_key[31], 0xff);
        EXPECT_EQ(config.user_flags, 1);
        ASSERT_NE(harness.executor, nullptr) << "the factory gets the verification executor";
        // The run that was started: production runs take the bundle first.
        EXPECT_EQ(harness.fake->created().empty() ? "" : harness.fake->created().front(),
                  c.production ? "bundle" : "0");
    }
}

TEST(SondrelRun, TheExecutorRunsJobsOffTheMainThread) {
    Harness harness;
    std::atomic<bool> ran{false};
    // A plain variable is enough here because the job writes it before it stores the atomic flag.
    // Once the test has loaded the flag as true, the write to this variable is visible to it as
    // well.
    std::thread::id where;
    harness.window_ready = [&](FetcherController& controller, FetcherWidget&) {
        harness.executor->post([&] {
            where = std::this_thread::get_id();
            ran = true;
        });
        // The close is queued instead of called directly, so this callback returns first and the
        // controller closes from the event loop. Naming the controller as context drops the call
        // if the controller is destroyed earlier.
        QTimer::singleShot(0, &controller, [&controller] { controller.close(); });
    };
    EXPECT_EQ(harness.run({"-c", "x"}).exit_code, 0);
    // The factory's reference keeps it until the controller is gone.
    std::weak_ptr<IProfileVerificationExecutor> watch = harness.executor;
    // The harness's own reference has to go first, or it would keep the executor alive and the
    // weak pointer could not expire. If the pointer has expired after this, nothing in the
    // finished run still holds the executor.
    harness.executor.reset();
    EXPECT_TRUE(watch.expired()) << "released with the services";
    EXPECT_TRUE(ran.load());
    EXPECT_NE(where, std::this_thread::get_id());
}

TEST(SondrelRun, RefusalsBeforeTheWindowEndWithACriticalBoxAndOne) {
    struct Case {
        const char* what;
        std::function<void(Harness&)> arrange;
        // When set, the box must show exactly this text. When empty, the box only has to contain
        // part, which suits messages with wording or paths the row does not spell out.
        std::string text;
        bool factory_called;
        std::string part = "";  // with text empty: a part of the box's text
    };
    std::string http_service = cloud_settings_json();
    // The 8 is the length of the secure scheme with its colon and slashes, so only the scheme
    // changes and the host, port and path stay. The same is done for the bundle address below,
    // whose settings also switch production on, since its row is about a production installation.
    http_service.replace(http_service.find("https://127.0.0.1"), 8, "http://");
    std::string http_bundle = cloud_settings_json(R"(, "production_mode": "true")");
    http_bundle.replace(http_bundle.find("https://bundles"), 8, "http://");
    // Two groups share the table. Faults in the settings must be reported before the factory is
    // called, while a throwing or null factory has been called by then. A thrown int carries no
    // message, so a fixed text stands in for it. The key "0011" decodes to 2 bytes where 32 are
    // needed, and its message must name the setting.
    const Case cases[] = {
        {"the factory throws something else",
         [](Harness& h) {
             h.factory = factory_that([]() -> std::shared_ptr<IProfileUpdateServiceFactory> { throw 7; });
         },
         "Profile update services could not be initialized", true},
        {"no factory", [](Harness& h) { h.factory = factory_that([] { return nullptr; }); },
         "Fetcher service factory must not be null", true},
        {"a refused settings file", [](Harness& h) { h.settings = fail(605, "settings file refused"); },
         "settings file refused", false},
        {"a malformed run mode",
         [](Harness& h) { h.settings = settings_file(cloud_settings_json(R"(, "production_mode": "yes")")); },
         "Vorlance error: setting production_mode must be true or false", false},
        {"a malformed key", [](Harness& h) { h.settings = settings_file(R"({"profile_lut_key": "0011"})"); }, "", false,
         "profile_lut_key"},
        {"a service address that is not https", [&](Harness& h) { h.settings = settings_file(http_service); }, "",
         false, "must be an https:// address"},
        {"a bundle address that is not https in a production installation",
         [&](Harness& h) { h.settings = settings_file(http_bundle); }, "", false,
         "setting bundle_base_url in {file} must be an https:// address"},
        {"a service address named twice",
         [](Harness& h) {
             // The second address comes after the valid one in the same object. The file must be
             // refused as a whole, not settled by letting either of the two win.
             h.settings = settings_file(cloud_settings_json(R"(, "service_url": "http://evil.invalid")"));
         },
         "", false, "is refused: member service_url appears twice in one object"},
        {"markup in the refusal",
         [](Harness& h) {
             // The message must reach the box's text unchanged, with its angle brackets neither
             // stripped nor escaped.
             h.factory = factory_that([]() -> std::shared_ptr<IProfileUpdateServiceFactory> {
                 throw std::runtime_error("<b>no</b> service");
             });
         },
         "<b>no</b> service", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness harness;
        harness.expected_boxes = 1;
        c.arrange(harness);
        const outcome_t out = harness.run({"--container", "x"});
        EXPECT_EQ(out.exit_code, 1);
        EXPECT_FALSE(out.window);
        EXPECT_EQ(out.factory_calls > 0, c.factory_called);
        ASSERT_EQ(out.boxes.size(), 1u);
        EXPECT_EQ(out.boxes[0].title, "Sondrel");
        EXPECT_EQ(out.boxes[0].icon, QMessageBox::Critical);
        if (c.text.empty()) {
            std::string part = c.part;
            // The path of the settings file is not known when the table is written, so it is
            // filled in here from the settings the row installed. The 6 is the length of the
            // placeholder.
            if (const auto at = part.find("{file}"); at != std::string::npos) {
                part.replace(at, 6, harness.settings->source());
            }
            EXPECT_TRUE(out.boxes[0].text.contains(QString::fromStdString(part))) << out.boxes[0].text.toStdString();
        } else {
            EXPECT_EQ(out.boxes[0].text, QString::fromStdString(c.text));
        }
    }
}

// Without any settings file the box says where one was looked for.
TEST(SondrelRun, UnsetValuesWithoutASettingsFileSayWhereItWasLookedFor) {
    Harness harness;
    // Default-constructed settings have no file behind them, so the values the cloud configuration
    // needs are all unset and the message has to list the four of them together.
    harness.settings = Settings();
    harness.expected_boxes = 1;
    const outcome_t out = harness.run({"--container", "x"});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.factory_calls, 0);
    ASSERT_EQ(out.boxes.size(), 1u);
    // The per-user file of this environment (the toolkit reads its own
    // configuration from the same folders, so the test leaves them as they are).
    const std::string per_user = Settings::default_path();
    // The expected message is built from this path, so an empty one would make the comparison
    // below meaningless.
    ASSERT_FALSE(per_user.empty());
    EXPECT_EQ(out.boxes[0].text.toStdString(),
              "Cloud profile service configuration is incomplete: the settings service_url, service_key, "
              "client_name, profile_lut_key are missing as no settings file was found (none at " +
                  per_user + "; the environment variable VORLANCE_SETTINGS may name one)");
}

TEST(SondrelRun, FailuresInTheEventLoopEndWithACriticalBoxAndOne) {
    struct Case {
        const char* what;
        std::function<void(FetcherController&, FetcherWidget&)> fail;
        const char* text;
    };
    const Case cases[] = {
        {"an exception in the event loop",
         [](FetcherController& controller, FetcherWidget&) {
             // The throw is put on a timer so that it happens inside the running event loop, after
             // the start has succeeded. Thrown directly from this callback it would repeat the
             // throwing start of the options table.
             QTimer::singleShot(0, &controller, [] { throw std::runtime_error("handler failed"); });
         },
         "handler failed"},
        {"something else in the event loop",
         [](FetcherController& controller, FetcherWidget&) { QTimer::singleShot(0, &controller, [] { throw 3; }); },
         "The profile update stopped because of an unexpected error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness harness;
        harness.expected_boxes = 1;
        harness.window_ready = c.fail;
        const outcome_t out = harness.run({"--container", "x"});
        EXPECT_EQ(out.exit_code, 1);
        ASSERT_EQ(out.boxes.size(), 1u);
        EXPECT_EQ(out.boxes[0].text, c.text);
        EXPECT_EQ(out.boxes[0].icon, QMessageBox::Critical);
    }
}

// --- whole runs --------------------------------------------------------------

// Services that answer every request from a worker thread, as the real ones do.
void answer_from(worker_t& worker, fake_factory_t& fake, uint64_t new_films) {
    for (K kind : {K::film, K::print, K::camera}) {
        auto& service = *fake.service(kind);
        const uint64_t count = kind == K::film ? new_films : 0;
        service.before_return(operation_t::check, [&worker, kind, count](fake_request_t& r) {
            // The job takes copies of the callbacks and the generation, because it runs on the
            // worker after the hook has returned. The generation goes back with the answer, which
            // ties it to the request that asked.
            worker.post([c = r.check, g = r.generation, kind, count] { c.on_result({g, kind, count}); });
        });
        service.before_return(operation_t::fetch, [&worker, kind](fake_request_t& r) {
            // Progress comes in two steps with different names, so a test can tell whether the row
            // keeps the last one. The result of 9 differs from the check's count on purpose: a row
            // showing 9 would have taken its count from the wrong phase.
            worker.post([c = r.run, g = r.generation, kind] {
                c.on_progress({g, kind, 50, "Portra 400"});
                c.on_progress({g, kind, 100, "Portra 800"});
                c.on_result({g, kind, 9});
            });
        });
        service.before_return(operation_t::verify, [&worker, kind](fake_request_t& r) {
            // Only the camera names a profile while verifying. The other kinds send an empty name,
            // which must not wipe out a name shown earlier, so the film row still reads "Portra
            // 800" from its fetch.
            worker.post([c = r.run, g = r.generation, kind] {
                c.on_progress({g, kind, 100, kind == K::camera ? "Alexa 35" : ""});
                c.on_result({g, kind, 3});
            });
        });
    }
    fake.bundle()->before_return(operation_t::update, [&worker](fake_request_t& r) {
        // One bundle answer carries the counts for all three kinds in the order film, print,
        // camera: the film row later shows 4 and the camera row 6.
        worker.post([c = r.bundle, g = r.generation] {
            c.on_progress({g, 40});
            c.on_progress({g, 100});
            c.on_result({g, {4, 5, 6}});
        });
    });
}

TEST(SondrelRun, CloudRunFollowedToSucceededThenOk) {
    worker_t worker;  // outlives the run: late jobs post into a closed dispatcher
    Harness harness;
    answer_from(worker, *harness.fake, 2);
    finished_run_t done;
    harness.window_ready = [&](FetcherController& controller, FetcherWidget& window) {
        // This helper follows the run, presses OK at its end, and leaves the snapshots and row
        // texts in done. They have to be collected while the window exists, because run returns
        // only after it has closed.
        testing::press_ok_when_done(controller, window, done);
    };
    const outcome_t out = harness.run({"--container", "c1", "--title", "Tavrel Ae/Pr"});
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_EQ(done.rows.size(), 3u);
    EXPECT_EQ(done.snapshots.back().result, fetcher_result_t::succeeded);
    // The rows are indexed by the numeric value of the kind, which the size check above makes
    // possible.
    const row_texts_t film = done.rows[size_t(K::film)], print = done.rows[size_t(K::print)],
                      camera = done.rows[size_t(K::camera)];
    EXPECT_EQ(film.title, "Verify Films:");
    EXPECT_EQ(film.count, "2") << "the profiles the check found";
    EXPECT_EQ(film.profile, "Portra 800") << "the last name reported stays";
    EXPECT_EQ(film.percent, 100);
    EXPECT_EQ(print.title, "Verify Print Media:");
    EXPECT_EQ(camera.title, "Verify Cameras:");
    EXPECT_EQ(camera.profile, "Alexa 35");
    // The film check reported 2 new profiles and so led to one fetch, for the whole kind and not
    // per profile. The print check reported 0, so its fetch is skipped.
    EXPECT_EQ(harness.fake->service(K::film)->count(operation_t::fetch), 1u);
    EXPECT_EQ(harness.fake->service(K::print)->count(operation_t::fetch), 0u);
    bool saw_fetching = false;
    // Fetching is a passing state that the last snapshot no longer shows, so the whole history is
    // searched.
    for (const auto& s : done.snapshots)
        saw_fetching = saw_fetching || s.film.status == platform::fetcher::fetcher_phase_status_t::fetching;
    EXPECT_TRUE(saw_fetching);
}

TEST(SondrelRun, ProductionRunShowsTheBundleInTheFilmRow) {
    worker_t worker;
    Harness harness;
    harness.settings = settings_file(cloud_settings_json(R"(, "production_mode": "true")"));
    // The film check answers 0 here, so the 4 expected in the film row can only have come from the
    // bundle.
    answer_from(worker, *harness.fake, 0);
    finished_run_t done;
    harness.window_ready = [&](FetcherController& controller, FetcherWidget& window) {
        testing::press_ok_when_done(controller, window, done);
    };
    const outcome_t out = harness.run({"--container", "c1"});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(harness.fake->created().front(), "bundle");
    ASSERT_EQ(done.rows.size(), 3u);
    EXPECT_EQ(done.snapshots.back().result, fetcher_result_t::succeeded);
    // The download text is replaced once the film row moves on, so it is looked for among all
    // texts the row has shown, not in its final state.
    EXPECT_NE(std::find(done.film_profiles.begin(), done.film_profiles.end(), "downloading profiles bundle"),
              done.film_profiles.end());
    EXPECT_EQ(done.rows[size_t(K::film)].title, "Verify Films:");
    EXPECT_EQ(done.rows[size_t(K::film)].count, "4") << "the bundle's count";
    EXPECT_EQ(done.rows[size_t(K::camera)].count, "6");
}

TEST(SondrelRun, AFailedCheckShowsOneErrorBox) {
    worker_t worker;
    Harness harness;
    answer_from(worker, *harness.fake, 0);
    // Set after answer_from, so that this failure takes the place of the successful film check
    // installed there.
    harness.fake->service(K::film)->before_return(operation_t::check, [&worker](fake_request_t& r) {
        worker.post([c = r.check, g = r.generation] {
            c.on_failure({g, K::film, fetcher_error_t{2, "Profile list <b>refused</b>"}});
        });
    });
    std::vector<QString> errors;
    // Both start as the opposite of what is expected, so the test also fails if the timer below
    // does not fire.
    bool close_enabled = false, ok_enabled = true;
    FetcherWidget* shown = nullptr;
    harness.window_ready = [&](FetcherController&, FetcherWidget& window) { shown = &window; };
    // The handler works on the error box while it is open: it must read the text before closing
    // it. It uses the window pointer stored by window_ready, which is set before any check can
    // fail.
    harness.box_handlers.push_back([&](QWidget* box) {
        errors.push_back(ui::testing::texts_of(box).informative_text);
        ui::testing::press_close(box);
        // The wait gives a second error box time to appear before the buttons are read. Clicking
        // Close afterwards is what lets run return; the exit code is still 0, as a failed update
        // is reported in the window and not by the process.
        QTimer::singleShot(700, shown, [&] {
            // No second box came; the run has ended as failed.
            close_enabled = shown->close_button->isEnabled();
            ok_enabled = shown->ok_button->isEnabled();
            QTest::mouseClick(shown->close_button, Qt::LeftButton);
        });
    });
    // The two short options leave only film, so the failed film check is the only check in the
    // run.
    const outcome_t out = harness.run({"-c", "x", "-p", "-m"});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(errors, std::vector<QString>{"Profile list <b>refused</b>"});
    EXPECT_TRUE(close_enabled);
    EXPECT_FALSE(ok_enabled);
}

TEST(SondrelRun, ClosingTheWindowDuringASlowTransfer) {
    // The fetch runs on a detached thread of its own that holds what it uses
    // and writes to a side file renamed into place only when complete.
    worker_t worker;
    Harness harness;
    const fs::path folder = case_dir() / "profiles";
    fs::create_directories(folder);
    const fs::path profile = folder / "film.mlut";
    { std::ofstream(profile) << "installed"; }
    struct transfer_t {
        std::atomic<bool> ended{false};
        std::atomic<int> steps{0};
    };
    // Shared ownership is needed because the detached thread may still be running when this test
    // returns, for instance if the wait at the end times out. References to locals would then
    // dangle.
    auto transfer = std::make_shared<transfer_t>();
    answer_from(worker, *harness.fake, 1);
    harness.fake->service(K::film)->before_return(operation_t::fetch, [transfer, folder, profile](fake_request_t& r) {
        // Everything is captured by value for the same reason. The handle is the thread's only way
        // to learn of the cancellation, and it has to be polled.
        std::thread([transfer, folder, profile, c = r.run, g = r.generation, handle = r.handle] {
            const fs::path part = folder / "film.mlut.part";
            {
                // The inner scope closes the stream before the side file is renamed or removed, so
                // the data is written out first and platforms that refuse to move an open file are
                // not a problem.
                std::ofstream out(part, std::ios::binary | std::ios::trunc);
                // Left alone, the loop takes at least 4000 * 2 ms = 8 seconds, ample time to close
                // the window. Cancellation is checked before every chunk, so it is noticed after
                // about one more step.
                for (int i = 0; i < 4000 && !handle->is_cancelled(); ++i) {
                    out << "chunk " << i << '\n';
                    // The remainder keeps the reported value between 0 and 99, so it starts over
                    // every 100 chunks and does not claim completion.
                    c.on_progress({g, K::film, uint64_t(i % 100), "Portra 400"});
                    transfer->steps.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            // The loop ends either way, finished or cancelled, so the handle is asked again. Only
            // a complete side file may replace the installed profile; a cancelled one is removed
            // and no result is sent.
            if (!handle->is_cancelled()) {
                fs::rename(part, profile);
                c.on_result({g, K::film, 1});
            } else {
                fs::remove(part);
            }
            // Set last, after the rename or removal, because the test reads the folder as soon as
            // it sees this flag.
            transfer->ended = true;
        }).detach();
    });
    harness.window_ready = [&](FetcherController& controller, FetcherWidget& window) {
        QObject::connect(&controller, &FetcherController::snapshotChanged, &window,
                         [&window, transfer](const fetcher_snapshot_t& s) {
                             // Both conditions matter: the window must already show the fetch, and
                             // at least 6 chunks must be written, so that the close interrupts a
                             // transfer that is truly under way.
                             if (s.film.status == platform::fetcher::fetcher_phase_status_t::fetching &&
                                 transfer->steps.load() > 5) {
                                 // Queued so that the signal finishes reaching its receivers
                                 // before the window begins to close.
                                 QTimer::singleShot(0, &window, [&window] { window.close(); });
                             }
                         });
    };
    const outcome_t out = harness.run({"-c", "x", "-p", "-m"});
    EXPECT_EQ(out.exit_code, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The run does not wait for the detached thread, so it may return while the side file still
    // exists. The steady clock keeps the limit of 30 seconds unaffected by changes to the system
    // time.
    while (!transfer->ended.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(transfer->ended.load()) << "the transfer saw its cancellation";
    std::ifstream in(profile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "installed") << "the installed profile is untouched";
    EXPECT_FALSE(fs::exists(folder / "film.mlut.part"));
}

}  // namespace
}  // namespace vorlance::profile_fetcher
