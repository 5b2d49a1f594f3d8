#!/usr/bin/env python3
"""Cases of tools/check-layers on small trees: what a component may include."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-layers")

# The tree every case starts from: host/ and controls/ are components, and
# controls/config/ is one of its own inside controls/.
TREE = {
    "base/CMakeLists.txt": "",
    "base/vec.h": "",
    "host/CMakeLists.txt": "",
    "host/game/patching.h": "",
    "controls/CMakeLists.txt": "",
    "controls/engine/frame.h": "",
    "controls/config/CMakeLists.txt": "",
    "controls/config/keys.h": "",
    "standin/host/fake_image.h": "",
}

# name, component, may use, files to add {path: text}, expected lines (empty: passes)
CASES = [
    ("host_using_controls_is_refused", "host", ["base"],
     {"host/game/patching.cpp": '#include "host/game/patching.h"\n#include "controls/engine/frame.h"\n'},
     ['host/game/patching.cpp:2: host/ may not use controls/ (#include "controls/engine/frame.h"); '
      "host/ may use base/",
      "host/: 1 include of undeclared components"]),
    ("config_using_the_engine_is_refused", "controls/config", ["base", "host"],
     {"controls/config/keys.cpp": '#include "controls/config/keys.h"\n# include <controls/engine/frame.h>\n'},
     ['controls/config/keys.cpp:2: controls/config/ may not use controls/ (#include "controls/engine/frame.h"); '
      "controls/config/ may use base/, host/",
      "controls/config/: 1 include of undeclared components"]),
    ("the_engine_may_use_config_and_its_own_rooms", "controls", ["base", "host", "controls/config"],
     {"controls/engine/frame.cpp": '#include "controls/engine/frame.h"\n#include "controls/config/keys.h"\n'
                                   '#include "base/vec.h"\n'},
     []),
    ("config_is_not_the_engines_own_room", "controls", ["base", "host"],
     {"controls/engine/frame.cpp": '#include "controls/config/keys.h"\n'},
     ['controls/engine/frame.cpp:1: controls/ may not use controls/config/ (#include "controls/config/keys.h"); '
      "controls/ may use base/, host/",
      "controls/: 1 include of undeclared components"]),
    ("standard_and_generated_headers_are_no_components", "base", [],
     {"base/vec.cpp": "#include <atomic>\n#include \"action_table_text.h\"\n#include <gtest/gtest.h>\n"},
     []),
    ("test_code_may_use_the_standins_and_library_code_may_not", "host", ["base"],
     {"host/game/tests/patching_test.cpp": '#include "standin/host/fake_image.h"\n',
      "host/game/jump_stubs.cpp": '#include "standin/host/fake_image.h"\n'},
     ['host/game/jump_stubs.cpp:1: host/ may not use standin/ (#include "standin/host/fake_image.h"); '
      "host/ may use base/",
      "host/: 1 include of undeclared components"]),
    ("every_refused_include_is_listed", "base", [],
     {"base/a.cpp": '#include "host/game/patching.h"\n\n#include "controls/engine/frame.h"\n'},
     ['base/a.cpp:1: base/ may not use host/ (#include "host/game/patching.h"); base/ may use nothing',
      'base/a.cpp:3: base/ may not use controls/ (#include "controls/engine/frame.h"); base/ may use nothing',
      "base/: 2 includes of undeclared components"]),
]


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, component, uses, added, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                files = {**TREE, **added}
                for path, text in files.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as f:
                        f.write(text)
                args = [sys.executable, CHECK, "--root", root, "--component", component,
                        "--tests-may-use", "standin"]
                for u in uses:
                    args += ["--may-use", u]
                mine = sorted(p for p in files if p.startswith(component + "/") and not p.endswith(".txt"))
                run = subprocess.run(args + mine, capture_output=True, text=True)
                self.assertEqual(run.stdout.splitlines(), expected)
                self.assertEqual(run.returncode, 1 if expected else 0)

    def test_the_stamp_is_written_only_when_the_check_passes(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "host"))
            os.makedirs(os.path.join(root, "controls"))
            with open(os.path.join(root, "host", "a.cpp"), "w") as f:
                f.write('#include "controls/b.h"\n')
            stamp = os.path.join(root, "stamp")
            args = [sys.executable, CHECK, "--root", root, "--component", "host", "--stamp", stamp, "host/a.cpp"]
            self.assertEqual(subprocess.run(args, capture_output=True).returncode, 1)
            self.assertFalse(os.path.exists(stamp))
            args[args.index("host/a.cpp"):] = ["--may-use", "controls", "host/a.cpp"]
            self.assertEqual(subprocess.run(args, capture_output=True).returncode, 0)
            self.assertTrue(os.path.exists(stamp))


if __name__ == "__main__":
    unittest.main()
