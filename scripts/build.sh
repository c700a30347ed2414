#!/usr/bin/env bash
# Installs what the build needs, configures and builds everything into build/,
# then runs the main job.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/install-deps.sh"
build="${VORLANCE_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build" -j "$(nproc)"
# The main job: the staged plug-ins in the test host, their frames and the
# LUT of the staged Pellara, into build/main-job/ (see scripts/main-job.sh).
VORLANCE_BUILD_DIR="$build" bash "$top/scripts/main-job.sh"
