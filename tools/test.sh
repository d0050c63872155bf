#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (unit, GL and end-to-end
# tests) under a private Xvfb with Mesa's software rasteriser.
#   tools/test.sh [extra ctest arguments...]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$repo/tools/setup.sh" release
cd "$repo"
"$repo/tools/with-xvfb.sh" ctest --preset release -j "$jobs" "$@"
