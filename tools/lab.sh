#!/usr/bin/env bash
# Installs what is missing, builds readback-lab alone, and runs it. With a display it runs in a
# window on the display's own OpenGL driver (--driver system, the default there: the environment
# as it is) or on the Mesa driver --driver or READBACK_DRIVER names. Without one it runs through
# EGL, which needs no X server (readback-lab --platform egl: the first EGL device that takes a
# context, else Mesa's surfaceless display), on llvmpipe unless zink is named (tools/driver.sh),
# with a private XDG_RUNTIME_DIR when there is none. A --platform of yours after the script's
# name wins.
# The table goes to standard output and to out/lab/results.txt in the repository, the CSV, JSON
# and SVG beside it as out/lab/results.csv, .json and .svg (LAB_OUT=<dir> puts all four
# elsewhere). Options are readback-lab's own and come after the script's, so a --json of yours
# wins.
#   tools/lab.sh [--driver system|llvmpipe|zink] [readback-lab options...]
#   e.g. tools/lab.sh --driver zink --sizes 256,512,1024,2048
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Unknown or missing drivers are refused before anything is installed or built.
# shellcheck source=tools/driver.sh
source "$repo/tools/driver.sh"
readback_driver_option "$@" || exit $?
set -- "${readback_driver_rest[@]}"
export READBACK_DRIVER="${READBACK_DRIVER:-$(readback_driver_default)}"
readback_driver_check "$READBACK_DRIVER" || exit $?
"$repo/tools/setup.sh" --for run --target readback-lab >&2
lab="$repo/build/release/lab/readback-lab"
out="${LAB_OUT:-$repo/out/lab}"
mkdir -p "$out"

readback_driver_apply
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    runtime="$(mktemp -d "${TMPDIR:-/tmp}/readback-runtime.XXXXXX")"
    trap 'rm -rf "$runtime"' EXIT
    export XDG_RUNTIME_DIR="$runtime"
fi
platform=()
if [[ -z "${DISPLAY:-}" ]]; then
    platform=(--platform egl)
fi
command=("$lab" "${platform[@]}" --csv "$out/results.csv" --json "$out/results.json"
    --svg "$out/results.svg" "$@")
set -o pipefail
"${command[@]}" | tee "$out/results.txt"
