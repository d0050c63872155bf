# Sourced by the scripts that start the program, the lab, the tests and the benchmarks: the one
# place that says what selecting a driver means. Three names:
#   system    the OpenGL of the display as the user has it set up: no variable of ours is set, so
#             a desktop runs on its own GPU driver (the default of tools/run.sh and tools/lab.sh
#             when there is a display; refused with none, since then there is no such driver)
#   llvmpipe  Mesa's software rasteriser: a synchronous, unified-memory device (the default of
#             headless runs and of the tests)
#   zink      Mesa's OpenGL on Vulkan over lavapipe: a queue that runs behind the CPU on its own
#             thread with memory of its own, as a discrete GPU has (Debian package
#             mesa-vulkan-drivers)
# READBACK_DRIVER names the driver; the scripts' --driver option sets it.
#   source tools/driver.sh
#   readback_driver_check "$name" || exit $?   # status 2 unknown, 1 not installed; starts nothing
#   readback_driver_apply || exit $?           # checks, then exports READBACK_DRIVER and Mesa's
#   name="$(readback_driver_default)"          # system with a display, else llvmpipe
# tools/with-xvfb.sh also gives each run a private XDG_RUNTIME_DIR, without which lavapipe warns
# on every start.

READBACK_DRIVERS="system llvmpipe zink"

# Status 2 with one line for an unknown name, 1 with the package to install for a driver that
# cannot start here, 0 otherwise. Starts nothing.
readback_driver_check() {
    local name="$1"
    case "$name" in
        system)
            if [[ -z "${DISPLAY:-}" ]]; then
                echo "readback: --driver system needs a display (\$DISPLAY is not set); headless" \
                    "runs use one of Mesa's drivers: --driver llvmpipe (the default) or zink" >&2
                return 2
            fi
            ;;
        llvmpipe) ;;
        zink)
            # Without lavapipe's Vulkan driver Mesa would fall back to llvmpipe without a word.
            if ! compgen -G "/usr/share/vulkan/icd.d/lvp_icd.*.json" >/dev/null; then
                echo "readback: the zink driver needs lavapipe: install the Debian package" \
                    "mesa-vulkan-drivers (tools/setup.sh does)" >&2
                return 1
            fi
            ;;
        *)
            echo "readback: unknown driver '$name' (READBACK_DRIVER or --driver: system, llvmpipe or zink)" >&2
            return 2
            ;;
    esac
}

# The driver of a script that starts the program for a user: the system's where there is a
# display, llvmpipe where there is none.
readback_driver_default() {
    if [[ -n "${DISPLAY:-}" ]]; then
        echo system
    else
        echo llvmpipe
    fi
}

# Checks READBACK_DRIVER (llvmpipe when unset) and exports its variables. An
# explicit GALLIUM_DRIVER (softpipe, say) is kept when no driver is named. The system's driver
# exports nothing but its name: the environment stays as the user made it.
readback_driver_apply() {
    local named="${READBACK_DRIVER:-}"
    readback_driver_check "${named:-llvmpipe}" || return $?
    export READBACK_DRIVER="${named:-llvmpipe}"
    if [[ "$READBACK_DRIVER" == system ]]; then
        return 0
    fi
    export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
    case "$READBACK_DRIVER" in
        llvmpipe)
            unset MESA_LOADER_DRIVER_OVERRIDE
            if [[ -n "$named" ]]; then
                export GALLIUM_DRIVER=llvmpipe
            else
                export GALLIUM_DRIVER="${GALLIUM_DRIVER:-llvmpipe}"
            fi
            ;;
        zink)
            # GALLIUM_DRIVER=zink would present through a CPU copy that waits for the queue
            # every frame: the loader override keeps Vulkan's own presentation.
            unset GALLIUM_DRIVER
            export MESA_LOADER_DRIVER_OVERRIDE=zink
            ;;
    esac
}

# Takes a leading "--driver NAME" or "--driver=NAME" off the caller's arguments into
# READBACK_DRIVER; the caller passes "$@" and reads the rest from readback_driver_rest.
readback_driver_option() {
    readback_driver_rest=("$@")
    case "${1:-}" in
        --driver)
            if [[ $# -lt 2 ]]; then
                echo "readback: --driver needs a name (system, llvmpipe or zink)" >&2
                return 2
            fi
            export READBACK_DRIVER="$2"
            readback_driver_rest=("${@:3}")
            ;;
        --driver=*)
            export READBACK_DRIVER="${1#--driver=}"
            readback_driver_rest=("${@:2}")
            ;;
    esac
}
