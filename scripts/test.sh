#!/usr/bin/env bash
# Installs, builds and runs the whole test suite, then the ThreadSanitizer job.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/build.sh"
build="${VORLANCE_BUILD_DIR:-$top/build}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900
bash "$top/scripts/test-tsan.sh"
