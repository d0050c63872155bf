#!/usr/bin/env bash
# Starts and stops the Wine server of a Windows build tree's prefix around a command, so that
# tests find it running and nothing of Wine outlives the run:
#   tools/windows/wine-session.sh <build tree> run <command> [args...]   (exit status: the command's)
#   tools/windows/wine-session.sh <build tree> start | stop
# start creates the prefix the first time (about 15 s); stop ends this prefix's server and its
# processes only (wineserver -k acts on one prefix).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ $# -lt 2 ]]; then
    echo "usage: $0 <build tree> run <command...> | start | stop" >&2
    exit 2
fi
tree="$1"
action="$2"
shift 2
mkdir -p "$tree"
export WINEPREFIX="${WINEPREFIX:-$(cd "$tree" && pwd)/wine}"
source "$here/wine-env.sh" "$tree"

stop() {
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
}

# A server that a build (or any earlier run) left may have started without this run's display,
# so a session always begins with a server of its own, which stays until stop.
case "$action" in
    start)
        stop
        readback_wine_ready -p
        ;;
    stop)
        stop
        ;;
    run)
        stop
        readback_wine_ready -p
        status=0
        "$@" || status=$?
        stop
        exit "$status"
        ;;
    *)
        echo "$0: unknown action '$action' (run, start, stop)" >&2
        exit 2
        ;;
esac
