#!/usr/bin/env bash
# Checks that every C++, CUDA and OpenCL source of the tree is formatted as
# .clang-format says: prints each file that differs and the first lines of its
# difference, and fails when there is one. The include inliner's test inputs
# are left as they are (their bytes, line ends among them, are what they test).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
format="${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}"
if [[ -z "$format" ]]; then
    echo "format check: clang-format is not installed (scripts/packages.txt lists it)"
    exit 1
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.cu' '*.cl' ':!:tools/include_inliner/tests/data/**')
# One run over every file: the dry run names each place that would change.
mapfile -t differing < <(printf '%s\0' "${files[@]}" | xargs -0 -n 200 "$format" --style=file --dry-run 2>&1 |
    sed -n -E 's/^(.+):[0-9]+:[0-9]+: (warning|error): .*/\1/p' | sort -u)
if [[ ${#differing[@]} -eq 0 ]]; then
    echo "format check: ${#files[@]} files, all formatted"
    exit 0
fi
echo "format check: ${#differing[@]} of ${#files[@]} files differ from what clang-format makes of them:"
for file in "${differing[@]}"; do
    echo "  $file"
    { "$format" --style=file "$file" | diff -u "$file" - || true; } | sed -n '3,14p' | sed 's/^/      /'
done
exit 1
