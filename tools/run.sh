#!/usr/bin/env bash
# Installs what is missing, builds, and starts readback-demo.
# With a display it opens the window as usual. Without one ($DISPLAY unset) it runs the
# program for RUN_SECONDS (default 10) under a private Xvfb on the Mesa driver --driver or
# READBACK_DRIVER names (llvmpipe unless zink is named; tools/driver.sh),
# passes its standard output through, saves a PNG capture of the window to
# out/readback-demo.png in the repository, then ends the program with its escape key.
#   tools/run.sh [--driver llvmpipe|zink] [toolkit options...]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Unknown or missing drivers are refused before anything is installed or built.
# shellcheck source=tools/driver.sh
source "$repo/tools/driver.sh"
readback_driver_option "$@" || exit $?
set -- "${readback_driver_rest[@]}"
readback_driver_check "${READBACK_DRIVER:-llvmpipe}" || exit $?
# The program alone (with the mesh generator it needs), not the tests and benchmarks.
"$repo/tools/setup.sh" --for run --target readback-demo >&2
program="$repo/build/release/readback-demo"

if [[ -n "${DISPLAY:-}" ]]; then
    readback_driver_apply
    exec "$program" "$@"
fi

exec "$repo/tools/with-xvfb.sh" "$repo/tools/run-headless.sh" "$program" "$@"
