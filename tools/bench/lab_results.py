#!/usr/bin/env python3
"""The lab's results page: measures readback-lab on a driver and writes doc/lab-results.md.

    lab_results.py measure --lab PATH --out DIR [--platforms glx,egl] [--workloads frame,read]
                           [--sizes 512,2048] [--strategies LIST] [--frames N] [--warmup N]
                           [--repeats R]
    lab_results.py page --results DIR [--reference FILE ...] [--program FILE ...]
                        [--page doc/lab-results.md]

`measure` runs the lab once per platform and workload on the driver the environment selects
(READBACK_DRIVER, set by tools/with-xvfb.sh --driver), EGL runs with DISPLAY removed, and keeps
per run the lab's own table (.txt), its JSON, its chart (.svg) and the load average before and
after (.load.json), named <driver>-<platform>-<workload>.

`page` writes the results page from every run in DIR: the settings and load of each run, a
table of the deciding figures per strategy and API side by side for every driver, platform and
workload measured, OpenGL on zink beside Vulkan on lavapipe (the same device) from every zink
run of the read workload that holds both APIs' rows, the lab's own tables and its charts (copied beside the page as lab-results-<run>.svg), and, when
given, the tables of tools/bench/lab_reference.py and tools/bench/program_bench.py results.
Nothing on the page is typed by hand. tools/bench/run-lab-results.sh does both for both drivers.

Python 3 standard library only.
"""

import argparse
import datetime
import glob
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lab_reference  # noqa: E402
import program_bench  # noqa: E402

DRIVER_LABELS = {"llvmpipe": "llvmpipe", "zink": "zink over lavapipe"}
PLATFORM_LABELS = {"glx": "windowed (GLX)", "egl": "headless (EGL)"}


class ResultsError(Exception):
    pass


def command_measure(arguments):
    if not os.access(arguments.lab, os.X_OK):
        raise ResultsError("%s is not built" % arguments.lab)
    driver = os.environ.get("READBACK_DRIVER") or "default"
    os.makedirs(arguments.out, exist_ok=True)
    for platform_name in arguments.platforms.split(","):
        for workload in arguments.workloads.split(","):
            stem = os.path.join(arguments.out, "%s-%s-%s" % (driver, platform_name, workload))
            command = [arguments.lab, "--platform", platform_name, "--workload", workload,
                       "--sizes", arguments.sizes, "--frames", str(arguments.frames),
                       "--warmup", str(arguments.warmup), "--repeats", str(arguments.repeats),
                       "--json", stem + ".json", "--svg", stem + ".svg"]
            if arguments.strategies:
                command += ["--strategies", arguments.strategies]
            env = dict(os.environ)
            if platform_name == "egl":
                env.pop("DISPLAY", None)
            print("%s: %s, %s ..." % (driver, platform_name, workload), file=sys.stderr,
                  flush=True)
            before = lab_reference.load_average()
            started = datetime.datetime.now(datetime.timezone.utc)
            with open(stem + ".txt", "w") as table:
                done = subprocess.run(command, stdout=table, stderr=subprocess.PIPE, text=True,
                                      env=env)
            if done.returncode not in (0, 1):
                raise ResultsError("%s ended with status %d: %s" % (
                    " ".join(command), done.returncode, done.stderr.strip()[-400:]))
            with open(stem + ".load.json", "w") as handle:
                json.dump({"driver": driver, "platform": platform_name, "workload": workload,
                           "load_before": before, "load_after": lab_reference.load_average(),
                           "started_utc": started.isoformat(timespec="seconds"),
                           "seconds": (datetime.datetime.now(datetime.timezone.utc)
                                       - started).total_seconds(),
                           "command": command[1:], "status": done.returncode}, handle, indent=2)
    return 0


def read_runs(directory):
    runs = []
    for path in sorted(glob.glob(os.path.join(directory, "*.json"))):
        if path.endswith(".load.json"):
            continue
        stem = path[:-len(".json")]
        try:
            with open(path) as handle:
                document = json.load(handle)
            with open(stem + ".load.json") as handle:
                record = json.load(handle)
        except (OSError, ValueError) as error:
            raise ResultsError("cannot read the run %s: %s" % (stem, error))
        try:
            with open(stem + ".txt") as handle:
                table = handle.read()
        except OSError:
            table = ""
        runs.append({"stem": stem, "document": document, "record": record, "table": table})
    if not runs:
        raise ResultsError("no runs in %s (lab_results.py measure makes them)" % directory)
    order = {"llvmpipe": 0, "zink": 1}
    runs.sort(key=lambda r: (order.get(r["record"]["driver"], 9), r["record"]["platform"] != "glx",
                             r["record"]["workload"] != "frame"))
    return runs


def load_text(values):
    return "/".join("%.1f" % v for v in values) if values else "unknown"


def number(value, digits):
    return "–" if value is None else "%.*f" % (digits, value)


def settings_text(command):
    """The lab's options of a run without its output files."""
    kept = []
    skip = False
    for word in command:
        if skip:
            skip = False
        elif word in ("--json", "--svg", "--csv"):
            skip = True
        else:
            kept.append(word)
    return " ".join(kept)


def run_label(record):
    return "%s, %s, %s workload" % (DRIVER_LABELS.get(record["driver"], record["driver"]),
                                    PLATFORM_LABELS.get(record["platform"], record["platform"]),
                                    record["workload"])


def api_of(result):
    """A row's API; files written before the lab had Vulkan rows hold GL rows only."""
    return result.get("api") or "gl"


def figure_rows(runs):
    """One row per workload, size, strategy and API; the columns are the runs of that workload."""
    rows = []
    for workload in ("frame", "read"):
        chosen = [r for r in runs if r["record"]["workload"] == workload]
        if not chosen:
            continue
        header = ["Size", "Strategy", "API"] + [
            "%s %s" % (r["record"]["driver"], r["record"]["platform"]) for r in chosen]
        cells = {}
        order = []
        for index, run in enumerate(chosen):
            for result in run["document"].get("results", []):
                key = (result["size"], result["strategy"], api_of(result))
                cells.setdefault(key, [None] * len(chosen))[index] = result
                if key[1:] not in order:
                    order.append(key[1:])
        rows.append((workload, header, sorted(cells.items(), key=lambda kv: (
            kv[0][0], order.index(kv[0][1:])))))
    return rows


# The pairs that do the same work through each API: one buffer waited on every frame, and the
# rings of two and three buffers, the oldest mapped.
API_PAIRS = (("pbo-1", "vk-copy"), ("pbo-2", "vk-ring-2"), ("pbo-3", "vk-ring-3"))


def rate_of(result):
    return result.get("fps_repetitions_median") or result.get("fps_median")


def measured(result):
    return (result is not None and result.get("supported") and result.get("check") == "pass"
            and rate_of(result))


def interval_text(result):
    return "%s [%s .. %s]" % (number(rate_of(result), 0), number(result.get("fps_ci_low"), 0),
                              number(result.get("fps_ci_high"), 0))


def two_api_runs(runs):
    """zink's read-workload runs holding GL and Vulkan rows: GL on zink beside Vulkan on
    lavapipe, the device under zink. The frame workload is left out: a Vulkan row draws its
    own, lighter image there."""
    chosen = []
    for run in runs:
        record = run["record"]
        apis = {api_of(r) for r in run["document"].get("results", [])}
        if record["driver"] == "zink" and record["workload"] == "read" and {"gl", "vulkan"} <= apis:
            chosen.append(run)
    return chosen


def two_api_lines(run):
    """The run's rows by size and API, then each pair's ratios with their bounds."""
    record = run["record"]
    env = run["document"].get("environment", {})
    results = run["document"].get("results", [])
    lines = ["", "**%s**: `%s`; load average %s before, %s after (the lab's own: %s to %s); "
             "Vulkan device: %s." % (
                 run_label(record), settings_text(record.get("command") or []),
                 load_text(record["load_before"]), load_text(record["load_after"]),
                 load_text(env.get("load_average_start")), load_text(env.get("load_average_end")),
                 env.get("vulkan", "not recorded")), ""]
    lines.append("| Size | Strategy | API | FPS [95 % interval] | ms a frame | wait ms | "
                 "CPU ms a frame |")
    lines.append("|---:|---|---|---:|---:|---:|---:|")
    order = {"gl": 0, "vulkan": 1}
    by_key = {}
    for index, result in sorted(enumerate(results), key=lambda ir: (
            ir[1]["size"], order.get(api_of(ir[1]), 2), ir[0])):
        by_key[(result["size"], result["strategy"])] = result
        if not result.get("supported"):
            figures = "unsupported | | | "
        elif result.get("check") != "pass":
            figures = "FAIL | | | "
        else:
            figures = "%s | %s | %s | %s" % (
                interval_text(result), number(result.get("frame_ms_mean"), 3),
                number(result.get("wait_ms_mean"), 3), number(result.get("cpu_ms_per_frame"), 2))
        lines.append("| %d | %s | %s | %s |" % (result["size"], result["strategy"],
                                                api_of(result), figures))
    lines.append("")
    lines.append("| Size | GL | Vulkan | Vulkan's rate over GL's [bounds] | GL's CPU a frame "
                 "over Vulkan's |")
    lines.append("|---:|---|---|---:|---:|")
    for size in sorted({r["size"] for r in results}):
        for gl_name, vk_name in API_PAIRS:
            gl = by_key.get((size, gl_name))
            vk = by_key.get((size, vk_name))
            if not (measured(gl) and measured(vk)):
                continue
            ratio = rate_of(vk) / rate_of(gl)
            # Bounds from the two intervals: the lowest and highest ratio they allow.
            low = high = None
            if all(r.get(k) for r in (gl, vk) for k in ("fps_ci_low", "fps_ci_high")):
                low = vk["fps_ci_low"] / gl["fps_ci_high"]
                high = vk["fps_ci_high"] / gl["fps_ci_low"]
            cpu = None
            if gl.get("cpu_ms_per_frame") and vk.get("cpu_ms_per_frame"):
                cpu = gl["cpu_ms_per_frame"] / vk["cpu_ms_per_frame"]
            lines.append("| %d | %s | %s | %s [%s .. %s] | %s |" % (
                size, gl_name, vk_name, number(ratio, 2), number(low, 2), number(high, 2),
                number(cpu, 1)))
    return lines


def cell_text(result):
    """rate · mean wait ms · CPU ms a frame, and the winner's or a tie's mark."""
    if result is None:
        return ""
    if not result.get("supported"):
        return "unsupported"
    if result.get("check") != "pass":
        return "FAIL"
    rate = result.get("fps_repetitions_median") or result.get("fps_mean") or result.get(
        "fps_median")
    wait = result.get("wait_ms_mean", result.get("wait_ms_median"))
    text = " · ".join([number(rate, 0), number(wait, 2), number(result.get("cpu_ms_per_frame"),
                                                                  2)])
    mark = "★" if result.get("winner") else "=" if result.get("tied") else ""
    return (text + " " + mark).strip()


def page_text(runs, references, programs, page_dir):
    lines = ["# readback-lab: this machine's results", ""]
    lines.append("Made by `tools/bench/run-lab-results.sh` (`tools/bench/lab_results.py`) from "
                 "the runs listed below; nothing here is typed by hand. How to read the lab's "
                 "tables and charts: [lab.md](lab.md#reading-the-results). Figures from a shared "
                 "machine: compare them with each other, as ratios, and mind the load average "
                 "recorded with each run.")
    lines.append("")
    first = runs[0]["document"].get("environment", {})
    lines.append("Machine: %s (%s cores), kernel %s; %s." % (
        first.get("cpu_model", "unknown CPU"), first.get("cpu_cores", "?"),
        " ".join(str(first.get("kernel", "?")).split()[:2]),
        "readback-lab " + str(first.get("version", "?"))))
    lines.append("")
    lines.append("## The runs")
    lines.append("")
    lines.append("| Run | Driver | Started (UTC) | Seconds | Load average before | after | "
                 "Settings |")
    lines.append("|---|---|---|---:|---|---|---|")
    for run in runs:
        record = run["record"]
        env = run["document"].get("environment", {})
        lines.append("| %s | %s | %s | %.0f | %s | %s | %s |" % (
            run_label(record), "%s, GL %s" % (env.get("gl_renderer", "?"),
                                             (env.get("gl_version") or "?").split(" ")[0]),
            record["started_utc"], record["seconds"], load_text(record["load_before"]),
            load_text(record["load_after"]),
            "`%s`" % settings_text(record.get("command") or [])))
    lines.append("")
    lines.append("## The deciding figures side by side")
    lines.append("")
    lines.append("Per cell: the rate the lab ranks by (frames over their time, the median of the "
                 "repetitions) · the mean wait in ms a frame (map, fence) · the CPU time of all "
                 "threads in ms a frame; ★ the one winner, = tied with the leader.")
    for workload, header, cells in figure_rows(runs):
        lines.append("")
        lines.append("**%s workload**" % workload.capitalize())
        lines.append("")
        if workload == "frame":
            lines.append("A Vulkan row of the frame workload draws its own image (one triangle), "
                         "not the mesh: compare it with the other Vulkan rows only.")
            lines.append("")
        lines.append("| " + " | ".join(header) + " |")
        lines.append("|---:|---|---|" + "---|" * (len(header) - 3))
        for (size, strategy, api), results in cells:
            lines.append("| %d | %s | %s | %s |" % (size, strategy, api, " | ".join(
                cell_text(r) for r in results)))
    chosen = two_api_runs(runs)
    if chosen:
        lines.append("")
        lines.append("## OpenGL on zink beside Vulkan on lavapipe")
        lines.append("")
        lines.append("zink is OpenGL on lavapipe, and lavapipe is the device of the `vk-` rows: "
                     "a zink run holds GL on zink's Vulkan and Vulkan on lavapipe directly, each "
                     "its own device on the same driver, in the same process, read workload (the "
                     "same stamped image read every frame). FPS: the median of the repetitions' "
                     "rates with its 95 % interval; ms a frame and wait: means of the whole "
                     "iteration and of its wait; CPU: the process's, all threads, a frame. The "
                     "ratios pair the rows doing the same work (one buffer waited on every "
                     "frame; rings of two and three, the oldest mapped); their bounds are the "
                     "lowest and highest ratio the two intervals allow. A shared machine: read "
                     "the ratios, with the load beside them, not the absolute figures.")
        for run in chosen:
            lines.extend(two_api_lines(run))
    if references:
        lines.append("")
        lines.append("## The lab against a loop of our own")
        lines.append("")
        lines.append("`tools/bench/run-lab-reference.sh` (see [benchmarks.md](benchmarks.md"
                     "#the-lab-against-a-loop-of-our-own)): the lab's figure over the frames "
                     "per second of `readback-reference`, a closed loop making the same calls, "
                     "in alternated slots.")
        for document in references:
            lines.append("")
            lines.append("```text")
            lines.append(lab_reference.format_table(document))
            lines.append("```")
    if programs:
        lines.append("")
        lines.append("## The program against the bare loop")
        lines.append("")
        lines.append("`tools/bench/run-program.sh` (see [benchmarks.md](benchmarks.md)).")
        for document in programs:
            env = document["environment"]
            lines.append("")
            lines.append("%s: %s | %s" % (env.get("driver") or "driver as given",
                                          env.get("gl_renderer"), env.get("gl_version")))
            lines.append("")
            lines.append("```text")
            lines.append(program_bench.format_table(document["summary"], env["settings"],
                                                    env.get("load_average")))
            lines.append("```")
    lines.append("")
    lines.append("## The lab's own tables and charts")
    for run in runs:
        lines.append("")
        lines.append("### %s" % run_label(run["record"]))
        lines.append("")
        lines.append("```text")
        lines.append(run["table"].rstrip("\n"))
        lines.append("```")
        chart = run["stem"] + ".svg"
        if os.path.exists(chart):
            # Beside the page, where the package installs the pages' pictures.
            name = "lab-results-%s.svg" % os.path.basename(run["stem"])
            shutil.copyfile(chart, os.path.join(page_dir, name))
            lines.append("")
            lines.append("![The lab's chart: %s](%s)" % (run_label(run["record"]), name))
    return "\n".join(lines) + "\n"


def read_documents(paths, expected):
    documents = []
    for path in paths:
        try:
            with open(path) as handle:
                document = json.load(handle)
        except (OSError, ValueError) as error:
            raise ResultsError("cannot read %s: %s" % (path, error))
        if document.get("format") not in expected:
            raise ResultsError("%s is not a %s result" % (path, " or ".join(expected)))
        documents.append(document)
    return documents


def command_page(arguments):
    runs = read_runs(arguments.results)
    references = read_documents(arguments.reference, (lab_reference.FORMAT,))
    programs = read_documents(arguments.program, program_bench.FORMATS[-1:])
    page_dir = os.path.dirname(os.path.abspath(arguments.page))
    text = page_text(runs, references, programs, page_dir)
    temporary = arguments.page + ".new"
    with open(temporary, "w") as handle:
        handle.write(text)
    os.replace(temporary, arguments.page)
    print("Results page: %s (%d runs)" % (arguments.page, len(runs)))
    return 0


def main():
    repo = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    measure = commands.add_parser("measure", help="run the lab on this driver")
    measure.add_argument("--lab", default=os.path.join(repo, "build/release/lab/readback-lab"))
    measure.add_argument("--out", default=os.path.join(repo, "out/lab-results"))
    measure.add_argument("--platforms", default="glx,egl")
    measure.add_argument("--workloads", default="frame,read")
    measure.add_argument("--sizes", default="512,2048")
    measure.add_argument("--strategies", default="")
    measure.add_argument("--frames", type=int, default=60)
    measure.add_argument("--warmup", type=int, default=10)
    measure.add_argument("--repeats", type=int, default=5)
    page = commands.add_parser("page", help="write the results page")
    page.add_argument("--results", default=os.path.join(repo, "out/lab-results"))
    page.add_argument("--reference", action="append", default=[])
    page.add_argument("--program", action="append", default=[])
    page.add_argument("--page", default=os.path.join(repo, "doc/lab-results.md"))
    arguments = parser.parse_args()
    try:
        if arguments.command == "measure":
            return command_measure(arguments)
        return command_page(arguments)
    except ResultsError as error:
        print("lab_results.py: %s" % error, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
