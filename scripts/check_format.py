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


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="surrogateescape") as f:
        return f.read()


def clang_format(args, paths):
    """Runs clang-format over paths, many files a call: [(return code, stderr)]."""
    results = []
    for i in range(0, len(paths), 200):
        done = subprocess.run(["clang-format", *args, *paths[i:i + 200]], cwd=ROOT, capture_output=True,
                              text=True)
        results.append((done.returncode, done.stderr))
    return results


def fix_files(paths):
    """Rewrites the files to the section style and .clang-format: the paths it changed."""
    before = {path: read(path) for path in paths}
    for path, text in before.items():
        sectioned = normalise_sections.normalise(text)
        if sectioned != text:
            with open(os.path.join(ROOT, path), "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(sectioned)
    for code, err in clang_format(["-i"], paths):
        if code != 0:
            sys.exit(f"format: clang-format failed: {err.strip()}")
    return [path for path in paths if read(path) != before[path]]


def check_files(paths):
    """The paths that do not follow the section style or .clang-format, each reported."""
    failed = set()
    for path in paths:
        lines = read(path).split("\n")
        for i, _, canonical in normalise_sections.sections(lines):
            if not canonical:
                print(f"{path}:{i + 1}: section rule not in the one style: {lines[i].strip()}")
                failed.add(path)
    for _, err in clang_format(["--dry-run", "-Werror"], paths):
        print(err, end="")
        for line in err.splitlines():
            name = line.split(":", 1)[0]
            if name in paths and ": error:" in line:
                failed.add(name)
    return sorted(failed)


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
    if fix:
        failed = fix_files(files)
        print(f"format: {len(failed)} of {len(files)} file(s) rewritten ({where})")
        return 0
    failed = check_files(files)
    if failed:
        for path in failed:
            print(f"format check: {path} does not follow .clang-format and the one section style")
        print(f"format check: {len(failed)} file(s); run: scripts/check_format.py --fix")
        return 1
    print(f"format check: {where} ({len(files)}) follow .clang-format and the one section style")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
