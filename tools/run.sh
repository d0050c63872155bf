#!/usr/bin/env bash
# Installs what is missing, builds, and starts readback-demo.
# With a display it opens the window on the display's own OpenGL driver (--driver system, the
# default there: the environment as it is) or on the Mesa driver --driver or READBACK_DRIVER
# names. Without one ($DISPLAY unset) it runs the program for RUN_SECONDS (default 10) under a
# private Xvfb on llvmpipe (or zink, when named; tools/driver.sh), passes its standard output
# through, saves the processed half to out/readback-demo.bmp with the program's own screenshot
# key (and, where ImageMagick is installed, the window to out/readback-demo.png), then ends the
# program with its escape key. Program options (--info, --seconds N, ...) and toolkit options
# follow the script's.
#   tools/run.sh [--driver system|llvmpipe|zink] [options...]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Unknown or missing drivers are refused before anything is installed or built.
# shellcheck source=tools/driver.sh
source "$repo/tools/driver.sh"
readback_driver_option "$@" || exit $?
set -- "${readback_driver_rest[@]}"
export READBACK_DRIVER="${READBACK_DRIVER:-$(readback_driver_default)}"
readback_driver_check "$READBACK_DRIVER" || exit $?
# The program alone (with the mesh generator it needs), not the tests and benchmarks.
"$repo/tools/setup.sh" --for run --target readback-demo >&2
program="$repo/build/release/readback-demo"

if [[ -n "${DISPLAY:-}" ]]; then
    readback_driver_apply
    exec "$program" "$@"
fi

exec "$repo/tools/with-xvfb.sh" "$repo/tools/run-headless.sh" "$program" "$@"
