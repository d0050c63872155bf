#!/usr/bin/env python3
"""Proves the benchmark tools' arithmetic and files without running a program. The whole-program
benchmark: the ratios, their intervals and the verdict against the target (none inside the
noise), the CPU time per frame from a process's counters, the refresh-rate warning (steady at a
refresh rate, not merely near one), the CSV and SVG it writes, and the comparison of two result
files. The lab against the reference loop: which lab figure is compared, a failed check refused,
the verdict against 15 %. The results page: made from runs alone, every chart it shows there."""

import contextlib
import csv
import io
import json
import mmap
import os
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "bench"))
import lab_reference  # noqa: E402
import lab_results  # noqa: E402
import program_bench  # noqa: E402


def samples_of(rates, cpu=None, repeats=1):
    """rates: {(subject, path): [fps per pair slot...]}, one sample per slot and pair; cpu the
    same for the CPU milliseconds per frame (by default one core busy: 1000 / fps). The slots
    of a path are split evenly over the repetitions."""
    samples = []
    pair = 0
    for path in program_bench.PATHS:
        count = max(len(rates[(subject, path)]) for subject in program_bench.SUBJECTS)
        for k in range(count):
            for subject in program_bench.SUBJECTS:
                fps = rates[(subject, path)][k]
                per_frame = cpu[(subject, path)][k] if cpu else 1000.0 / fps
                samples.append({"subject": subject, "repeat": k * repeats // count,
                                "path": path, "pair": pair, "seconds": float(k), "fps": fps,
                                "mpixels": fps / 4, "cpu_ms_per_frame": per_frame})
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
            # program pack, program direct, bare pack, bare direct, verdict per path
            (100.0, 50.0, 100.0, 50.0, {"pack": "met", "direct": "met"}),
            (97.0, 50.0, 100.0, 50.0, {"pack": "met", "direct": "met"}),
            (96.0, 50.0, 100.0, 50.0, {"pack": "not met", "direct": "met"}),
            (120.0, 40.0, 100.0, 50.0, {"pack": "met", "direct": "not met"}),
        ]
        for pp, pd, bp, bd, verdicts in cases:
            with self.subTest(program=(pp, pd), bare=(bp, bd)):
                summary = program_bench.summarise(uniform(pp, pd, bp, bd))
                ratios = summary["ratios"]
                for path, expected in verdicts.items():
                    entry = ratios["program_over_bare_loop/" + path]
                    self.assertEqual(entry["verdict"], expected)
                    # One core busy per frame in both: the CPU time says the same.
                    self.assertEqual(ratios["cpu_program_over_bare_loop/" + path]["verdict"],
                                     expected)
                self.assertAlmostEqual(ratios["program_over_bare_loop/pack"]["ratio"], pp / bp)
                self.assertAlmostEqual(ratios["direct_over_pack/program"]["ratio"], pd / pp)
                self.assertAlmostEqual(ratios["direct_over_pack/bare_loop"]["ratio"], bd / bp)
                self.assertAlmostEqual(ratios["cpu_direct_over_pack/program"]["ratio"], pp / pd)
                self.assertAlmostEqual(summary["paths"]["program/pack"]["median_mpixels"],
                                       pp / 4)

    def test_no_verdict_inside_the_noise(self):
        # Pairs whose ratios straddle the target: single pairs of 0.90 and 1.04 in turn, so the
        # median's interval covers 0.97; the same median with tight pairs is decided.
        noisy = [100.0, 100.0, 100.0, 100.0, 100.0, 100.0, 100.0, 100.0]
        straddling = [90.0, 104.0, 91.0, 103.0, 92.0, 104.0, 90.0, 105.0]
        tight = [99.0, 99.5, 99.0, 99.5, 99.0, 99.5, 99.0, 99.5]
        cases = [
            (straddling, "not established"),
            (tight, "met"),
            ([90.0, 91.0, 92.0, 90.5, 91.5, 92.0, 90.0, 91.0], "not met"),
        ]
        for program, expected in cases:
            with self.subTest(program=program):
                summary = program_bench.summarise(samples_of({
                    ("program", "pack"): program, ("program", "direct"): program,
                    ("bare_loop", "pack"): noisy, ("bare_loop", "direct"): noisy}))
                entry = summary["ratios"]["program_over_bare_loop/pack"]
                self.assertEqual(entry["verdict"], expected)
                self.assertLessEqual(entry["ci_low"], entry["ratio"])
                self.assertGreaterEqual(entry["ci_high"], entry["ratio"])
                self.assertEqual(entry["pairs"], len(program))

    def test_cpu_time_decides_apart_from_the_frame_rate(self):
        # Equal frame rates, the program busier per frame: the CPU ratio catches what FPS does
        # not (a driver waiting on its queue leaves the frame rate to the queue).
        rates = {(s, p): [50.0] * 6 for s in program_bench.SUBJECTS for p in program_bench.PATHS}
        cpu = {("program", "pack"): [12.0] * 6, ("program", "direct"): [10.0] * 6,
               ("bare_loop", "pack"): [10.0] * 6, ("bare_loop", "direct"): [10.0] * 6}
        summary = program_bench.summarise(samples_of(rates, cpu, repeats=3))
        ratios = summary["ratios"]
        self.assertEqual(ratios["program_over_bare_loop/pack"]["verdict"], "met")
        self.assertEqual(ratios["cpu_program_over_bare_loop/pack"]["verdict"], "not met")
        self.assertAlmostEqual(ratios["cpu_program_over_bare_loop/pack"]["ratio"], 1.2)
        self.assertEqual(ratios["cpu_program_over_bare_loop/direct"]["verdict"], "met")
        self.assertEqual(ratios["cpu_direct_over_pack/program"]["pairs"], 3)
        self.assertAlmostEqual(ratios["cpu_direct_over_pack/program"]["ratio"], 10.0 / 12.0)
        self.assertAlmostEqual(summary["paths"]["program/pack"]["median_cpu_ms_per_frame"], 12.0)

    def test_samples_without_cpu_times_are_not_measured(self):
        samples = uniform(100.0, 50.0, 100.0, 50.0)
        for sample in samples:
            sample["cpu_ms_per_frame"] = None
        summary = program_bench.summarise(samples)
        self.assertIsNone(summary["paths"]["program/pack"]["median_cpu_ms_per_frame"])
        self.assertEqual(summary["ratios"]["cpu_program_over_bare_loop/pack"]["verdict"],
                         "not established")
        text = program_bench.format_table(summary, {"repeats": 1, "seconds": 4.0, "warmup": 1.0,
                                                    "slot": 4.0})
        self.assertIn("not measured", text)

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


class CpuTime(unittest.TestCase):
    def test_a_process_counters_are_read_as_the_kernel_keeps_them(self):
        # All threads' user plus system time, against Python's own view of this process; a
        # misread field (start time, a child's times) would be far off.
        deadline = time.process_time() + 0.1
        while time.process_time() < deadline:
            pass
        times = os.times()
        cpu, faults = program_bench.process_counters(os.getpid())
        self.assertAlmostEqual(cpu, times.user + times.system, delta=0.05)
        # Touching fresh pages faults them in, one fault a page at least.
        with mmap.mmap(-1, 64 * 4096) as touched:
            for offset in range(0, len(touched), 4096):
                touched[offset] = 1
            after = program_bench.process_counters(os.getpid())[1]
        self.assertGreaterEqual(after - faults, 64)
        self.assertIsNone(program_bench.process_counters(2 ** 22 + 1))  # above the largest pid

    def test_rate_lines_give_cpu_time_per_frame(self):
        line = "Transfer Rate: %.1f Mpixels/s. (%.1f FPS)"
        lines = [
            (9.0, line % (25.0, 100.0), (1.0, 0)),  # before the slot
            (10.5, line % (50.0, 200.0), (2.0, 1000)),  # spans the pause: the next one's base
            (11.5, line % (25.0, 100.0), (2.5, 1500)),  # 0.5 s, 500 faults over 100 frames
            (11.6, "PBO mode: on", None),
            (12.5, line % (12.5, 50.0), (3.5, 1500)),  # 1 s over 50 frames, no fault
            (13.5, line % (25.0, 100.0), None),  # counters not readable
            (14.5, line % (25.0, 100.0), (4.0, 2000)),  # none for its base
        ]
        samples = program_bench.rate_samples(lines, 10.0, 14.0)
        self.assertEqual([s[1] for s in samples], [100.0, 50.0, 100.0])
        self.assertEqual([s[0] for s in samples], [1.5, 2.5, 3.5])
        self.assertEqual([s[3:] for s in samples], [(5.0, 5.0), (20.0, 0.0), (None, None)])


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
            program_bench.write_svg(svg_path, samples, settings, "llvmpipe <test> & co",
                                    "load 3.5")
            with open(csv_path, newline="") as handle:
                rows = list(csv.DictReader(handle))
            svg = ElementTree.parse(svg_path).getroot()
        self.assertEqual(len(rows), len(samples))
        self.assertEqual({(r["subject"], r["path"]) for r in rows},
                         {(s, p) for s in program_bench.SUBJECTS for p in program_bench.PATHS})
        self.assertEqual(float(rows[0]["fps"]), samples[0]["fps"])
        lines = [e for e in svg.iter() if e.tag.endswith("polyline")]
        self.assertEqual(len(lines), 8)  # two subjects by two paths, FPS and CPU time
        self.assertEqual(len({e.get("stroke") for e in lines}), 2)  # one colour per path
        for line in lines:
            self.assertEqual(len(line.get("points").split()), 4)
        texts = " ".join(e.text or "" for e in svg.iter() if e.tag.endswith("text"))
        self.assertIn("load 3.5", texts)
        self.assertIn("llvmpipe <test> & co", texts)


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



class LabAgainstLoop(unittest.TestCase):
    def result(self, **fields):
        entry = {"strategy": "pbo-3", "size": 512, "supported": True, "check": "pass",
                 "fps_median": 5800.0}
        entry.update(fields)
        return {"results": [entry, {"strategy": "thread", "supported": False}]}

    def test_the_lab_figure_is_the_whole_iteration_mean_where_there_is_one(self):
        cases = [
            # the result's fields, the figure compared, its name
            ({}, 5800.0, "fps_median"),
            ({"fps_mean": 420.0}, 420.0, "fps_mean"),
            ({"frame_ms_mean": 2.5}, 400.0, "fps_mean"),
        ]
        for fields, fps, name in cases:
            with self.subTest(fields=fields):
                figures = lab_reference.lab_figures(self.result(**fields))
                self.assertAlmostEqual(figures["fps"], fps)
                self.assertEqual(figures["figure"], name)

    def test_a_failed_or_missing_result_is_refused(self):
        for document in (self.result(check="fail", check_note="bytes differ"),
                         {"results": []}):
            with self.subTest(document=document):
                with self.assertRaises(lab_reference.BenchError):
                    lab_reference.lab_figures(document)

    def test_within_only_when_the_interval_is_inside_the_goal(self):
        cases = [
            ((0.90, 1.10), "within"),
            ((0.85, 1.15), "within"),
            ((0.80, 1.05), "not established"),
            ((1.10, 1.30), "not established"),
            ((1.20, 1.40), "outside"),
            ((0.05, 0.10), "outside"),
            ((float("nan"), float("nan")), "not established"),
        ]
        for interval, expected in cases:
            with self.subTest(interval=interval):
                self.assertEqual(lab_reference.verdict(interval), expected)

    def test_summary_pairs_each_slot_of_a_cell(self):
        # The lab 10 times the loop in every slot, whatever the load did to both.
        slots = [{"platform": "egl", "strategy": "pbo-3", "size": 512, "slot": k,
                  "lab": {"fps": 4000.0 * (k + 1), "fps_median": 4000.0 * (k + 1),
                          "figure": "fps_median"},
                  "reference": {"fps_loop": 400.0 * (k + 1), "fps_median": 9000.0,
                                "cpu_ms_per_frame": 2.0}} for k in range(6)]
        [entry] = lab_reference.summarise(slots)
        self.assertAlmostEqual(entry["ratio"], 10.0)
        self.assertAlmostEqual(entry["ratio_ci_low"], 10.0)
        self.assertEqual(entry["verdict"], "outside")
        self.assertEqual(entry["slots"], 6)
        self.assertIsNone(entry["lab_cpu_ms_per_frame"])


class ResultsPage(unittest.TestCase):
    def write_page(self, runs, page):
        """The page made from the runs in `runs`, as text."""
        arguments = type("Arguments", (), {"results": runs, "reference": [], "program": [],
                                           "page": page})
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(lab_results.command_page(arguments), 0)
        with open(page) as handle:
            return handle.read()

    def run_files(self, directory, driver, platform, workload, results):
        stem = os.path.join(directory, "%s-%s-%s" % (driver, platform, workload))
        document = {"environment": {"gl_renderer": driver, "gl_version": "4.6 (Core)",
                                    "cpu_model": "a CPU", "cpu_cores": 4},
                    "settings": {}, "results": results}
        with open(stem + ".json", "w") as handle:
            json.dump(document, handle)
        with open(stem + ".load.json", "w") as handle:
            json.dump({"driver": driver, "platform": platform, "workload": workload,
                       "load_before": [1.0, 2.0, 3.0], "load_after": [4.0, 5.0, 6.0],
                       "started_utc": "2027-01-03T15:00:00+00:00", "seconds": 12.0,
                       "command": ["--sizes", "512", "--json", stem + ".json", "--svg",
                                   stem + ".svg"]}, handle)
        with open(stem + ".txt", "w") as handle:
            handle.write("the lab's table of %s %s\n" % (driver, platform))
        with open(stem + ".svg", "w") as handle:
            handle.write("<svg/>")

    def test_page_from_runs_with_charts_beside_it(self):
        passed = {"strategy": "direct", "size": 512, "supported": True, "check": "pass",
                  "fps_median": 120.0, "fps_repetitions_median": 110.0, "wait_ms_mean": 0.5,
                  "cpu_ms_per_frame": 12.25, "winner": True}
        failed = {"strategy": "pbo-2", "size": 512, "supported": True, "check": "fail"}
        missing = {"strategy": "pbo-2", "size": 512, "supported": False}
        with tempfile.TemporaryDirectory() as directory:
            runs = os.path.join(directory, "runs")
            os.makedirs(runs)
            self.run_files(runs, "zink", "egl", "read", [passed, missing])
            self.run_files(runs, "llvmpipe", "glx", "read", [passed, failed])
            page = os.path.join(directory, "doc", "lab-results.md")
            os.makedirs(os.path.dirname(page))
            text = self.write_page(runs, page)
            charts = sorted(os.listdir(os.path.dirname(page)))
        # llvmpipe before zink, whatever the file names' order; each run's load and settings.
        self.assertLess(text.index("llvmpipe, windowed (GLX)"), text.index("zink over lavapipe"))
        self.assertIn("| 1.0/2.0/3.0 | 4.0/5.0/6.0 | `--sizes 512` |", text)
        self.assertIn("| 512 | direct | gl | 110 · 0.50 · 12.25 ★ | 110 · 0.50 · 12.25 ★ |", text)
        self.assertIn("| 512 | pbo-2 | gl | FAIL | unsupported |", text)
        self.assertNotIn("beside Vulkan", text, "no run holds Vulkan rows")
        self.assertIn("the lab's table of zink egl", text)
        self.assertEqual(charts, ["lab-results-llvmpipe-glx-read.svg",
                                  "lab-results-zink-egl-read.svg", "lab-results.md"])
        self.assertIn("](lab-results-zink-egl-read.svg)", text)

    def test_gl_on_zink_beside_vulkan_on_lavapipe_from_the_zink_read_runs(self):
        def row(strategy, api, fps, low, high, cpu, size=2048, **more):
            result = {"strategy": strategy, "api": api, "size": size, "supported": True,
                      "check": "pass", "fps_repetitions_median": fps, "fps_ci_low": low,
                      "fps_ci_high": high, "frame_ms_mean": 1000.0 / fps, "wait_ms_mean": 0.25,
                      "cpu_ms_per_frame": cpu}
            result.update(more)
            return result
        zink = [row("direct", "gl", 300, 280, 320, 4.0), row("pbo-1", "gl", 200, 190, 210, 35.0),
                row("pbo-3", "gl", 250, 240, 260, 34.0),
                row("vk-copy", "vulkan", 400, 380, 420, 3.5),
                row("vk-ring-3", "vulkan", 1500, 1400, 1600, 1.7),
                row("vk-ring-2", "vulkan", 900, 800, 1000, 2.0, check="fail"),
                {"strategy": "vk-uncached", "api": "vulkan", "size": 2048, "supported": False},
                # A row with no api, as an older lab wrote it: a GL row.
                {"strategy": "pbo-2", "size": 2048, "supported": True, "check": "pass",
                 "fps_repetitions_median": 220, "cpu_ms_per_frame": 30.0}]
        with tempfile.TemporaryDirectory() as directory:
            runs = os.path.join(directory, "runs")
            os.makedirs(runs)
            self.run_files(runs, "zink", "egl", "read", zink)
            # Neither the frame workload (a Vulkan row draws its own image there) nor llvmpipe.
            self.run_files(runs, "zink", "egl", "frame", [row("pbo-1", "gl", 9, 8, 10, 1.0),
                                                          row("vk-copy", "vulkan", 99, 98, 100,
                                                              1.0)])
            self.run_files(runs, "llvmpipe", "egl", "read", [row("pbo-1", "gl", 7, 6, 8, 1.0),
                                                             row("vk-copy", "vulkan", 77, 76, 78,
                                                                 1.0)])
            page = os.path.join(directory, "lab-results.md")
            text = self.write_page(runs, page)
        section = text[text.index("## OpenGL on zink beside Vulkan on lavapipe"):
                       text.index("## The lab's own tables")]
        self.assertIn("**zink over lavapipe, headless (EGL), read workload**", section)
        self.assertEqual(section.count("**"), 2, "one run: zink's read workload")
        self.assertIn("load average 1.0/2.0/3.0 before, 4.0/5.0/6.0 after", section)
        # GL rows first at each size, each with its api; no figures from a failed or missing row.
        self.assertLess(section.index("| 2048 | pbo-3 | gl |"), section.index("| 2048 | vk-copy |"))
        self.assertIn("| 2048 | pbo-2 | gl | 220 [– .. –] |", section)
        self.assertIn("| 2048 | vk-copy | vulkan | 400 [380 .. 420] | 2.500 | 0.250 | 3.50 |",
                      section)
        self.assertIn("| 2048 | vk-ring-2 | vulkan | FAIL |", section)
        self.assertIn("| 2048 | vk-uncached | vulkan | unsupported |", section)
        # Vulkan over GL, bounded by the two intervals; the failed pair has no ratio.
        self.assertIn("| 2048 | pbo-1 | vk-copy | 2.00 [1.81 .. 2.21] | 10.0 |", section)
        self.assertIn("| 2048 | pbo-3 | vk-ring-3 | 6.00 [5.38 .. 6.67] | 20.0 |", section)
        self.assertNotIn("| pbo-2 | vk-ring-2 |", section)
        self.assertNotIn("| 99 ", section)
        self.assertNotIn("| 77 ", section)
        # The deciding figures say each row's api, and warn of the frame workload's own image.
        self.assertIn("| 2048 | vk-copy | vulkan |", text[:text.index("## OpenGL on zink")])
        self.assertIn("draws its own image", text)

    def test_no_runs_is_an_error(self):
        with tempfile.TemporaryDirectory() as directory:
            with self.assertRaises(lab_results.ResultsError):
                lab_results.read_runs(directory)


if __name__ == "__main__":
    unittest.main()
