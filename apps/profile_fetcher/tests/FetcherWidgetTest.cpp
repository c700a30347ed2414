// The fetcher window: its parts, how it follows a controller's runs, and how
// errors become modal boxes one at a time.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGridLayout>
#include <QSignalSpy>
#include <QTest>

#include "FakeServices.h"
#include "ModalDriver.h"
#include "QtPump.h"
#include "TestApplication.h"
#include "vorlance/profile_fetcher/FetcherWidget.h"
#include "vorlance/profile_fetcher/ProgressWidget.h"

namespace vorlance::profile_fetcher {
namespace {

using platform::fetcher::fetcher_error_t;
using platform::fetcher::fetcher_result_t;
using platform::fetcher::fetcher_snapshot_t;
using platform::fetcher::FetcherController;
using platform::fetcher::testing::fake_factory_t;
using platform::fetcher::testing::operation_t;
using platform::fetcher::testing::pump_until;
using K = platform::fetcher::profile_kind_t;
using ui::testing::ModalDriver;
using ui::testing::press_close;
using ui::testing::TestApplication;
using ui::testing::texts_of;

// Members are destroyed in reverse order, so the window goes before the controller it points to,
// and both go before the application. Keep that order when adding members.
class FetcherWindow : public ::testing::Test {
protected:
    TestApplication app{"Vorlance Profiles: test"};
    std::shared_ptr<fake_factory_t> factory = std::make_shared<fake_factory_t>();
    FetcherController controller;
    std::unique_ptr<FetcherWidget> window;

    // The mask picks the kinds the window shows: 1 is film, 2 print media, 4 cameras. The kinds of
    // a run are passed separately to controller.start, so a test has to keep the two in step. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    void make_window(uint8_t kinds) {
        controller.initialize(factory);
        window = std::make_unique<FetcherWidget>(kinds, &controller, "https://www.example.com");
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    fetcher_snapshot_t snapshot() const { return controller.snapshot(); }

    // The kind's latest request of an operation, once the current run has made it.
    platform::fetcher::testing::fake_request_t current(K kind, operation_t op) {
        // The fake services outlive a run, so the last request may still be one from an earlier
        // run. Comparing generations waits for the request of the current run. The check is an
        // EXPECT because ASSERT can't be used in a function that returns a value.
        auto& service = *factory->service(kind);
        const auto generation = snapshot().generation;
        EXPECT_TRUE(pump_until([&] { return service.count(op) > 0 && service.last(op).generation == generation; }));
        return service.last(op);
    }
    // Answers the kind's check and then its verification.
    void succeed(K kind) {
        // Each answer carries the generation of the request it belongs to. The verification is
        // requested only after the check's answer has been handled, so the second call to current
        // has to wait for it.
        const auto check = current(kind, operation_t::check);
        check.check.on_result({check.generation, kind, 0});
        const auto verify = current(kind, operation_t::verify);
        verify.run.on_result({verify.generation, kind, 2});
    }
    // Ends the kind's part of the run at its check; no verification is answered afterwards.
    void fail_check(K kind, const std::string& message) {
        const auto check = current(kind, operation_t::check);
        check.check.on_failure({check.generation, kind, fetcher_error_t{2, message}});
    }
    // True for success, partial failure and failure alike, so tests compare the result itself
    // afterwards.
    bool run_ended() const { return snapshot().result != fetcher_result_t::running; }
};

TEST_F(FetcherWindow, PartsNamesAndPlaces) {
    make_window(7);
    FetcherWidget& w = *window;
    EXPECT_EQ(QString(w.metaObject()->className()), "FetcherWidget");
    EXPECT_EQ(w.parentWidget(), nullptr);
    EXPECT_EQ(w.close_button->text(), "Close");
    EXPECT_EQ(w.close_button->objectName(), "fetcherCloseButton");
    EXPECT_EQ(w.ok_button->text(), " OK ");
    EXPECT_EQ(w.ok_button->objectName(), "fetcherOkButton");
    EXPECT_EQ(w.spinner->objectName(), "fetcherSpinner");
    EXPECT_EQ(w.progress->parent(), &w);
    // The box opens a third of a second after the last error; the timer is single-shot, so one
    // burst gives one box.
    EXPECT_EQ(w.error_timer->interval(), 333);
    EXPECT_TRUE(w.error_timer->isSingleShot());

    auto* main = qobject_cast<QGridLayout*>(w.layout());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->contentsMargins(), QMargins(0, 0, 0, 25));
    EXPECT_EQ(main->itemAtPosition(0, 0)->widget(), w.progress);
    auto* buttons = qobject_cast<QGridLayout*>(main->itemAtPosition(1, 0)->layout());
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->contentsMargins(), QMargins(50, 5, 50, 0));
    EXPECT_EQ(buttons->itemAtPosition(0, 0)->widget(), w.close_button);
    EXPECT_EQ(buttons->itemAtPosition(0, 0)->alignment(), Qt::AlignLeft);
    // Spinner and OK button share one place.
    int spinner_row, spinner_column, ok_row, ok_column, span;
    // The row and column spans aren't of interest, so both are written to the same variable.
    buttons->getItemPosition(buttons->indexOf(w.spinner), &spinner_row, &spinner_column, &span, &span);
    buttons->getItemPosition(buttons->indexOf(w.ok_button), &ok_row, &ok_column, &span, &span);
    EXPECT_EQ(std::pair(spinner_row, spinner_column), std::pair(0, 1));
    EXPECT_EQ(std::pair(ok_row, ok_column), std::pair(0, 1));

    // No run yet: the spinner is hidden, Close can be pressed, OK cannot.
    EXPECT_FALSE(w.spinner->isVisible());
    EXPECT_EQ(w.spinner->movieState(), QMovie::NotRunning);
    EXPECT_TRUE(w.close_button->isEnabled());
    EXPECT_FALSE(w.ok_button->isEnabled());
    // OK stays visible while disabled; it's the spinner in the same cell that comes and goes.
    EXPECT_TRUE(w.ok_button->isVisible());
}

TEST_F(FetcherWindow, ABusyRunTurnsTheSpinnerAndDisablesBothButtons) {
    make_window(1);
    controller.start({0, 1});
    FetcherWidget& w = *window;
    // No events are processed between start and these checks, so the window must have followed the
    // controller before start returned.
    EXPECT_TRUE(snapshot().can_cancel);
    EXPECT_EQ(w.spinner->movieState(), QMovie::Running);
    EXPECT_TRUE(w.spinner->isVisible());
    EXPECT_FALSE(w.close_button->isEnabled());
    EXPECT_FALSE(w.ok_button->isEnabled());
    EXPECT_EQ(w.progress->widgets(K::film).count->text(), "checking status");

    succeed(K::film);
    ASSERT_TRUE(pump_until([&] { return run_ended(); }));
    // The movie stops as soon as the run ends, but the spinner stays visible while it fades, hence
    // the wait for the next check.
    EXPECT_EQ(w.spinner->movieState(), QMovie::NotRunning);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.spinner->isVisible(); }, 3000)) << "hidden once faded out";
    EXPECT_TRUE(w.close_button->isEnabled());
    EXPECT_TRUE(w.ok_button->isEnabled());
    EXPECT_EQ(w.progress->widgets(K::film).title->text(), "Verify Films:");
}

// All three runs use one window and one controller, so each case also shows that the buttons don't
// keep the state of the run before.
TEST_F(FetcherWindow, ButtonsAfterFailedAndPartlyFailedRuns) {
    struct Case {
        const char* what;
        bool camera_fails;
        bool film_fails;
        fetcher_result_t result;
        bool ok_enabled;
    };
    // One kind that succeeds is enough for OK: with cameras refused and films verified the run is
    // partly failed and OK is enabled. Only when both fail does it stay disabled.
    const Case cases[] = {
        {"succeeded", false, false, fetcher_result_t::succeeded, true},
        {"partly failed", true, false, fetcher_result_t::partially_failed, true},
        {"failed", true, true, fetcher_result_t::failed, false},
    };
    make_window(1 | 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A driver for each case, so that handled() counts from zero.
        ModalDriver driver;
        // The failures arrive together and collapse into one box.
        const int boxes = c.camera_fails || c.film_fails ? 1 : 0;
        // The handler is queued before the run starts, so it's in place whenever the box opens.
        if (boxes) driver.then([](QWidget* box) { press_close(box); });
        controller.start({0, 1 | 4});
        if (c.film_fails) {
            fail_check(K::film, "film list refused");
        } else {
            succeed(K::film);
        }
        if (c.camera_fails) {
            fail_check(K::camera, "camera list refused");
        } else {
            succeed(K::camera);
        }
        ASSERT_TRUE(pump_until([&] { return run_ended(); }));
        EXPECT_EQ(snapshot().result, c.result);
        FetcherWidget& w = *window;
        EXPECT_TRUE(w.close_button->isEnabled());
        EXPECT_EQ(w.ok_button->isEnabled(), c.ok_enabled);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.spinner->isVisible(); }, 3000));
        EXPECT_TRUE(w.ok_button->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.handled() == boxes; }, 3000));
        // With no box expected the wait above passes at once. These 500 ms outlast the 333 ms
        // timer, so an unexpected box would still be counted.
        QTest::qWait(500);
        EXPECT_EQ(driver.handled(), boxes);
    }
}

// The errors come at about 0, 40 and 80 ms, and each one restarts the timer, so the box is due
// near 413 ms. A timer left running from the first error would fire at 333 ms, only about 253 ms
// after the third, and miss the limit of 300.
TEST_F(FetcherWindow, ErrorsWithin100MsGiveOneBoxWithTheLast) {
    make_window(1);
    ModalDriver driver;
    QElapsedTimer since_last;
    // Starts below any real time, so the final comparison also fails if the handler never ran.
    qint64 waited = -1;
    driver.then([&](QWidget* box) {
        waited = since_last.elapsed();
        EXPECT_EQ(texts_of(box).informative_text, "third");
        EXPECT_EQ(texts_of(box).text, "Sondrel Error\n");
        press_close(box);
    });
    window->showError(fetcher_error_t{3, "first"});
    QTest::qWait(40);
    window->showError(fetcher_error_t{3, "second"});
    QTest::qWait(40);
    window->showError(fetcher_error_t{4, "third"});
    since_last.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.handled() == 1; }, 3000));
    EXPECT_GE(waited, 300) << "shown a third of a second after the last error";
    // Longer than the timer's interval, so boxes for the first two errors would have appeared by
    // now.
    QTest::qWait(600);
    EXPECT_EQ(driver.handled(), 1);
}

TEST_F(FetcherWindow, AnErrorDuringAnOpenBoxGetsABoxOfItsOwnAfterIt) {
    make_window(1);
    ModalDriver driver;
    QElapsedTimer since_close;
    qint64 waited = -1;
    driver.then([&](QWidget* box) {
        EXPECT_EQ(texts_of(box).informative_text, "first");
        // This error arrives while the first box is still open. It's kept without starting the
        // timer, and the full delay begins only once the box has closed.
        window->showError(fetcher_error_t{0, "during the box"});
        EXPECT_FALSE(window->error_timer->isActive()) << "no timer while a box is open";
        press_close(box);
        since_close.start();
    });
    driver.then([&](QWidget* box) {
        waited = since_close.elapsed();
        EXPECT_EQ(texts_of(box).informative_text, "during the box");
        press_close(box);
    });
    window->showError(fetcher_error_t{2, "first"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.handled() == 2; }, 4000));
    // The limit is a little under 333 ms to leave room for timer inaccuracy.
    EXPECT_GE(waited, 300);
}

// An empty message is replaced by a fixed text, and markup reaches the user as typed characters.
TEST_F(FetcherWindow, EmptyMessagesAndMarkupInMessages) {
    make_window(1);
    for (const auto& [sent, shown] :
         {std::pair<std::string, QString>{"", "Unknown profile update error"},
          {"<b>Server</b> said <a href='x'>no</a>", "<b>Server</b> said <a href='x'>no</a>"}}) {
        ModalDriver driver;
        // The copy in the capture list is needed because before C++20 a lambda can't capture a
        // structured binding directly.
        driver.then([&, shown = shown](QWidget* box) {
            const auto texts = texts_of(box);
            EXPECT_EQ(texts.text, "Sondrel Error\n");
            EXPECT_EQ(texts.informative_text, shown);
            // Left to itself, a QLabel guesses the format and would render this message as rich
            // text, so the label has to be set to plain text.
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text() == shown) {
                    EXPECT_EQ(label->textFormat(), Qt::PlainText);
                }
            }
            press_close(box);
        });
        // Called directly, presentError skips the timer and returns only after its box is closed,
        // so the count can be checked without waiting.
        window->presentError(fetcher_error_t{2, sent});
        EXPECT_EQ(driver.handled(), 1);
    }
}

TEST_F(FetcherWindow, CloseAndOkCloseTheController) {
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Close");
        // Each pass gets its own controller, as closing one finishes it. It's declared before the
        // window so that it outlives it.
        FetcherController own;
        own.initialize(factory);
        FetcherWidget w(1, &own);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QSignalSpy finished(&own, &FetcherController::finished);
        // OK is disabled until a run has ended well, so that pass completes a run first. Close
        // works without any run.
        if (ok) {
            own.start({0, 1});
            auto& film = *factory->service(K::film);
            // Read straight after start without waiting, so this relies on start having already
            // made the check request.
            const auto check = film.last(operation_t::check);
            check.check.on_result({check.generation, K::film, 0});
            ASSERT_TRUE(pump_until([&] { return film.count(operation_t::verify) > 0; }));
            const auto verify = film.last(operation_t::verify);
            verify.run.on_result({verify.generation, K::film, 1});
            ASSERT_TRUE(pump_until([&] { return w.ok_button->isEnabled(); }));
        }
        QTest::mouseClick(ok ? w.ok_button : w.close_button, Qt::LeftButton);
        // wait counts only signals emitted after it begins, so the controller has to report its
        // end after the click has returned, not within it.
        ASSERT_TRUE(finished.wait(3000));
        // Closing without a run reports running, since no result has replaced it.
        EXPECT_EQ(finished.first().first().value<fetcher_result_t>(),
                  ok ? fetcher_result_t::succeeded : fetcher_result_t::running);
    }
}

}  // namespace
}  // namespace vorlance::profile_fetcher
