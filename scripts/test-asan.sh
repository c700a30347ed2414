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
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900
echo "address sanitizer job: build $((built - start)) s, tests $((SECONDS - built)) s"
