#!/usr/bin/env bash
# Installs what is missing, builds, and starts readback-demo.
# With a display it opens the window as usual. Without one ($DISPLAY unset) it runs the
# program for RUN_SECONDS (default 10) under a private Xvfb with Mesa's software rasteriser,
# passes its standard output through, saves a PNG capture of the window to
# out/readback-demo.png in the repository, then ends the program with its escape key.
#   tools/run.sh [toolkit options...]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The program alone (with the mesh generator it needs), not the tests and benchmarks.
"$repo/tools/setup.sh" --for run --target readback-demo >&2
program="$repo/build/release/readback-demo"

if [[ -n "${DISPLAY:-}" ]]; then
    exec "$program" "$@"
fi

exec "$repo/tools/with-xvfb.sh" "$repo/tools/run-headless.sh" "$program" "$@"
