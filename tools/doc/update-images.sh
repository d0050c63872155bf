#!/usr/bin/env bash
# Remakes the pictures on the README's front page, both committed under doc/:
#   doc/readback-demo.png       the window, as the program's own headless run captures it
#                               (tools/run.sh under a private Xvfb, for CAPTURE_SECONDS, 3 by
#                               default)
#   doc/program-benchmark.svg   the whole-program benchmark's chart of both readback paths
#                               (tools/bench/run-program.sh, about 5 minutes); with --chart
#                               only, since it needs a quiet machine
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
    env -u DISPLAY "$repo/tools/bench/run-program.sh"
    cp "$repo/out/bench/program-latest.svg" "$repo/doc/program-benchmark.svg"
    echo "Benchmark chart: doc/program-benchmark.svg (figures in out/bench/program-latest.json)"
fi
