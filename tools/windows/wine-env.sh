# Sourced by the Wine helpers: the environment of every Wine run of this project, and the
# start of the prefix's server.
#   source tools/windows/wine-env.sh <a directory inside the Windows build tree>
# The prefix lives in the build tree (build/windows/wine), so that builds in other trees, run in
# parallel, never share one; WINEPREFIX set beforehand wins.

readback_wine_tree() {
    local dir="$1"
    while [[ "$dir" != "/" && ! -f "$dir/CMakeCache.txt" ]]; do
        dir="$(dirname "$dir")"
    done
    if [[ "$dir" == "/" ]]; then
        echo "wine-env.sh: no CMake build tree above $1" >&2
        return 1
    fi
    echo "$dir"
}

if [[ -z "${WINEPREFIX:-}" ]]; then
    WINEPREFIX="$(readback_wine_tree "${1:-$PWD}")/wine"
fi
export WINEPREFIX
export WINEARCH=win64
# Quiet, and no prompts to install Mono or Gecko, which nothing here needs.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Creates the prefix once, then makes sure its server runs. Wine's helper processes (the server,
# services, the desktop) inherit the standard streams of whoever starts them and keep them
# open: started from a test they would hold CTest's or Ninja's pipes, which then wait for them
# (for minutes). So they start here, with their streams on /dev/null. Parallel callers wait for
# the first one under a lock, which the helpers must not inherit either.
#   readback_wine_ready [-p | -pN]
readback_wine_ready() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [[ ! -f "$WINEPREFIX/.readback-ready" ]]; then
            rm -rf "$WINEPREFIX"
            mkdir -p "$WINEPREFIX"
            wineboot --init </dev/null >/dev/null 2>&1 9>&-
            # Without a window manager Wine waits about 2 s at every exit for the window to be
            # withdrawn; an unmanaged window (Wine draws its own frame) ends at once.
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
                </dev/null >/dev/null 2>&1 9>&-
            # Waits for this first server to write the registry and end.
            wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
            touch "$WINEPREFIX/.readback-ready"
        fi
        # A no-op when the server runs already; otherwise it starts one, and wineboot the
        # helper services with it. $1 is how long it stays: -p until wineserver -k, -pN for N
        # seconds after its last program ended.
        if wineserver "${1:--p}" </dev/null >/dev/null 2>&1 9>&-; then
            wineboot </dev/null >/dev/null 2>&1 9>&- || true
        fi
    ) 9>"$WINEPREFIX.lock"
}
