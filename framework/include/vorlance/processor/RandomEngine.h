#pragma once
// The process-wide random engines of the film stages that animate over time:
// a Mersenne Twister with its standard initialisation, seeded once from the
// platform's non-deterministic source when first used, shared by every
// kernel of its stage and drawn from under a mutex of its own (several render
// threads may draw at once).
//
// Uniform values are built from the engine's words by one fixed formula, not
// by a standard distribution, whose algorithm differs between standard
// libraries: the same seed gives the same values everywhere.
//
//   grain_random_engine().seed(5489);          // tests: a reproducible run
//   float timer = grain_random_engine().timer();

#include <cstdint>
#include <mutex>
#include <random>

namespace vorlance::processor {

template <class Engine>
class SharedRandomEngine {
public:
    using result_type = typename Engine::result_type;

    SharedRandomEngine() : engine_(static_cast<result_type>(std::random_device{}())) {}
    SharedRandomEngine(const SharedRandomEngine&) = delete;
    SharedRandomEngine& operator=(const SharedRandomEngine&) = delete;

    // Restarts the sequence from a seed (the standard initialisation).
    void seed(result_type value) {
        std::lock_guard lock(mutex_);
        engine_.seed(value);
    }

    // The next word of the engine.
    result_type draw() {
        std::lock_guard lock(mutex_);
        return engine_();
    }

    // A double in [0, 1) from two 32-bit words d1 and d2 drawn in that order
    // (engines of 32-bit words only):
    // (d2 2^21 + (d1 >> 11)) 2^-53, which has all 53 bits of a double.
    double uniform() requires(Engine::word_size == 32) {
        std::lock_guard lock(mutex_);
        const auto d1 = static_cast<uint32_t>(engine_());
        const auto d2 = static_cast<uint32_t>(engine_());
        return (static_cast<double>(d2) * 2097152.0 + static_cast<double>(d1 >> 11)) * 0x1p-53;
    }

    // uniform() as a float: the timer of one grain launch. A double just below
    // 1 rounds to 1.0f.
    float timer() requires(Engine::word_size == 32) { return static_cast<float>(uniform()); }

private:
    std::mutex mutex_;
    Engine engine_;
};

using RandomEngine32 = SharedRandomEngine<std::mt19937>;
using RandomEngine64 = SharedRandomEngine<std::mt19937_64>;

// The film grain's engine (FilmGrainGenerator draws one timer per launch).
RandomEngine32& grain_random_engine();
// The scan grain's engine, separate from the film grain's.
RandomEngine32& scan_grain_random_engine();

}  // namespace vorlance::processor
