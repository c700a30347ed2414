#!/usr/bin/env python3
"""Checks that no source file includes a header of a higher layer, and that no
target links a library of a higher layer.

The layers, from the bottom: the stand-ins for the platform (the CUDA driver
and the video hosts' interfaces); the foundation (framework/foundation:
errors, logging, hashes, settings), which the GPU library builds on although
the layout keeps it in framework/; the GPU library; the rest of the
framework; the user layer and the platform layer, side by side; the plug-in
and the two programs. Tests, fuzzers, benchmarks, the test host and the
build-time tools use the system from above and may include any layer; no
layer includes them.

Every quoted include of a tracked file, and every angle-bracket include that
names a header of the tree's include folders, is resolved to the file it
reads: first beside the including file, then under the include folders, then
by the end of its path. An include that names no file of the tree (a
generated or a system header) is not checked.

The libraries a target links are held to the same layers: a target's layer is
that of the folder whose CMakeLists.txt makes it (add_library, add_executable
or _vorlance_generated_data), and a target_link_libraries of a target of this
tree names no target of a higher layer. Targets made by other functions (the
tests') and libraries from outside the tree are not checked.

Prints each violation with its file and line, and exits 1 when there is one.
"""

import collections
import os
import re
import subprocess
import sys

TOP = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))

# Layer of each production folder, the first prefix that matches.
LAYERS = [
    ("standins/cuda/", 0, "stand-ins"),
    ("standins/host/include/", 0, "stand-ins"),
    ("framework/include/vorlance/foundation/", 1, "foundation"),
    ("framework/src/foundation/", 1, "foundation"),
    ("gpulib/", 2, "gpulib"),
    ("framework/", 3, "framework"),
    ("user/", 4, "user"),
    ("platform/", 4, "platform"),
    ("plugin/", 5, "plugin"),
    ("apps/", 5, "apps"),
]
# Code that uses the system from above.
ABOVE = 6
ABOVE_PATTERNS = [
    re.compile(r"(^|/)(tests|fuzz|bench)/"),
    re.compile(r"^standins/host/(testhost|program)/"),
    re.compile(r"^tools/"),
]
SOURCE = re.compile(r"\.(h|hpp|cpp|cc|c|cl|cu|cuh|inc|ipp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(path):
    if any(p.search(path) for p in ABOVE_PATTERNS):
        return ABOVE, "tests and tools"
    for prefix, rank, name in LAYERS:
        if path.startswith(prefix):
            return rank, name
    return None, None


def tree_files():
    """The files of the tree: in a git checkout those git tracks and the
    untracked ones it does not ignore, elsewhere every file."""
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"], cwd=TOP,
                            capture_output=True, text=True)
    if listed.returncode == 0 and os.path.exists(os.path.join(TOP, ".git")):
        return [f for f in listed.stdout.splitlines() if os.path.isfile(os.path.join(TOP, f))]
    found = []
    for folder, subfolders, names in os.walk(TOP):
        subfolders[:] = [d for d in subfolders if not d.startswith(".")]
        found += [os.path.relpath(os.path.join(folder, n), TOP) for n in names]
    return sorted(found)


MAKES = re.compile(r"^\s*(?:add_library|add_executable|_vorlance_generated_data)\(\s*([A-Za-z0-9_]+)", re.M)
LINKS = re.compile(r"^\s*target_link_libraries\(([^)]*)\)", re.M)
LINK_WORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES"}


def check_links(files):
    """The number of links checked and the violations among them."""
    lists = [f for f in files if os.path.basename(f) == "CMakeLists.txt"]
    texts = {}
    for f in lists:
        with open(os.path.join(TOP, f), errors="replace") as text:
            texts[f] = text.read()
    made = {}
    for f, text in texts.items():
        for m in MAKES.finditer(text):
            made[m.group(1)] = layer_of(f)
    def target(name):
        # An alias vorlance::x names the target vorlance_x.
        return name.replace("vorlance::", "vorlance_", 1) if name.startswith("vorlance::") else name
    checked = 0
    violations = []
    for f, text in texts.items():
        for m in LINKS.finditer(text):
            words = re.sub(r"#[^\n]*", "", m.group(1)).split()
            if not words or target(words[0]) not in made:
                continue
            rank, name = made[target(words[0])]
            if rank is None:
                continue
            number = text.count("\n", 0, m.start()) + 1
            for word in words[1:]:
                if word in LINK_WORDS or target(word) not in made:
                    continue
                checked += 1
                dep_rank, dep_name = made[target(word)]
                if dep_rank is not None and dep_rank > rank:
                    violations.append(f"{f}:{number}: {name} target {words[0]} links {word} ({dep_name}, a higher layer)")
    return checked, violations


def main():
    files = tree_files()
    tracked = set(files)
    roots = sorted({f.split("/include/")[0] + "/include" for f in files if "/include/" in f})
    by_suffix = collections.defaultdict(list)
    for f in files:
        parts = f.split("/")
        for i in range(1, len(parts)):
            by_suffix["/".join(parts[i:])].append(f)

    def resolve(including, bracket, name):
        if bracket == '"':
            beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
            if beside in tracked:
                return beside
        found = [r + "/" + name for r in roots if r + "/" + name in tracked]
        if not found and bracket == '"':
            found = by_suffix.get(name, [])
        if not found:
            return None
        # Of several candidates the one nearest the including file.
        return max(found, key=lambda c: len(os.path.commonprefix([c, including])))

    violations = []
    checked = 0
    for f in files:
        rank, name = layer_of(f)
        if rank is None or not (SOURCE.search(f) or f.startswith("framework/shaders/")):
            continue
        with open(os.path.join(TOP, f), errors="replace") as text:
            for number, line in enumerate(text, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(f, m.group(1), m.group(2))
                if target is None:
                    continue
                checked += 1
                target_rank, target_name = layer_of(target)
                if target_rank is not None and target_rank > rank:
                    violations.append(f"{f}:{number}: {name} includes {target} ({target_name}, a higher layer)")

    links = check_links(files)
    violations += links[1]

    print(f"layering: {checked} includes of the tree's own headers and {links[0]} links of its targets checked")
    for v in violations:
        print(v)
    if violations:
        print(f"layering: {len(violations)} includes or links reach into a higher layer")
        return 1
    print("layering: no include or link reaches into a higher layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
