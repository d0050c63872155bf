#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds one preset.
#   tools/setup.sh [release|debug|asan ...]   (default: release)
# Idempotent: with everything installed it only runs the (incremental) build.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
    # build
    g++ cmake ninja-build pkg-config
    freeglut3-dev libglu1-mesa-dev libgl-dev libx11-dev libxtst-dev
    # running headless: X server, Mesa's software rasteriser, window capture, input
    xvfb xauth libgl1-mesa-dri x11-utils imagemagick xdotool
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev netpbm
    clang-format-14 python3
    # the Debian package: CPack computes its dependencies with dpkg-shlibdeps, which needs file
    dpkg-dev file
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

presets=("$@")
if [[ ${#presets[@]} -eq 0 ]]; then
    presets=(release)
fi
cd "$repo"
for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done
