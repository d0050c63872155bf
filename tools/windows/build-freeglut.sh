#!/usr/bin/env bash
# Builds freeglut as a static mingw-w64 library from Debian's own source package and installs
# it into a prefix inside the Windows build tree, where the windows preset finds it:
#   tools/windows/build-freeglut.sh <build tree>     (tools/setup.sh --for windows calls it)
# Quick when the prefix is there already. Needs root (or sudo) only the first time on a
# machine, to add a deb-src entry beside each Debian binary source so that apt-get source works.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tree="${1:?usage: $0 <build tree>}"
work="$tree/_freeglut"
prefix="$tree/freeglut"

if [[ -f "$prefix/.built" ]]; then
    exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi

# A bare Debian lists only binary packages. Add the matching source entries once: for each
# deb822 stanza and one-line entry of type deb, the same URIs and suites with type deb-src.
if ! apt-cache showsrc freeglut 2>/dev/null | grep -q '^Package: freeglut'; then
    list=/etc/apt/sources.list.d/readback-deb-src.sources
    entries="$(
        for file in /etc/apt/sources.list.d/*.sources; do
            [[ -f "$file" && "$file" != "$list" ]] || continue
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && /debian-archive-keyring/ {
                     sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
                 }' "$file"
        done
        if [[ -f /etc/apt/sources.list ]]; then
            # One-line entries become a stanza each.
            awk '$1 == "deb" {
                     i = 2; signed = ""
                     if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                     printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $i, $(i + 1)
                     for (j = i + 2; j <= NF; j++) printf " %s", $j
                     printf "\n\n"
                 }' /etc/apt/sources.list
        fi
    )"
    if [[ -z "$entries" ]]; then
        echo "$0: found no Debian package source to add a deb-src entry for" >&2
        exit 1
    fi
    echo "Adding deb-src entries in $list"
    printf '%s\n' "$entries" | "${sudo[@]}" tee "$list" >/dev/null
    "${sudo[@]}" apt-get update -q
fi

rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get source -q freeglut >apt-source.log 2>&1) || {
    cat "$work/apt-source.log" >&2
    exit 1
}
source_dir="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'freeglut-*' | head -n1)"

# Static only, no demos; FREEGLUT_PRINT_WARNINGS=OFF keeps freeglut's Windows warnings (Wine
# makes it print "CreateDC failed" at every start) off the program's standard error.
cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DFREEGLUT_BUILD_SHARED_LIBS=OFF \
    -DFREEGLUT_BUILD_STATIC_LIBS=ON \
    -DFREEGLUT_BUILD_DEMOS=OFF \
    -DFREEGLUT_PRINT_WARNINGS=OFF \
    -DFREEGLUT_PRINT_ERRORS=ON >"$work/configure.log" || {
    cat "$work/configure.log" >&2
    exit 1
}
cmake --build "$work/build"
cmake --install "$work/build" >/dev/null
touch "$prefix/.built"
