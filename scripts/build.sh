#!/usr/bin/env bash
# Installs what the build needs, configures and builds everything into build/.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/install-deps.sh"
build="${VORLANCE_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build" -j "$(nproc)"
# The main job until the plug-in renders through its test host: the test chart
# through the default look and a strong one on PoCL, into build/looks/.
"$build/tools/render_looks/render_looks" "$build/looks"
