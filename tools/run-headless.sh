#!/usr/bin/env bash
# Runs the program on the current (headless) display for RUN_SECONDS, has it save its processed
# half with its own screenshot key (the program's BMP writer: out/readback-demo.bmp, or
# CAPTURE_BMP), and ends it with the escape key. Where ImageMagick's import is installed it also
# captures the whole window as a PNG (out/readback-demo.png, or CAPTURE_PATH); nothing else needs
# ImageMagick; a PNG asked for by name (CAPTURE_PATH) without ImageMagick is refused in one line
# and the run ends with status 1. Called by tools/run.sh inside a private Xvfb.
#   tools/run-headless.sh <program> [args...]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${RUN_SECONDS:-10}"
capture="${CAPTURE_PATH:-$repo/out/readback-demo.png}"
png_asked="${CAPTURE_PATH:+yes}"
missed=0
bmp="${CAPTURE_BMP:-$repo/out/readback-demo.bmp}"
mkdir -p "$(dirname "$capture")" "$(dirname "$bmp")"
# The program saves screenshot.bmp in its working directory: a private one, so that no file of
# the user's is replaced.
workdir="$(mktemp -d "${TMPDIR:-/tmp}/readback-run.XXXXXX")"
trap 'rm -rf "$workdir"' EXIT
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
set -- "$program" "$@"

(cd "$workdir" && exec "$@") &
pid=$!

# The toolkit titles the window with argv[0] and sets no process id on it, so the window is
# found by its exact title.
title_pattern="^$(printf '%s' "$1" | sed 's/[][\\.*^$+?(){}|]/\\&/g')\$"
window=""
for _ in $(seq 1 100); do
    window="$(xdotool search --onlyvisible --name "$title_pattern" 2>/dev/null | head -n1 || true)"
    [[ -n "$window" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done

if [[ -z "$window" ]]; then
    if kill -0 "$pid" 2>/dev/null; then
        echo "$0: no window of $1 appeared; stopping it" >&2
        kill "$pid"
        wait "$pid" || true
        exit 1
    fi
    # The program ended on its own (a missing capability).
    wait "$pid"
    exit $?
fi

sleep "$seconds"
if command -v import >/dev/null; then
    if import -window "$window" "$capture" 2>/dev/null; then
        echo "Window capture saved to $capture" >&2
    else
        echo "Could not capture the window" >&2
        missed=1
    fi
elif [[ -n "$png_asked" ]]; then
    echo "$0: no PNG capture to $capture: it needs ImageMagick's import (Debian package" \
        "imagemagick)" >&2
    missed=1
fi
# The screenshot key, as a user would press it; the file appears once the next frame is drawn.
xdotool mousemove --window "$window" 100 100 key --window "$window" s 2>/dev/null || true
for _ in $(seq 1 50); do
    [[ -s "$workdir/screenshot.bmp" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [[ -s "$workdir/screenshot.bmp" ]] && mv -f "$workdir/screenshot.bmp" "$bmp"; then
    echo "Screenshot of the processed half saved to $bmp" >&2
else
    echo "Could not save the screenshot" >&2
    missed=1
fi

# End the program as a user would: the pointer over the window, then escape.
xdotool mousemove --window "$window" 100 100 key --window "$window" Escape 2>/dev/null || true
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
fi
status=0
wait "$pid" || status=$?
if [[ $status -eq 0 && $missed -ne 0 ]]; then
    status=1
fi
exit "$status"
