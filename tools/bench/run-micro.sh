#!/usr/bin/env bash
# Builds and runs the micro benchmarks (bench/, Google Benchmark): brightenPixels against
# memcpy, the BMP writer against a raw write, the extension registry's build. Prints the table
# and the ratios and writes them to out/bench/micro.txt, the raw figures to out/bench/micro.json.
# Without a display it runs under a private Xvfb, so that the registry is also measured
# against the real driver (llvmpipe unless --driver or READBACK_DRIVER names zink).
#   tools/bench/run-micro.sh [--driver llvmpipe|zink] [--benchmark_* options]
#   e.g. tools/bench/run-micro.sh --benchmark_filter='brighten|memcpy'
# (keep memcpy in a filter: the filter's ratios are over it)
# BUILD_DIR=<dir> uses an existing build tree instead of building the release preset.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# Unknown or missing drivers are refused before anything is installed or built.
# shellcheck source=tools/driver.sh
source "$repo/tools/driver.sh"
readback_driver_option "$@" || exit $?
set -- "${readback_driver_rest[@]}"
readback_driver_check "${READBACK_DRIVER:-llvmpipe}" || exit $?
build="${BUILD_DIR:-}"
if [[ -z "$build" ]]; then
    "$repo/tools/setup.sh" --for bench --target readback-micro-bench
    build="$repo/build/release"
else
    cmake --build "$build" --target readback-micro-bench
fi
bench="$build/bench/readback-micro-bench"
out="$repo/out/bench"
mkdir -p "$out"

command=("$bench" --benchmark_color=false --benchmark_out="$out/micro.json"
         --benchmark_out_format=json "$@")
if [[ -z "${DISPLAY:-}" ]]; then
    command=("$repo/tools/with-xvfb.sh" "${command[@]}")
else
    readback_driver_apply
fi
"${command[@]}" | tee "$out/micro.txt"
echo "Written: $out/micro.txt, $out/micro.json" >&2
