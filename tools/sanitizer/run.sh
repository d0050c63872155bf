#!/usr/bin/env bash
# Runs a command with this project's sanitizer settings; meant for the tests of the sanitizer
# build (CMake preset asan), inside a display such as tools/with-xvfb.sh gives:
#   tools/with-xvfb.sh tools/sanitizer/run.sh ctest --preset asan
# Every process the command starts inherits the settings: the test executables and the
# readback-demo processes that the end-to-end tests start. See README.md beside this script.
set -euo pipefail

if [[ $# -eq 0 ]]; then
    echo "usage: $0 <command> [args...]" >&2
    exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Mesa unloads its driver when the display closes, before LeakSanitizer reports at exit; the
# driver's leaks would then come from an unnamed module that no suppression can match.
# Preloading it keeps it mapped to the end (a preloaded library is never unloaded).
driver="${READBACK_SANITIZER_GL_DRIVER-}"
if [[ -z "$driver" ]]; then
    multiarch="$(gcc -print-multiarch 2>/dev/null || true)"
    IFS=: read -r -a driver_dirs <<<"${LIBGL_DRIVERS_PATH-}"
    for dir in "${driver_dirs[@]}" "/usr/lib/$multiarch/dri" /usr/lib64/dri /usr/lib/dri; do
        if [[ -n "$dir" && -f "$dir/swrast_dri.so" ]]; then
            driver="$dir/swrast_dri.so"
            break
        fi
    done
fi
if [[ -n "$driver" ]]; then
    export LD_PRELOAD="$driver${LD_PRELOAD:+:$LD_PRELOAD}"
else
    echo "$0: Mesa's swrast_dri.so not found; leaks inside the GL driver will be reported" >&2
fi

# The same for lavapipe, the lab's Vulkan device: the Vulkan loader unloads it when the lab's
# instance ends, and a block lavapipe keeps in a static would then be an unnamed leak.
vulkan_driver="${READBACK_SANITIZER_VULKAN_DRIVER-}"
if [[ -z "$vulkan_driver" ]]; then
    vulkan_multiarch="$(gcc -print-multiarch 2>/dev/null || true)"
    for dir in "/usr/lib/$vulkan_multiarch" /usr/lib64 /usr/lib; do
        if [[ -f "$dir/libvulkan_lvp.so" ]]; then
            vulkan_driver="$dir/libvulkan_lvp.so"
            break
        fi
    done
fi
if [[ -n "$vulkan_driver" ]]; then
    export LD_PRELOAD="$vulkan_driver${LD_PRELOAD:+:$LD_PRELOAD}"
fi

# Options given by the caller come last and win.
asan=(
    # The preloaded driver comes before the ASan runtime in the library list; that is harmless
    # (it defines none of the functions ASan intercepts), but ASan refuses it by default.
    verify_asan_link_order=0
    detect_leaks=1
    detect_stack_use_after_return=1
    check_initialization_order=1
    strict_string_checks=1
)
export ASAN_OPTIONS="$(IFS=:; echo "${asan[*]}")${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

exec "$@"
