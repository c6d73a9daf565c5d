#!/usr/bin/env python3
"""Rewrites section rules in C and C++ sources to the one style of docs/code-style.md:

    // ---------------------------------------------------------------------------------------------
    // Title

a line of dashes ending at column 96 (indented like the code it heads), then the title on a line
of its own. The other styles found in the tree ("// --- Title", "// ---- Title ----",
"// --------- title", "// --- Title --------") become this one; a rule of another length gets the
length of this one.

    scripts/normalise_sections.py [--check] [--all | FILE...]

--all takes every source under the code folders. --check rewrites nothing and exits 1 when a file
holds a rule of another style, naming the file and the line.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FOLDERS = ["engine", "game", "tests", "tools", "bench", "fuzz"]
SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
RULE_END = 96  # the column the line of dashes ends at

BARE_RULE = re.compile(r"^(?P<indent>[ \t]*)//[ \t]*-{3,}[ \t]*$")
# "// --- Title", "// ---- Title ----", "// ------------ title", "// --- Title -----------"
TITLED_RULE = re.compile(r"^(?P<indent>[ \t]*)//[ \t]*-{3,}[ \t]+(?P<title>[^-\s].*?)(?:[ \t]+-{3,})?[ \t]*$")
COMMENT_TEXT = re.compile(r"^(?P<indent>[ \t]*)//[ \t]?(?P<text>.*?)[ \t]*$")


def rule_line(indent):
    return indent + "// " + "-" * max(3, RULE_END - len(indent.expandtabs(4)) - 3)


def sections(lines):
    """[(index of the rule line, title or None, is_canonical)] for every section rule in lines
    (without line ends). A bare rule takes the comment line below it as its title."""
    found = []
    for i, line in enumerate(lines):
        bare = BARE_RULE.match(line)
        if bare:
            indent = bare.group("indent")
            title = None
            if i + 1 < len(lines):
                below = COMMENT_TEXT.match(lines[i + 1])
                if below and below.group("indent") == indent and below.group("text") and \
                        not BARE_RULE.match(lines[i + 1]) and not TITLED_RULE.match(lines[i + 1]):
                    title = below.group("text")
            found.append((i, title, line == rule_line(indent)))
            continue
        titled = TITLED_RULE.match(line)
        if titled:
            found.append((i, titled.group("title").strip(), False))
    return found


def normalise(text):
    """The text with every section rule in the one style."""
    lines = text.split("\n")
    out = []
    rules = {i: title for i, title, _ in sections(lines)}
    for i, line in enumerate(lines):
        if i not in rules:
            out.append(line)
            continue
        bare = BARE_RULE.match(line)
        indent = (bare or TITLED_RULE.match(line)).group("indent")
        out.append(rule_line(indent))
        if not bare:
            out.append(indent + "// " + rules[i])
    return "\n".join(out)


def all_sources(root):
    for folder in FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def main(argv):
    args = argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    if args == ["--all"]:
        paths = list(all_sources(ROOT))
    elif args and "--all" not in args:
        paths = args
    else:
        print(__doc__)
        return 2
    differing = []
    for path in paths:
        full = path if os.path.isabs(path) else os.path.join(ROOT, path)
        with open(full, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        new = normalise(text)
        if new == text:
            continue
        differing.append(path)
        if check:
            lines = text.split("\n")
            for i, _, canonical in sections(lines):
                if not canonical:
                    print(f"{path}:{i + 1}: section rule not in the one style: {lines[i].strip()}")
        else:
            with open(full, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(new)
    if check and differing:
        print(f"section check: {len(differing)} file(s) with other section rules; "
              "run: scripts/normalise_sections.py FILE...")
        return 1
    if not check:
        print(f"sections: {len(differing)} file(s) rewritten")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
