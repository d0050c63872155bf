#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under a private Xvfb with
# Mesa's software rasteriser, three times:
#   1. the release build (preset release): every test — unit (the format and include-rule
#      checks among them), GL, end-to-end, the long run and the fuzzers; the build itself
#      compiles every header alone; the lab's EGL tests (label egl) run apart, with no X
#      server and no DISPLAY;
#   2. the sanitizer build (preset asan: AddressSanitizer with its leak checker, and
#      UndefinedBehaviorSanitizer): the unit, GL, end-to-end and EGL tests, with the settings and
#      suppressions of tools/sanitizer/ (see its README.md). The long run measures resident
#      memory, which the sanitizers' shadow memory and quarantine make meaningless, and the
#      fuzzers build their own sanitized binaries, so neither runs twice;
#   3. the Windows build (preset windows: mingw-w64, with freeglut built from Debian's sources):
#      its tests under Wine, in the build tree's own Wine prefix, whose server is started before
#      and stopped after the run (tools/windows/).
# Every run always happens; the status is 0 only when all pass.
#   tools/test.sh [extra ctest arguments...]     (given to every run)
#   READBACK_TEST_BUILDS=release tools/test.sh   (or asan, windows, or a list: "release windows")
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
builds="${READBACK_TEST_BUILDS:-release asan windows}"

# Wall time of each phase, for keeping CI inside its limit.
phase_start=$SECONDS
phase_done() {
    echo "== $1: $((SECONDS - phase_start)) s =="
    phase_start=$SECONDS
}

"$repo/tools/setup.sh" --for test release
phase_done "packages and the release build"
cd "$repo"
if [[ " $builds " == *" asan "* ]]; then
    cmake --preset asan >/dev/null
    cmake --build --preset asan
    phase_done "the asan build"
fi
if [[ " $builds " == *" windows "* ]]; then
    "$repo/tools/windows/build-freeglut.sh" "$repo/build/windows"
    phase_done "freeglut for Windows"
    "$repo/tools/windows/wine-session.sh" "$repo/build/windows" start
    "$repo/tools/windows/wine-session.sh" "$repo/build/windows" stop
    phase_done "the Wine prefix"
    cmake --preset windows >/dev/null
    cmake --build --preset windows
    "$repo/tools/windows/wine-session.sh" "$repo/build/windows" stop
    phase_done "the Windows build"
fi

# The lab's EGL tests (label egl) run with no X server at all: no DISPLAY, Mesa's software
# rasteriser as under tools/with-xvfb.sh.
without_x=(env -u DISPLAY LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
    GALLIUM_DRIVER="${GALLIUM_DRIVER:-llvmpipe}")

status=0
for build in $builds; do
    echo "== tests of the $build build =="
    case "$build" in
        release)
            "$repo/tools/with-xvfb.sh" ctest --preset release -j "$jobs" -LE '^egl$' "$@" ||
                status=1
            "${without_x[@]}" ctest --preset release -j "$jobs" -L '^egl$' "$@" || status=1
            ;;
        asan)
            "$repo/tools/with-xvfb.sh" "$repo/tools/sanitizer/run.sh" \
                ctest --preset asan -j "$jobs" -L '^(unit|gl|e2e)$' "$@" || status=1
            "${without_x[@]}" "$repo/tools/sanitizer/run.sh" \
                ctest --preset asan -j "$jobs" -L '^egl$' "$@" || status=1
            ;;
        windows)
            "$repo/tools/with-xvfb.sh" "$repo/tools/windows/wine-session.sh" "$repo/build/windows" \
                run ctest --preset windows -j "$jobs" "$@" || status=1
            ;;
        *)
            echo "$0: unknown build '$build' (release, asan, windows)" >&2
            status=2
            ;;
    esac
    phase_done "tests of the $build build"
done
exit "$status"
