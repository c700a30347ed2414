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
ctest --test-dir "$build" -L tsan --output-on-failure -j "$(nproc)" --timeout 900
