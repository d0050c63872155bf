#!/usr/bin/env python3
"""Proves the whole-program benchmark's arithmetic and files without running a program: the
ratios and their target, the refresh-rate warning (steady at a refresh rate, not merely near
one), the CSV and SVG it writes, and the comparison of two result files."""

import contextlib
import csv
import io
import json
import os
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "bench"))
import program_bench  # noqa: E402


def samples_of(rates):
    """rates: {(subject, path): [fps per pair slot...]}, one sample per slot and pair."""
    samples = []
    pair = 0
    for path in program_bench.PATHS:
        count = max(len(rates[(subject, path)]) for subject in program_bench.SUBJECTS)
        for k in range(count):
            for subject in program_bench.SUBJECTS:
                fps = rates[(subject, path)][k]
                samples.append({"subject": subject, "repeat": 0, "path": path, "pair": pair,
                                "seconds": float(k), "fps": fps, "mpixels": fps / 4})
            pair += 1
    return samples


def uniform(program_pack, program_direct, bare_pack, bare_direct, count=5):
    return samples_of({("program", "pack"): [program_pack] * count,
                       ("program", "direct"): [program_direct] * count,
                       ("bare_loop", "pack"): [bare_pack] * count,
                       ("bare_loop", "direct"): [bare_direct] * count})


class Summary(unittest.TestCase):
    def test_ratios_and_the_target(self):
        cases = [
            # program pack, program direct, bare pack, bare direct, met per path
            (100.0, 50.0, 100.0, 50.0, {"pack": True, "direct": True}),
            (97.0, 50.0, 100.0, 50.0, {"pack": True, "direct": True}),
            (96.0, 50.0, 100.0, 50.0, {"pack": False, "direct": True}),
            (120.0, 40.0, 100.0, 50.0, {"pack": True, "direct": False}),
        ]
        for pp, pd, bp, bd, met in cases:
            with self.subTest(program=(pp, pd), bare=(bp, bd)):
                summary = program_bench.summarise(uniform(pp, pd, bp, bd))
                ratios = summary["ratios"]
                for path, expected in met.items():
                    entry = ratios["program_over_bare_loop/" + path]
                    self.assertEqual(entry["met"], expected)
                self.assertAlmostEqual(ratios["program_over_bare_loop/pack"]["ratio"], pp / bp)
                self.assertAlmostEqual(ratios["direct_over_pack/program"]["ratio"], pd / pp)
                self.assertAlmostEqual(ratios["direct_over_pack/bare_loop"]["ratio"], bd / bp)
                self.assertAlmostEqual(summary["paths"]["program/pack"]["median_mpixels"],
                                       pp / 4)

    def test_median_and_percentiles_of_the_samples(self):
        rates = [float(v) for v in range(100, 121)]  # 21 samples, 100..120
        summary = program_bench.summarise(samples_of({
            ("program", "pack"): rates, ("program", "direct"): rates,
            ("bare_loop", "pack"): rates, ("bare_loop", "direct"): rates}))
        entry = summary["paths"]["program/pack"]
        self.assertEqual(entry["samples"], 21)
        self.assertAlmostEqual(entry["median_fps"], 110.0)
        self.assertAlmostEqual(entry["p5_fps"], 101.0)
        self.assertAlmostEqual(entry["p95_fps"], 119.0)


class RefreshWarning(unittest.TestCase):
    def test_only_a_steady_rate_at_a_refresh_rate_warns(self):
        cases = [
            # median, p5, p95, the refresh rate warned about (None: no warning)
            (60.0, 59.8, 60.1, 60),
            (59.5, 59.0, 60.0, 60),
            (74.9, 74.5, 75.2, 75),
            (143.9, 143.0, 144.5, 144),
            (119.8, 119.0, 120.5, 120),
            (60.0, 40.0, 80.0, None),  # near 60 but wandering: not the retrace
            (90.0, 89.9, 90.1, None),
            (157.2, 126.8, 205.6, None),
        ]
        for median, p5, p95, refresh in cases:
            with self.subTest(median=median, p5=p5, p95=p95):
                summary = {"paths": {"program/pack": {"median_fps": median, "p5_fps": p5,
                                                      "p95_fps": p95}}}
                warnings = program_bench.refresh_warnings(summary)
                self.assertEqual([w[2] for w in warnings], [refresh] if refresh else [])
                if refresh:
                    text = program_bench.format_warning(warnings)
                    self.assertIn("vblank_mode=0", text)
                    self.assertIn("__GL_SYNC_TO_VBLANK=0", text)


class Files(unittest.TestCase):
    def test_csv_and_svg_hold_every_sample(self):
        samples = uniform(100.0, 50.0, 101.0, 51.0, count=4)
        settings = {"seconds": 4.0, "repeats": 1}
        with tempfile.TemporaryDirectory() as directory:
            csv_path = os.path.join(directory, "r.csv")
            svg_path = os.path.join(directory, "r.svg")
            program_bench.write_csv(csv_path, samples)
            program_bench.write_svg(svg_path, samples, settings, "llvmpipe <test> & co")
            with open(csv_path, newline="") as handle:
                rows = list(csv.DictReader(handle))
            svg = ElementTree.parse(svg_path).getroot()
        self.assertEqual(len(rows), len(samples))
        self.assertEqual({(r["subject"], r["path"]) for r in rows},
                         {(s, p) for s in program_bench.SUBJECTS for p in program_bench.PATHS})
        self.assertEqual(float(rows[0]["fps"]), samples[0]["fps"])
        lines = [e for e in svg.iter() if e.tag.endswith("polyline")]
        self.assertEqual(len(lines), 4)  # two subjects by two paths
        self.assertEqual(len({e.get("stroke") for e in lines}), 2)  # one colour per path
        for line in lines:
            self.assertEqual(len(line.get("points").split()), 4)


class Compare(unittest.TestCase):
    def document(self, fps_scale, renderer):
        samples = uniform(100.0 * fps_scale, 50.0 * fps_scale, 100.0 * fps_scale,
                          50.0 * fps_scale)
        environment = {"gl_renderer": renderer, "vblank_mode": None, "capability_lines": [],
                       "settings": {"seconds": 20.0}}
        return {"format": "readback-program-bench/1", "environment": environment,
                "summary": program_bench.summarise(samples), "refresh_rate_warnings": [],
                "samples": samples}

    def compare(self, first, second):
        arguments = type("Arguments", (), {"first": first, "second": second})
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = program_bench.command_compare(arguments)
        return status, out.getvalue()

    def test_prints_environment_differences_and_each_measure_side_by_side(self):
        with tempfile.TemporaryDirectory() as directory:
            a = os.path.join(directory, "a.json")
            b = os.path.join(directory, "b.json")
            with open(a, "w") as handle:
                json.dump(self.document(1.0, "llvmpipe"), handle)
            with open(b, "w") as handle:
                json.dump(self.document(2.0, "radeonsi"), handle)
            status, text = self.compare(a, b)
        self.assertEqual(status, 0)
        self.assertIn("gl_renderer", text)
        self.assertIn("radeonsi", text)
        self.assertNotIn("vblank_mode", text)
        fps_rows = [line for line in text.splitlines() if "median FPS" in line]
        self.assertEqual(len(fps_rows), 4)
        for row in fps_rows:
            self.assertTrue(row.endswith("2.000"), row)
        ratio_rows = [line for line in text.splitlines() if " / " in line and "FPS" not in line]
        for row in ratio_rows:
            if row.startswith(("direct", "program")):
                self.assertTrue(row.endswith("1.000"), row)

    def test_refuses_a_file_that_is_not_a_result(self):
        with tempfile.TemporaryDirectory() as directory:
            good = os.path.join(directory, "good.json")
            with open(good, "w") as handle:
                json.dump(self.document(1.0, "llvmpipe"), handle)
            other = os.path.join(directory, "other.json")
            with open(other, "w") as handle:
                json.dump({"benchmarks": []}, handle)
            for second in (other, os.path.join(directory, "missing.json")):
                with self.subTest(second=second):
                    with self.assertRaises(program_bench.BenchError):
                        self.compare(good, second)


if __name__ == "__main__":
    unittest.main()
