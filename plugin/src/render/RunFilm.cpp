// The film processor as every render runs it, and the processors the plug-in
// holds between renders.
//
// Making a processor makes every kernel of the chain (and on a fresh queue
// loads or builds its programs), so the plug-in keeps the processors it made
// and updates one with each frame's state instead. The host keeps no data of
// the plug-in's per instance, so they are held process-wide: by the command
// queue they were made on and by what a processor's construction takes of a
// state (processor::Film::is_built_for: a state that includes a stage a held
// processor lacks, or has another input colour space or grain canvas, gets a
// processor of its own). A render checks one out for itself; renders
// on several threads at once each get their own. A held processor, updated,
// gives the frame a processor made for the state gives.

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/plugin/Render.h"
#include "vorlance/processor/Film.h"

namespace vorlance::plugin {

namespace {

// Idle processors kept at most; the one idle longest goes first. A render
// that runs on its own needs one; a few more serve concurrent renders and a
// second look's chain.
constexpr size_t held_at_most = 8;

class FilmPool {
public:
    struct Checkout {
        const void* queue = nullptr;
        std::unique_ptr<processor::Film> film;
        // The release counts when it was checked out.
        uint64_t queue_releases = 0;
        uint64_t all_releases = 0;
    };

    Checkout check_out(const void* queue, const State& state) {
        Checkout out;
        out.queue = queue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            out.queue_releases = queue_releases_[queue];
            out.all_releases = all_releases_;
            const auto found = std::find_if(idle_.begin(), idle_.end(), [&](const Checkout& held) {
                return held.queue == queue && held.film->is_built_for(state);
            });
            if (found != idle_.end()) {
                out.film = std::move(found->film);
                idle_.erase(found);
                return out;
            }
        }
        // Made outside the lock: other renders go on meanwhile.
        out.film = std::make_unique<processor::Film>(queue, state, nullptr, nullptr, nullptr, false, std::string());
        return out;
    }

    // A processor that rendered its frame. One whose queue was released
    // while it was out is dropped, and so is the one idle longest when the
    // pool is full.
    void give_back(Checkout checkout) {
        std::unique_ptr<processor::Film> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (checkout.all_releases != all_releases_ || checkout.queue_releases != queue_releases_[checkout.queue]) {
                dropped = std::move(checkout.film);
            } else {
                idle_.push_back(std::move(checkout));
                if (idle_.size() > held_at_most) {
                    dropped = std::move(idle_.front().film);
                    idle_.pop_front();
                }
            }
        }
    }

    void release(const void* queue) {
        std::vector<std::unique_ptr<processor::Film>> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue)
                ++queue_releases_[queue];
            else
                ++all_releases_;
            for (auto it = idle_.begin(); it != idle_.end();) {
                if (!queue || it->queue == queue) {
                    dropped.push_back(std::move(it->film));
                    it = idle_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // The processors are destroyed outside the lock.
    }

private:
    std::mutex mutex_;
    std::list<Checkout> idle_;
    std::unordered_map<const void*, uint64_t> queue_releases_;
    uint64_t all_releases_ = 0;
    // Last, so that no notice reaches a pool being destroyed: a queue's
    // release notice (a host's GPU device set-down, the last filter instance
    // on a queue, a device pool let go) drops its processors.
    QueueReleaseSubscription release_ = subscribe_queue_release([this](const void* queue) {
        if (queue) release(queue);
    });
};

FilmPool& film_pool() {
    // Never destroyed: at the process's exit the GPU backends may be gone
    // already, and a processor must not be released after them. Global
    // set-down releases every processor while they are still there.
    static FilmPool* pool = new FilmPool;
    return *pool;
}

}  // namespace

void run_film(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination) {
    FilmPool& pool = film_pool();
    // A processor whose frame failed is not held again: what a failure
    // part-way leaves in its kernels is not known.
    FilmPool::Checkout checkout = pool.check_out(command_queue, state);
    processor::Film& film = *checkout.film;
    film.set_source(source);
    film.set_destination(destination);
    film.update(state);
    film.process(false);
    // The frame's textures are the caller's: the held processor lets them go.
    film.set_source(nullptr);
    film.set_destination(nullptr);
    pool.give_back(std::move(checkout));
}

void release_film_processors(const void* command_queue) {
    film_pool().release(command_queue);
}

}  // namespace vorlance::plugin
