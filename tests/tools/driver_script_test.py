#!/usr/bin/env python3
"""Proves tools/driver.sh as the scripts use it: which driver a run gets with and without a
display, what each name exports (the system's driver: nothing of Mesa's, the environment as the
user made it), and the refusals; and that tools/run.sh and tools/lab.sh refuse the system's
driver with no display in one line, status 2, before anything is installed or built."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DRIVER = ROOT / "tools" / "driver.sh"
MESA = ("LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE")
NAMES = ("READBACK_DRIVER",) + MESA


def environment(display, driver=None, extra=None):
    env = {k: v for k, v in os.environ.items() if k not in NAMES + ("DISPLAY",)}
    if display:
        env["DISPLAY"] = display
    if driver is not None:
        env["READBACK_DRIVER"] = driver
    env.update(extra or {})
    return env


def apply(display, driver=None, extra=None):
    """Status, standard error and the driver variables after a script's choice and apply."""
    script = (f'source "{DRIVER}"\n'
              'export READBACK_DRIVER="${READBACK_DRIVER:-$(readback_driver_default)}"\n'
              'readback_driver_apply || exit $?\n'
              f'for n in {" ".join(NAMES)}; do echo "$n=${{!n-<unset>}}"; done\n')
    result = subprocess.run(["bash", "-c", script], env=environment(display, driver, extra),
                            capture_output=True, text=True, check=False)
    values = dict(line.split("=", 1) for line in result.stdout.splitlines())
    return result.returncode, result.stderr, values


class DriverChoice(unittest.TestCase):
    def test_each_case_gets_its_driver_and_variables(self):
        # (display, named driver, what the user exported, expected variables)
        cases = [
            (":5", None, {}, {"READBACK_DRIVER": "system", "LIBGL_ALWAYS_SOFTWARE": "<unset>",
                              "GALLIUM_DRIVER": "<unset>",
                              "MESA_LOADER_DRIVER_OVERRIDE": "<unset>"}),
            # The user's own choices stay as they are on the system's driver.
            (":5", "system", {"GALLIUM_DRIVER": "softpipe", "MESA_LOADER_DRIVER_OVERRIDE": "x"},
             {"READBACK_DRIVER": "system", "GALLIUM_DRIVER": "softpipe",
              "MESA_LOADER_DRIVER_OVERRIDE": "x", "LIBGL_ALWAYS_SOFTWARE": "<unset>"}),
            (":5", "llvmpipe", {}, {"READBACK_DRIVER": "llvmpipe", "LIBGL_ALWAYS_SOFTWARE": "1",
                                    "GALLIUM_DRIVER": "llvmpipe"}),
            (None, None, {}, {"READBACK_DRIVER": "llvmpipe", "LIBGL_ALWAYS_SOFTWARE": "1",
                              "GALLIUM_DRIVER": "llvmpipe",
                              "MESA_LOADER_DRIVER_OVERRIDE": "<unset>"}),
        ]
        for display, driver, extra, expected in cases:
            with self.subTest(display=display, driver=driver, extra=extra):
                status, errors, values = apply(display, driver, extra)
                self.assertEqual(status, 0, errors)
                for name, value in expected.items():
                    self.assertEqual(values.get(name), value, name)

    def test_refusals_are_one_line_with_their_status(self):
        cases = [
            (None, "system", 2, "--driver llvmpipe"),
            ("", "system", 2, "--driver llvmpipe"),
            (":5", "radeon", 2, "unknown driver 'radeon'"),
        ]
        for display, driver, status, words in cases:
            with self.subTest(display=display, driver=driver):
                got, errors, _ = apply(display, driver)
                self.assertEqual(got, status)
                self.assertEqual(len(errors.splitlines()), 1, errors)
                self.assertIn(words, errors)

    def test_the_scripts_refuse_the_system_driver_without_a_display_first(self):
        with tempfile.TemporaryDirectory(prefix="readback-driver.") as scratch:
            # The scripts beside a set-up that only leaves a mark: refusing must come first.
            tools = pathlib.Path(scratch) / "tools"
            tools.mkdir()
            for name in ("run.sh", "lab.sh", "driver.sh"):
                shutil.copy(ROOT / "tools" / name, tools / name)
            mark = pathlib.Path(scratch) / "set-up ran"
            (tools / "setup.sh").write_text(f'#!/bin/sh\ntouch "{mark}"\nexit 99\n')
            (tools / "setup.sh").chmod(0o755)
            for script in ("run.sh", "lab.sh"):
                for words in (["--driver", "system"], ["--driver=system"]):
                    with self.subTest(script=script, words=words):
                        result = subprocess.run(["bash", str(tools / script)] + words,
                                                env=environment(None), capture_output=True,
                                                text=True, check=False, timeout=60)
                        self.assertEqual(result.returncode, 2, result.stderr)
                        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                        self.assertIn("--driver llvmpipe", result.stderr)
                        self.assertIn("headless", result.stderr)
                        self.assertFalse(mark.exists())

if __name__ == "__main__":
    unittest.main()
