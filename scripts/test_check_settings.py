#!/usr/bin/env python3
"""Tests of scripts/check_settings.py on small trees made for each case: a look-up of a setting by
its key, a look-up by name outside the listed generic ones and a declaration without its comment
must fail, naming the file and the line; reads of the object must pass."""
import os
import unittest

from checktree import run_check_on

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_settings.py")

SETTINGS_H = """#pragma once
#include "engine/core/ZProperty.h"

// "zelk.hintcharge", 0.1 to 100 (30): seconds the hint takes to charge again.
extern ZPropertyFloat g_zelkHintCharge;
// "zelk.scrollaccel" and "zelk.scrollspeed", 0 to 9999 (60, 5): the scene's scrolling.
extern ZPropertyFloat g_zelkScrollAccel;
extern ZPropertyFloat g_zelkScrollSpeed;
"""
SETTINGS_CPP = """#include "game/hiddenobject/ZSettings.h"
ZPropertyFloat g_zelkHintCharge("zelk.hintcharge", "", "", 0, ZProperty::kNoGroup, 30.0f, 100.0f, 0.1f);
ZPropertyFloat g_zelkScrollAccel("zelk.scrollaccel", "", "", 0, ZProperty::kNoGroup, 60.0f, 9999.0f, 0.0f);
ZPropertyFloat g_zelkScrollSpeed("zelk.scrollspeed", "", "", 0, ZProperty::kNoGroup, 5.0f, 9999.0f, 0.0f);
"""


def run_check(files):
    """Writes {path: text} under a new folder and runs the check over it: (exit code, output)."""
    tree = {"game/hiddenobject/ZSettings.h": SETTINGS_H, "game/hiddenobject/ZSettings.cpp": SETTINGS_CPP}
    tree.update(files)
    return run_check_on(SCRIPT, tree)


class SettingsCheckTest(unittest.TestCase):
    def test_reads_of_the_objects_and_keys_in_comments_pass(self):
        code, out = run_check({
            "game/hiddenobject/ZGame.cpp": '// Reads "zelk.hintcharge" through its object.\n'
                                           'float Charge() { return g_zelkHintCharge.GetValue(); }\n',
            "engine/ui/ZCheckBox2D.cpp": 'ZPropertyBool* s = settings->FindTyped<bool>(value);\n',
        })
        self.assertEqual(code, 0, out)

    def test_a_key_looked_up_by_its_string_fails_naming_file_and_line(self):
        cases = [
            ('float a = SettingValue<float>("zelk.hintcharge", 30.0f);', "zelk.hintcharge"),
            ('auto* s = manager->FindTyped<float>("zelk.scrollspeed");', "zelk.scrollspeed"),
            ('return FloatOr("zelk.scrollaccel", 60.0f);', "zelk.scrollaccel"),
            ('constexpr const char* kKey = "zelk.hintcharge";', "zelk.hintcharge"),
        ]
        for line, key in cases:
            with self.subTest(line=line):
                code, out = run_check({"game/dive/ZLook.cpp": "// a file\n%s\n" % line})
                self.assertEqual(code, 1, out)
                self.assertIn('game/dive/ZLook.cpp:2: the setting "%s" is looked up by its key' % key, out)
        code, out = run_check({"tools/view/View.cpp": 'Set("zelk.scrollspeed", 3.0f);\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("tools/view/View.cpp:1:", out)

    def test_a_look_up_by_name_outside_the_generic_list_fails(self):
        code, out = run_check({"game/dive/hud/ZBar.cpp": "int F(const char* n)\n"
                                                         "{\n    return SettingValue<int32_t>(n, 0);\n}\n"})
        self.assertEqual(code, 1, out)
        self.assertIn("game/dive/hud/ZBar.cpp:3: a setting looked up by name", out)

    def test_a_declaration_without_its_comment_or_key_fails(self):
        code, out = run_check({"game/hiddenobject/ZSettings.h": SETTINGS_H.replace(
            '// "zelk.hintcharge", 0.1 to 100 (30): seconds the hint takes to charge again.\n', "")})
        self.assertEqual(code, 1, out)
        self.assertIn("game/hiddenobject/ZSettings.h:4: the setting g_zelkHintCharge has no comment", out)
        code, out = run_check({"game/hiddenobject/ZSettings.h": SETTINGS_H.replace(
            '"zelk.hintcharge", 0.1', "The hint's charge, 0.1")})
        self.assertEqual(code, 1, out)
        self.assertIn('the comment of the setting g_zelkHintCharge does not name its key "zelk.hintcharge"', out)


if __name__ == "__main__":
    unittest.main()
