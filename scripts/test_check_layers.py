#!/usr/bin/env python3
"""Tests of scripts/check_layers.py on small trees made for each case: a wrong include must fail
with a message naming the file, the line and both floors; a right one and a listed exception
must pass."""
import os
import subprocess
import sys
import unittest

from checktree import run_check_on

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def run_check(files):
    """Writes {path: text} under a new folder and runs the check over it: (exit code, output)."""
    return run_check_on(SCRIPT, files)


class LayerCheckTest(unittest.TestCase):
    def test_includes_down_a_floor_pass(self):
        code, out = run_check({
            "engine/platform/ZA.h": "#pragma once\n",
            "engine/core/ZB.h": '#include "engine/platform/ZA.h"\n',
            "engine/ui/ZC.cpp": '#include "engine/app/ZD.h"\n#include "engine/core/ZB.h"\n',
            "game/dive/board/ZE.cpp": '#include "game/dive/model/ZF.h"\n#include "game/common/ZG.h"\n',
            "game/shell/ZH.cpp": '#include "game/screens/ZI.h"\n#include <vector>\n',
        })
        self.assertEqual(code, 0, out)

    def test_include_up_a_floor_fails_naming_file_line_and_floors(self):
        cases = [
            ("engine/core/ZPropertyFile.cpp", "engine/app/ZEngine.h", "engine/core may not include engine/app"),
            ("engine/scene/ZNode.cpp", "engine/render/ZView.h", "engine/scene may not include engine/render"),
            ("engine/fs/ZFile.cpp", "engine/resource/ZResource.h", "engine/fs may not include engine/resource"),
            ("game/dive/model/ZTile.cpp", "game/dive/board/ZBoard.h",
             "game/dive/model may not include game/dive"),
            ("game/dive/ZInGame.cpp", "game/screens/ZMap.h", "game/dive may not include game/screens"),
            ("game/common/IGameShell.h", "game/shell/ZQuorvane.h", "game/common may not include game/shell"),
        ]
        for source, target, message in cases:
            with self.subTest(source=source, target=target):
                code, out = run_check({source: '// a file\n#include "%s"\n' % target})
                self.assertEqual(code, 1, out)
                self.assertIn("%s:2: %s" % (source, message), out)

    def test_the_dives_floors_pass_downwards(self):
        code, out = run_check({
            "game/dive/board/ZBoard.cpp": '#include "game/dive/board/IDiveHost.h"\n#include "game/dive/model/ZTile.h"\n',
            "game/dive/abilities/ZAbility.cpp": '#include "game/dive/board/ZBoard.h"\n',
            "game/dive/hud/ZBar.cpp": '#include "game/dive/abilities/ZAbilityManager.h"\n',
            "game/dive/crew/ZInventory.cpp": '#include "game/dive/abilities/ZAbilityManager.h"\n',
            "game/dive/campaign/ZLevelControl.cpp": '#include "game/common/IGameShell.h"\n',
            "game/dive/ZInGame.cpp": '#include "game/dive/hud/ZBar.h"\n#include "game/dive/crew/ZCrew.h"\n'
                                     '#include "game/dive/campaign/ZLevelControl.h"\n',
            "game/screens/ZMap.cpp": '#include "game/dive/campaign/ZLevelControl.h"\n',
            "game/hiddenobject/ZHidden.cpp": '#include "game/dive/crew/ZInventory.h"\n',
        })
        self.assertEqual(code, 0, out)

    def test_an_include_climbing_the_dives_floors_fails(self):
        cases = [
            ("game/dive/board/ZBoard.cpp", "game/dive/ZInGame.h", "game/dive/board may not include game/dive"),
            ("game/dive/board/ZBoardHints.cpp", "game/dive/hud/ZCompletionBar.h",
             "game/dive/board may not include game/dive/hud"),
            ("game/dive/board/ZBoardInput.cpp", "game/dive/abilities/ZAbilityManager.h",
             "game/dive/board may not include game/dive/abilities"),
            ("game/dive/hud/ZOxygenBar.cpp", "game/dive/ZInGame.h", "game/dive/hud may not include game/dive"),
            ("game/dive/hud/ZOxygenBar.cpp", "game/dive/crew/ZCharacter.h",
             "game/dive/hud may not include game/dive/crew"),
            ("game/dive/abilities/ZAbilityManager.cpp", "game/dive/crew/ZInventory.h",
             "game/dive/abilities may not include game/dive/crew"),
            ("game/dive/abilities/ZAbility.cpp", "game/dive/ZInGame.h",
             "game/dive/abilities may not include game/dive"),
            ("game/dive/crew/ZCharacter.cpp", "game/dive/hud/ZOxygenBar.h",
             "game/dive/crew may not include game/dive/hud"),
            ("game/dive/campaign/ZLevelControl.cpp", "game/dive/board/ZBoard.h",
             "game/dive/campaign may not include game/dive/board"),
            ("game/dive/model/ZTile.cpp", "game/dive/campaign/ZLevelControl.h",
             "game/dive/model may not include game/dive/campaign"),
        ]
        for source, target, message in cases:
            with self.subTest(source=source, target=target):
                code, out = run_check({source: '// a file\n#include "%s"\n' % target})
                self.assertEqual(code, 1, out)
                self.assertIn("%s:2: %s (" % (source, message), out)

    def test_the_dives_top_settings_header_is_no_way_up(self):
        for source in ("game/dive/board/ZBoardTips.cpp", "game/dive/crew/ZCharacterScreen.cpp",
                       "game/common/ZThemes.cpp"):
            with self.subTest(source=source):
                code, out = run_check({source: '#include "game/dive/ZDiveSettings.h"\n'})
                self.assertEqual(code, 1, out)

    def test_the_tree_itself_passes(self):
        done = subprocess.run([sys.executable, SCRIPT, ROOT], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_listed_exception_passes_and_a_stale_one_is_reported(self):
        code, out = run_check({"engine/app/ZGameEngine.cpp": '#include "engine/ui/ZLayer2D.h"\n'})
        self.assertEqual(code, 0, out)
        code, out = run_check({"engine/app/ZGameEngine.cpp": '#include "engine/app/ZGame.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("engine/app/ZGameEngine.cpp -> engine/ui is no longer needed", out)

    def test_exception_is_for_its_file_only(self):
        code, out = run_check({"engine/app/ZEngine.cpp": '#include "engine/ui/ZLayer2D.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("engine/app/ZEngine.cpp:1: engine/app may not include engine/ui", out)

    def test_folder_missing_from_the_table_fails(self):
        code, out = run_check({"engine/newthing/ZX.h": "#pragma once\n"})
        self.assertEqual(code, 1, out)
        self.assertIn("engine/newthing/ZX.h: its folder is not in the layer table", out)
        code, out = run_check({"engine/core/ZX.h": '#include "engine/elsewhere/ZY.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("whose folder is not in the layer table", out)


if __name__ == "__main__":
    unittest.main()
