#!/usr/bin/env python3
"""Checks that the game reads its settings through their objects and says what each one means.

    scripts/check_settings.py [ROOT]

ROOT is the source tree (default: the one this script lives in). The check fails (exit 1, one line
per fault) on:

- a string literal in game/ or tools/ that is the key of a setting object declared anywhere in
  engine/, game/ or tools/ (outside that object's own definition): the code looks the setting up
  by name (SettingValue<T>("key"), FindTyped, a helper taking the key) instead of reading the
  object, and writes its default again;
- a look-up by name (SettingValue<, FindTyped<, SetByName(, a Find( on the settings registry) in
  game/, tools/ or engine/ui that is not listed in GENERIC with the reason it is generic by design;
- an `extern` setting declaration in a game/ header without a comment right above it (or above the
  group of declarations it stands in) that names its key in double quotes.

Comments are not code: keys named in comments do not count as look-ups.
"""
import os
import re
import sys

# Look-ups by name that are generic by design: the name comes from data or is made at run time,
# so there is no object to read. Path: why.
GENERIC = {
    "engine/ui/ZCheckBox2D.cpp": "a check box bound to the setting its layout names",
    "engine/ui/ZSlider2D.cpp": "a slider bound to the setting its layout names",
    "game/screens/ZShopButton.cpp": "a shop button's upgrade and unlock settings are named by the shop's layout",
    "game/screens/ZGameStoryScreen.cpp": "story flags \"story.<name>\" are made by the campaign at run time",
    "game/screens/map/ZMapScreen.cpp": "story flags \"story.<item>\" are made by the campaign at run time",
    "game/dive/campaign/ZLevelControl.cpp": "the campaign file may set any setting by name; story flags",
    "game/dive/campaign/ZLevelControlEntry.cpp": "the campaign file's level properties name their settings",
    "game/dive/crew/ZInventory.cpp": "the developer console's \"give\" command, made at run time",
}

CODE_DIRS = ("game", "tools")
LOOKUP_DIRS = ("game", "tools", "engine/ui")
DECLARE_DIRS = ("engine", "game", "tools")
SOURCE_EXT = (".cpp", ".h", ".hpp", ".cc")

DEFINITION = re.compile(r"\bZProperty(?:Bool|Int|Float|Text|Templ\s*<[^>;]*>)\s+(\w+)\s*(\[[^\]]*\])?\s*(?=[({=])")
EXTERN = re.compile(r"^\s*extern\s+(?:const\s+)?ZProperty(?:Bool|Int|Float|Text|Templ\s*<[^>;]*>)\s+(\w+)")
KEY = re.compile(r'^[a-z0-9_]+(\.[a-z0-9_]+)+$')
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
LOOKUP = re.compile(r"\bSettingValue\s*<|\bFindTyped\s*<|\bSetByName\s*\(|"
                    r"ZPropertyManager::(?:Get|Peek)Instance\(\)->Find\s*\(|\b(?:manager|settings|properties)->Find\s*\(")


def sources(root, folders):
    for folder in folders:
        top = os.path.join(root, folder)
        for base, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_EXT):
                    full = os.path.join(base, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/"), full


def strip_comments(text):
    """The text with comments blanked (newlines kept, so line numbers hold); literals stay."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch for ch in text[i:j] if ch == "\n"))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def statement_end(code, start):
    """Index of the ';' that ends the statement starting at start (outside brackets)."""
    depth = 0
    i = start
    while i < len(code):
        c = code[i]
        if c == '"':
            m = LITERAL.match(code, i)
            i = m.end() if m else i + 1
            continue
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif c == ";" and depth <= 0:
            return i
        i += 1
    return len(code)


def collect_definitions(root):
    """{key: [(path, offset)]} of every setting object's key, and {variable: [keys]}."""
    keys, variables = {}, {}
    for path, full in sources(root, DECLARE_DIRS):
        with open(full, encoding="utf-8", errors="replace") as f:
            code = strip_comments(f.read())
        for m in DEFINITION.finditer(code):
            end = statement_end(code, m.end())
            body = code[m.end():end]
            # The key is the first literal after each opening bracket: one for an object, one per
            # element for an array of them.
            for k in re.finditer(r'[({]\s*"([^"\\\n]*)"', body):
                if KEY.match(k.group(1)):
                    keys.setdefault(k.group(1), []).append((path, m.end() + k.start(1) - 1))
                    variables.setdefault(m.group(1), []).append(k.group(1))
    return keys, variables


def line_of(code, offset):
    return code.count("\n", 0, offset) + 1


def check_lookups(root, keys):
    faults = []
    definitions = {(path, offset) for places in keys.values() for path, offset in places}
    for path, full in sources(root, CODE_DIRS):
        with open(full, encoding="utf-8", errors="replace") as f:
            code = strip_comments(f.read())
        for m in LITERAL.finditer(code):
            if m.group(1) in keys and (path, m.start()) not in definitions:
                faults.append("%s:%d: the setting \"%s\" is looked up by its key; read its object" %
                              (path, line_of(code, m.start()), m.group(1)))
    for path, full in sources(root, LOOKUP_DIRS):
        if path in GENERIC:
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            code = strip_comments(f.read())
        for m in LOOKUP.finditer(code):
            faults.append("%s:%d: a setting looked up by name; read its object, or list the file in "
                          "GENERIC (scripts/check_settings.py) with why the look-up is generic" %
                          (path, line_of(code, m.start())))
    return faults


def check_comments(root, variables):
    faults = []
    for path, full in sources(root, ("game", "tools")):
        if not path.endswith((".h", ".hpp")):
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines):
            m = EXTERN.match(line)
            if not m:
                continue
            name = m.group(1)
            # Up over the group of declarations this one stands in, then the comment above it.
            i = number - 1
            while i >= 0 and EXTERN.match(lines[i]):
                i -= 1
            comment = []
            while i >= 0 and lines[i].strip().startswith("//"):
                comment.append(lines[i])
                i -= 1
            text = "\n".join(comment)
            own = variables.get(name, [])
            if not comment:
                faults.append("%s:%d: the setting %s has no comment with its key, range and meaning" %
                              (path, number + 1, name))
            elif not own:
                faults.append("%s:%d: no definition of the setting %s was found" % (path, number + 1, name))
            elif '"%s"' % own[0] not in text:
                faults.append("%s:%d: the comment of the setting %s does not name its key \"%s\"" %
                              (path, number + 1, name, own[0]))
    return faults


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    keys, variables = collect_definitions(root)
    faults = check_lookups(root, keys) + check_comments(root, variables)
    for fault in faults:
        print(fault)
    if faults:
        print("check_settings: %d fault(s)" % len(faults))
        return 1
    print("check_settings: %d setting keys, no look-up by key, every declaration commented" % len(keys))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
