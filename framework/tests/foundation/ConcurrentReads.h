#pragma once
// Readers against a writer, for the tests of what render threads read while
// another thread replaces it: `read` runs over and over on `readers` threads
// while `write` runs once on the calling thread, from when every reader runs;
// the result is the sum of what the reads counted wrong.

#include <atomic>
#include <thread>
#include <vector>

namespace vorlance::testing {

template <class Read, class Write>
int wrong_reads_while(const Read& read, Write&& write, int readers = 3) {
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < readers; ++t) {
        threads.emplace_back([&] {
            ++started;
            while (!done.load()) wrong += read();
        });
    }
    while (started.load() < readers) std::this_thread::yield();
    write();
    done.store(true);
    for (auto& thread : threads) thread.join();
    return wrong.load();
}

}  // namespace vorlance::testing
