#!/usr/bin/env bash
# Installs, builds and runs the whole test suite, then the ThreadSanitizer job
# and the fuzz job, each in a build folder of its own. The wall time of each
# job is printed at the end.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
times=()
job() {
  local name="$1"
  shift
  local start=$SECONDS
  "$@"
  times+=("$name: $((SECONDS - start)) s")
}
plain() {
  bash "$top/scripts/build.sh"
  ctest --test-dir "${VORLANCE_BUILD_DIR:-$top/build}" --output-on-failure -j "$(nproc)" --timeout 900
}
job "plain suite" plain
job "thread sanitizer" bash "$top/scripts/test-tsan.sh"
job "fuzz" bash "$top/scripts/test-fuzz.sh"
printf 'job wall times: %s\n' "${times[@]}"
