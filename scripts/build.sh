#!/usr/bin/env bash
# Installs what the build needs, configures build/ and builds what the main
# job runs (the staged plug-ins with their companions, and the test host) and
# the test chart's program, then runs the main job. The tests and benchmarks are built by a plain
# `cmake --build build`, as scripts/test.sh does.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/install-deps.sh"
build="${VORLANCE_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build" -j "$(nproc)" --target main_job_programs
# The main job: the staged plug-ins in the test host, their frames and the
# LUT of the staged Pellara, into build/main-job/ (see scripts/main-job.sh).
VORLANCE_BUILD_DIR="$build" bash "$top/scripts/main-job.sh"
