#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, in the Wine prefix of its build tree, and exits
# with the program's status. The CMake emulator of the windows preset; by hand:
#   tools/windows/wine-run.sh build/windows/tests/windows/frame_core_test.exe
# The prefix is build/windows/wine (WINEPREFIX overrides it). Its first use creates it (some
# 15 s); see tools/windows/wine-session.sh for starting and stopping its server around a run.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ $# -eq 0 ]]; then
    echo "usage: $0 <program.exe> [args...]" >&2
    exit 2
fi
source "$here/wine-env.sh" "$(dirname "$(realpath "$1")")"
# A server of its own outlives the program by a few seconds only, so that a build or a test
# run outside wine-session.sh leaves nothing behind.
readback_wine_ready -p3
exec wine "$@"
