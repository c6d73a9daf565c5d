#!/usr/bin/env python3
"""Tests of scripts/check_sources.py on small trees made for each case: a source over the line
limit, a ClassConcern.cpp its header does not name, a long file without its index of sections and an
index that does not match the file's sections must each fail with the file named; indexed trees
pass."""
import os
import unittest

from checktree import run_check_on

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_sources.py")
RULE = "// " + "-" * 93


def run_check(files):
    """Writes {path: text} under a new folder and runs the check over it: (exit code, output)."""
    return run_check_on(SCRIPT, files)


def lines(count, head=""):
    return head + "".join(f"int v{i} = {i};\n" for i in range(count - head.count("\n")))


SPLIT_HEADER = ("#pragma once\n// The board. Sources:\n//   ZBoard.cpp       the board\n"
                "//   ZBoardInput.cpp  pointer input\n")


class SourceCheckTest(unittest.TestCase):
    def test_indexed_tree_passes(self):
        code, out = run_check({
            "game/dive/ZBoard.h": SPLIT_HEADER,
            "game/dive/ZBoard.cpp": "// The board.\n",
            "game/dive/ZBoardInput.cpp": "// Input.\n",
            "game/dive/ZBoardFreeze.h": "#pragma once\n",  # a class of its own, not a concern of ZBoard
            "game/dive/ZBoardFreeze.cpp": "// Ice.\n",
            "engine/core/ZBig.cpp": lines(1500, f"// Sections:\n//   A\n//   B\n{RULE}\n// A\n{RULE}\n// B\n"),
        })
        self.assertEqual(code, 0, out)

    def test_file_over_the_limit_fails(self):
        for path in ["engine/core/ZBig.cpp", "game/dive/ZBig.h", "tests/core/BigTest.cpp", "tools/x/Big.cpp"]:
            with self.subTest(path=path):
                head = f"// Sections:\n//   A\n//   B\n{RULE}\n// A\n{RULE}\n// B\n"
                code, out = run_check({path: lines(1501, head)})
                self.assertEqual(code, 1, out)
                self.assertIn(f"{path}:1501: 1501 lines, more than 1500", out)

    def test_concern_source_missing_from_its_header_index_fails(self):
        cases = [
            # header without any index
            ({"game/dive/ZBoard.h": "#pragma once\n// The board.\n"},
             ["game/dive/ZBoardInput.cpp:1: not named in the index of game/dive/ZBoard.h",
              "game/dive/ZBoard.h:1: its index does not name ZBoard.cpp"]),
            # named only in running text, not as an index line
            ({"game/dive/ZBoard.h": "#pragma once\n// Sources: ZBoard.cpp and ZBoardInput.cpp.\n"},
             ["game/dive/ZBoardInput.cpp:1: not named in the index of game/dive/ZBoard.h"]),
            # the main source left out of the index
            ({"game/dive/ZBoard.h": "#pragma once\n//   ZBoardInput.cpp  input\n"},
             ["game/dive/ZBoard.h:1: its index does not name ZBoard.cpp"]),
        ]
        for header, messages in cases:
            with self.subTest(header=header):
                files = {"game/dive/ZBoard.cpp": "// b\n", "game/dive/ZBoardInput.cpp": "// i\n", **header}
                code, out = run_check(files)
                self.assertEqual(code, 1, out)
                for message in messages:
                    self.assertIn(message, out)

    def test_the_longest_header_name_owns_the_concern_source(self):
        # ZMapScreenDecor.cpp belongs to ZMapScreen.h, not to ZMap.h
        code, out = run_check({
            "game/screens/ZMap.h": "#pragma once\n",
            "game/screens/ZMap.cpp": "// m\n",
            "game/screens/ZMapScreen.h": "#pragma once\n//   ZMapScreen.cpp       screen\n",
            "game/screens/ZMapScreen.cpp": "// s\n",
            "game/screens/ZMapScreenDecor.cpp": "// d\n",
        })
        self.assertEqual(code, 1, out)
        self.assertIn("ZMapScreenDecor.cpp:1: not named in the index of game/screens/ZMapScreen.h", out)
        self.assertNotIn("ZMap.h", out)

    def test_long_file_needs_an_index_of_its_sections(self):
        body = f"{RULE}\n// Loading\nint a;\n{RULE}\n// Drawing\nint b;\n"
        code, out = run_check({"engine/render/ZLong.cpp": lines(601, "// The long one.\n" + body)})
        self.assertEqual(code, 1, out)
        self.assertIn("engine/render/ZLong.cpp:1: 601 lines and no index of sections", out)

        index = "// The long one.\n// Sections:\n//   Loading\n//   Drawing\n"
        code, out = run_check({"engine/render/ZLong.cpp": lines(601, index + body)})
        self.assertEqual(code, 0, out)
        code, out = run_check({"engine/render/ZShort.cpp": lines(600, "// The short one.\n")})
        self.assertEqual(code, 0, out)

    def test_index_of_sections_must_match_the_rules_in_any_style(self):
        index = "// Sections:\n//   Loading\n//   Drawing\n"
        cases = [
            (f"{RULE}\n// Loading\n{RULE}\n// Drawing\n", 0),
            ("// --- Loading\n// ---- Drawing ----\n", 0),
            ("// ------------------ Loading\n// --- Drawing ------------\n", 0),
            (f"{RULE}\n// Drawing\n{RULE}\n// Loading\n", 1),  # order
            (f"{RULE}\n// Loading\n", 1),  # a section gone
            (f"{RULE}\n// Loading\n{RULE}\n// Drawing\n{RULE}\n// Sound\n", 1),  # a section not indexed
        ]
        for body, expected in cases:
            with self.subTest(body=body):
                code, out = run_check({"engine/render/ZAny.cpp": index + body})
                self.assertEqual(code, expected, out)
                if expected:
                    self.assertIn("engine/render/ZAny.cpp:1: the index of sections", out)


if __name__ == "__main__":
    unittest.main()
