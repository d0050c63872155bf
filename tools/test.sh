#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with Mesa's CPU drivers
# (tools/driver.sh), in passes:
#   release  the release build (preset release, GCC) on llvmpipe: every test — unit (the format
#            and include-rule checks among them), GL, end-to-end (each on an X server of its
#            own, side by side), the lab's, the package's, the allocation counts, the long run
#            and the fuzzers; the build itself compiles every header alone;
#   zink     the release build's GL, end-to-end, lab and EGL tests again on zink over lavapipe,
#            the asynchronous driver, where pack-buffer and fence faults can show. Not the
#            recipes of the README and doc/ (they promise the output of the default driver),
#            the package's tests or the allocation counts (they do not depend on the driver);
#   egl      the lab's EGL tests (label egl) of the release build, with no X server and no
#            DISPLAY at all;
#   asan     the sanitizer build, compiled by Clang 14 (preset asan: AddressSanitizer with its
#            leak checker, and UndefinedBehaviorSanitizer): the unit, GL and end-to-end tests,
#            and the EGL tests with no X server, with the settings and suppressions of
#            tools/sanitizer/ (see its README.md). So every program and test also builds and
#            passes with the second compiler. The build leaves out the long run (it follows the
#            heap through the allocation probe, which the sanitizers' own allocator rules out,
#            and they name any leak themselves), the package's tests, the documents' recipes and
#            the headers compiled alone; the fuzzers build their own sanitized binaries;
#   windows  the Windows build (preset windows: mingw-w64, with freeglut built from Debian's
#            sources): its tests under Wine, in the build tree's own Wine prefix, whose server
#            is started before and stopped after the run (tools/windows/).
# The egl, sanitizer and Windows passes stay on llvmpipe, which keeps CI's time down.
# The builds run one after another, each on every core; then the test runs, one after another.
# Every test run of a build that built always happens, whatever another build or test run did,
# and prints its time; the status is 0 only when every build and every test passed.
#   tools/test.sh [extra ctest arguments...]          (given to every test run)
#   READBACK_TEST_PASSES="release asan" tools/test.sh  (any of the passes, in any order;
#                                                      READBACK_TEST_BUILDS is the older name)
#
# Adding a pass: write build_<name> (may do nothing) and test_<name> below and name it in
# PASSES.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
# Tests run two to a core. Most end-to-end tests wait on the clock (a rate line a second, the
# effect of a key) while their program draws flat out; beside another test, that program draws
# fewer frames in the same wait, so the pass ends sooner and spends less CPU (measured on 2
# cores: release 187 -> 142 s, zink 72 -> 50 s, asan 90 -> 75 s). The tests that count frames
# take longer, well inside their time limits.
test_jobs=$((2 * jobs))
PASSES="release zink egl asan windows"
passes="${READBACK_TEST_PASSES:-${READBACK_TEST_BUILDS:-$PASSES}}"

for pass in $passes; do
    if [[ " $PASSES " != *" $pass "* ]]; then
        echo "$0: unknown pass '$pass' (${PASSES// /, })" >&2
        exit 2
    fi
done

# ---- The passes --------------------------------------------------------------------------

# The packages and the release build come first whatever the passes (tools/setup.sh).
build_release() { :; }
test_release() {
    "$repo/tools/with-xvfb.sh" --driver llvmpipe \
        ctest --preset release -j "$test_jobs" -LE '^egl$' \
        "$@"
}

# Runs a command with no X server and no DISPLAY at all, on the driver named first, with a
# private XDG_RUNTIME_DIR as under tools/with-xvfb.sh.
without_x() {
    (
        # shellcheck source=tools/driver.sh
        source "$repo/tools/driver.sh"
        export READBACK_DRIVER="$1"
        shift
        readback_driver_apply
        unset DISPLAY
        runtime="$(mktemp -d "${TMPDIR:-/tmp}/readback-runtime.XXXXXX")"
        export XDG_RUNTIME_DIR="$runtime"
        result=0
        "$@" || result=$?
        rm -rf "$runtime"
        exit "$result"
    )
}

# The release build again. A failed test is run again, up to three times in all: a process
# that ends while zink's threads are still at work now and then crashes on its way out
# (lavapipe compiling with LLVM after exit destroyed LLVM's statics, a present to a window
# already gone; doc/testing.md#two-drivers), known and not yet fixed. A test that fails every
# time still fails the pass.
build_zink() { :; }
test_zink() {
    local result=0
    "$repo/tools/with-xvfb.sh" --driver zink ctest --preset release -j "$test_jobs" \
        --repeat until-pass:3 -L '^(gl|e2e)$' -E '^Readme/' "$@" || result=1
    without_x zink ctest --preset release -j "$test_jobs" --repeat until-pass:3 -L '^egl$' "$@" ||
        result=1
    return "$result"
}

# The lab through EGL with the release build, with no X server and no DISPLAY at all.
build_egl() { :; }
test_egl() {
    without_x llvmpipe ctest --preset release -j "$test_jobs" -L '^egl$' "$@"
}

build_asan() {
    cmake --preset asan >/dev/null && cmake --build --preset asan
}
test_asan() {
    local result=0
    "$repo/tools/with-xvfb.sh" --driver llvmpipe "$repo/tools/sanitizer/run.sh" \
        ctest --preset asan -j "$test_jobs" -L '^(unit|gl|e2e)$' "$@" || result=1
    without_x llvmpipe "$repo/tools/sanitizer/run.sh" \
        ctest --preset asan -j "$test_jobs" -L '^egl$' "$@" || result=1
    return "$result"
}

# freeglut for Windows (from Debian's sources) and the Wine prefix wait mostly on the network
# and on Wine's start-up: they are made in the background, beside the builds before this one,
# from the moment the packages are in.
prepare_windows() {
    "$repo/tools/windows/build-freeglut.sh" "$repo/build/windows"
    "$repo/tools/windows/wine-session.sh" "$repo/build/windows" start
    "$repo/tools/windows/wine-session.sh" "$repo/build/windows" stop
}
build_windows() {
    local result=0
    wait "$windows_preparation" || result=$?
    if [[ $result -ne 0 ]]; then
        cat "$logs/windows-prepare.log"
        echo "$0: freeglut for Windows or the Wine prefix failed" >&2
        return 1
    fi
    phase_done "the rest of freeglut for Windows and the Wine prefix"
    cmake --preset windows >/dev/null && cmake --build --preset windows || result=1
    "$repo/tools/windows/wine-session.sh" "$repo/build/windows" stop || result=1
    return "$result"
}
test_windows() {
    "$repo/tools/with-xvfb.sh" --driver llvmpipe \
        "$repo/tools/windows/wine-session.sh" "$repo/build/windows" run \
        ctest --preset windows -j "$jobs" "$@"
}

# ---- Running them ------------------------------------------------------------------------

# Wall time of each phase, for keeping CI inside its limit.
all_start=$SECONDS
phase_start=$SECONDS
phase_done() {
    echo "== $1: $((SECONDS - phase_start)) s =="
    phase_start=$SECONDS
}
logs="$repo/build/test-passes"

# A build that fails fails the command, but the passes of every other build still run their
# tests (the build functions run where set -e does not reach: each returns its own status).
status=0
built=" "
# The zink and egl passes test the release build.
if "$repo/tools/setup.sh" --for test release; then
    built+="release zink egl "
else
    echo "== the packages or the release build failed ==" >&2
    status=1
fi
phase_done "packages and the release build"
cd "$repo"
mkdir -p "$logs"
windows_preparation=""
if [[ " $passes " == *" windows "* ]]; then
    prepare_windows >"$logs/windows-prepare.log" 2>&1 &
    windows_preparation=$!
    trap 'kill "$windows_preparation" 2>/dev/null || true' EXIT
fi
for pass in $passes; do
    if [[ " release zink egl " != *" $pass "* ]]; then
        if "build_$pass"; then
            built+="$pass "
        else
            echo "== the $pass build failed ==" >&2
            status=1
        fi
        phase_done "the $pass build"
    fi
done

for pass in $passes; do
    if [[ "$built" != *" $pass "* ]]; then
        echo "== tests of the $pass build: not run, the build failed =="
        continue
    fi
    echo "== tests of the $pass build =="
    "test_$pass" "$@" || status=1
    phase_done "tests of the $pass build"
done
phase_start=$all_start
phase_done "everything"
exit "$status"
