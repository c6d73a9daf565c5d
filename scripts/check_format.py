#!/usr/bin/env python3
"""Checks that every C and C++ file changed since a base commit follows .clang-format and writes its
section rules in the one style (scripts/normalise_sections.py, docs/code-style.md).

    scripts/check_format.py [--fix] [BASE]
    scripts/check_format.py [--fix] --all

The whole of each touched file is checked, not only its changed lines: whoever changes a file
leaves all of it in the house format. BASE defaults to QV_FORMAT_BASE, else the merge-base with
main on a branch, else (on main, as in CI) the commit before HEAD, so a merge is checked against the
main it joined. --all checks every source under the code folders instead. Prints the files that
differ and exits 1 when any does; --fix rewrites them (section rules first, then clang-format -i).
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import normalise_sections  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FOLDERS = normalise_sections.FOLDERS
SUFFIXES = normalise_sections.SUFFIXES


def git(*args):
    return subprocess.run(["git", *args], cwd=ROOT, capture_output=True, text=True)


def default_base():
    head = git("rev-parse", "HEAD").stdout.strip()
    main = git("rev-parse", "-q", "--verify", "main").stdout.strip()
    if main and main != head:
        return git("merge-base", "HEAD", "main").stdout.strip()
    return git("rev-parse", "-q", "--verify", "HEAD~1").stdout.strip()


def touched_files(base):
    """The sources added, changed or renamed since base that still exist."""
    diff = git("diff", "--name-only", "-M", "--no-color", "--diff-filter=AMR", base, "--", *FOLDERS)
    if diff.returncode != 0:
        sys.exit(f"format check: git diff against {base} failed: {diff.stderr.strip()}")
    return sorted(p for p in diff.stdout.splitlines()
                  if p.endswith(SUFFIXES) and os.path.isfile(os.path.join(ROOT, p)))


def check_file(path, fix):
    """True when the file follows the section style and .clang-format; with fix, rewrites it to
    follow both and says whether it did already."""
    full = os.path.join(ROOT, path)
    with open(full, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    sectioned = normalise_sections.normalise(text)
    if fix:
        if sectioned != text:
            with open(full, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(sectioned)
        subprocess.run(["clang-format", "-i", path], cwd=ROOT, check=True)
        with open(full, encoding="utf-8", errors="surrogateescape") as f:
            return f.read() == text
    lines = text.split("\n")
    for i, _, canonical in normalise_sections.sections(lines):
        if not canonical:
            print(f"{path}:{i + 1}: section rule not in the one style: {lines[i].strip()}")
    done = subprocess.run(["clang-format", "--dry-run", "-Werror", path], cwd=ROOT, capture_output=True,
                          text=True)
    print(done.stderr, end="")
    return sectioned == text and done.returncode == 0


def main(argv):
    fix = "--fix" in argv[1:]
    args = [a for a in argv[1:] if a != "--fix"]
    if args == ["--all"]:
        files = list(normalise_sections.all_sources(ROOT))
        where = "every source"
    else:
        base = args[0] if args else os.environ.get("QV_FORMAT_BASE") or default_base()
        if not base:
            print("format check: no base commit to compare with")
            return 0
        files = touched_files(base)
        where = "the files changed since " + git("rev-parse", "--short", base).stdout.strip()
    failed = [path for path in files if not check_file(path, fix)]
    if fix:
        print(f"format: {len(failed)} of {len(files)} file(s) rewritten ({where})")
        return 0
    if failed:
        for path in failed:
            print(f"format check: {path} does not follow .clang-format and the one section style")
        print(f"format check: {len(failed)} file(s); run: scripts/check_format.py --fix")
        return 1
    print(f"format check: {where} ({len(files)}) follow .clang-format and the one section style")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
