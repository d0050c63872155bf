#!/usr/bin/env bash
# Remakes doc/lab-results.md, the lab's results page, from new measurements: readback-lab on
# llvmpipe and on zink, windowed (GLX, a private Xvfb) and headless (EGL), in both workloads
# (tools/bench/lab_results.py measure), every strategy of both APIs unless --strategies says
# otherwise, then the page with its charts beside it (doc/lab-results-*.svg): OpenGL on zink
# beside Vulkan on lavapipe from the zink runs of the read workload, the newest lab-against-loop
# results and every whole-program run found in out/bench/ (tools/bench/run-lab-reference.sh and
# run-program.sh make them).
#   tools/bench/run-lab-results.sh [--page-only] [lab_results.py measure options ...]
# BUILD_DIR=<dir> uses an existing build tree instead of building the release preset;
# LAB_RESULTS=<dir> keeps the runs elsewhere than out/lab-results.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
script="$repo/tools/bench/lab_results.py"
results="${LAB_RESULTS:-$repo/out/lab-results}"

page_only=0
if [[ "${1:-}" == "--page-only" ]]; then
    page_only=1
    shift
fi
if [[ $page_only -eq 0 ]]; then
    build="${BUILD_DIR:-}"
    if [[ -z "$build" ]]; then
        "$repo/tools/setup.sh" --for bench --target readback-lab
        build="$repo/build/release"
    else
        cmake --build "$build" --target readback-lab
    fi
    rm -rf "$results"
    for driver in llvmpipe zink; do
        "$repo/tools/with-xvfb.sh" --driver "$driver" python3 "$script" measure \
            --lab "$build/lab/readback-lab" --out "$results" "$@"
    done
fi
extra=()
for driver in llvmpipe zink; do
    reference="$repo/out/bench/lab-reference-$driver-latest.json"
    if [[ -f "$reference" ]]; then
        extra+=(--reference "$reference")
    fi
done
# Every whole-program run kept in out/bench/, oldest first: runs at other loads belong together.
for program in "$repo"/out/bench/program-2*.json; do
    if [[ -f "$program" ]]; then
        extra+=(--program "$program")
    fi
done
exec python3 "$script" page --results "$results" "${extra[@]}"
