#!/usr/bin/env python3
"""Proves tools/check-includes.py: on a scratch copy of the program's folders and doc/DESIGN.md
it passes the tree as it is and names each kind of breach planted in it, among them program
code that includes what sits on top of the program (lab/, tests/, bench/, tools/) by any
spelling the compiler resolves, sources of any C or C++ suffix, and links that run against the
table."""
import collections
import contextlib
import importlib.util
import io
import pathlib
import shutil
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
# What a run of the checker gives: its status and its report.
Result = collections.namedtuple("Result", "returncode stdout")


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
        # In this process: the checker's main on the scratch root, its report captured.
        report = io.StringIO()
        argv = sys.argv
        sys.argv = [str(CHECKER), str(self.root)]
        try:
            with contextlib.redirect_stdout(report):
                status = _checker.main()
        except SystemExit as refusal:
            status = 1
            report.write(f"{refusal}\n")
        finally:
            sys.argv = argv
        return Result(status, report.getvalue())

    def test_the_tree_as_it_is_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_breach_is_named(self):
        # (a new source of a library, the include line, what the report must say); each alone.
        cases = [
            ("overlay/planted.cpp", '"lab/runner.h"', "lab/ sits on top of the program"),
            ("image/planted.cpp", '"tests/support/files.h"', "tests/ sits on top of the program"),
            ("diagnostics/planted.cpp", '"bench/micro_bench.h"',
             "bench/ sits on top of the program"),
            ("glext/planted.cpp", '"tools/check-format.sh"', "tools/ sits on top of the program"),
            ("glext/planted.cpp", '"tools/meshgen/meshgen.cpp"',
             "glext may not include tools/meshgen/meshgen.cpp, of meshgen"),
            ("frame/brighten_planted.cpp", '"app/state.h"',
             "frame core may not include app/state.h, of state"),
            ("glext/planted.cpp", '"doc/DESIGN.md"', "in no library of doc/DESIGN.md's table"),
            # Spelled so that only resolving it as the compiler does finds it.
            ("app/input.hpp", '"../lab/runner.h"',
             "../lab/runner.h (lab/runner.h) (lab/ sits on top of the program)"),
            ("app/input.hpp", "<lab/runner.h>", "lab/ sits on top of the program"),
            ("app/input.hpp", '"./../lab//runner.h"', "lab/ sits on top of the program"),
            ("frame/brighten_planted.cpp", '"render_frame.h"',
             "frame core may not include render_frame.h (frame/render_frame.h), of frame"),
            ("frame/brighten_planted.cpp", "<app/state.h>",
             "frame core may not include app/state.h, of state"),
            ("scene/mesh.hpp", '"../scene/../overlay/bitmap_text.h"', "of overlay"),
            # Every suffix a compiler takes.
            ("overlay/planted.cc", '"lab/runner.h"', "lab/ sits on top of the program"),
            ("image/planted.hpp", '"lab/runner.h"', "lab/ sits on top of the program"),
            ("diagnostics/planted.c", '"lab/runner.h"', "lab/ sits on top of the program"),
            ("file/planted.cxx", '"glext/gl_api.h"', "file may not include glext/gl_api.h"),
            # The generator may include the scene data only.
            ("tools/meshgen/planted.cpp", '"glext/gl_api.h"',
             "meshgen may not include glext/gl_api.h, of glext"),
        ]
        for source, included, expected in cases:
            with self.subTest(source=source, included=included):
                path = self.root / source
                path.write_text(f"#include {included}\n", encoding="utf-8")
                try:
                    result = self.check()
                finally:
                    path.unlink()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{source}: ", result.stdout)
                self.assertIn(expected, result.stdout)

    def test_system_headers_and_allowed_includes_pass(self):
        # Names that land on no file of the repository are the system's, in either form; a
        # quoted name beside the file that its library may include is fine.
        planted = self.root / "frame" / "brighten_planted.cpp"
        planted.write_text('#include <string>\n#include "GL/gl.h"\n#include "brighten.h"\n'
                           '#include <frame/stopwatch.h>\n', encoding="utf-8")
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_link_against_the_table_is_named(self):
        # (a CMakeLists.txt, the line appended to it, what the report must say); each alone.
        cases = [
            ("image/CMakeLists.txt", "target_link_libraries(readback_image PRIVATE readback_glext)",
             "image/CMakeLists.txt: readback_image (image) may not link readback_glext (glext)"),
            ("frame/CMakeLists.txt",
             "target_link_libraries(readback_frame_core\n    PUBLIC readback_state)",
             "readback_frame_core (frame core) may not link readback_state (state)"),
            ("lab/CMakeLists.txt", "target_link_libraries(readback-lab PRIVATE readback_app)",
             "lab/CMakeLists.txt: readback-lab of the lab may not link readback_app"),
        ]
        for cmake, line, expected in cases:
            with self.subTest(cmake=cmake):
                path = self.root / cmake
                path.parent.mkdir(exist_ok=True)
                before = path.read_text(encoding="utf-8") if path.exists() else None
                path.write_text((before or "") + "\n" + line + "\n", encoding="utf-8")
                try:
                    result = self.check()
                finally:
                    if before is None:
                        path.unlink()
                    else:
                        path.write_text(before, encoding="utf-8")
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)
        # The lab linking what it may: the libraries below the app.
        lab = self.root / "lab" / "CMakeLists.txt"
        lab.parent.mkdir(exist_ok=True)
        lab.write_text("target_link_libraries(readback-lab PRIVATE readback_process_guard "
                       "readback_frame)\n", encoding="utf-8")
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_source_in_no_row_is_named(self):
        for stray in ("app/stray.cpp", "app/stray.hpp", "scene/stray.cc"):
            with self.subTest(stray=stray):
                path = self.root / stray
                path.write_text("int stray;\n")
                try:
                    result = self.check()
                finally:
                    path.unlink()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{stray}: in no library of doc/DESIGN.md's table", result.stdout)


if __name__ == "__main__":
    unittest.main()
