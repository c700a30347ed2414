#!/usr/bin/env bash
# The fuzz job: a build folder of its own compiled with clang and libFuzzer
# (-fsanitize=fuzzer with the address and undefined-behaviour sanitizers)
# that builds only the fuzz targets and what they link. CTest runs every seed
# corpus once and each target for a short bounded time (label "fuzz"); a
# crash, a failed check of a target, a leak, a hang or an undefined
# behaviour fails the job. Long runs are made by hand (see README).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORLANCE_FUZZ_BUILD_DIR:-$top/build-fuzz}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANCE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$build" --target vorlance_fuzz_targets -j "$(nproc)"
ctest --test-dir "$build" -L fuzz --output-on-failure -j "$(nproc)" --timeout 900
