#!/usr/bin/env bash
# Runs a command under a private Xvfb on a free display number, with one of Mesa's CPU drivers
# (tools/driver.sh: llvmpipe unless --driver or READBACK_DRIVER names zink) and a private
# XDG_RUNTIME_DIR, and stops that Xvfb (and only that one) afterwards. The server runs in a
# session of its own: Ctrl+C reaches the command only. Exit status is the command's; 2 for an unknown driver and 1 for one that is not installed, before anything starts.
#   tools/with-xvfb.sh [--driver llvmpipe|zink] <command> [args...]
set -euo pipefail

# shellcheck source=tools/driver.sh
source "$(dirname "${BASH_SOURCE[0]}")/driver.sh"
readback_driver_option "$@" || exit $?
set -- "${readback_driver_rest[@]}"
if [[ $# -eq 0 ]]; then
    echo "usage: $0 [--driver llvmpipe|zink] <command> [args...]" >&2
    exit 2
fi
readback_driver_apply || exit $?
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
# A terminal's Ctrl+C goes to the command, which ends through its own handler while the server
# stays up; this script waits for it and passes its status on. Bash runs a trap only once the
# command has ended, and a trap with a body (unlike an ignored signal) is not inherited.
trap ':' INT
trap 'exit 143' TERM

# -displayfd lets the server choose a free display number and tell us which one it took. In a
# session of its own, so that the terminal's signals never reach it.
setsid Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset +extension GLX \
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
mkdir -m 700 "$workdir/runtime"
export XDG_RUNTIME_DIR="$workdir/runtime"

status=0
"$@" || status=$?
exit "$status"
