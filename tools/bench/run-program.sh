#!/usr/bin/env bash
# Builds readback-demo and the bare loop and runs the whole-program benchmark
# (tools/bench/program_bench.py run): both readback paths, the program against the bare loop,
# results in out/bench/program-*.{json,csv,svg}, the driver among them. Under a private Xvfb on
# the Mesa driver --driver or READBACK_DRIVER names (llvmpipe unless zink is named;
# tools/driver.sh) unless --current-display is given, which measures the driver of $DISPLAY.
#   tools/bench/run-program.sh [--driver llvmpipe|zink] [--current-display] [--seconds N]
#                              [--repeats R] [--warmup S]
#   tools/bench/run-program.sh compare A.json B.json
# BUILD_DIR=<dir> uses an existing build tree instead of building the release preset.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
script="$repo/tools/bench/program_bench.py"

if [[ "${1:-}" == "compare" ]]; then
    shift
    exec python3 "$script" compare "$@"
fi
# Unknown or missing drivers are refused before anything is installed or built.
# shellcheck source=tools/driver.sh
source "$repo/tools/driver.sh"
readback_driver_option "$@" || exit $?
set -- "${readback_driver_rest[@]}"
readback_driver_check "${READBACK_DRIVER:-llvmpipe}" || exit $?

current=0
arguments=()
for argument in "$@"; do
    if [[ "$argument" == "--current-display" ]]; then
        current=1
    else
        arguments+=("$argument")
    fi
done

build="${BUILD_DIR:-}"
if [[ -z "$build" ]]; then
    "$repo/tools/setup.sh" --for bench --target readback-demo --target readback-bare-loop
    build="$repo/build/release"
else
    cmake --build "$build" --target readback-demo readback-bare-loop
fi
arguments+=(--program "$build/readback-demo" --bare-loop "$build/bench/readback-bare-loop")

if [[ $current -eq 1 ]]; then
    if [[ -z "${DISPLAY:-}" ]]; then
        echo "$0: --current-display needs DISPLAY" >&2
        exit 2
    fi
    readback_driver_apply
    exec python3 "$script" run "${arguments[@]}"
fi
exec "$repo/tools/with-xvfb.sh" python3 "$script" run --private-xvfb "${arguments[@]}"
