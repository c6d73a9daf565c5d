#!/usr/bin/env python3
"""Tests of scripts/failed_tests.py on a ctest log made for the case: of a failed test, a passed one
and a skipped one, only the failed one is named, with its first failure's head and the lines after
it; a tree with no log prints nothing."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "failed_tests.py")
RULE = "-" * 58
LOG = f"""Start testing: Dec 15 21:51 UTC
{RULE}
1/3 Testing: Rows.EachRowEndsCleanly
1/3 Test: Rows.EachRowEndsCleanly
Output:
{RULE}
[ RUN      ] Rows.EachRowEndsCleanly
/src/tests/RowsTest.cpp:120: Failure
Expected: (game.longestStill) <= (2.0), actual: 3.5 vs 2
Google Test trace:
/src/tests/RowsTest.cpp:100: effects: codebook
/src/tests/RowsTest.cpp:130: Failure
[  FAILED  ] Rows.EachRowEndsCleanly
<end of output>
Test time =   1.00 sec
{RULE}
Test Failed.
"Rows.EachRowEndsCleanly" end time: Dec 15 21:51 UTC
{RULE}
2/3 Testing: Rows.Passes
Output:
[       OK ] Rows.Passes
Test time =   1.00 sec
{RULE}
Test Passed.
{RULE}
3/3 Testing: Rows.Skips
Output:
[  SKIPPED ] Rows.Skips
Test time =   1.00 sec
{RULE}
Test Passed.
{RULE}
"""


def run(tree, *args):
    done = subprocess.run([sys.executable, SCRIPT, tree, *args], capture_output=True, text=True)
    return done.returncode, done.stdout


class FailedTestsTest(unittest.TestCase):
    def test_only_the_failed_test_is_named_with_its_first_failure(self):
        with tempfile.TemporaryDirectory() as tree:
            os.makedirs(os.path.join(tree, "Testing", "Temporary"))
            with open(os.path.join(tree, "Testing", "Temporary", "LastTest.log"), "w") as f:
                f.write(LOG)
            code, out = run(tree, "4")
        self.assertEqual(code, 0)
        self.assertEqual(out.splitlines(), [
            "failed: Rows.EachRowEndsCleanly",
            "  /src/tests/RowsTest.cpp:120: Failure",
            "  Expected: (game.longestStill) <= (2.0), actual: 3.5 vs 2",
            "  Google Test trace:",
            "  /src/tests/RowsTest.cpp:100: effects: codebook",
        ])

    def test_a_tree_without_a_log_prints_nothing(self):
        with tempfile.TemporaryDirectory() as tree:
            self.assertEqual(run(tree), (0, ""))


if __name__ == "__main__":
    unittest.main()
