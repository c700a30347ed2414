#pragma once
// The memory baseline of the GPU benchmarks: a buffer copied by a number of
// host threads at once, each copying one slice with memcpy, the cost of moving
// the bytes once through memory. The helper threads wait between runs, so a
// run costs the copy and two barriers.

#include <algorithm>
#include <barrier>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace vorlance::bench {

class ParallelCopy {
public:
    ParallelCopy(unsigned threads, const void* source, void* target, size_t bytes)
        : threads_(std::max(1u, threads)),
          source_(static_cast<const char*>(source)),
          target_(static_cast<char*>(target)),
          bytes_(bytes),
          slice_((bytes / threads_ + 63) / 64 * 64),
          start_(static_cast<std::ptrdiff_t>(threads_)),
          done_(static_cast<std::ptrdiff_t>(threads_)) {
        for (unsigned i = 1; i < threads_; ++i) {
            helpers_.emplace_back([this, i] {
                for (;;) {
                    start_.arrive_and_wait();
                    if (stop_) return;
                    copy_slice(i);
                    done_.arrive_and_wait();
                }
            });
        }
    }
    ~ParallelCopy() {
        stop_ = true;
        start_.arrive_and_wait();
        for (auto& helper : helpers_) helper.join();
    }
    ParallelCopy(const ParallelCopy&) = delete;
    ParallelCopy& operator=(const ParallelCopy&) = delete;

    // One copy of the whole buffer; returns when every slice is copied.
    void run() {
        start_.arrive_and_wait();
        copy_slice(0);
        done_.arrive_and_wait();
    }

    unsigned threads() const { return threads_; }

private:
    void copy_slice(unsigned i) {
        const size_t begin = std::min(bytes_, i * slice_);
        const size_t end = std::min(bytes_, begin + slice_);
        std::memcpy(target_ + begin, source_ + begin, end - begin);
    }

    unsigned threads_;
    const char* source_;
    char* target_;
    size_t bytes_;
    size_t slice_;
    std::barrier<> start_;
    std::barrier<> done_;
    bool stop_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace vorlance::bench
