#!/usr/bin/env bash
# Installs, builds and runs the whole test suite, then the layering check
# (scripts/check-layering.py: no include from a lower layer into a higher
# one), the format check (scripts/check-format.sh: every source as
# .clang-format makes it), the ThreadSanitizer job, the AddressSanitizer and
# UndefinedBehaviorSanitizer job and the fuzz job, each sanitizer job in a
# build folder of its own. The wall time of each job, and its ratio to the
# plain suite's, is printed at the end.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
times=()
plain_seconds=0
job() {
  local name="$1"
  shift
  local start=$SECONDS
  "$@"
  local took=$((SECONDS - start))
  if [[ $plain_seconds -eq 0 ]]; then
    plain_seconds=$((took > 0 ? took : 1))
    times+=("$name: $took s")
  else
    times+=("$name: $took s ($(awk -v a="$took" -v b="$plain_seconds" 'BEGIN { printf "%.2f", a / b }') of the plain suite)")
  fi
}
plain() {
  bash "$top/scripts/build.sh"
  local build="${VORLANCE_BUILD_DIR:-$top/build}"
  if ! ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900; then
    # PoCL, building the kernel program cold in many processes at once, can
    # abort a test process at its exit after the test itself passed. A failed
    # test runs once more on its own; the suite fails when it fails again.
    echo "Running the failed tests again, one at a time"
    ctest --test-dir "$build" --output-on-failure --rerun-failed --timeout 900
  fi
}
job "plain suite" plain
# After the plain suite, which installs python3 with the build's packages.
job "layering check" python3 "$top/scripts/check-layering.py" "$top"
job "format check" bash "$top/scripts/check-format.sh"
job "thread sanitizer" bash "$top/scripts/test-tsan.sh"
job "address sanitizer" bash "$top/scripts/test-asan.sh"
job "fuzz" bash "$top/scripts/test-fuzz.sh"
echo "job wall times:"
printf '  %s\n' "${times[@]}"
