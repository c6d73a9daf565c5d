#!/usr/bin/env python3
"""Prints, for each test that failed in a build tree's last ctest run, its name and the first lines of
its first failure, short enough to stay in the last screen of a long CI log (which is often all a
reader of a CI run is shown).

    scripts/failed_tests.py BUILD_DIR [MAX_LINES]

Reads BUILD_DIR/Testing/Temporary/LastTest.log; prints nothing when it holds no failed test.
"""
import os
import re
import sys

# GoogleTest's own failure head ("path:line: Failure"), a sanitizer's report, a test runner's words.
FAILURE = re.compile(r"(: Failure$|^==\d+==ERROR|^WARNING: ThreadSanitizer|runtime error:|^Test runner: )")


def sections(text):
    """Each test's part of the log, from its "Testing:" line to the next test's: its name and lines."""
    name, lines = None, []
    for line in text.splitlines():
        start = re.match(r"^\d+/\d+ Testing: (.+)$", line)
        if start:
            if name is not None:
                yield name, lines
            name, lines = start.group(1), []
        elif name is not None:
            lines.append(line)
    if name is not None:
        yield name, lines


def first_failure(lines, count):
    """The first failure's head and the lines after it, each cut to 220 characters."""
    for i, line in enumerate(lines):
        if FAILURE.search(line):
            return [l[:220] for l in lines[i:i + count]]
    for i, line in enumerate(lines):
        if "Test Failed" in line or "Timeout" in line:
            return [l[:220] for l in lines[max(0, i - count):i + 1]]
    return []


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip())
        return 2
    log = os.path.join(sys.argv[1], "Testing", "Temporary", "LastTest.log")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return 0
    failed = [(n, l) for n, l in sections(text) if any(x.startswith("Test Failed") for x in l)]
    for name, lines in failed:
        print(f"failed: {name}")
        for line in first_failure(lines, count):
            print(f"  {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
