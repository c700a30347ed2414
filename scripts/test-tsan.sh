#!/usr/bin/env bash
# The ThreadSanitizer job: a second build folder compiled with -fsanitize=thread
# that builds only the tests marked TSAN in their vorlance_add_test call (and
# what they link), and runs them by their label. A race, a lock-order inversion
# or a deadlock caught by a test's watchdog fails the job.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORLANCE_TSAN_BUILD_DIR:-$top/build-tsan}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANCE_SANITIZE_THREAD=ON
cmake --build "$build" --target vorlance_tsan_tests -j "$(nproc)"
log="$build/tsan-job.log"
if ! ctest --test-dir "$build" -L tsan --output-on-failure -j "$(nproc)" --timeout 900 2>&1 | tee "$log"; then
    # A report of the sanitizer (a race, a lock-order inversion, a misused
    # mutex), a watchdog's deadlock or a timeout fails the job as it stands.
    if grep -q -e 'WARNING: ThreadSanitizer' -e 'watchdog: ' -e '\*\*\*Timeout' "$log"; then
        exit 1
    fi
    # Any other failure may be PoCL aborting or crashing a process that has
    # passed its tests, at its exit or while it builds a kernel program cold in
    # several processes at once (see scripts/test.sh): those tests run once
    # more on their own, and the job fails if one fails again.
    echo "Running the failed tests again, one at a time"
    ctest --test-dir "$build" -L tsan --output-on-failure --rerun-failed --timeout 900
fi
