#!/usr/bin/env python3
"""Fails on an include of a project header that goes upward or across in the
library order.

The order is the QUIL_FOLDERS list of the top CMakeLists.txt, lowest first
(core and platform listed piece by piece). A library's sources include only
their own folder and folders below it, never a tests/ folder. A folder's
tests/, bench/ and fuzz/ include their own folder and folders below it, and
the test-support library when they stand at or above every folder that the
included test-support header uses. The top-level bench/ and fuzz/, and the
build helpers in cmake/, include anything.

Usage: scripts/check_includes.py [tree]   (default: the tree this script is in)
Prints file:line: message for each wrong include; exit status 1 when any.
"""

import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".inc", ".c", ".cc", ".cpp")
FREE_FOLDERS = ("bench", "fuzz", "cmake")  # programs and build helpers: anything goes
TEST_SUPPORT = "testsupport"
TEST_PARTS = ("tests", "bench", "fuzz")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def declared_order(root):
    """The pieces of QUIL_FOLDERS, lowest first."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"set\(\s*QUIL_FOLDERS\b(.*?)\)", text, re.S)
    if not m:
        sys.exit("check_includes: no QUIL_FOLDERS list in CMakeLists.txt")
    body = "\n".join(line.split("#", 1)[0] for line in m.group(1).splitlines())
    pieces = body.split()
    if len(set(pieces)) != len(pieces):
        sys.exit("check_includes: a folder is listed twice in QUIL_FOLDERS")
    return pieces


def source_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard"],
                             check=True, capture_output=True, text=True).stdout
        names = out.splitlines()
    except (OSError, subprocess.CalledProcessError):
        names = []
        for d, dirs, files in os.walk(root):
            dirs[:] = [x for x in dirs if not x.startswith(".") and x != "build"]
            names += [os.path.relpath(os.path.join(d, x), root) for x in files]
    names = [n for n in names if n.endswith(SOURCE_SUFFIXES) and not n.startswith("build/")]
    return sorted(n for n in names if os.path.isfile(os.path.join(root, n)))


class Order:
    def __init__(self, pieces):
        self.rank = {p: i for i, p in enumerate(pieces)}
        # Longest piece first, so platform/ui/gtk/x.h belongs to platform/ui.
        self.by_length = sorted(pieces, key=len, reverse=True)

    def piece_of(self, path):
        for p in self.by_length:
            if path == p or path.startswith(p + "/"):
                return p
        return None


def is_test_path(path, piece):
    rest = path[len(piece) + 1:].split("/")
    return any(part in TEST_PARTS for part in rest[:-1])


def includes_of(root, path):
    """(line number, included path relative to the tree) of each quoted include."""
    found = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            # As the compiler looks: beside the file first, then from the top.
            beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
            if os.path.isfile(os.path.join(root, beside)):
                name = beside
            found.append((number, os.path.normpath(name)))
    return found


def support_levels(root, files, order):
    """For each test-support file, the highest rank among the folders it uses
    (through the test-support files it includes too); -1 when it uses none."""
    support = [f for f in files if f.startswith(TEST_SUPPORT + "/")]
    direct = {}
    uses = {}
    for f in support:
        direct[f] = -1
        uses[f] = []
        for _, name in includes_of(root, f):
            if name.startswith(TEST_SUPPORT + "/"):
                uses[f].append(name)
                continue
            p = order.piece_of(name)
            if p is not None:
                direct[f] = max(direct[f], order.rank[p])
    levels = {}

    def level(f, seen):
        if f in levels:
            return levels[f]
        best = direct.get(f, -1)
        for g in uses.get(f, []):
            if g not in seen:
                best = max(best, level(g, seen | {g}))
        levels[f] = best
        return best

    for f in support:
        level(f, {f})
    return levels


def check(root):
    pieces = declared_order(root)
    order = Order(pieces)
    files = source_files(root)
    levels = support_levels(root, files, order)
    problems = []
    for path in files:
        top = path.split("/", 1)[0]
        if top in FREE_FOLDERS or "/" not in path:
            continue
        if top == TEST_SUPPORT:
            continue  # test helpers stand above what they use
        piece = order.piece_of(path)
        if piece is None:
            problems.append(f"{path}:1: folder not in QUIL_FOLDERS of CMakeLists.txt")
            continue
        test = is_test_path(path, piece)
        here = order.rank[piece]
        for number, name in includes_of(root, path):
            where = f"{path}:{number}"
            if name.startswith(TEST_SUPPORT + "/"):
                if not test:
                    problems.append(f"{where}: library includes test support {name}")
                elif levels.get(name, -1) > here:
                    above = pieces[levels[name]]
                    problems.append(f"{where}: {name} uses {above}, above {piece}")
                continue
            target = order.piece_of(name)
            if target is None:
                continue  # system, generated or third-party header
            if order.rank[target] > here:
                problems.append(f"{where}: {piece} includes {name} of {target}, above it")
            elif not test and is_test_path(name, target):
                problems.append(f"{where}: library includes test header {name}")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    problems = check(root)
    for p in problems:
        print(p)
    sys.stdout.flush()
    if problems:
        print(f"check_includes: {len(problems)} include(s) against the library order "
              f"(QUIL_FOLDERS in CMakeLists.txt)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
