#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "vorlance/plugin/TimeCurves.h"

namespace vorlance::plugin {
namespace {

// Four render threads update the effect's holder at once, each with its own
// tool settings, so the shared curves are refitted and stepped from every
// thread; a fifth curve is stepped, refitted and read directly from all four.
// The ThreadSanitizer job runs it: a race ends the test there.
TEST(TimeCurvesThreads, FourRenderThreadsShareTheCurves) {
    seed_time_curve_engine(7);
    RandomTimeCurve shared(-1.f, 1.f, 0.f, 2, 12, false);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            State state;
            state.film_breath.enabled = true;
            state.gate_weave.enabled = true;
            state.film_damage.enabled = true;
            state.film_damage.period = 2 + t;
            state.film_breath.period = 1 + t % 2;
            for (int i = 0; i < 300; ++i) {
                State frame = state;
                update_time_curves(time_curves(), frame);
                if (!std::isfinite(frame.print_options.exposure) || !std::isfinite(frame.gate_weave.angle)) ++bad;
                for (const auto& layer : frame.film_damage.damage_types())
                    if (!(layer.amount_factor >= 0.01f && layer.amount_factor <= 1.f)) ++bad;
                if (!std::isfinite(shared.next())) ++bad;
                if (i % 50 == 0) shared.configure(-1.f, 1.f, 2 + t, 12, t % 2 == 0);
                if (shared.max() != 1.f) ++bad;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(time_curves().damage_curve_count(), 3u);
}

}  // namespace
}  // namespace vorlance::plugin
