#!/usr/bin/env python3
"""Checks the one-way rule of doc/DESIGN.md on includes and on links.

Includes: every include of a program source is resolved as the compiler resolves it: a quoted
name first beside the including file, then, quoted or in angle brackets, under the include
roots (the repository root, which every library adds). One that lands on a file of the
repository must name a file of the same library or of one the including library may include,
directly or through others, as the table of libraries in doc/DESIGN.md lists them; nothing of
the program includes what sits on top of it (lab/, tests/, bench/, tools/) or any other file of
the repository outside the table. Names that land on no file of the repository are the system's.
Every C or C++ source or header of the program's folders must belong to a row of the table.

Links: every target_link_libraries of a library in the table may name, of the table's targets,
only its own allowed ones; the lab's targets link none of the libraries the table keeps for the
program alone.

Prints each breach and exits 1 when there is one. The test suite runs it (test "include_rule";
tests/tools/check_includes_test.py tests the checker itself).
    tools/check-includes.py [repository root]
"""
import fnmatch
import os
import pathlib
import re
import sys

FOLDERS = ("app", "diagnostics", "file", "frame", "glext", "image", "overlay", "scene",
           "tools/meshgen", "lab/hostile")
# On top of the program: they may include it, never the other way round.
ABOVE = ("bench", "lab", "tests", "tools")
# Libraries of the table that only the program links: the lab stands beside the program and
# takes what it shares with it from the libraries below.
PROGRAM_ONLY = ("app",)
# Every suffix a C or C++ compiler takes as a source or header.
SUFFIXES = (".c", ".cc", ".cp", ".cpp", ".cxx", ".c++", ".C", ".h", ".hh", ".hpp", ".hxx",
            ".h++", ".H", ".inc", ".inl", ".ipp", ".tcc", ".tpp", ".ixx", ".cppm")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"\n]+)"|<([^>\n]+)>)', re.MULTILINE)


def read_table(design):
    """The rows of the library table: name -> (target, file patterns, names it may include)."""
    rows = {}
    for line in design.read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 5 or not cells[2].startswith("`"):
            continue
        name, target, files, _, may = cells
        patterns = [p + "*" if p.endswith("/") else p for p in re.findall(r"`([^`]+)`", files)]
        rows[name] = (target.strip("`"), patterns,
                      [m.strip() for m in may.split(",") if m.strip()])
    return rows


def library_of(path, rows):
    for name, (_, patterns, _) in rows.items():
        if any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns):
            return name
    return None


def reachable(rows):
    """Every library's own name and all it may include, directly or through others."""
    closure = {}

    def visit(name, seen):
        if name in closure:
            return closure[name]
        if name in seen:
            raise SystemExit(f"doc/DESIGN.md: the table's libraries include each other: {name}")
        allowed = {name}
        for below in rows[name][2]:
            if below not in rows:
                raise SystemExit(f"doc/DESIGN.md: {name} may include an unknown library: {below}")
            allowed |= visit(below, seen | {name})
        closure[name] = allowed
        return allowed

    for name in rows:
        visit(name, set())
    return closure


def resolve(root, source, quoted, name):
    """The repository path the compiler would open for the include, or None when it opens none
    of the repository's files (a system header). A name that would land in a folder on top of
    the program counts as that file even where the folder is missing, as in a partial copy."""
    candidates = []
    if quoted:
        candidates.append((root / source).parent / name)
    candidates.append(root / name)
    relative = []
    for candidate in candidates:
        try:
            path = pathlib.Path(os.path.normpath(candidate)).relative_to(root).as_posix()
        except ValueError:
            continue  # outside the repository
        if candidate.is_file():
            return path
        relative.append(path)
    for path in relative:
        if path.split("/")[0] in ABOVE:
            return path
    return None


def check_includes(root, rows, allowed):
    breaches = []
    sources = sorted({
        path.relative_to(root).as_posix()
        for folder in FOLDERS
        for path in (root / folder).rglob("*")
        if path.is_file() and path.suffix in SUFFIXES})
    for source in sources:
        owner = library_of(source, rows)
        if owner is None:
            breaches.append(f"{source}: in no library of doc/DESIGN.md's table")
            continue
        text = (root / source).read_text(encoding="utf-8", errors="replace")
        for quoted_name, bracketed_name in INCLUDE.findall(text):
            written = quoted_name or bracketed_name
            included = resolve(root, source, bool(quoted_name), written)
            if included is None:
                continue
            shown = written if written == included else f"{written} ({included})"
            target = library_of(included, rows)
            top = included.split("/")[0]
            if target is not None:
                if target not in allowed[owner]:
                    breaches.append(f"{source}: {owner} may not include {shown}, of {target}")
            elif top in ABOVE:
                breaches.append(f"{source}: {owner} may not include {shown} "
                                f"({top}/ sits on top of the program)")
            else:
                breaches.append(f"{source}: {owner} may not include {shown} "
                                "(in no library of doc/DESIGN.md's table)")
    return sources, breaches


def cmake_calls(root, command):
    """Every call of command in the repository's CMakeLists.txt files, as (file, words)."""
    calls = []
    for path in sorted(root.rglob("CMakeLists.txt")):
        relative = path.relative_to(root).as_posix()
        if relative.startswith("build/") or "/build/" in relative:
            continue
        text = re.sub(r"#[^\n]*", "", path.read_text(encoding="utf-8", errors="replace"))
        for match in re.finditer(command + r"\s*\(([^)]*)\)", text):
            calls.append((relative, match.group(1).split()))
    return calls


def check_links(root, rows, allowed):
    breaches = []
    library_of_target = {target: name for name, (target, _, _) in rows.items()}
    for cmake, words in cmake_calls(root, "target_link_libraries"):
        if not words:
            continue
        linker, linked = words[0], [w for w in words[1:]
                                    if w not in ("PUBLIC", "PRIVATE", "INTERFACE")]
        owner = library_of_target.get(linker)
        for target in linked:
            name = library_of_target.get(target)
            if name is None:
                continue
            if owner is not None and name not in allowed[owner]:
                breaches.append(f"{cmake}: {linker} ({owner}) may not link {target} ({name})")
            elif owner is None and cmake.startswith("lab/") and name in PROGRAM_ONLY:
                breaches.append(f"{cmake}: {linker} of the lab may not link {target} ({name}: "
                                "the program's alone)")
    return breaches


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[1])
    root = pathlib.Path(os.path.normpath(root.resolve()))
    rows = read_table(root / "doc" / "DESIGN.md")
    if not rows:
        raise SystemExit("doc/DESIGN.md: no table of libraries found")
    allowed = reachable(rows)
    sources, breaches = check_includes(root, rows, allowed)
    breaches += check_links(root, rows, allowed)
    for breach in breaches:
        print(breach)
    if breaches:
        return 1
    print(f"{len(sources)} sources and their libraries' links keep the rule of doc/DESIGN.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
