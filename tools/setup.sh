#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds presets.
#   tools/setup.sh [--target NAME ...] [release|debug|asan|windows ...]   (default: release)
# --target builds only NAME and what it needs (for instance readback-demo, which needs the
# mesh generator) instead of every target of the preset. windows first builds freeglut for it
# from Debian's source package (tools/windows/).
# Idempotent: with everything installed it only runs the (incremental) build.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
    # build
    g++ cmake ninja-build pkg-config
    freeglut3-dev libglu1-mesa-dev libgl-dev libx11-dev libxtst-dev
    # running headless: X server, Mesa's software rasteriser, window capture, input
    xvfb xauth libgl1-mesa-dri x11-utils imagemagick xdotool
    # the second driver: zink (in libgl1-mesa-dri) needs lavapipe, Mesa's Vulkan on the CPU
    mesa-vulkan-drivers
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev netpbm
    clang-format-14 python3
    # the Debian package: CPack computes its dependencies with dpkg-shlibdeps, which needs
    # file; the tests check the package with lintian
    dpkg-dev file lintian
    # the Windows build: the mingw-w64 cross compiler, and Wine to run what it builds (the
    # freeglut sources come through apt-get source, which needs dpkg-dev)
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64
)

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

targets=()
while [[ $# -gt 0 && "$1" == --target ]]; do
    if [[ $# -lt 2 ]]; then
        echo "$0: --target needs a target name" >&2
        exit 2
    fi
    targets+=(--target "$2")
    shift 2
done
presets=("$@")
if [[ ${#presets[@]} -eq 0 ]]; then
    presets=(release)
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
