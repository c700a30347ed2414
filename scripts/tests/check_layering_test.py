#!/usr/bin/env python3
"""The layering check over small trees made for each case, and over this tree."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "check-layering.py")
TOP = os.path.abspath(os.path.join(HERE, "..", ".."))


def run_check(top):
    return subprocess.run([sys.executable, CHECK, top], capture_output=True, text=True)


def make_tree(case, files):
    top = tempfile.mkdtemp(prefix="layering-")
    case.addCleanup(shutil.rmtree, top)
    for path, text in files.items():
        full = os.path.join(top, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            out.write(text)
    return top


# Headers of each layer, to include from the cases.
HEADERS = {
    "standins/cuda/include/cuda.h": "",
    "standins/host/include/video_host/host_interface.h": "",
    "framework/include/vorlance/foundation/Error.h": "",
    "gpulib/include/vorlance/gpu/Texture.h": "",
    "framework/include/vorlance/state/State.h": "",
    "user/include/vorlance/user/caches/FilmProfileCache.h": "",
    "platform/ui/include/vorlance/ui/Tool.h": "",
    "plugin/include/vorlance/plugin/StateWriter.h": "",
    "apps/lut_generator/include/vorlance/lut_generator/Pellara.h": "",
    "user/tests/support/ProfileTestSupport.h": "",
    "tools/test_chart/include/vorlance/tools/TestChart.h": "",
}


class LayeringTest(unittest.TestCase):
    def test_includes_downwards_and_sideways_pass(self):
        cases = {
            "gpulib/src/common/Texture.cpp": '#include "vorlance/foundation/Error.h"\n#include <cuda.h>\n',
            "framework/src/processor/Film.cpp": '#include "vorlance/gpu/Texture.h"\n#include "vorlance/state/State.h"\n',
            "user/src/caches/FilmProfileCache.cpp": '#include "vorlance/state/State.h"\n#include "vorlance/ui/Tool.h"\n',
            "platform/ui/src/Tool.cpp": '#include "vorlance/user/caches/FilmProfileCache.h"\n',
            "plugin/src/render/Render.cpp": '#include "vorlance/user/caches/FilmProfileCache.h"\n'
            '#include "video_host/host_interface.h"\n',
            "apps/lut_generator/src/Main.cpp": '#include "vorlance/plugin/StateWriter.h"\n',
            # Tests, fuzzers, benchmarks and tools use the system from above.
            "framework/tests/processor/FilmTest.cpp": '#include "ProfileTestSupport.h"\n'
            '#include "vorlance/plugin/StateWriter.h"\n',
            "framework/fuzz/StateReaderFuzzer.cpp": '#include "vorlance/plugin/StateWriter.h"\n',
            "bench/film/FilmBench.cpp": '#include "vorlance/lut_generator/Pellara.h"\n',
            "tools/render_looks/render_looks.cpp": '#include "vorlance/user/caches/FilmProfileCache.h"\n',
            # Links downwards, and to libraries from outside the tree.
            "framework/src/processor/CMakeLists.txt": "add_library(vorlance_film_processor OBJECT Film.cpp)\n"
            "target_link_libraries(vorlance_film_processor PUBLIC vorlance::state Qt6::Core\n"
            "  vorlance::gpu_clut)\n",
            "framework/src/state/CMakeLists.txt": "add_library(vorlance_state STATIC State.cpp)\n",
            "gpulib/src/clut/CMakeLists.txt": "add_library(vorlance_gpu_clut OBJECT CLut.cpp)\n",
            "user/src/caches/CMakeLists.txt": "add_library(vorlance_profile_caches OBJECT Cache.cpp)\n"
            "target_link_libraries(vorlance_profile_caches PUBLIC vorlance::state)\n",
            # A test may link anything.
            "framework/tests/processor/CMakeLists.txt": "add_executable(film_tests FilmTest.cpp)\n"
            "target_link_libraries(film_tests PRIVATE vorlance::profile_caches)\n",
            # A header that is not the tree's (generated, or a system one) is not checked.
            "framework/src/data/Tables.cpp": '#include "vorlance/data/Generated.h"\n#include <vector>\n',
        }
        result = run_check(make_tree(self, {**HEADERS, **cases}))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("no include or link reaches into a higher layer", result.stdout)

    def test_each_include_into_a_higher_layer_is_named_and_fails(self):
        cases = {
            # (including file, its text, the line the check must print)
            "framework/include/vorlance/processor/FilmProfileKernel.h": (
                '#pragma once\n#include "vorlance/gpu/Texture.h"\n#include "vorlance/user/caches/FilmProfileCache.h"\n',
                "framework/include/vorlance/processor/FilmProfileKernel.h:3: framework includes "
                "user/include/vorlance/user/caches/FilmProfileCache.h (user, a higher layer)",
            ),
            "framework/src/foundation/Log.cpp": (
                '#include "vorlance/gpu/Texture.h"\n',
                "framework/src/foundation/Log.cpp:1: foundation includes "
                "gpulib/include/vorlance/gpu/Texture.h (gpulib, a higher layer)",
            ),
            "gpulib/src/clut/CLut.cpp": (
                "#include <vorlance/state/State.h>\n",
                "gpulib/src/clut/CLut.cpp:1: gpulib includes "
                "framework/include/vorlance/state/State.h (framework, a higher layer)",
            ),
            "user/src/user/User.cpp": (
                '#include "vorlance/plugin/StateWriter.h"\n',
                "user/src/user/User.cpp:1: user includes "
                "plugin/include/vorlance/plugin/StateWriter.h (plugin, a higher layer)",
            ),
            "plugin/src/render/Render.cpp": (
                '#include "vorlance/tools/TestChart.h"\n',
                "plugin/src/render/Render.cpp:1: plugin includes "
                "tools/test_chart/include/vorlance/tools/TestChart.h (tests and tools, a higher layer)",
            ),
            "standins/cuda/src/Driver.cpp": (
                '#include "vorlance/foundation/Error.h"\n',
                "standins/cuda/src/Driver.cpp:1: stand-ins includes "
                "framework/include/vorlance/foundation/Error.h (foundation, a higher layer)",
            ),
            "framework/src/processor/CMakeLists.txt": (
                "add_library(vorlance_profile_kernels OBJECT FilmProfileKernel.cpp)\n"
                "# The profile stages.\n"
                "target_link_libraries(vorlance_profile_kernels\n"
                "  PUBLIC vorlance::state  # the look state\n"
                "  vorlance::profile_caches)\n",
                "framework/src/processor/CMakeLists.txt:3: framework target vorlance_profile_kernels links "
                "vorlance::profile_caches (user, a higher layer)",
            ),
            "framework/src/state/CMakeLists.txt": ("add_library(vorlance_state STATIC State.cpp)\n", None),
            "user/src/caches/CMakeLists.txt": ("add_library(vorlance_profile_caches OBJECT Cache.cpp)\n", None),
            # Beside the including file comes first: this is the GPU library's own header.
            "gpulib/src/common/Local.cpp": ('#include "Local.h"\n', None),
            "gpulib/src/common/Local.h": ("", None),
            "plugin/src/render/Local.h": ("", None),
        }
        tree = make_tree(self, {**HEADERS, **{path: text for path, (text, _) in cases.items()}})
        result = run_check(tree)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        expected = sorted(line for _, line in cases.values() if line)
        found = sorted(line for line in result.stdout.splitlines() if "a higher layer)" in line)
        self.assertEqual(found, expected)
        self.assertIn("layering: %d includes or links reach into a higher layer" % len(expected), result.stdout)

    def test_this_tree_keeps_its_layers(self):
        result = run_check(TOP)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
