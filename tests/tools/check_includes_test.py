#!/usr/bin/env python3
"""Proves tools/check-includes.py: on a scratch copy of the program's folders and doc/DESIGN.md
it passes the tree as it is and names each kind of breach planted in it, among them program
code that includes what sits on top of the program (lab/, tests/, bench/, tools/)."""
import importlib.util
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECKER = ROOT / "tools" / "check-includes.py"
# The program's folders, as the checker knows them.
_spec = importlib.util.spec_from_file_location("check_includes", CHECKER)
_checker = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_checker)
PROGRAM_FOLDERS = _checker.FOLDERS


class CheckIncludes(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="readback-include-rule.")
        self.root = pathlib.Path(self.scratch.name)
        (self.root / "doc").mkdir()
        shutil.copy(ROOT / "doc" / "DESIGN.md", self.root / "doc" / "DESIGN.md")
        for folder in PROGRAM_FOLDERS:
            shutil.copytree(ROOT / folder, self.root / folder)
        (self.root / "CMakeLists.txt").write_text("project(scratch)\n")

    def tearDown(self):
        self.scratch.cleanup()

    def check(self):
        return subprocess.run([sys.executable, str(CHECKER), str(self.root)],
                              capture_output=True, text=True, check=False)

    def test_the_tree_as_it_is_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_breach_is_named(self):
        # (a new source of a library, what it includes, what the report must say); each alone.
        cases = [
            ("overlay/planted.cpp", "lab/runner.h", "lab/ sits on top of the program"),
            ("image/planted.cpp", "tests/support/files.h", "tests/ sits on top of the program"),
            ("diagnostics/planted.cpp", "bench/micro_bench.h",
             "bench/ sits on top of the program"),
            ("glext/planted.cpp", "tools/meshgen/meshgen.cpp",
             "tools/ sits on top of the program"),
            ("frame/brighten_planted.cpp", "app/state.h",
             "frame core may not include app/state.h (state)"),
            ("glext/planted.cpp", "CMakeLists.txt", "in no library of doc/DESIGN.md's table"),
        ]
        for source, included, expected in cases:
            with self.subTest(source=source, included=included):
                path = self.root / source
                path.write_text(f'#include "{included}"\n', encoding="utf-8")
                try:
                    result = self.check()
                finally:
                    path.unlink()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{source}: ", result.stdout)
                self.assertIn(expected, result.stdout)

    def test_a_source_in_no_row_is_named(self):
        (self.root / "app" / "stray.cpp").write_text("int stray;\n")
        result = self.check()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("app/stray.cpp: in no library of doc/DESIGN.md's table", result.stdout)


if __name__ == "__main__":
    unittest.main()
