#!/usr/bin/env bash
# Checks that every C++, CUDA and OpenCL source of the tree is formatted as
# .clang-format says: prints each file that differs and the first lines of its
# difference, and fails when there is one. The sources are the .cpp, .h, .cu
# and .cl files and the device code kept in files without an extension (the
# film stages' headers, the GPU library's device-code library, the records
# shared with the device and their layout probes: every tracked file whose
# name has no '.' but scripts, which begin with "#!"). The device code keeps
# its includes in the order they are written (the OpenCL program is their text
# in that order), so its files are formatted without sorting them. The include
# inliner's test inputs and the fuzz corpora are left as they are (their
# bytes, line ends among them, are what they hold).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
format="${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}"
if [[ -z "$format" ]]; then
    echo "format check: clang-format is not installed (scripts/packages.txt lists it)"
    exit 1
fi
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' '*.cu' '*.cl' ':!:tools/include_inliner/tests/data/**')
mapfile -t device < <(git ls-files -- ':!:tools/include_inliner/tests/data/**' ':!:**/corpus/**' |
    awk -F/ '$NF !~ /\./' | while IFS= read -r file; do
        [[ "$(head -c 2 "$file")" == '#!' ]] || printf '%s\n' "$file"
    done)
# The options for one file: the device code's keep their includes' order.
options_of() {
    if [[ "$(basename "$1")" == *.* ]]; then
        printf '%s\n' --style=file
    else
        printf '%s\n' --style=file --sort-includes=false
    fi
}
# One run over files of one kind, the first argument standing for it: the dry
# run names each place that would change.
dry_run() {
    local -a options
    mapfile -t options < <(options_of "$1")
    shift
    [[ $# -eq 0 ]] && return 0
    printf '%s\0' "$@" | xargs -0 -n 200 "$format" "${options[@]}" --dry-run 2>&1 |
        sed -n -E 's/^(.+):[0-9]+:[0-9]+: (warning|error): .*/\1/p'
}
mapfile -t differing < <({
    dry_run source.cpp "${sources[@]}"
    dry_run device "${device[@]}"
} | sort -u)
total=$((${#sources[@]} + ${#device[@]}))
if [[ ${#differing[@]} -eq 0 ]]; then
    echo "format check: $total files (${#device[@]} of them device code without an extension), all formatted"
    exit 0
fi
echo "format check: ${#differing[@]} of $total files differ from what clang-format makes of them" \
    "($(basename "$format") --style=file -i <file> mends one; a file without an extension takes" \
    "--sort-includes=false as well):"
for file in "${differing[@]}"; do
    echo "  $file"
    mapfile -t options < <(options_of "$file")
    { "$format" "${options[@]}" "$file" | diff -u "$file" - || true; } | sed -n '3,14p' | sed 's/^/      /'
done
exit 1
