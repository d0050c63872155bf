#!/usr/bin/env python3
"""Whole-program benchmark: readback-demo against the bare frame loop, on both readback paths.

    program_bench.py run [--warmup S] [--seconds N] [--repeats R] [--slot T] [--out DIR] ...
    program_bench.py compare A.json B.json

`run` starts the real readback-demo and readback-bare-loop (bench/bare_loop.cpp: the same GL
work per frame with none of the program's code around it) on the current X display. Only one
of them runs at any moment; the other is held with SIGSTOP. Each first runs S seconds of
warm-up. Then R times: N seconds of each on the pack-buffer path, space pressed in both through
XTEST (xdotool), N seconds of each on the direct path, space again. The N seconds come in slots
of T seconds that alternate between the two, so that program and bare loop meet the same load
of a shared machine; the first rate line of a slot spans the pause and is dropped. Frame rates
come from the programs' once-a-second rate line, read through a pseudo-terminal as from a
console; beside each rate, the CPU time of all the subject's threads per frame, from
/proc/<pid>/stat read as the line arrives. It prints one table (per subject and path the median
FPS and CPU time per frame with p5 and p95, Mpixels/s; the direct/pack ratio and the
program/bare-loop ratio per path, each the median of the ratios of single pairs with a bootstrap
95 % interval) and writes the samples as CSV, everything with an environment record and the
load average as JSON, and an SVG chart of FPS over time under --out. A target is called met or
missed only when the interval lies wholly on one side of it: inside the noise there is no
verdict.
tools/bench/run-program.sh builds both programs and runs this under a private Xvfb.

`compare` prints the differences between two JSON results (two drivers, two machines).

Python 3 standard library only.
"""

import argparse
import csv
import datetime
import json
import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_stats import median, median_interval, percentile  # noqa: E402

RATE_LINE = re.compile(r"Transfer Rate: ([0-9.]+) Mpixels/s\. \(([0-9.]+) FPS\)")
REFRESH_RATES = (60, 75, 120, 144)
RATIO_TARGET = 0.97
# The program's CPU time per frame may exceed the bare loop's by as much as its frame rate may
# fall short of it.
CPU_RATIO_TARGET = 1 / RATIO_TARGET
VERDICTS = ("met", "not met", "not established")
# Results of the first format have no CPU times; compare reads both.
FORMATS = ("readback-program-bench/1", "readback-program-bench/2")
PATHS = ("pack", "direct")
SUBJECTS = ("program", "bare_loop")
SUBJECT_LABELS = {"program": "readback-demo", "bare_loop": "bare loop"}
PATH_LABELS = {"pack": "pack buffers", "direct": "direct"}


class BenchError(Exception):
    pass


# ---- Running one subject ---------------------------------------------------------------------


def process_counters(pid):
    """(user and system seconds, minor page faults) of every thread of process pid so far; None
    when they cannot be read."""
    try:
        with open("/proc/%d/stat" % pid) as handle:
            fields = handle.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    # minflt is the 10th field, utime and stime the 14th and 15th: the 8th, 12th and 13th after
    # the name.
    return ((int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), int(fields[7]))


class TerminalOutput:
    """Standard output of a child on a pseudo-terminal, line by line with arrival times and, for
    rate lines, the child's CPU time at arrival."""

    def __init__(self, master_fd, pid=None):
        self.fd = master_fd
        self.pid = pid
        self.lines = []  # (monotonic time, text, CPU seconds of the child or None)
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            now = time.monotonic()
            pending += chunk
            while b"\n" in pending:
                raw, pending = pending.split(b"\n", 1)
                text = raw.decode("utf-8", "replace").rstrip("\r")
                cpu = process_counters(self.pid) if self.pid and is_rate(text) else None
                with self.changed:
                    self.lines.append((now, text, cpu))
                    self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def wait_for(self, predicate, after, timeout):
        """The first line after `after` (a monotonic time) for which predicate holds."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for stamp, text, _ in self.lines:
                    if stamp > after and predicate(text):
                        return stamp, text
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not self.thread.is_alive():
                    return None
                self.changed.wait(min(remaining, 0.2))

    def snapshot(self):
        with self.changed:
            return list(self.lines)


def xdotool(*arguments, check=True):
    result = subprocess.run(["xdotool", *arguments], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise BenchError("xdotool %s failed: %s" % (" ".join(arguments), result.stderr.strip()))
    return result.stdout


def ere_escape(text):
    return re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", text)


def find_window(title, timeout):
    """The visible top-level window whose name is exactly title (freeglut sets no _NET_WM_PID)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", "^%s$" % ere_escape(title), check=False)
        ids = found.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    raise BenchError("no window named %r appeared within %d s" % (title, timeout))


def press(window, key):
    # Real input through XTEST: the window raised and the pointer over it (without a window
    # manager the focus follows the pointer), the focus set where a window manager keeps it
    # elsewhere, then the key.
    xdotool("windowraise", window, check=False)
    xdotool("mousemove", "--window", window, "20", "20")
    xdotool("windowfocus", window, check=False)
    xdotool("key", key)


def is_rate(text):
    return RATE_LINE.search(text) is not None


def rate_samples(lines, begin, end):
    """The rate lines (arrival time, text, counters) that arrived in (begin, end] as (seconds
    after begin, FPS, Mpixels/s, CPU ms per frame, page faults per frame; None where the counters
    are missing), the first one dropped: it spans the pause or the switch of paths. A line's
    counts are the child's between its arrival and the previous line's, over the frames the line
    counts (its rate times that interval)."""
    rates = [(stamp, RATE_LINE.search(text), cpu) for stamp, text, cpu in lines
             if begin < stamp <= end and is_rate(text)]
    samples = []
    for (before, _, cpu_before), (stamp, match, cpu) in zip(rates, rates[1:]):
        fps = float(match.group(2))
        frames = fps * (stamp - before)
        known = cpu is not None and cpu_before is not None and frames > 0
        samples.append((stamp - begin, fps, float(match.group(1)),
                        1000.0 * (cpu[0] - cpu_before[0]) / frames if known else None,
                        (cpu[1] - cpu_before[1]) / frames if known else None))
    return samples


def read_text(path):
    try:
        with open(path) as handle:
            return handle.read()
    except OSError:
        return ""


class Subject:
    """One program under measurement: its process, its output and its window.

    Only one subject runs at a time; the other is held with SIGSTOP, so that the two share the
    machine's load as it is from second to second instead of taking turns over whole runs."""

    def __init__(self, name, path, title, workdir):
        self.name = name
        self.path = path
        self.log_path = os.path.join(workdir, "%s.stderr.txt" % name)
        master, slave = os.openpty()
        with open(self.log_path, "w") as log:
            self.child = subprocess.Popen([path], stdin=subprocess.DEVNULL, stdout=slave,
                                          stderr=log, cwd=workdir, start_new_session=True,
                                          close_fds=True)
        os.close(slave)
        self.master = master
        self.output = TerminalOutput(master, self.child.pid)
        self.running = True
        first = self.output.wait_for(is_rate, 0, 60)
        if first is None:
            self.close()
            raise BenchError("%s printed no rate line; its output:\n%s\n%s" % (
                path, "\n".join(t for _, t, _ in self.output.snapshot()),
                read_text(self.log_path)))
        self.startup_lines = [t for stamp, t, _ in self.output.snapshot()
                              if stamp <= first[0] and not is_rate(t)]
        self.window = find_window(title, 30)

    def pause(self):
        if self.running:
            os.kill(self.child.pid, signal.SIGSTOP)
            self.running = False

    def resume(self):
        if not self.running:
            os.kill(self.child.pid, signal.SIGCONT)
            self.running = True
            # freeglut draws nothing while its window is fully covered.
            xdotool("windowraise", self.window, check=False)

    def toggle(self, wanted):
        """Presses space and waits for the program's "PBO mode: on|off" line."""
        self.resume()
        before = time.monotonic()
        press(self.window, "space")
        line = "PBO mode: %s" % ("on" if wanted == "pack" else "off")
        if self.output.wait_for(lambda t: t == line, before, 10) is None:
            raise BenchError("%s did not print %r on space" % (self.path, line))

    def measure(self, seconds):
        """Runs for `seconds` and returns its rate lines as rate_samples does."""
        self.resume()
        begin = time.monotonic()
        time.sleep(seconds)
        end = time.monotonic()
        self.pause()
        return rate_samples(self.output.snapshot(), begin, end)

    def close(self):
        if self.child.poll() is None:
            self.resume()
            try:
                press(self.window, "Escape")
                self.child.wait(timeout=10)
            except (BenchError, AttributeError, subprocess.TimeoutExpired):
                pass
        if self.child.poll() is None:
            self.child.kill()
            self.child.wait()
        try:
            os.close(self.master)
        except OSError:
            pass


def run_interleaved(paths, settings, workdir):
    """Warm-up, then R times: N seconds per subject on the pack path, space, N on the direct
    path, in slots of a few seconds that alternate between the subjects."""
    subjects = {}
    samples = []
    try:
        for name in SUBJECTS:
            title = paths[name] if name == "program" else "readback-bare-loop"
            subjects[name] = Subject(name, paths[name], title, workdir)
            subjects[name].pause()
        # One above the other where the screen has room for both whole: neither covers the
        # other, and neither is clipped, which would make its swaps cheaper.
        geometry = xdotool("getdisplaygeometry", check=False).split()
        if len(geometry) == 2 and geometry[1].isdigit() and int(geometry[1]) >= 1024:
            for index, name in enumerate(SUBJECTS):
                xdotool("windowmove", subjects[name].window, "0", str(index * 512), check=False)
        for name in SUBJECTS:
            subjects[name].resume()
            time.sleep(settings["warmup"])
            subjects[name].pause()

        slot = settings["slot"]
        slots = max(1, int(round(settings["seconds"] / slot)))
        pair = 0
        for r in range(settings["repeats"]):
            for path_name in PATHS:
                if r > 0 or path_name == "direct":
                    for name in SUBJECTS:
                        subjects[name].toggle(path_name)
                        subjects[name].pause()
                print("repetition %d/%d, %s path ..." % (r + 1, settings["repeats"],
                                                         PATH_LABELS[path_name]),
                      file=sys.stderr, flush=True)
                for k in range(slots):
                    order = SUBJECTS if pair % 2 == 0 else tuple(reversed(SUBJECTS))
                    for name in order:
                        for seconds, fps, mpixels, cpu, faults in subjects[name].measure(slot):
                            samples.append({"subject": name, "repeat": r, "path": path_name,
                                            "pair": pair, "seconds": k * slot + seconds,
                                            "fps": fps, "mpixels": mpixels,
                                            "cpu_ms_per_frame": cpu,
                                            "faults_per_frame": faults})
                    pair += 1
        startup = {name: subject.startup_lines for name, subject in subjects.items()}
        return samples, startup
    finally:
        for subject in subjects.values():
            subject.close()


# ---- Statistics ------------------------------------------------------------------------------


def verdict(interval, target, higher_is_better=True):
    """"met" or "not met" when the interval lies wholly on one side of the target, else "not
    established": a difference inside the noise decides nothing."""
    low, high = interval
    if low != low or high != high:
        return "not established"
    if higher_is_better:
        return "met" if low >= target else "not met" if high < target else "not established"
    return "met" if high <= target else "not met" if low > target else "not established"


def summarise(samples):
    """Per subject and path: median, p5, p95 of FPS and CPU time per frame, Mpixels/s; then the
    ratios, each over single pairs with its interval."""
    summary = {"paths": {}, "ratios": {}}
    pairs = sorted({s["pair"] for s in samples})

    def cpu_of(chosen):
        return [s["cpu_ms_per_frame"] for s in chosen if s.get("cpu_ms_per_frame") is not None]

    for subject in SUBJECTS:
        for path in PATHS:
            chosen = [s for s in samples if s["subject"] == subject and s["path"] == path]
            fps = [s["fps"] for s in chosen]
            cpu = cpu_of(chosen)
            faults = [s["faults_per_frame"] for s in chosen
                      if s.get("faults_per_frame") is not None]
            summary["paths"]["%s/%s" % (subject, path)] = {
                "subject": subject, "path": path, "samples": len(fps),
                "median_fps": median(fps), "p5_fps": percentile(fps, 0.05),
                "p95_fps": percentile(fps, 0.95),
                "median_mpixels": median([s["mpixels"] for s in chosen]),
                "median_cpu_ms_per_frame": median(cpu) if cpu else None,
                "p5_cpu_ms_per_frame": percentile(cpu, 0.05) if cpu else None,
                "p95_cpu_ms_per_frame": percentile(cpu, 0.95) if cpu else None,
                "median_faults_per_frame": median(faults) if faults else None,
            }

    def chosen_of(subject, path, key, value):
        return [s for s in samples
                if s["subject"] == subject and s["path"] == path and s[key] == value]

    # The headline ratio is the median of the ratios within single pairs (adjacent slots, or
    # one repetition's two paths), which meet the same load; the ratio of the medians over all
    # samples stands beside it.
    def ratio(each, top, bottom, field):
        a = summary["paths"][top][field]
        b = summary["paths"][bottom][field]
        interval = median_interval(each)
        return {"ratio": median(each) if each else float("nan"),
                "ratio_of_medians": a / b if a is not None and b else float("nan"),
                "pairs": len(each), "ci_low": interval[0], "ci_high": interval[1],
                "p5": percentile(each, 0.05) if each else float("nan"),
                "p95": percentile(each, 0.95) if each else float("nan")}

    def pair_ratios(key, values, top, bottom, of):
        each = []
        for value in values:
            a = of(chosen_of(*top, key, value))
            b = of(chosen_of(*bottom, key, value))
            if a and b:
                each.append(median(a) / median(b))
        return each

    def fps_of(chosen):
        return [s["fps"] for s in chosen]

    repeats = sorted({s["repeat"] for s in samples})
    for path in PATHS:
        for field, of, name, target, higher in (
                ("median_fps", fps_of, "program_over_bare_loop", RATIO_TARGET, True),
                ("median_cpu_ms_per_frame", cpu_of, "cpu_program_over_bare_loop",
                 CPU_RATIO_TARGET, False)):
            each = pair_ratios("pair", pairs, ("program", path), ("bare_loop", path), of)
            entry = ratio(each, "program/%s" % path, "bare_loop/%s" % path, field)
            entry["target"] = target
            entry["verdict"] = verdict((entry["ci_low"], entry["ci_high"]), target, higher)
            summary["ratios"]["%s/%s" % (name, path)] = entry
    for subject in SUBJECTS:
        for field, of, name in (("median_fps", fps_of, "direct_over_pack"),
                                ("median_cpu_ms_per_frame", cpu_of, "cpu_direct_over_pack")):
            each = pair_ratios("repeat", repeats, (subject, "direct"), (subject, "pack"), of)
            summary["ratios"]["%s/%s" % (name, subject)] = ratio(
                each, "%s/direct" % subject, "%s/pack" % subject, field)
    return summary


def refresh_warnings(summary):
    """Paths whose rate sits at a display refresh rate: retrace waits are on."""
    warnings = []
    for key, entry in summary["paths"].items():
        rate = entry["median_fps"]
        for refresh in REFRESH_RATES:
            # A rate held by the retrace is both at the refresh rate and steady.
            at_rate = abs(rate - refresh) <= 0.01 * refresh
            steady = entry["p95_fps"] - entry["p5_fps"] <= 0.03 * refresh
            if at_rate and steady:
                warnings.append((key, rate, refresh))
    return warnings


# ---- Environment -----------------------------------------------------------------------------


def load_average():
    try:
        return list(os.getloadavg())
    except OSError:
        return None


def cpu_model():
    for line in read_text("/proc/cpuinfo").splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor() or platform.machine()


def git_revision(repo):
    try:
        revision = subprocess.run(["git", "-C", repo, "rev-parse", "--short", "HEAD"],
                                  capture_output=True, text=True, timeout=10).stdout.strip()
        dirty = subprocess.run(["git", "-C", repo, "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True, timeout=10).stdout.strip()
        return revision + ("+changes" if dirty else "") if revision else None
    except (OSError, subprocess.SubprocessError):
        return None


def environment_record(program_lines, bare_lines, settings, repo):
    def bare_value(prefix):
        for line in bare_lines:
            if line.startswith(prefix):
                return line[len(prefix):]
        return None

    capabilities = [line for line in program_lines if line.startswith("Video card")]
    try:
        usable = len(os.sched_getaffinity(0))
    except AttributeError:
        usable = os.cpu_count()
    return {
        "gl_vendor": bare_value("GL vendor: "),
        "gl_renderer": bare_value("GL renderer: "),
        "gl_version": bare_value("GL version: "),
        "capability_lines": capabilities,
        "swap_control_available":
            "Video card supports WGL_EXT_swap_control." in capabilities,
        "bare_loop_swap_control": bare_value("Swap control: "),
        "cpu_model": cpu_model(),
        "cpu_cores": os.cpu_count(),
        "cpus_usable": usable,
        "LP_NUM_THREADS": os.environ.get("LP_NUM_THREADS"),
        "vblank_mode": os.environ.get("vblank_mode"),
        "__GL_SYNC_TO_VBLANK": os.environ.get("__GL_SYNC_TO_VBLANK"),
        "LIBGL_ALWAYS_SOFTWARE": os.environ.get("LIBGL_ALWAYS_SOFTWARE"),
        "GALLIUM_DRIVER": os.environ.get("GALLIUM_DRIVER"),
        "driver": os.environ.get("READBACK_DRIVER"),
        "MESA_LOADER_DRIVER_OVERRIDE": os.environ.get("MESA_LOADER_DRIVER_OVERRIDE"),
        "display": os.environ.get("DISPLAY"),
        "private_xvfb": settings["private_xvfb"],
        "kernel": platform.release(),
        "machine": platform.machine(),
        "python": platform.python_version(),
        "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "git_revision": git_revision(repo),
        "settings": settings,
    }


# ---- Output ----------------------------------------------------------------------------------


def format_table(summary, settings, load=None):
    rows = []
    rows.append("Whole-program benchmark: %d x (%g s pack + %g s direct) per subject, %g s warm-up,"
                " in alternating slots of %g s" % (settings["repeats"], settings["seconds"],
                                                   settings["seconds"], settings["warmup"],
                                                   settings["slot"]))
    if load:
        rows.append("Load average (1, 5, 15 min): %s at the start, %s at the end" % (
            "/".join("%.1f" % v for v in load.get("start") or []),
            "/".join("%.1f" % v for v in load.get("end") or [])))
    rows.append("")
    rows.append("%-14s %-13s %10s %9s %9s %10s %24s %13s %8s" % (
        "subject", "path", "median FPS", "p5", "p95", "Mpixels/s", "CPU ms/frame [p5..p95]",
        "faults/frame", "samples"))

    def cpu_text(e):
        if e.get("median_cpu_ms_per_frame") is None:
            return "not measured"
        return "%.3f [%.3f..%.3f]" % (e["median_cpu_ms_per_frame"], e["p5_cpu_ms_per_frame"],
                                      e["p95_cpu_ms_per_frame"])

    for subject in SUBJECTS:
        for path in PATHS:
            e = summary["paths"]["%s/%s" % (subject, path)]
            faults = e.get("median_faults_per_frame")
            rows.append("%-14s %-13s %10.1f %9.1f %9.1f %10.1f %24s %13s %8d" % (
                SUBJECT_LABELS[subject], PATH_LABELS[path], e["median_fps"], e["p5_fps"],
                e["p95_fps"], e["median_mpixels"], cpu_text(e),
                "not measured" if faults is None else "%.0f" % faults, e["samples"]))
    rows.append("")
    rows.append("Ratios: the median of the ratios within single pairs (program / bare loop:"
                " adjacent slots;")
    rows.append("direct / pack: one repetition's two paths), its bootstrap 95 % interval, the"
                " pairs' p5 .. p95;")
    rows.append("a target is met or missed only when the interval lies wholly on one side of it")
    rows.append("")
    rows.append("  %-50s %6s  %-16s %-16s %4s" % ("", "ratio", "95 % interval", "pairs p5..p95",
                                                   "n"))

    def line(label, r, target_text=""):
        rows.append("  %-50s %6.3f  %6.3f .. %-6.3f %6.3f .. %-6.3f %4d%s" % (
            label, r["ratio"], r["ci_low"], r["ci_high"], r["p5"], r["p95"], r["pairs"],
            target_text))

    for subject in SUBJECTS:
        line("direct / pack FPS, " + SUBJECT_LABELS[subject],
             summary["ratios"]["direct_over_pack/%s" % subject])
        line("direct / pack CPU per frame, " + SUBJECT_LABELS[subject],
             summary["ratios"]["cpu_direct_over_pack/%s" % subject])
    for path in PATHS:
        r = summary["ratios"]["program_over_bare_loop/%s" % path]
        line("program / bare loop FPS, " + PATH_LABELS[path], r,
             "   target >= %.2f: %s" % (r["target"], r["verdict"]))
        r = summary["ratios"]["cpu_program_over_bare_loop/%s" % path]
        line("program / bare loop CPU per frame, " + PATH_LABELS[path], r,
             "   target <= %.2f: %s" % (r["target"], r["verdict"]))
    return "\n".join(rows)


def format_warning(warnings):
    bar = "!" * 78
    lines = [bar, "!! WARNING: THE FRAME RATE SITS AT A DISPLAY REFRESH RATE"]
    for key, rate, refresh in warnings:
        subject, path = key.split("/")
        lines.append("!!   %s, %s: median %.1f FPS, steady at the %d Hz refresh" % (
            SUBJECT_LABELS[subject], PATH_LABELS[path], rate, refresh))
    lines += [
        "!! The driver waits for the vertical retrace at every swap, so these figures measure",
        "!! the display, not the readback. Turn retrace waits off and run again:",
        "!!   Mesa drivers:   vblank_mode=0 tools/bench/run-program.sh --current-display",
        "!!   NVIDIA drivers: __GL_SYNC_TO_VBLANK=0 tools/bench/run-program.sh --current-display",
        "!! (or switch off 'sync to vblank' in the driver's settings panel).",
        bar,
    ]
    return "\n".join(lines)


def chart_caption(environment, settings):
    load = environment.get("load_average") or {}
    return "%s; %d x %g s per path in %g s slots; load average %s at the start, %s at the end" % (
        environment.get("date", ""), settings["repeats"], settings["seconds"], settings["slot"],
        "/".join("%.1f" % v for v in load.get("start") or []) or "unknown",
        "/".join("%.1f" % v for v in load.get("end") or []) or "unknown")


def write_csv(path, samples):
    with open(path, "w", newline="") as handle:
        writer = csv.writer(handle)
        writer.writerow(["subject", "repeat", "path", "seconds", "fps", "mpixels_per_second",
                         "cpu_ms_per_frame", "faults_per_frame"])
        for s in samples:
            cpu = s.get("cpu_ms_per_frame")
            faults = s.get("faults_per_frame")
            writer.writerow([s["subject"], s["repeat"], s["path"], "%.3f" % s["seconds"],
                             "%.1f" % s["fps"], "%.1f" % s["mpixels"],
                             "" if cpu is None else "%.4f" % cpu,
                             "" if faults is None else "%.1f" % faults])


def svg_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def nice_step(span, count):
    raw = span / max(count, 1)
    magnitude = 10 ** len(str(int(raw))) / 10 if raw >= 1 else 0.1
    for factor in (1, 2, 2.5, 5, 10):
        if raw <= factor * magnitude:
            return factor * magnitude
    return 10 * magnitude


def write_svg(path, samples, settings, renderer, caption=""):
    """Two panels over measured time: FPS, then CPU milliseconds per frame (all threads); pack
    and direct in two colours, the bare loop dashed; the caption under the title (the load)."""
    width, panel_height = 960, 300
    left, right, top, gap, bottom = 64, 24, 78, 44, 40
    height = top + 2 * panel_height + gap + bottom
    phase = settings["seconds"]
    span_x = 2 * phase * settings["repeats"]
    colours = {"pack": "#1f6fb4", "direct": "#e0661b"}

    def px(x):
        return left + (width - left - right) * x / span_x

    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'viewBox="0 0 %d %d" font-family="sans-serif" font-size="12">' % (
                 width, height, width, height),
             '<rect width="100%" height="100%" fill="white"/>']

    def panel(key, label, y_top):
        values = [s[key] for s in samples if s.get(key) is not None]
        top_value = max(values + [1.0])
        step_y = nice_step(top_value * 1.1, 5)
        span_y = step_y * (int(top_value * 1.1 / step_y) + 1)
        y_bottom = y_top + panel_height

        def py(y):
            return y_bottom - panel_height * y / span_y

        for r in range(settings["repeats"]):
            x0 = px((2 * r + 1) * phase)
            parts.append('<rect x="%.1f" y="%d" width="%.1f" height="%d" fill="#f3f3f3"/>' % (
                x0, y_top, px((2 * r + 2) * phase) - x0, panel_height))
        y = 0.0
        while y <= span_y + 1e-9:
            parts.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#dddddd"/>' % (
                left, py(y), width - right, py(y)))
            parts.append('<text x="%d" y="%.1f" text-anchor="end">%g</text>' % (
                left - 6, py(y) + 4, y))
            y += step_y
        parts.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="black"/>' % (
            left, y_bottom, width - right, y_bottom))
        parts.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="black"/>' % (
            left, y_top, left, y_bottom))
        parts.append('<text transform="translate(16 %d) rotate(-90)" text-anchor="middle">%s'
                     '</text>' % (y_top + panel_height / 2, svg_escape(label)))
        for subject in SUBJECTS:
            dash = ' stroke-dasharray="6 4"' if subject == "bare_loop" else ""
            for r in range(settings["repeats"]):
                for index, path_name in enumerate(PATHS):
                    offset = (2 * r + index) * phase
                    points = [(px(offset + s["seconds"]), py(s[key])) for s in samples
                              if s["subject"] == subject and s["repeat"] == r
                              and s["path"] == path_name and s.get(key) is not None]
                    if not points:
                        continue
                    parts.append('<polyline fill="none" stroke="%s" stroke-width="1.8"%s '
                                 'points="%s"/>' % (colours[path_name], dash,
                                                    " ".join("%.1f,%.1f" % p for p in points)))
        return y_bottom

    first_bottom = panel("fps", "frames per second", top)
    second_bottom = panel("cpu_ms_per_frame", "CPU ms per frame, all threads",
                          first_bottom + gap)
    step_x = nice_step(span_x, 8)
    x = 0.0
    while x <= span_x + 1e-9:
        for y_axis in (first_bottom, second_bottom):
            parts.append('<text x="%.1f" y="%d" text-anchor="middle">%g</text>' % (
                px(x), y_axis + 16, x))
        x += step_x
    parts.append('<text x="%d" y="%d" text-anchor="middle">measured seconds per subject: '
                 'pack %g s (white), then direct %g s (grey), per repetition</text>' % (
                     (left + width - right) / 2, height - 8, phase, phase))
    parts.append('<text x="%d" y="20" font-size="15">readback-demo and the bare loop%s</text>' % (
        left, svg_escape(" on " + renderer) if renderer else ""))
    if caption:
        parts.append('<text x="%d" y="38">%s</text>' % (left, svg_escape(caption)))
    for i, (subject, path_name) in enumerate(
            [(s, p) for s in SUBJECTS for p in PATHS]):
        lx = left + i * 215
        ly = 60
        dash = ' stroke-dasharray="6 4"' if subject == "bare_loop" else ""
        parts.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"%s/>' % (
            lx, ly, lx + 28, ly, colours[path_name], dash))
        parts.append('<text x="%d" y="%d">%s, %s</text>' % (
            lx + 34, ly + 4, SUBJECT_LABELS[subject], PATH_LABELS[path_name]))
    parts.append("</svg>")
    with open(path, "w") as handle:
        handle.write("\n".join(parts) + "\n")


# ---- Commands --------------------------------------------------------------------------------


def command_run(arguments):
    for tool in ("xdotool",):
        if shutil.which(tool) is None:
            raise BenchError("%s is not installed (Debian package %s)" % (tool, tool))
    if not os.environ.get("DISPLAY"):
        raise BenchError("no X display: run tools/bench/run-program.sh, which starts a private "
                         "Xvfb, or set DISPLAY")
    for path in (arguments.program, arguments.bare_loop):
        if not os.access(path, os.X_OK):
            raise BenchError("%s is not built (tools/bench/run-program.sh builds it)" % path)

    # Whole slots only.
    slots = max(1, int(round(arguments.seconds / arguments.slot)))
    settings = {"warmup": arguments.warmup, "seconds": slots * arguments.slot,
                "repeats": arguments.repeats, "slot": arguments.slot,
                "private_xvfb": arguments.private_xvfb,
                "program": os.path.abspath(arguments.program),
                "bare_loop": os.path.abspath(arguments.bare_loop)}
    # The subjects start in a directory of their own: a relative path would not find them.
    paths = {"program": settings["program"], "bare_loop": settings["bare_loop"]}
    load = {"start": load_average()}
    with tempfile.TemporaryDirectory(prefix="readback-bench.") as workdir:
        samples, startup = run_interleaved(paths, settings, workdir)
    load["end"] = load_average()
    for subject in SUBJECTS:
        for path_name in PATHS:
            if not any(s["subject"] == subject and s["path"] == path_name for s in samples):
                raise BenchError("no rate line on the %s path of %s" % (path_name, paths[subject]))

    summary = summarise(samples)
    environment = environment_record(startup.get("program", []), startup.get("bare_loop", []),
                                     settings, arguments.repo)
    environment["load_average"] = load
    warnings = refresh_warnings(summary)

    os.makedirs(arguments.out, exist_ok=True)
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    stem = os.path.join(arguments.out, "program-%s" % stamp)
    document = {"format": FORMATS[-1], "environment": environment,
                "summary": summary,
                "refresh_rate_warnings": [{"path": k, "median_fps": v, "refresh": f}
                                          for k, v, f in warnings],
                "samples": samples}
    with open(stem + ".json", "w") as handle:
        json.dump(document, handle, indent=2)
    write_csv(stem + ".csv", samples)
    write_svg(stem + ".svg", samples, settings, environment.get("gl_renderer") or "",
              chart_caption(environment, settings))
    # The newest of each driver too, so that a page can show both drivers' last runs.
    latest = ["program-latest"]
    if environment["driver"]:
        latest.append("program-%s-latest" % environment["driver"])
    for suffix in (".json", ".csv", ".svg"):
        for name in latest:
            shutil.copyfile(stem + suffix, os.path.join(arguments.out, name + suffix))

    print()
    print("Driver: %s: %s | %s | %s" % (environment["driver"] or "as the environment gives",
                                        environment["gl_vendor"], environment["gl_renderer"],
                                        environment["gl_version"]))
    print("CPU: %s, %s cores (%s usable); LP_NUM_THREADS=%s vblank_mode=%s; swap control %s" % (
        environment["cpu_model"], environment["cpu_cores"], environment["cpus_usable"],
        environment["LP_NUM_THREADS"], environment["vblank_mode"],
        "available" if environment["swap_control_available"] else "not available"))
    print()
    print(format_table(summary, settings, environment.get("load_average")))
    if warnings:
        print()
        print(format_warning(warnings))
        print(format_warning(warnings), file=sys.stderr)
    print()
    print("Results: %s.json, .csv, .svg (also %s)" % (stem, ", ".join(n + ".*" for n in latest)))
    if arguments.check:
        verdicts = [summary["ratios"]["program_over_bare_loop/%s" % p]["verdict"] for p in PATHS]
        return 1 if "not met" in verdicts else 3 if "not established" in verdicts else 0
    return 0


def command_compare(arguments):
    documents = []
    for path in (arguments.first, arguments.second):
        try:
            with open(path) as handle:
                document = json.load(handle)
        except (OSError, ValueError) as error:
            raise BenchError("cannot read %s: %s" % (path, error))
        if document.get("format") not in FORMATS:
            raise BenchError("%s is not a result of program_bench.py run" % path)
        documents.append(document)
    a, b = documents

    print("A: %s" % arguments.first)
    print("B: %s" % arguments.second)
    print()
    print("Environment differences:")
    keys = ["driver", "gl_vendor", "gl_renderer", "gl_version", "cpu_model", "cpu_cores", "cpus_usable",
            "LP_NUM_THREADS", "vblank_mode", "__GL_SYNC_TO_VBLANK", "swap_control_available",
            "private_xvfb", "kernel", "git_revision"]
    differences = 0
    for key in keys:
        va, vb = a["environment"].get(key), b["environment"].get(key)
        if va != vb:
            differences += 1
            print("  %-24s A: %s" % (key, va))
            print("  %-24s B: %s" % ("", vb))
    if a["environment"].get("capability_lines") != b["environment"].get("capability_lines"):
        differences += 1
        print("  capability lines differ:")
        for line in a["environment"].get("capability_lines", []):
            print("    A: %s" % line)
        for line in b["environment"].get("capability_lines", []):
            print("    B: %s" % line)
    sa, sb = a["environment"].get("settings", {}), b["environment"].get("settings", {})
    for key in ("warmup", "seconds", "repeats", "slot"):
        if sa.get(key) != sb.get(key):
            differences += 1
            print("  %-24s A: %s  B: %s" % ("setting " + key, sa.get(key), sb.get(key)))
    if not differences:
        print("  none")
    print()
    print("%-42s %10s %10s %8s" % ("measure", "A", "B", "B / A"))

    def row(label, va, vb):
        if va is None or vb is None:
            print("%-42s %s" % (label, "not measured in %s" % (
                "A and B" if va is None and vb is None else "A" if va is None else "B")))
            return
        change = vb / va if va else float("nan")
        print("%-42s %10.3f %10.3f %8.3f" % (label, va, vb, change))

    for field, text in (("median_fps", "median FPS"),
                        ("median_cpu_ms_per_frame", "CPU ms/frame"),
                        ("median_faults_per_frame", "page faults/frame")):
        for subject in SUBJECTS:
            for path in PATHS:
                key = "%s/%s" % (subject, path)
                row("%s, %s: %s" % (SUBJECT_LABELS[subject], PATH_LABELS[path], text),
                    a["summary"]["paths"][key].get(field), b["summary"]["paths"][key].get(field))
    for subject in SUBJECTS:
        key = "direct_over_pack/%s" % subject
        row("direct / pack, %s" % SUBJECT_LABELS[subject],
            a["summary"]["ratios"][key]["ratio"], b["summary"]["ratios"][key]["ratio"])
    for path in PATHS:
        key = "program_over_bare_loop/%s" % path
        row("program / bare loop, %s" % PATH_LABELS[path],
            a["summary"]["ratios"][key]["ratio"], b["summary"]["ratios"][key]["ratio"])
    for label, document in (("A", a), ("B", b)):
        for warning in document.get("refresh_rate_warnings", []):
            print("warning in %s: %s at %.1f FPS sits at the %d Hz refresh rate" % (
                label, warning["path"], warning["median_fps"], warning["refresh"]))
    return 0


def main():
    repo = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("run", help="measure readback-demo against the bare loop")
    run.add_argument("--warmup", type=float, default=3.0,
                     help="seconds each subject runs before measuring (3)")
    run.add_argument("--seconds", type=float, default=12.0,
                     help="seconds per path, subject and repetition (12)")
    run.add_argument("--repeats", type=int, default=6, help="pack-then-direct pairs (6)")
    run.add_argument("--slot", type=float, default=3.0,
                     help="seconds one subject runs before the other takes over (3)")
    run.add_argument("--program", default=os.path.join(repo, "build/release/readback-demo"))
    run.add_argument("--bare-loop", default=os.path.join(repo, "build/release/bench/"
                                                          "readback-bare-loop"))
    run.add_argument("--out", default=os.path.join(repo, "out/bench"))
    run.add_argument("--private-xvfb", action="store_true",
                     help="record that DISPLAY is a private Xvfb (run-program.sh sets it)")
    run.add_argument("--check", action="store_true",
                     help="exit 1 when the program is below the bare-loop target on a path")
    run.set_defaults(repo=repo)
    compare = commands.add_parser("compare", help="differences between two result files")
    compare.add_argument("first")
    compare.add_argument("second")
    arguments = parser.parse_args()
    if arguments.command == "run" and (arguments.slot < 2.5 or arguments.seconds < arguments.slot
                                       or arguments.repeats < 1 or arguments.warmup < 0):
        parser.error("--slot must be at least 2.5 (its first rate line is dropped), --seconds at"
                     " least --slot, --repeats at least 1, --warmup not negative")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        if arguments.command == "run":
            return command_run(arguments)
        return command_compare(arguments)
    except BenchError as error:
        print("program_bench.py: %s" % error, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
