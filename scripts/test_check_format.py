#!/usr/bin/env python3
"""Tests of scripts/check_format.py and scripts/normalise_sections.py in a small git repository made
for each case: a touched file fails on a line it did not change, an untouched file is left alone,
--fix rewrites both the layout and the section rules, and every section style of the tree becomes
the one style."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RULE = "// " + "-" * 93
CLEAN = "// A file.\nint Add(int a, int b)\n{\n    return a + b;\n}\n"
MESSY = "// A file.\nint Add(int a,int b){return a+b;}\n"


class Repo:
    """A git repository with the project's .clang-format and the two scripts, holding files."""

    def __init__(self, files):
        self.root = tempfile.mkdtemp()
        os.makedirs(os.path.join(self.root, "scripts"))
        for name in ("check_format.py", "normalise_sections.py"):
            shutil.copy(os.path.join(HERE, name), os.path.join(self.root, "scripts", name))
        shutil.copy(os.path.join(HERE, "..", ".clang-format"), self.root)
        self.write(files)
        self.git("init", "-q", "-b", "main")
        self.git("add", "-A")
        self.git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "base")
        self.git("checkout", "-q", "-b", "work")

    def git(self, *args):
        subprocess.run(["git", *args], cwd=self.root, check=True, capture_output=True)

    def write(self, files):
        for path, text in files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)

    def read(self, path):
        with open(os.path.join(self.root, path)) as f:
            return f.read()

    def commit(self, files):
        self.write(files)
        self.git("add", "-A")
        self.git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "change")

    def run(self, *args, script="check_format.py"):
        done = subprocess.run([sys.executable, os.path.join("scripts", script), *args], cwd=self.root,
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def close(self):
        shutil.rmtree(self.root)


class FormatCheckTest(unittest.TestCase):
    def repo(self, files):
        repo = Repo(files)
        self.addCleanup(repo.close)
        return repo

    def test_whole_touched_file_is_checked_and_untouched_files_are_not(self):
        repo = self.repo({"engine/core/ZOld.cpp": MESSY, "engine/core/ZOther.cpp": MESSY})
        code, out = repo.run()
        self.assertEqual(code, 0, out)
        # one new line at the end, formatted; the old messy line above it still fails the file
        repo.commit({"engine/core/ZOld.cpp": MESSY + "int g = 0;\n"})
        code, out = repo.run()
        self.assertEqual(code, 1, out)
        self.assertIn("engine/core/ZOld.cpp", out)
        self.assertNotIn("ZOther.cpp", out)

    def test_section_rule_of_another_style_fails_a_touched_file(self):
        repo = self.repo({"game/dive/ZA.cpp": CLEAN})
        repo.commit({"game/dive/ZA.cpp": CLEAN + "// --- pools\nint g = 0;\n"})
        code, out = repo.run()
        self.assertEqual(code, 1, out)
        self.assertIn("game/dive/ZA.cpp:6: section rule not in the one style: // --- pools", out)

    def test_fix_rewrites_layout_and_sections_then_the_check_passes(self):
        repo = self.repo({"game/dive/ZA.cpp": CLEAN})
        repo.commit({"game/dive/ZA.cpp": MESSY + "// ---- pools ----\nint g=0;\n"})
        code, out = repo.run("--fix")
        self.assertEqual(code, 0, out)
        self.assertEqual(repo.read("game/dive/ZA.cpp"),
                         "// A file.\nint Add(int a, int b)\n{\n    return a + b;\n}\n"
                         f"{RULE}\n// pools\nint g = 0;\n")
        code, out = repo.run()
        self.assertEqual(code, 0, out)

    def test_all_checks_every_source(self):
        repo = self.repo({"engine/core/ZOld.cpp": MESSY, "tests/core/OkTest.cpp": CLEAN})
        code, out = repo.run("--all")
        self.assertEqual(code, 1, out)
        self.assertIn("engine/core/ZOld.cpp", out)
        self.assertNotIn("OkTest.cpp", out)


class NormaliseSectionsTest(unittest.TestCase):
    def test_every_style_becomes_the_one_style(self):
        inner = "    // " + "-" * 89
        cases = [
            ("// --- pools\n", f"{RULE}\n// pools\n"),
            ("// ---- ZLevel ----\n", f"{RULE}\n// ZLevel\n"),
            ("// --- matching ---\n", f"{RULE}\n// matching\n"),
            ("// ------------------------------------------------------------------------- the frame\n",
             f"{RULE}\n// the frame\n"),
            ("// --- registry -----------------------------------------------------------------\n",
             f"{RULE}\n// registry\n"),
            ("// ---------------------------------------------------------------------------------------\n"
             "// ZDir\n", f"{RULE}\n// ZDir\n"),
            ("    // --- input (ZBoardInput.cpp)\n", f"{inner}\n    // input (ZBoardInput.cpp)\n"),
            (f"{RULE}\n// Set-up\n", f"{RULE}\n// Set-up\n"),
            # not section rules: left as they are
            ("// -- a dash pair\n// a-b---c\n//---->\nint a; // --- trailing\n",
             "// -- a dash pair\n// a-b---c\n//---->\nint a; // --- trailing\n"),
        ]
        sys.path.insert(0, HERE)
        import normalise_sections
        for before, after in cases:
            with self.subTest(before=before):
                self.assertEqual(normalise_sections.normalise(before), after)
                self.assertEqual(normalise_sections.normalise(after), after)

    def test_script_rewrites_the_named_files_and_check_mode_reports(self):
        repo = Repo({"game/a/ZA.cpp": "// ---- one ----\nint a;\n", "game/a/ZB.cpp": CLEAN})
        self.addCleanup(repo.close)
        code, out = repo.run("--check", "--all", script="normalise_sections.py")
        self.assertEqual(code, 1, out)
        self.assertIn("game/a/ZA.cpp:1: section rule not in the one style", out)
        code, out = repo.run("--all", script="normalise_sections.py")
        self.assertEqual(code, 0, out)
        self.assertEqual(repo.read("game/a/ZA.cpp"), f"{RULE}\n// one\nint a;\n")
        self.assertEqual(repo.read("game/a/ZB.cpp"), CLEAN)


if __name__ == "__main__":
    unittest.main()
