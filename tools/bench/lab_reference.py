#!/usr/bin/env python3
"""readback-lab against a closed loop of our own: does the lab's figure match what a loop gets?

    lab_reference.py run [--platforms glx,egl] [--strategies LIST] [--sizes LIST] [--slots K]
                         [--frames SIZE:N,...] [--seed S] [--out DIR] --lab PATH --reference PATH
    lab_reference.py show RESULT.json

`run` measures, in the read workload, every strategy x size x platform cell K times. A slot is
one short run of readback-lab (`--repeats 1`, one strategy, one size) and one of
readback-reference (bench/readback_reference.cpp: the same draw, read, map and filter per
iteration, timed as a whole loop), back to back, their order swapped from slot to slot; the
cells run in an order shuffled per slot (seeded, recorded), so the machine's load drifting
meets every cell and both programs alike. Per cell it prints the lab's figure over the loop's
frames per second as the median of the per-slot ratios with its p5..p95 and a bootstrap 95 %
interval, and calls it within 15 % only when that interval lies inside 0.85..1.15, outside only
when it lies wholly beyond; otherwise the noise decides nothing. The load average is recorded
at the start and end of every slot. EGL runs have DISPLAY removed; GLX runs need one
(tools/bench/run-lab-reference.sh starts a private Xvfb on the driver it is given).

`show` prints the table of a result file again.

Python 3 standard library only.
"""

import argparse
import datetime
import json
import os
import platform
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_stats import median, median_interval, percentile  # noqa: E402

GOAL = 0.15
DEFAULT_FRAMES = {512: 600, 2048: 100}
FORMAT = "readback-lab-reference/1"


class BenchError(Exception):
    pass


def verdict(interval, goal=GOAL):
    """'within', 'outside' or 'not established' for a ratio's interval against 1 +- goal."""
    low, high = interval
    if low != low or high != high:
        return "not established"
    if low >= 1 - goal and high <= 1 + goal:
        return "within"
    if high < 1 - goal or low > 1 + goal:
        return "outside"
    return "not established"


def load_average():
    try:
        return list(os.getloadavg())
    except OSError:
        return None


def lab_figures(document):
    """The lab's one result as {fps, fps_median, fps_mean, cpu_ms_per_frame, ...}."""
    results = [r for r in document.get("results", []) if r.get("supported")]
    if len(results) != 1:
        raise BenchError("the lab's file has %d supported results, not one" % len(results))
    r = results[0]
    if r.get("check") != "pass":
        raise BenchError("the lab's %s at %s failed its check: %s" % (
            r.get("strategy"), r.get("size"), r.get("check_note")))
    # The median frame's rate, which parts from the loop's where frames fall into two clusters
    # (an older lab wrote it as fps_median).
    figures = {"fps_median": r.get("frame_fps_median", r.get("fps_median"))}
    # The whole-iteration mean, where the lab gives it, is the loop's own rate.
    for key in ("fps_mean", "frame_ms_mean", "cpu_ms_per_frame", "page_faults_per_frame",
                "waited_share", "two_clusters"):
        if r.get(key) is not None:
            figures[key] = r[key]
    if figures.get("fps_mean") is None and figures.get("frame_ms_mean"):
        figures["fps_mean"] = 1000.0 / figures["frame_ms_mean"]
    figures["fps"] = figures.get("fps_mean") or figures["fps_median"]
    figures["figure"] = "fps_mean" if figures.get("fps_mean") else "fps_median"
    return figures


def environment_for(platform_name):
    env = dict(os.environ)
    if platform_name == "egl":
        env.pop("DISPLAY", None)
    return env


def run_lab(lab, strategy, size, frames, warmup, platform_name, workdir):
    out = os.path.join(workdir, "lab.json")
    if os.path.exists(out):
        os.remove(out)
    command = [lab, "--workload", "read", "--strategies", strategy, "--sizes", str(size),
               "--frames", str(frames), "--warmup", str(warmup), "--repeats", "1",
               "--platform", platform_name, "--json", out]
    done = subprocess.run(command, capture_output=True, text=True, env=environment_for(
        platform_name), timeout=600)
    if done.returncode != 0:
        raise BenchError("%s ended with status %d: %s" % (" ".join(command), done.returncode,
                                                          done.stderr.strip()[-400:]))
    with open(out) as handle:
        document = json.load(handle)
    figures = lab_figures(document)
    figures["renderer"] = document.get("environment", {}).get("gl_renderer")
    return figures


def run_reference(reference, strategy, size, frames, warmup, platform_name):
    command = [reference, "--strategy", strategy, "--size", str(size), "--frames", str(frames),
               "--warmup", str(warmup), "--platform", platform_name]
    done = subprocess.run(command, capture_output=True, text=True, env=environment_for(
        platform_name), timeout=600)
    if done.returncode != 0:
        raise BenchError("%s ended with status %d: %s" % (" ".join(command), done.returncode,
                                                          done.stderr.strip()[-400:]))
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if not lines:
        raise BenchError("%s printed no result" % " ".join(command))
    return json.loads(lines[-1])


def summarise(slots):
    """Per platform, strategy and size: the figures over the slots and the ratio's verdict."""
    cells = {}
    for s in slots:
        cells.setdefault((s["platform"], s["strategy"], s["size"]), []).append(s)
    summary = []
    for (platform_name, strategy, size), chosen in sorted(cells.items()):
        ratios = [s["lab"]["fps"] / s["reference"]["fps_loop"] for s in chosen
                  if s["reference"]["fps_loop"] > 0]
        interval = median_interval(ratios)
        # The lab's headline median against the loop too: they part where frames fall into two
        # clusters (waits in some frames only).
        median_ratios = [s["lab"]["fps_median"] / s["reference"]["fps_loop"] for s in chosen
                         if s["reference"]["fps_loop"] > 0 and s["lab"]["fps_median"]]
        lab_cpu = [s["lab"]["cpu_ms_per_frame"] for s in chosen if "cpu_ms_per_frame" in s["lab"]]
        entry = {
            "platform": platform_name, "strategy": strategy, "size": size, "slots": len(chosen),
            "lab_figure": chosen[0]["lab"]["figure"],
            "lab_fps": median([s["lab"]["fps"] for s in chosen]),
            "lab_fps_median": median([s["lab"]["fps_median"] for s in chosen]),
            "reference_fps_loop": median([s["reference"]["fps_loop"] for s in chosen]),
            "reference_fps_median": median([s["reference"]["fps_median"] for s in chosen]),
            "reference_cpu_ms_per_frame": median([s["reference"]["cpu_ms_per_frame"]
                                                  for s in chosen]),
            "lab_cpu_ms_per_frame": median(lab_cpu) if lab_cpu else None,
            "ratio": median(ratios), "ratio_p5": percentile(ratios, 0.05),
            "ratio_p95": percentile(ratios, 0.95), "ratio_ci_low": interval[0],
            "ratio_ci_high": interval[1], "verdict": verdict(interval),
            "median_ratio": median(median_ratios) if median_ratios else None,
        }
        summary.append(entry)
    return summary


def format_table(document):
    rows = []
    settings = document["settings"]
    env = document["environment"]
    rows.append("readback-lab against readback-reference, read workload: %d slots per cell, "
                "frames per size %s, seed %d" % (
                    settings["slots"], ", ".join("%s: %s" % kv for kv in
                                                 sorted(settings["frames"].items(),
                                                        key=lambda kv: int(kv[0]))),
                    settings["seed"]))
    rows.append("Driver: %s | %s; load average %s at the start, %s at the end" % (
        env.get("driver") or "as the environment gives", env.get("gl_renderer"),
        "/".join("%.1f" % v for v in env.get("load_start") or []),
        "/".join("%.1f" % v for v in env.get("load_end") or [])))
    figure = {s["lab_figure"] for s in document["summary"]}
    rows.append("lab figure: %s; loop figure: frames over the whole loop's time (loop med: its"
                " median iteration); med/loop: the lab's median frame (frame_fps_median) over the loop's" %
                ", ".join(sorted(figure)))
    rows.append("")
    rows.append("%-8s %-11s %5s %9s %9s %9s %8s %18s %18s  %-15s %9s" % (
        "platform", "strategy", "size", "lab FPS", "loop FPS", "loop med", "lab/loop",
        "slots p5 .. p95", "95 % interval", "within 15 %?", "med/loop"))
    for e in document["summary"]:
        rows.append("%-8s %-11s %5d %9.1f %9.1f %9.1f %8.3f %8.3f .. %-7.3f %8.3f .. %-7.3f  "
                    "%-15s %9s" % (
                        e["platform"], e["strategy"], e["size"], e["lab_fps"],
                        e["reference_fps_loop"], e["reference_fps_median"], e["ratio"],
                        e["ratio_p5"], e["ratio_p95"], e["ratio_ci_low"], e["ratio_ci_high"],
                        e["verdict"], "-" if e.get("median_ratio") is None
                        else "%.3f" % e["median_ratio"]))
    rows.append("")
    rows.append("CPU time of all threads per iteration, the loop: " + ", ".join(
        "%s %s %d %.3f ms" % (e["platform"], e["strategy"], e["size"],
                              e["reference_cpu_ms_per_frame"]) for e in document["summary"]))
    return "\n".join(rows)


def command_run(arguments):
    for path in (arguments.lab, arguments.reference):
        if not os.access(path, os.X_OK):
            raise BenchError("%s is not built (tools/bench/run-lab-reference.sh builds it)" % path)
    platforms = arguments.platforms.split(",")
    for name in platforms:
        if name not in ("glx", "egl"):
            raise BenchError("--platforms takes glx and egl, not %r" % name)
        if name == "glx" and not os.environ.get("DISPLAY"):
            raise BenchError("glx needs DISPLAY (run-lab-reference.sh starts a private Xvfb)")
    strategies = arguments.strategies.split(",")
    sizes = [int(v) for v in arguments.sizes.split(",")]
    frames = dict(DEFAULT_FRAMES)
    for item in filter(None, arguments.frames.split(",")):
        size, count = item.split(":")
        frames[int(size)] = int(count)
    for size in sizes:
        frames.setdefault(size, max(30, int(600 * (512.0 / size) ** 2)))
    cells = [(p, s, z) for p in platforms for s in strategies for z in sizes]
    chooser = random.Random(arguments.seed)
    settings = {"slots": arguments.slots, "seed": arguments.seed, "platforms": platforms,
                "strategies": strategies, "sizes": sizes,
                "frames": {str(z): frames[z] for z in sizes}, "warmup": arguments.warmup,
                "workload": "read", "orders": []}
    environment = {"driver": os.environ.get("READBACK_DRIVER"), "load_start": load_average(),
                   "cpu_cores": os.cpu_count(), "kernel": platform.release(),
                   "date": datetime.datetime.now(datetime.timezone.utc).isoformat(
                       timespec="seconds"),
                   "driver_variables": {k: os.environ.get(k) for k in (
                       "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE",
                       "LP_NUM_THREADS", "vblank_mode")}}
    slots = []
    with tempfile.TemporaryDirectory(prefix="readback-labref.") as workdir:
        for k in range(arguments.slots):
            order = cells[:]
            chooser.shuffle(order)
            settings["orders"].append(["%s/%s/%d" % c for c in order])
            print("slot %d/%d ..." % (k + 1, arguments.slots), file=sys.stderr, flush=True)
            for index, (platform_name, strategy, size) in enumerate(order):
                load_before = load_average()
                lab_first = (k + index) % 2 == 0
                results = {}
                for subject in (("lab", "reference") if lab_first else ("reference", "lab")):
                    if subject == "lab":
                        results["lab"] = run_lab(arguments.lab, strategy, size, frames[size],
                                                 arguments.warmup, platform_name, workdir)
                    else:
                        results["reference"] = run_reference(arguments.reference, strategy, size,
                                                             frames[size], arguments.warmup,
                                                             platform_name)
                slots.append({"slot": k, "platform": platform_name, "strategy": strategy,
                              "size": size, "lab_first": lab_first, "load_before": load_before,
                              "load_after": load_average(), **results})
                environment.setdefault("gl_renderer", results["reference"].get("gl_renderer"))
                environment.setdefault("gl_version", results["reference"].get("gl_version"))
    environment["load_end"] = load_average()
    document = {"format": FORMAT, "settings": settings, "environment": environment,
                "summary": summarise(slots), "slots": slots}
    os.makedirs(arguments.out, exist_ok=True)
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    driver = environment["driver"] or "default"
    path = os.path.join(arguments.out, "lab-reference-%s-%s.json" % (driver, stamp))
    with open(path, "w") as handle:
        json.dump(document, handle, indent=2)
    shutil.copyfile(path, os.path.join(arguments.out, "lab-reference-%s-latest.json" % driver))
    print(format_table(document))
    print()
    print("Results: %s" % path)
    return 0


def command_show(arguments):
    try:
        with open(arguments.file) as handle:
            document = json.load(handle)
    except (OSError, ValueError) as error:
        raise BenchError("cannot read %s: %s" % (arguments.file, error))
    if document.get("format") != FORMAT:
        raise BenchError("%s is not a result of lab_reference.py run" % arguments.file)
    print(format_table(document))
    return 0


def main():
    repo = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("run", help="alternate the lab and the reference loop")
    run.add_argument("--platforms", default="glx,egl")
    run.add_argument("--strategies", default="direct,pbo-2,pbo-3,persistent")
    run.add_argument("--sizes", default="512,2048")
    run.add_argument("--slots", type=int, default=6, help="runs of each program per cell (6)")
    run.add_argument("--frames", default="", help="measured frames per size, as 512:600,2048:100")
    run.add_argument("--warmup", type=int, default=20)
    run.add_argument("--seed", type=int, default=1)
    run.add_argument("--lab", default=os.path.join(repo, "build/release/lab/readback-lab"))
    run.add_argument("--reference", default=os.path.join(repo, "build/release/bench/"
                                                          "readback-reference"))
    run.add_argument("--out", default=os.path.join(repo, "out/bench"))
    show = commands.add_parser("show", help="print a result file's table")
    show.add_argument("file")
    arguments = parser.parse_args()
    if arguments.command == "run" and arguments.slots < 2:
        parser.error("--slots must be at least 2: one slot has no spread")
    try:
        if arguments.command == "run":
            return command_run(arguments)
        return command_show(arguments)
    except (BenchError, subprocess.TimeoutExpired) as error:
        print("lab_reference.py: %s" % error, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
