#!/usr/bin/env bash
# Remakes the pictures on the README's front page, both committed under doc/:
#   doc/readback-demo.png       the window, as the program's own headless run captures it
#                               (tools/run.sh under a private Xvfb, for CAPTURE_SECONDS, 3 by
#                               default)
#   doc/program-benchmark.svg   the whole-program benchmark's chart of both readback paths on
#   doc/program-benchmark-zink.svg  llvmpipe and on zink (tools/bench/run-program.sh, about 5
#                               minutes each); with --chart only, since it needs a quiet machine
#   tools/doc/update-images.sh [--chart]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
chart=0
for argument in "$@"; do
    case "$argument" in
        --chart) chart=1 ;;
        *)
            echo "usage: $0 [--chart]" >&2
            exit 2
            ;;
    esac
done

# Headless even on a desktop, so that the picture is the same software rasteriser's.
env -u DISPLAY RUN_SECONDS="${CAPTURE_SECONDS:-3}" CAPTURE_PATH="$repo/doc/readback-demo.png" \
    "$repo/tools/run.sh" >/dev/null
echo "Window capture: doc/readback-demo.png"

if [[ $chart -eq 1 ]]; then
    for driver in llvmpipe zink; do
        env -u DISPLAY "$repo/tools/bench/run-program.sh" --driver "$driver"
        chart_file="$repo/doc/program-benchmark.svg"
        if [[ "$driver" != llvmpipe ]]; then
            chart_file="$repo/doc/program-benchmark-$driver.svg"
        fi
        cp "$repo/out/bench/program-latest.svg" "$chart_file"
        echo "Benchmark chart on $driver: ${chart_file#"$repo/"} (figures in the README's table)"
    done
fi
