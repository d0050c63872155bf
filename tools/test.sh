#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under a private Xvfb with
# Mesa's CPU drivers (tools/driver.sh), four times:
#   1. the release build (preset release) on llvmpipe: every test — unit (the format and
#      include-rule checks among them), GL, end-to-end, the lab's, the long run and the fuzzers;
#      the build itself compiles every header alone;
#   2. the release build's GL, end-to-end and lab tests again on zink over lavapipe, the
#      asynchronous driver, where pack-buffer and fence faults can show. Not the README's
#      recipes: they promise the output of the default driver, llvmpipe;
#   3. the sanitizer build (preset asan: AddressSanitizer with its leak checker, and
#      UndefinedBehaviorSanitizer): the unit, GL and end-to-end tests, with the settings and
#      suppressions of tools/sanitizer/ (see its README.md). The long run measures resident
#      memory, which the sanitizers' shadow memory and quarantine make meaningless, and the
#      fuzzers build their own sanitized binaries, so neither runs twice;
#   4. the Windows build (preset windows: mingw-w64, with freeglut built from Debian's sources):
#      its tests under Wine, in the build tree's own Wine prefix, whose server is started before
#      and stopped after the run (tools/windows/).
# Every run always happens; the status is 0 only when all pass.
#   tools/test.sh [extra ctest arguments...]     (given to every run)
#   READBACK_TEST_BUILDS=release tools/test.sh   (or zink, asan, windows, or a list: "release zink")
# The sanitizer and Windows runs stay on llvmpipe, which keeps CI's time down.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
builds="${READBACK_TEST_BUILDS:-release zink asan windows}"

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

status=0
for build in $builds; do
    echo "== tests of the $build build =="
    case "$build" in
        release)
            "$repo/tools/with-xvfb.sh" --driver llvmpipe ctest --preset release -j "$jobs" "$@" ||
                status=1
            ;;
        zink)
            "$repo/tools/with-xvfb.sh" --driver zink ctest --preset release -j "$jobs" \
                -L '^(gl|e2e)$' -E '^Readme/' "$@" || status=1
            ;;
        asan)
            "$repo/tools/with-xvfb.sh" --driver llvmpipe "$repo/tools/sanitizer/run.sh" \
                ctest --preset asan -j "$jobs" -L '^(unit|gl|e2e)$' "$@" || status=1
            ;;
        windows)
            "$repo/tools/with-xvfb.sh" --driver llvmpipe \
                "$repo/tools/windows/wine-session.sh" "$repo/build/windows" \
                run ctest --preset windows -j "$jobs" "$@" || status=1
            ;;
        *)
            echo "$0: unknown build '$build' (release, zink, asan, windows)" >&2
            status=2
            ;;
    esac
    phase_done "tests of the $build build"
done
exit "$status"
