#!/usr/bin/env bash
# The first run after an installation, with every cache folder empty (the
# user's container with its program cache, and PoCL's own cache), on the
# OpenCL build, twice in one run: once as installed (the film program shipped
# in Contents/Resources/opencl_programs) and once with that folder taken away
# (the whole program compiled on the first run).
#   - the plug-in's first render: the test host's --render of a 960 x 540
#     chart through a copy of the staged folder;
#   - Pellara's first export: lut_generation_bench's first 33^3 file, with the
#     staged programs folder as the installation's.
# Prints one line per case with its wall time, and the machine's load.
#
#   bash bench/cold/first_runs.sh [build folder]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
stage="$build/stage/opencl"
work="$(mktemp -d "${TMPDIR:-/tmp}/vorlance-first-runs.XXXXXX")"
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=960x540 -frames:v 1 -pix_fmt rgb48be \
  "$work/chart.png"

seconds() { date +%s.%N; }

# plugin_first_render <case> <with programs: yes|no>
plugin_first_render() {
  local folder="$work/$1"
  mkdir -p "$folder/user" "$folder/pocl"
  cp -a "$stage" "$folder/install"
  [ "$2" = yes ] || rm -rf "$folder/install/Contents/Resources/opencl_programs"
  local start end
  start=$(seconds)
  VORLANCE_USER_LOCAL="$folder/user" POCL_CACHE_DIR="$folder/pocl" \
    "$build/standins/host/vorlance_test_host" --plugin "$folder/install/libTavrelOpenCL.so" \
    --render "$work/chart.png" --output "$folder/out.png" --look print_colour_head > "$folder/log" 2>&1
  end=$(seconds)
  printf 'plug-in first render, %s: %.1f s (load %s)\n' "$1" "$(echo "$end - $start" | bc)" \
    "$(cut -d' ' -f1 /proc/loadavg)"
}

# pellara_first_export <case> <with programs: yes|no>
pellara_first_export() {
  local folder="$work/$1"
  mkdir -p "$folder/tmp" "$folder/pocl"
  local programs=""
  [ "$2" = yes ] && programs="$stage/Contents/Resources/opencl_programs"
  local line
  line=$(TMPDIR="$folder/tmp" POCL_CACHE_DIR="$folder/pocl" VORLANCE_INSTALLED_PROGRAMS="$programs" \
    "$build/bench/lut_generation_bench" --benchmark_filter=none 2>&1 | grep 'first 33^3 file')
  printf 'Pellara first export, %s: %s (load %s)\n' "$1" "${line#*: }" "$(cut -d' ' -f1 /proc/loadavg)"
}

echo "cores: $(nproc), load before: $(cat /proc/loadavg)"
plugin_first_render "installed-programs" yes
plugin_first_render "compiled-on-first-run" no
pellara_first_export "pellara-installed-programs" yes
pellara_first_export "pellara-compiled-on-first-run" no
