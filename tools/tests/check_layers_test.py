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

def write_tree(root, files):
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)


def run_check(test, args, files, expected):
    """The check over `files`: its lines are `expected`, and it fails exactly when there are some."""
    run = subprocess.run(args + files, capture_output=True, text=True)
    test.assertEqual(run.stdout.splitlines(), expected)
    test.assertEqual(run.returncode, 1 if expected else 0)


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
                write_tree(root, files)
                args = [sys.executable, CHECK, "--root", root, "--component", component,
                        "--tests-may-use", "standin"]
                for u in uses:
                    args += ["--may-use", u]
                mine = sorted(p for p in files if p.startswith(component + "/") and not p.endswith(".txt"))
                run_check(self, args, mine, expected)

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


# The room table every room case reads, and the tree it starts from.
ROOM_TABLE = """# who may include whom
leaves config exchange step
rooms input -> bindings -> {modes native} -> diagnostics
roots engine start
root hooks: engine/frame_driver.h
"""
ROOM_TREE = {
    "controls/rooms.txt": ROOM_TABLE,
    "controls/step/step.h": "",
    "controls/exchange/pad_overrides.h": "",
    "controls/input/key_sampling.h": "",
    "controls/bindings/chain_step.h": "",
    "controls/modes/pressure_meter.h": "",
    "controls/native/native_keys.h": "",
    "controls/engine/controls_state.h": "",
    "controls/engine/frame_driver.h": "",
    "controls/start/load_config.h": "",
    "base/vec.h": "",
}


def inc(*headers):
    return "".join(f'#include "{h}"\n' for h in headers)


# name, files to add {path: text}, expected lines (empty: passes)
ROOM_CASES = [
    ("a_room_includes_the_leaves_and_the_rooms_to_its_left",
     {"controls/modes/pressure_meter.cpp": inc("controls/modes/pressure_meter.h", "controls/bindings/chain_step.h",
                                               "controls/input/key_sampling.h", "controls/step/step.h",
                                               "controls/exchange/pad_overrides.h", "base/vec.h", "vector")},
     []),
    ("a_room_to_the_right_is_refused",
     {"controls/input/key_sampling.cpp": inc("controls/input/key_sampling.h", "controls/bindings/chain_step.h")},
     ['controls/input/key_sampling.cpp:2: input/ may not include bindings/ (#include "controls/bindings/chain_step.h"); '
      "input/ may include config/, exchange/, step/",
      "controls/: 1 include against the room table"]),
    ("peers_include_none_of_each_other",
     {"controls/native/native_keys.cpp": inc("controls/modes/pressure_meter.h")},
     ['controls/native/native_keys.cpp:1: native/ may not include modes/ (#include "controls/modes/pressure_meter.h"); '
      "native/ may include bindings/, config/, exchange/, input/, step/",
      "controls/: 1 include against the room table"]),
    ("a_leaf_includes_only_leaves",
     {"controls/step/step.cpp": inc("controls/exchange/pad_overrides.h", "controls/input/key_sampling.h")},
     ['controls/step/step.cpp:2: step/ may not include input/ (#include "controls/input/key_sampling.h"); '
      "step/ may include config/, exchange/",
      "controls/: 1 include against the room table"]),
    ("no_room_includes_a_root",
     {"controls/diagnostics/dump.cpp": inc("controls/engine/controls_state.h")},
     ['controls/diagnostics/dump.cpp:1: diagnostics/ may not include engine/ (#include "controls/engine/controls_state.h"); '
      "diagnostics/ may include bindings/, config/, exchange/, input/, modes/, native/, step/",
      "controls/: 1 include against the room table"]),
    ("roots_include_anything_and_hooks_only_the_drivers_entry_of_the_roots",
     {"controls/engine/slow_step.cpp": inc("controls/start/load_config.h", "controls/modes/pressure_meter.h"),
      "controls/start/start.cpp": inc("controls/engine/controls_state.h"),
      "controls/hooks/value_redirects.cpp": inc("controls/engine/frame_driver.h", "controls/native/native_keys.h",
                                                "controls/engine/controls_state.h")},
     ['controls/hooks/value_redirects.cpp:3: hooks/ may not include engine/ '
      '(#include "controls/engine/controls_state.h"); hooks/ is a root',
      "controls/: 1 include against the room table"]),
    ("test_code_is_exempt",
     {"controls/input/tests/key_sampling_test.cpp": inc("controls/engine/controls_state.h"),
      "controls/bench/engine_bench.cpp": inc("controls/engine/controls_state.h"),
      "controls/tests/harness.h": inc("controls/engine/controls_state.h")},
     []),
    ("a_folder_the_table_does_not_name_is_refused",
     {"controls/extra/a.cpp": "", "controls/input/b.cpp": inc("controls/extra/a.h")},
     ["controls/extra/a.cpp: extra/ is not in controls/rooms.txt",
      'controls/input/b.cpp:1: extra/ is not in controls/rooms.txt (#include "controls/extra/a.h")',
      "controls/: 2 includes against the room table"]),
]


class CheckRooms(unittest.TestCase):
    def test_cases(self):
        for name, added, expected in ROOM_CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                files = {**ROOM_TREE, **added}
                write_tree(root, files)
                args = [sys.executable, CHECK, "--root", root, "--rooms", "controls/rooms.txt"]
                mine = sorted(p for p in files if p.startswith("controls/") and p.endswith((".h", ".cpp")))
                run_check(self, args, mine, expected)

    def test_a_table_line_it_cannot_read_stops_the_check(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "controls"))
            with open(os.path.join(root, "controls", "rooms.txt"), "w") as f:
                f.write("leaves step\nrooms input -> -> bindings\n")
            run = subprocess.run([sys.executable, CHECK, "--root", root, "--rooms", "controls/rooms.txt"],
                                 capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("controls/rooms.txt:2: an empty place in the rooms' order", run.stderr)


if __name__ == "__main__":
    unittest.main()
