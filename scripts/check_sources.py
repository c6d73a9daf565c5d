#!/usr/bin/env python3
"""Checks the size and the indexes of the C and C++ sources (docs/code-style.md):

- no source is longer than 1,500 lines;
- a class that spans sources (Class.cpp, ClassConcern.cpp, ... beside Class.h) names every one of
  them in the index of Class.h: a comment line that starts with the file's name,
      //   ZBoardInput.cpp      pointer input, selection, preview and swapping
- a source longer than 600 lines opens with an index of its sections,
      // Sections:
      //   Set-up
      //   Triangles
  that lists the titles of its section rules in order (any file that has such an index is held
  to it).

    scripts/check_sources.py [ROOT]

Prints each fault as path:line: message and exits 1 when there is one.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import normalise_sections  # noqa: E402

MAX_LINES = 1500
INDEX_LINES = 600
HEADER_SUFFIXES = (".h", ".hpp")

INDEX_ENTRY = re.compile(r"^//\s+(?P<name>[A-Za-z0-9_]+\.(?:cpp|c|cc))\b")
SECTIONS_HEAD = re.compile(r"^//\s*Sections:\s*$")
SECTIONS_ENTRY = re.compile(r"^//\s{2,}(?P<title>\S.*?)\s*$")


def read_lines(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return f.read().split("\n")


def line_count(lines):
    return len(lines) - 1 if lines and lines[-1] == "" else len(lines)


def concern_header(folder, name, names):
    """For ClassConcern.cpp without a header of its own: the header Class.h (the longest such name
    in the folder) it belongs to, else None."""
    stem = name.rsplit(".", 1)[0]
    headers = {n.rsplit(".", 1)[0]: n for n in names if n.endswith(HEADER_SUFFIXES)}
    if stem in headers:
        return None
    owners = [h for h in headers if stem.startswith(h) and len(stem) > len(h) and stem[len(h)].isupper()]
    return headers[max(owners, key=len)] if owners else None


def index_entries(lines):
    return {m.group("name") for m in (INDEX_ENTRY.match(line) for line in lines) if m}


def sections_index(lines):
    """(line number of "Sections:", [titles]) of the file's index of sections, or (None, None)."""
    for i, line in enumerate(lines):
        if SECTIONS_HEAD.match(line):
            titles = []
            for entry in lines[i + 1:]:
                m = SECTIONS_ENTRY.match(entry)
                if not m:
                    break
                titles.append(m.group("title"))
            return i + 1, titles
    return None, None


def check(root):
    faults = []
    for path in normalise_sections.all_sources(root):
        full = os.path.join(root, path)
        folder, name = os.path.split(full)
        lines = read_lines(full)
        count = line_count(lines)
        if count > MAX_LINES:
            faults.append(f"{path}:{count}: {count} lines, more than {MAX_LINES}: split the file by concern")

        if name.endswith((".cpp", ".c", ".cc")):
            header = concern_header(folder, name, os.listdir(folder))
            if header:
                entries = index_entries(read_lines(os.path.join(folder, header)))
                rel_header = os.path.join(os.path.dirname(path), header)
                if name not in entries:
                    faults.append(f"{path}:1: not named in the index of {rel_header} "
                                  f"(a comment line '//   {name}  what it holds')")
                main_name = header.rsplit(".", 1)[0] + ".cpp"
                if os.path.exists(os.path.join(folder, main_name)) and main_name not in entries:
                    fault = f"{rel_header}:1: its index does not name {main_name}"
                    if fault not in faults:
                        faults.append(fault)

        at, titles = sections_index(lines)
        rules = [title for _, title, _ in normalise_sections.sections(lines) if title]
        if at is not None:
            if titles != rules:
                faults.append(f"{path}:{at}: the index of sections {titles} does not match the section rules "
                              f"{rules}")
        elif count > INDEX_LINES:
            faults.append(f"{path}:1: {count} lines and no index of sections ('// Sections:' with the "
                          "titles of its section rules)")
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(os.path.normpath(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"source check: {len(faults)} fault(s); see docs/code-style.md")
        return 1
    print(f"source check: every source within {MAX_LINES} lines, every split class indexed, "
          f"every source over {INDEX_LINES} lines with its index of sections")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
