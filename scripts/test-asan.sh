#!/usr/bin/env bash
# The AddressSanitizer and UndefinedBehaviorSanitizer job: the whole suite
# built into a folder of its own with -fsanitize=address,undefined (at -O1
# with line tables, see CMakeLists.txt) and run as the plain suite is. An
# invalid access, a leak or an undefined behaviour ends the test that caused
# it; the suppression files (scripts/lsan.supp, scripts/ubsan.supp) name only
# code that is not ours. The build's and the tests' wall times are printed.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORLANCE_ASAN_BUILD_DIR:-$top/build-asan}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANCE_SANITIZE_ADDRESS=ON
start=$SECONDS
cmake --build "$build" -j "$(nproc)"
built=$SECONDS
# The sanitizer options of the tests (cmake/VorlanceHelpers.cmake), also for
# those registered with a plain add_test and the programs tests start.
source "$build/sanitizer-environment.sh"
log="$build/asan-job.log"
status=0
set +e
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900 2>&1 | tee "$log"
result=${PIPESTATUS[0]}
set -e
# A report of a sanitizer (an invalid access, a leak, an undefined behaviour)
# fails the job, also one in a test that passed or in a program a test started
# whose exit status the test does not see: CTest keeps every test's output in
# LastTest.log.
# UndefinedBehaviorSanitizer writes "<file>:<line>:<column>: runtime error:";
# the product's own "GPU runtime error:" messages are no report.
reports='ERROR: AddressSanitizer|ERROR: LeakSanitizer|LeakSanitizer has encountered|:[0-9]+:[0-9]+: runtime error: '
if grep -q -E "$reports" "$build/Testing/Temporary/LastTest.log"; then
    echo "Sanitizer reports:"
    grep -n -E -B 3 -A 20 "$reports" "$build/Testing/Temporary/LastTest.log" | head -n 400 || true
    status=1
elif [[ $result -ne 0 ]]; then
    if grep -q -e '\*\*\*Timeout' "$log"; then
        status=1
    else
        # Any other failure may be PoCL aborting a process that has passed its
        # tests, at its exit or while it builds a kernel program cold in
        # several processes at once (see scripts/test.sh): those tests run
        # once more on their own, and the job fails if one fails again.
        echo "Running the failed tests again, one at a time"
        ctest --test-dir "$build" --output-on-failure --rerun-failed --timeout 900 || status=1
    fi
fi
echo "address sanitizer job: build $((built - start)) s, tests $((SECONDS - built)) s"
exit $status
