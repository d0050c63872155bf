#!/usr/bin/env bash
# Runs a command under a private Xvfb on a free display number, with Mesa's software
# rasteriser, and stops that Xvfb (and only that one) afterwards. Exit status is the command's.
#   tools/with-xvfb.sh <command> [args...]
set -euo pipefail

if [[ $# -eq 0 ]]; then
    echo "usage: $0 <command> [args...]" >&2
    exit 2
fi
if ! command -v Xvfb >/dev/null; then
    echo "$0: Xvfb is not installed (Debian package xvfb)" >&2
    exit 1
fi

geometry="${XVFB_SCREEN:-1280x1024x24}"
workdir="$(mktemp -d "${TMPDIR:-/tmp}/readback-xvfb.XXXXXX")"
xvfb_pid=""
cleanup() {
    if [[ -n "$xvfb_pid" ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# -displayfd lets the server choose a free display number and tell us which one it took.
Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset +extension GLX \
    3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!

for _ in $(seq 1 100); do
    if [[ -s "$workdir/display" ]]; then
        break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "$0: Xvfb failed to start:" >&2
        cat "$workdir/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
if [[ ! -s "$workdir/display" ]]; then
    echo "$0: Xvfb did not report a display number" >&2
    exit 1
fi

export DISPLAY=":$(head -n1 "$workdir/display")"
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
export GALLIUM_DRIVER="${GALLIUM_DRIVER:-llvmpipe}"

status=0
"$@" || status=$?
exit "$status"
