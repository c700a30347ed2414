#!/usr/bin/env bash
# The main job over the build's staged plug-in folders, through the test host
# program on an X server of its own (xvfb-run):
# - a dozen frames of the test chart, moving from frame to frame, through
#   build/stage/opencl/libTavrelOpenCL.so with the sample look "halation_bloom"
#   on PoCL (the GPU smart render on the host's own buffers), into 16-bit PNGs
#   <out>/frames/frame-NN.png;
# - the same frames through build/stage/cuda/libTavrelCUDA.so on the CUDA
#   stand-in, checked against them (by the grain's statistics);
# - the same moving chart with the sample look "film_gate" (the gate with its
#   perforations, film damage, the vignette and gate weave) into
#   <out>/frames-film_gate/frame-NN.png, checked to show the gate;
# - "Export LUT" of a colour-only look: the staged Pellara starts, its save
#   dialog is answered with <out>/lut/main-job.cube, and the LUT it writes is
#   applied to the chart by ffmpeg's lut3d and by OpenColorIO's ocioconvert,
#   each checked against the plug-in's own frame of that look.
# Every check prints PASSED or FAILED; the job fails when one fails.
#
#   bash scripts/main-job.sh [--small] [--out <folder>]
#
# --small renders three frames of 192 x 108 (the CTest main_job_small runs
# it). The build folder is $VORLANCE_BUILD_DIR, else build/; the output goes
# to <build>/main-job (--small: <build>/main-job-small) unless --out names
# another folder, and its log to <out>/main-job.log.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORLANCE_BUILD_DIR:-$top/build}"
frames=12
size=960x540
limit=1800
out=""
while [ $# -gt 0 ]; do
    case "$1" in
        --small) frames=3; size=192x108; limit=840; out="${out:-$build/main-job-small}" ;;
        --out) out="$2"; shift ;;
        *) echo "usage: $0 [--small] [--out <folder>]" >&2; exit 2 ;;
    esac
    shift
done
out="${out:-$build/main-job}"
host="$build/standins/host/vorlance_test_host"
for file in "$host" "$build/stage/opencl/libTavrelOpenCL.so" "$build/stage/cuda/libTavrelCUDA.so" \
    "$build/stage/opencl/Pellara"; do
    [ -e "$file" ] || { echo "main job: $file is missing: build first (bash scripts/build.sh)" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
# A user folder of the job's own, so that the plug-in and Pellara find the
# job's container and nothing of the user's; the programs the plug-in starts
# show their windows on the job's X server.
export VORLANCE_USER_LOCAL="$out/user"
export QT_QPA_PLATFORM=xcb
export TMPDIR="$out/tmp"
mkdir -p "$TMPDIR"
# The whole job ends after 30 minutes at the latest (--small: 14), X server
# included.
timeout --kill-after=30 "$limit" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$host" --plugin "$build/stage/opencl/libTavrelOpenCL.so" --main-job "$out" \
    --cross-check "$build/stage/cuda/libTavrelCUDA.so" --look halation_bloom --look film_gate \
    --frames "$frames" --size "$size" --export-lut 2>&1 | tee "$out/main-job.log"
