#include "vorlance/gpu/opencl/HostCopy.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlance::opencl {

namespace {

// One copy, cut into bands of rows that the threads claim in turn.
struct Job {
    unsigned char* target = nullptr;
    size_t target_pitch = 0;
    const unsigned char* source = nullptr;
    size_t source_pitch = 0;
    size_t row_bytes = 0;
    size_t rows = 0;
    size_t band = 1;  // rows per claim
    std::atomic<size_t> next{0};
    int users = 0;  // copy threads inside the job; changed under the pool's mutex
};

void copy_bands(Job& job) {
    for (;;) {
        const size_t first = job.next.fetch_add(job.band);
        if (first >= job.rows) return;
        const size_t end = std::min(job.rows, first + job.band);
        if (job.target_pitch == job.row_bytes && job.source_pitch == job.row_bytes) {
            std::memcpy(job.target + first * job.row_bytes, job.source + first * job.row_bytes,
                        (end - first) * job.row_bytes);
            continue;
        }
        for (size_t row = first; row < end; ++row) {
            std::memcpy(job.target + row * job.target_pitch, job.source + row * job.source_pitch, job.row_bytes);
        }
    }
}

class CopyThreads {
public:
    CopyThreads() {
        const unsigned count = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 1; i < count; ++i) threads_.emplace_back([this] { serve(); });
    }
    ~CopyThreads() = delete;  // lives until the process exits; see instance()

    static CopyThreads& instance() {
        // Never destroyed: its threads must not be joined while static
        // destructors of the process run.
        static CopyThreads* threads = new CopyThreads();
        return *threads;
    }

    size_t count() const { return threads_.size() + 1; }

    void run(Job& job) {
        std::lock_guard one_at_a_time(run_mutex_);
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            ++generation_;
        }
        wake_.notify_all();
        copy_bands(job);
        std::unique_lock lock(mutex_);
        job_ = nullptr;  // no thread joins it from here on
        done_.wait(lock, [&] { return job.users == 0; });
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        unsigned long long seen = generation_;
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            Job* job = job_;
            if (job == nullptr) continue;
            ++job->users;
            lock.unlock();
            copy_bands(*job);
            lock.lock();
            if (--job->users == 0) done_.notify_all();
        }
    }

    std::mutex run_mutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Job* job_ = nullptr;
    unsigned long long generation_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace

void copy_rows(unsigned char* target, size_t target_pitch, const unsigned char* source, size_t source_pitch,
               size_t row_bytes, size_t rows) {
    if (rows == 0 || row_bytes == 0) return;
    CopyThreads& threads = CopyThreads::instance();
    Job job;
    job.target = target;
    job.target_pitch = target_pitch;
    job.source = source;
    job.source_pitch = source_pitch;
    job.row_bytes = row_bytes;
    job.rows = rows;
    // Four bands per thread even out threads that start late.
    job.band = std::max<size_t>(1, rows / (threads.count() * 4));
    threads.run(job);
}

}  // namespace vorlance::opencl
