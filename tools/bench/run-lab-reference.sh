#!/usr/bin/env bash
# Builds readback-lab and readback-reference and runs tools/bench/lab_reference.py: the lab's
# figure against a closed loop of our own, per strategy and size, windowed (GLX, under a private
# Xvfb) and headless (EGL), on the Mesa driver --driver or READBACK_DRIVER names (llvmpipe unless
# zink is named). Results in out/bench/lab-reference-<driver>-*.json.
#   tools/bench/run-lab-reference.sh [--driver llvmpipe|zink] [--slots K] [--sizes LIST] ...
#   tools/bench/run-lab-reference.sh show out/bench/lab-reference-zink-latest.json
# BUILD_DIR=<dir> uses an existing build tree instead of building the release preset.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
script="$repo/tools/bench/lab_reference.py"

if [[ "${1:-}" == "show" ]]; then
    shift
    exec python3 "$script" show "$@"
fi
# shellcheck source=tools/driver.sh
source "$repo/tools/driver.sh"
readback_driver_option "$@" || exit $?
set -- "${readback_driver_rest[@]}"
readback_driver_check "${READBACK_DRIVER:-llvmpipe}" || exit $?

build="${BUILD_DIR:-}"
if [[ -z "$build" ]]; then
    "$repo/tools/setup.sh" --for bench --target readback-lab --target readback-reference
    build="$repo/build/release"
else
    cmake --build "$build" --target readback-lab readback-reference
fi
exec "$repo/tools/with-xvfb.sh" python3 "$script" run --lab "$build/lab/readback-lab" \
    --reference "$build/bench/readback-reference" "$@"
