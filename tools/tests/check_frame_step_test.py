#!/usr/bin/env python3
"""Cases of tools/check-frame-step on a small tree: what the per-frame step's
file may not do to a stage's inputs."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-frame-step")

HEADERS = {
    "controls/step/required.h": "template <class T> class Required { T value_; };\n",
    "controls/step/step.h": "struct Step {\n    std::uint64_t now = 0;\n};\n",
    "controls/input/key_sampling.h": "// struct NotOne { Required<int> in_a_comment; };\n"
                                     "struct Sampled {\n    Required<bool> kbm_activity;\n    Required<int> pad_seen;\n};\n"
                                     "Sampled sample_keys(const Step& step, DownKeys& keys);\n",
    "controls/modes/phone.h": "struct PhoneStep {\n    Required<bool> nav;\n    struct Inner { int x; };\n};\n",
    "controls/tests/rig.h": "struct Rig {\n    Required<int> only_a_test_type;\n};\n"
                            "void out_of_order_in_a_test(PressureGroup& pressure, const Step& step);\n",
    "controls/modes/meter.h": "void draw_meter(const Step& step, const ConfigGroup& config, const Sampled& sampled,\n"
                              "                const ChainView chain, bool phone_nav, PressureGroup& pressure,\n"
                              "                StepLists& lists, DownKeys& keys, RunLog& log);\n"
                              "void note_meter(const Step& step, PressureGroup& pressure, const Sampled& sampled);\n"
                              "void note_meter(const Step& step, const Sampled& sampled);\n"
                              "void list_meter(const Step& step, DownKeys& keys, const StepLists& lists);\n"
                              "void edit_meter(const Step& step, RunLog& log, StepLists& lists);\n"
                              "inline void inline_meter(PressureGroup& pressure, const Step& step) {}\n",
}

GOOD = """#include "controls/engine/frame_step.h"

void run_frame_step(ControlsState& state, StepTrace* trace) {
    const std::optional<Step> begun = begin_step();
    if (!begun) return;
    const Step& step = *begun;
    DownKeys keys;
    // 4. Key sampling (a comment may name 4 and "text" and true).
    const Sampled sampled = sample_keys(step, keys);
    const PhoneStep& phone = run_phone(step, sampled, state.phone);
    if (trace != nullptr) trace->sampled = sampled;
    REST
}
"""


def body(lines):
    return GOOD.replace("    REST\n", "".join(f"    {line}\n" for line in lines))


ORDER = ("a stage takes the step, the groups it reads, the results it reads, the groups it writes, the step's "
         "lists, the down keys, the run log, in that order")

# name, the file's body lines added at the end of run_frame_step, expected lines (empty: passes)
CASES = [
    ("stages_that_pass_results_by_name_pass", [], []),
    ("a_struct_of_a_test_folder_is_no_result", ["Rig rig{sampled};"], []),
    ("a_result_built_with_braces", ["const Sampled made{true, 3};"],
     ["controls/engine/frame_step.cpp:12: a Sampled is built here: a result comes only from its stage"]),
    ("a_result_built_as_a_temporary", ["consume(step, Sampled{.kbm_activity = true, .pad_seen = 1});"],
     ["controls/engine/frame_step.cpp:12: a Sampled is built here: a result comes only from its stage",
      "controls/engine/frame_step.cpp:12: a braced list is passed to consume: pass the result of the stage that "
      "makes the value",
      "controls/engine/frame_step.cpp:12: a designated initializer (.kbm_activity = ...) builds a value here: a "
      "result comes only from its stage",
      "controls/engine/frame_step.cpp:12: a literal (1) is passed to consume: pass the result of the stage that "
      "makes the value",
      "controls/engine/frame_step.cpp:12: a literal (true) is passed to consume: pass the result of the stage that "
      "makes the value"]),
    ("a_result_copied_from_a_braced_list", ["PhoneStep phone2 = {false};"],
     ["controls/engine/frame_step.cpp:12: a PhoneStep is built here: a result comes only from its stage"]),
    ("a_designated_initializer_for_a_parameter", ["send_keys(step, keys, {.phone_nav = phone.nav});"],
     ["controls/engine/frame_step.cpp:12: a braced list is passed to send_keys: pass the result of the stage that "
      "makes the value",
      "controls/engine/frame_step.cpp:12: a designated initializer (.phone_nav = ...) builds a value here: a result "
      "comes only from its stage"]),
    ("an_assignment_to_a_result_field", ["sampled.kbm_activity = true;", "phone.nav |= sampled.pad_seen;"],
     ["controls/engine/frame_step.cpp:12: sampled.kbm_activity is assigned here: a result is what its stage made",
      "controls/engine/frame_step.cpp:13: phone.nav is assigned here: a result is what its stage made"]),
    ("literals_for_stage_inputs", ["run_zoom(step, true);", "run_map(step, nullptr, 0x10);",
                                   "log_it(step, \"text\", 'c');", "run_talk(step, {});", "run_meter(step, 1.5f);"],
     ["controls/engine/frame_step.cpp:12: a literal (true) is passed to run_zoom: pass the result of the stage that "
      "makes the value",
      "controls/engine/frame_step.cpp:13: a literal (0x10) is passed to run_map: pass the result of the stage that "
      "makes the value",
      "controls/engine/frame_step.cpp:13: a literal (nullptr) is passed to run_map: pass the result of the stage "
      "that makes the value",
      "controls/engine/frame_step.cpp:14: a literal (\"text\") is passed to log_it: pass the result of the stage "
      "that makes the value",
      "controls/engine/frame_step.cpp:14: a literal ('c') is passed to log_it: pass the result of the stage that "
      "makes the value",
      "controls/engine/frame_step.cpp:15: a braced list is passed to run_talk: pass the result of the stage that "
      "makes the value",
      "controls/engine/frame_step.cpp:16: a literal (1.5f) is passed to run_meter: pass the result of the stage "
      "that makes the value"]),
    ("a_literal_inside_a_nested_argument", ["run_zoom(step, pick(sampled, 2));"],
     ["controls/engine/frame_step.cpp:12: a literal (2) is passed to pick: pass the result of the stage that makes "
      "the value",
      "controls/engine/frame_step.cpp:12: a literal (2) is passed to run_zoom: pass the result of the stage that "
      "makes the value"]),
    ("stages_whose_parameters_keep_the_order_pass",
     ["draw_meter(step, config, sampled, chain, phone.nav, pressure_g, lists, keys, log);",
      "note_meter(step, sampled);", "inline_meter(pressure_g, step);", "out_of_order_in_a_test(pressure_g, step);"],
     []),
    ("stages_whose_parameters_leave_the_order",
     ["note_meter(step, pressure_g, sampled);", "list_meter(step, keys, lists);", "edit_meter(step, log, lists);"],
     ["controls/modes/meter.h:7: edit_meter takes StepLists & lists (the step's lists) after "
      "RunLog & log (the run log): " + ORDER,
      "controls/modes/meter.h:6: list_meter takes const StepLists & lists (a result it reads) after "
      "DownKeys & keys (the down keys): " + ORDER,
      "controls/modes/meter.h:4: note_meter takes const Sampled & sampled (a result it reads) after "
      "PressureGroup & pressure (a group or record it writes): " + ORDER]),
    ("a_comment_at_the_end_of_a_line_exempts_nothing", ["run_zoom(step, true);  // bridge"],
     ["controls/engine/frame_step.cpp:12: a literal (true) is passed to run_zoom: pass the result of the stage that "
      "makes the value"]),
]


class CheckFrameStep(unittest.TestCase):
    def run_check(self, text):
        with tempfile.TemporaryDirectory() as root:
            for path, content in {**HEADERS, "controls/engine/frame_step.cpp": text}.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(content)
            stamp = os.path.join(root, "stamp")
            run = subprocess.run([sys.executable, CHECK, "--root", root, "--file", "controls/engine/frame_step.cpp",
                                  "--results", "controls", "--stamp", stamp], capture_output=True, text=True)
            return run, os.path.exists(stamp)

    def test_cases(self):
        for name, lines, expected in CASES:
            with self.subTest(name):
                run, stamped = self.run_check(body(lines))
                out = run.stdout.splitlines()
                if expected:
                    n = len(expected)
                    expected = expected + [f"controls/engine/frame_step.cpp: {n} hand-off{'s' if n > 1 else ''} "
                                           "not made by a stage"]
                self.assertEqual(out, expected)
                self.assertEqual(run.returncode, 1 if expected else 0)
                self.assertEqual(stamped, not expected)


if __name__ == "__main__":
    unittest.main()
