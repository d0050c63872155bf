#!/usr/bin/env bash
# Checks that every C++ source of the repository (.cpp, .h, .inc) is formatted as .clang-format
# says, with clang-format-14, the version the style is written for; tools/setup.sh installs it.
# Lists each deviation and exits 1 when there is one. The test suite runs it (test "format").
#   tools/check-format.sh            check
#   tools/check-format.sh --fix      reformat the files in place instead
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
if ! command -v clang-format-14 >/dev/null; then
    echo "$0: clang-format-14 is not installed (tools/setup.sh installs it)" >&2
    exit 2
fi
# Everything but the build trees and the outputs.
mapfile -t files < <(find . \( -path ./build -o -path ./out -o -path ./.git -o -path ./.cache \) \
    -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -print | sort)
if [[ "${1:-}" == "--fix" ]]; then
    clang-format-14 -i "${files[@]}"
else
    clang-format-14 --dry-run --Werror "${files[@]}"
    echo "${#files[@]} files formatted as .clang-format says"
fi
