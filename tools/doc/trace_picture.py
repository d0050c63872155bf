#!/usr/bin/env python3
"""Draws a few frames of each strategy of a readback-lab trace (--trace FILE) as an SVG.

One row per strategy: the main thread's frames laid out on their own clock, each frame's
stages in their colours, and under it, where the trace has the GPU's track, the reads on the
GPU's clock. The frames shown are a run's GPU-timed frames where it has them (so that both
clocks are in the picture), else its first measured frames.

    tools/doc/trace_picture.py TRACE.json OUT.svg [--frames N] [--strategies a,b,...]
"""

import argparse
import html
import json
import sys

STAGE_COLOURS = {
    "draw": "#59a14f",
    "read": "#f28e2b",
    "wait": "#b07aa1",
    "map": "#edc948",
    "filter": "#76b7b2",
    "present": "#9c755f",
}
FRAME_COLOUR = "#dddddd"
GPU_COLOUR = "#e15759"
LABEL_WIDTH = 110
PLOT_WIDTH = 760
MARGIN = 16
ROW_HEIGHT = 46
LANE = 14


def first_run(events, strategy):
    """The first repetition's frames of the strategy (at its first size), in time order."""
    frames = [e for e in events
              if e.get("cat") in ("frame", "gpu-timed") and e["args"]["strategy"] == strategy]
    if not frames:
        return []
    first = frames[0]["args"]
    return sorted((e for e in frames
                   if e["args"]["repetition"] == first["repetition"]
                   and e["args"]["size"] == first["size"]),
                  key=lambda e: e["ts"])


def window(events, strategy, count):
    """The frames to show, their stages and the GPU's reads, and the window's start and end."""
    run = first_run(events, strategy)
    timed = [e for e in run if e["cat"] == "gpu-timed"]
    shown = (timed or run)[:count]
    if not shown:
        return None
    start = shown[0]["ts"]
    end = shown[-1]["ts"] + shown[-1]["dur"]
    stages = [e for e in events
              if e.get("cat") == "stage" and e.get("tid") == 1 and start <= e["ts"] <= end]
    numbers = {e["args"]["frame"] for e in shown}
    reads = [e for e in events
             if e.get("cat") == "gpu" and e["args"]["strategy"] == strategy
             and e["args"]["frame"] in numbers]
    return shown, stages, reads, start, end


def rect(x, y, width, height, colour):
    return (f'<rect x="{x:.1f}" y="{y:.1f}" width="{max(width, 0.5):.1f}" '
            f'height="{height:.1f}" fill="{colour}"/>')


def text(x, y, words, size=11, anchor="start", colour="#000"):
    return (f'<text x="{x:.1f}" y="{y:.1f}" font-size="{size}" text-anchor="{anchor}" '
            f'fill="{colour}">{html.escape(words)}</text>')


def draw(trace, strategies, count, title):
    events = trace["traceEvents"]
    rows = [(name, window(events, name, count)) for name in strategies]
    rows = [(name, w) for name, w in rows if w is not None]
    if not rows:
        sys.exit("trace_picture: none of the strategies is in the trace")
    # One time scale for every row: the longest window fills the plot.
    longest = max(w[4] - w[3] for _, w in rows)
    scale = PLOT_WIDTH / longest
    top = MARGIN + 40
    body = [text(MARGIN, MARGIN + 14, title, 14)]
    x = MARGIN
    for name, colour in list(STAGE_COLOURS.items()) + [("GPU read", GPU_COLOUR)]:
        body.append(rect(x, MARGIN + 22, 10, 8, colour))
        body.append(text(x + 13, MARGIN + 30, name, 10))
        x += 13 + 7 * len(name) + 12
    for index, (name, (shown, stages, reads, start, _)) in enumerate(rows):
        y = top + index * ROW_HEIGHT
        left = MARGIN + LABEL_WIDTH
        body.append(text(left - 8, y + LANE - 3, name, 11, "end"))
        for frame in shown:
            body.append(rect(left + (frame["ts"] - start) * scale, y, frame["dur"] * scale,
                             LANE, FRAME_COLOUR))
        for stage in stages:
            body.append(rect(left + (stage["ts"] - start) * scale, y + 2, stage["dur"] * scale,
                             LANE - 4, STAGE_COLOURS.get(stage["name"], "#888")))
        if reads:
            body.append(text(left - 8, y + 2 * LANE + 1, "GPU", 10, "end", "#555"))
            for read in reads:
                body.append(rect(left + (read["ts"] - start) * scale, y + LANE + 4,
                                 read["dur"] * scale, LANE - 4, GPU_COLOUR))
    axis = top + len(rows) * ROW_HEIGHT
    left = MARGIN + LABEL_WIDTH
    body.append(f'<line x1="{left}" y1="{axis}" x2="{left + PLOT_WIDTH}" y2="{axis}" '
                'stroke="#333"/>')
    step = nice_step(longest / 1000.0)
    tick = 0.0
    while tick * 1000.0 <= longest:
        tx = left + tick * 1000.0 * scale
        body.append(f'<line x1="{tx:.1f}" y1="{axis}" x2="{tx:.1f}" y2="{axis + 4}" '
                    'stroke="#333"/>')
        body.append(text(tx, axis + 15, f"{tick:g} ms", 10, "middle"))
        tick += step
    width = left + PLOT_WIDTH + MARGIN + 20
    height = axis + 30
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}" font-family="sans-serif">\n'
            f'<rect width="100%" height="100%" fill="white"/>\n' + "\n".join(body) + "\n</svg>\n")


def nice_step(span_ms):
    """A round tick step that puts about five ticks on the axis."""
    raw = span_ms / 5.0
    magnitude = 10.0 ** len(str(int(raw))) / 10.0 if raw >= 1 else 0.1
    while magnitude > raw and magnitude > 0.001:
        magnitude /= 10.0
    for multiple in (1, 2, 5, 10):
        if raw <= multiple * magnitude:
            return multiple * magnitude
    return 10 * magnitude


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("trace")
    parser.add_argument("output")
    parser.add_argument("--frames", type=int, default=6)
    parser.add_argument("--strategies", default="")
    parser.add_argument("--title", default="readback-lab trace")
    options = parser.parse_args()
    with open(options.trace, encoding="utf-8") as source:
        trace = json.load(source)
    names = [n for n in options.strategies.split(",") if n]
    if not names:
        for event in trace["traceEvents"]:
            name = event.get("args", {}).get("strategy")
            if event.get("cat") == "run" and name not in names:
                names.append(name)
    svg = draw(trace, names, options.frames, options.title)
    with open(options.output, "w", encoding="utf-8") as out:
        out.write(svg)


if __name__ == "__main__":
    main()
