#!/usr/bin/env python3
"""Prints the folder-to-folder include edges of src/ and fails when a folder
includes one above it on the ladder, or when headers include each other in a
circle."""
import re
import sys
from pathlib import Path

# Lowest first: a folder may include only itself and the folders before it.
LADDER = ["base", "mapsets", "config", "transfer", "ui", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main() -> int:
    src = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src")
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    edges: dict[tuple[str, str], int] = {}
    graph: dict[str, list[str]] = {}
    faults = []
    for f in files:
        rel = f.relative_to(src).as_posix()
        folder = rel.split("/")[0]
        if folder not in LADDER:
            faults.append(f"{rel}: folder '{folder}' is not on the ladder")
            continue
        for inc in INCLUDE.findall(f.read_text(encoding="utf-8")):
            target = inc.split("/")[0]
            if target not in LADDER or not (src / inc).exists():
                continue
            edges[(folder, target)] = edges.get((folder, target), 0) + 1
            graph.setdefault(rel, []).append(inc)
            if LADDER.index(target) > LADDER.index(folder):
                faults.append(f"{rel} includes {inc}: '{folder}' may not use '{target}'")

    for (a, b), n in sorted(edges.items(), key=lambda e: (LADDER.index(e[0][0]), LADDER.index(e[0][1]))):
        if a != b:
            print(f"{a} -> {b} ({n})")

    # A circle through includes, found by depth-first search.
    state: dict[str, int] = {}

    def visit(node: str, path: list[str]) -> None:
        state[node] = 1
        for nxt in graph.get(node, []):
            if state.get(nxt) == 1:
                faults.append("include circle: " + " -> ".join(path[path.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])

    for fault in faults:
        print("FEHLER:", fault)
    print("Ebenen in Ordnung." if not faults else f"{len(faults)} Verstöße gegen die Ebenen.")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
