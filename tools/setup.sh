#!/usr/bin/env bash
# Installs the Debian packages that a purpose needs and are missing, then configures and builds
# presets:
#   tools/setup.sh [--for PURPOSE] [--list] [--target NAME ...] [PRESET ...]
# PURPOSE (default test):
#   run      build and run the program and readback-lab, with a display or headless
#            (tools/run.sh, tools/lab.sh)
#   bench    run plus the benchmarks (tools/bench/)
#   package  build the Debian package (preset package)
#   windows  cross-build for Windows and run that build under Wine (preset windows)
#   test     everything the test command needs: all of the above, the test libraries, clang,
#            the format checker and lintian
# PRESET defaults to the purpose's own: package and windows for those, release for the rest.
# --list prints the purpose's packages, one a line, and does nothing else; -h or --help prints
# the usage and does nothing else.
# --target builds only NAME and what it needs (for instance readback-demo, which needs the
# mesh generator) instead of every target of the preset. windows first builds freeglut for it
# from Debian's source package (tools/windows/).
# Idempotent: with everything installed it only runs the (incremental) build.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Compiling the program.
build_packages=(g++ cmake ninja-build pkg-config
    freeglut3-dev libglu1-mesa-dev libgl-dev libegl-dev libx11-dev)
# Running it headless: X server, Mesa's software rasteriser, input (the capture is the
# program's own screenshot; a PNG of the window only where ImageMagick is installed); Mesa's EGL
# for the lab with no X server; the second driver's Vulkan on the CPU (zink, in libgl1-mesa-dri,
# runs over lavapipe).
headless_packages=(xvfb xauth libgl1-mesa-dri x11-utils xdotool libegl-mesa0
    mesa-vulkan-drivers)
# The benchmarks: Google Benchmark, and the whole-program benchmark's driver script.
bench_packages=(libbenchmark-dev python3)
# The Debian package: CPack computes its dependencies with dpkg-shlibdeps, which needs file.
package_packages=(dpkg-dev file)
# The Windows build: the mingw-w64 cross compiler, Wine to run what it builds, the freeglut
# sources through apt-get source (dpkg-dev), and the host's test harness that drives the
# program's window under Wine (GoogleTest, XTest).
windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 dpkg-dev
    googletest libgtest-dev libxtst-dev)
# The tests alone: GoogleTest, XTest input, clang (the fuzzers, and clang-14 with its runtimes
# for the sanitizer build), PPM tools, ImageMagick (the BMP files checked against another
# decoder), the format checker, the include checker, and lintian for the package.
test_only_packages=(googletest libgtest-dev libgmock-dev libxtst-dev clang clang-14 libclang-rt-14-dev
    netpbm imagemagick clang-format-14 python3 lintian)

usage() {
    cat <<'EOF'
usage: tools/setup.sh [--for PURPOSE] [--list] [--target NAME ...] [PRESET ...]
Installs the Debian packages that PURPOSE needs and are missing, then configures and builds the
presets (default: the purpose's own; release for run, bench and test).
  --for PURPOSE   run, bench, package, windows or test (default test: everything the test
                  command needs)
  --list          print the purpose's packages, one a line, and do nothing else
  --target NAME   build only NAME and what it needs
  -h, --help      print this and do nothing else
EOF
}

purpose=test
list=0
targets=()
while [[ $# -gt 0 && "$1" == -* ]]; do
    case "$1" in
        -h | --help)
            usage
            exit 0
            ;;
        --for)
            if [[ $# -lt 2 ]]; then
                echo "$0: --for needs a purpose (run, bench, package, windows, test)" >&2
                exit 2
            fi
            purpose="$2"
            shift 2
            ;;
        --list)
            list=1
            shift
            ;;
        --target)
            if [[ $# -lt 2 ]]; then
                echo "$0: --target needs a target name" >&2
                exit 2
            fi
            targets+=(--target "$2")
            shift 2
            ;;
        *)
            echo "$0: unknown option '$1' (--for, --list, --target, --help)" >&2
            exit 2
            ;;
    esac
done

case "$purpose" in
    run) packages=("${build_packages[@]}" "${headless_packages[@]}") ;;
    bench) packages=("${build_packages[@]}" "${headless_packages[@]}" "${bench_packages[@]}") ;;
    package) packages=("${build_packages[@]}" "${package_packages[@]}") ;;
    windows) packages=("${build_packages[@]}" "${headless_packages[@]}" "${windows_packages[@]}") ;;
    test)
        packages=("${build_packages[@]}" "${headless_packages[@]}" "${bench_packages[@]}"
            "${package_packages[@]}" "${windows_packages[@]}" "${test_only_packages[@]}")
        ;;
    *)
        echo "$0: unknown purpose '$purpose' (run, bench, package, windows, test)" >&2
        exit 2
        ;;
esac
# Each package once, in the order first named.
declare -A named=()
unique=()
for package in "${packages[@]}"; do
    if [[ -z "${named[$package]:-}" ]]; then
        named[$package]=1
        unique+=("$package")
    fi
done
packages=("${unique[@]}")

if [[ $list -eq 1 ]]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -gt 0 ]]; then
    echo "Installing missing packages: ${missing[*]}"
    sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
fi

presets=("$@")
if [[ ${#presets[@]} -eq 0 ]]; then
    case "$purpose" in
        package | windows) presets=("$purpose") ;;
        *) presets=(release) ;;
    esac
fi
cd "$repo"
for preset in "${presets[@]}"; do
    if [[ "$preset" == windows ]]; then
        "$repo/tools/windows/build-freeglut.sh" "$repo/build/windows"
    fi
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" "${targets[@]}"
    if [[ "$preset" == windows ]]; then
        # The build ran its mesh generator under Wine; end the server that this started.
        "$repo/tools/windows/wine-session.sh" "$repo/build/windows" stop
    fi
done
