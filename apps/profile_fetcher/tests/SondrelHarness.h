#pragma once
// Sondrel run in process, as the tests of the program drive it: the command
// line given as a list, its own boxes read and answered, the window and the
// controller handed to the test once the window is built, and what the run
// did collected in one record.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeServices.h"
#include "ModalDriver.h"
#include "TestDir.h"
#include "vorlance/platform/fetcher/FetcherController.h"
#include "vorlance/profile_fetcher/FetcherWidget.h"
#include "vorlance/profile_fetcher/ProgressWidget.h"
#include "vorlance/profile_fetcher/Sondrel.h"
#include "vorlance/ui/Application.h"

namespace vorlance::profile_fetcher::testing {

// A folder of the current test for its settings files, emptied once when the
// test first asks; apart from the folders of its containers.
inline std::filesystem::path case_dir() {
    static std::string made_for;
    static std::filesystem::path dir;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    if (name != made_for) {
        dir = vorlance::testing::fresh_test_dir("settings");
        made_for = name;
    }
    return dir;
}

// A settings file as a user keeps it: owner-only, read through the one loader.
inline Result<Settings> settings_file(const std::string& json) {
    static int files = 0;
    const std::filesystem::path path = case_dir() / ("settings" + std::to_string(++files) + ".json");
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << json; }
    ::chmod(path.c_str(), 0600);
    return Settings::load_file(path.string());
}

struct box_t {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// What one run did.
struct outcome_t {
    int exit_code = -1000;
    bool application = false;
    int factory_calls = 0;
    platform::fetcher::production_profile_service_config_t config;
    std::vector<box_t> boxes;
    bool window = false;
    QString window_title;
    QString shown_title;  // of the window the toolkit shows, once the loop runs
    QString icon_text;
    QSize minimum, maximum;
    int kinds = -1;  // of the run started
    QList<QSize> icon_sizes;
    std::vector<platform::fetcher::fetcher_error_t> errors;  // the controller reported

    // The errors as one text, for failure messages.
    std::string describe_errors() const {
        std::string text;
        for (const auto& e : errors) text += "[" + std::to_string(e.code) + "] " + e.message + "; ";
        return text;
    }
};

// Runs Sondrel with these arguments after the program name. Boxes of Sondrel's
// own are read and answered with OK; a window that appears is closed through
// the controller as soon as the update has started, unless `window_ready`
// takes over. Without a factory of the test's, the services are fakes.
class Harness {
public:
    explicit Harness(Result<Settings> settings) : settings(std::move(settings)) {}
    // The fake factory refers to this object.
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    Result<Settings> settings;
    std::shared_ptr<platform::fetcher::testing::fake_factory_t> fake =
        std::make_shared<platform::fetcher::testing::fake_factory_t>();
    // The executor the fake factory was given.
    std::shared_ptr<platform::fetcher::IProfileVerificationExecutor> executor;
    service_factory_maker_t factory = [this](const platform::fetcher::production_profile_service_config_t&,
                                             std::shared_ptr<platform::fetcher::IProfileVerificationExecutor> given) {
        executor = std::move(given);
        return fake;
    };
    int expected_boxes = 0;
    // Handlers of further boxes (the window's error boxes), after those.
    std::vector<ui::testing::ModalDriver::Handler> box_handlers;
    // How long the boxes may take to come and go.
    std::chrono::milliseconds box_limit = std::chrono::seconds(5);
    std::function<void(platform::fetcher::FetcherController&, FetcherWidget&)> window_ready;

    outcome_t run(std::vector<std::string> args) {
        using platform::fetcher::fetcher_snapshot_t;
        using platform::fetcher::FetcherController;
        outcome_t out;
        args.insert(args.begin(), "Sondrel");
        std::vector<std::vector<char>> buffers;
        std::vector<char*> argv;
        for (const std::string& a : args) buffers.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
        for (auto& b : buffers) argv.push_back(b.data());
        argv.push_back(nullptr);
        int argc = int(args.size());

        std::unique_ptr<ui::testing::ModalDriver> driver;
        sondrel_hooks_t hooks;
        hooks.on_application = [&](Application&) {
            out.application = true;
            out.icon_sizes = QApplication::windowIcon().availableSizes();
            driver = std::make_unique<ui::testing::ModalDriver>(box_limit);
            for (int i = 0; i < expected_boxes; ++i) {
                driver->then([&out](QWidget* widget) {
                    auto* box = qobject_cast<QMessageBox*>(widget);
                    ASSERT_NE(box, nullptr);
                    out.boxes.push_back({box->windowTitle(), box->text(), box->icon()});
                    ui::testing::press_button(box, QMessageBox::Ok);
                });
            }
            for (const auto& handler : box_handlers) driver->then(handler);
        };
        hooks.before_start = [&](FetcherController& controller, FetcherWidget& window) {
            out.window = true;
            out.window_title = window.windowTitle();
            out.icon_text = window.windowIconText();
            out.minimum = window.minimumSize();
            out.maximum = window.maximumSize();
            QObject::connect(&controller, &FetcherController::snapshotChanged, &window,
                             [&out](const fetcher_snapshot_t& s) {
                                 if (out.kinds < 0) out.kinds = s.kinds;
                             });
            QObject::connect(&controller, &FetcherController::errorOccurred, &window,
                             [&out](const platform::fetcher::fetcher_error_t& e) { out.errors.push_back(e); });
            if (window_ready) {
                window_ready(controller, window);
            } else {
                QTimer::singleShot(0, &controller, [&out, &controller, &window] {
                    if (window.windowHandle()) out.shown_title = window.windowHandle()->title();
                    controller.close();
                });
            }
        };
        const service_factory_maker_t maker =
            [&](const platform::fetcher::production_profile_service_config_t& config,
                std::shared_ptr<platform::fetcher::IProfileVerificationExecutor> given) {
                ++out.factory_calls;
                out.config = config;
                return factory(config, std::move(given));
            };
        out.exit_code = run_sondrel(argc, argv.data(), settings, maker, hooks);
        return out;
    }
};

// What one progress row shows.
struct row_texts_t {
    QString title, count, profile;
    int percent = -1;
};

inline row_texts_t row_of(FetcherWidget& window, platform::fetcher::profile_kind_t kind) {
    const auto& w = window.progress->widgets(kind);
    return {w.title->text(), w.count->text(), w.profile->text(), w.bar->value()};
}

// Presses OK once a run has ended with it enabled; records the rows (indexed
// by kind) and the snapshots.
struct finished_run_t {
    std::vector<row_texts_t> rows;
    std::vector<platform::fetcher::fetcher_snapshot_t> snapshots;
    std::vector<QString> film_profiles;  // the films row's profile text after each snapshot
};

inline void press_ok_when_done(platform::fetcher::FetcherController& controller, FetcherWidget& window,
                               finished_run_t& run) {
    using platform::fetcher::profile_kind_t;
    QObject::connect(
        &controller, &platform::fetcher::FetcherController::snapshotChanged, &window,
        [&window, &run](const platform::fetcher::fetcher_snapshot_t& s) {
            // Connected after the rows, so they show this snapshot already.
            run.snapshots.push_back(s);
            run.film_profiles.push_back(row_of(window, profile_kind_t::film).profile);
            if (s.result == platform::fetcher::fetcher_result_t::running || !run.rows.empty()) return;
            for (profile_kind_t kind : {profile_kind_t::film, profile_kind_t::print, profile_kind_t::camera})
                run.rows.push_back(row_of(window, kind));
            QTimer::singleShot(0, &window, [&window] {
                // Without OK (a failed run) Close ends it, so that the test goes on to say why.
                EXPECT_TRUE(window.ok_button->isEnabled());
                QPushButton* button = window.ok_button->isEnabled() ? window.ok_button : window.close_button;
                QTest::mouseClick(button, Qt::LeftButton);
            });
        });
}

}  // namespace vorlance::profile_fetcher::testing
