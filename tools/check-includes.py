#!/usr/bin/env python3
"""Checks the one-way include rule of doc/DESIGN.md: every project include of a program source
names a file of the same library or of one the including library may include, directly or
through others, as the table of libraries in doc/DESIGN.md lists them. Nothing of the program
includes what sits on top of it (lab/, tests/, bench/, tools/) or any other file of the
repository outside the table. Every source of the program's folders must belong to a row of
the table. Prints each breach and exits 1 when there is one. The test suite runs it (test
"include_rule"; tests/tools/check_includes_test.py tests the checker itself).
    tools/check-includes.py [repository root]
"""
import fnmatch
import pathlib
import re
import sys

FOLDERS = ("app", "diagnostics", "file", "frame", "glext", "image", "overlay", "scene")
# On top of the program: they may include it, never the other way round.
ABOVE = ("bench", "lab", "tests", "tools")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def read_table(design):
    """The rows of the library table: name -> (file patterns, names it may include)."""
    rows = {}
    for line in design.read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 5 or not cells[2].startswith("`"):
            continue
        name, _, files, _, may = cells
        patterns = [p + "*" if p.endswith("/") else p for p in re.findall(r"`([^`]+)`", files)]
        rows[name] = (patterns, [m.strip() for m in may.split(",") if m.strip()])
    return rows


def library_of(path, rows):
    for name, (patterns, _) in rows.items():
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
        for below in rows[name][1]:
            if below not in rows:
                raise SystemExit(f"doc/DESIGN.md: {name} may include an unknown library: {below}")
            allowed |= visit(below, seen | {name})
        closure[name] = allowed
        return allowed

    for name in rows:
        visit(name, set())
    return closure


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[1])
    rows = read_table(root / "doc" / "DESIGN.md")
    if not rows:
        raise SystemExit("doc/DESIGN.md: no table of libraries found")
    allowed = reachable(rows)
    breaches = []
    sources = sorted(
        path.relative_to(root).as_posix()
        for folder in FOLDERS
        for path in (root / folder).rglob("*")
        if path.suffix in (".cpp", ".h", ".inc"))
    for source in sources:
        owner = library_of(source, rows)
        if owner is None:
            breaches.append(f"{source}: in no library of doc/DESIGN.md's table")
            continue
        text = (root / source).read_text(encoding="utf-8")
        for included in INCLUDE.findall(text):
            target = library_of(included, rows)
            if target is not None:
                if target not in allowed[owner]:
                    breaches.append(f"{source}: {owner} may not include {included} ({target})")
            elif included.split("/")[0] in ABOVE:
                breaches.append(f"{source}: {owner} may not include {included} "
                                f"({included.split('/')[0]}/ sits on top of the program)")
            elif (root / included).is_file():
                breaches.append(f"{source}: {owner} may not include {included} "
                                "(in no library of doc/DESIGN.md's table)")
    for breach in breaches:
        print(breach)
    if breaches:
        return 1
    print(f"{len(sources)} sources keep the include rule of doc/DESIGN.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
