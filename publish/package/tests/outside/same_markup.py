#!/usr/bin/env python3
"""Whether two HTML files hold the same element tree.

Usage: same_markup.py A B. Each file is read as UTF-16 when it starts with
a byte-order mark, as UTF-8 otherwise, and parsed with html.parser into a
tree of (tag, sorted attributes, children); text is kept with its white
space collapsed and white-space-only text dropped, since the two processors
indent differently. Exit 0 when the trees are equal; otherwise the first
difference is printed and the exit is 1.
"""
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
        "param", "source", "track", "wbr"}


class Tree(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = ("#root", (), [])
        self.stack = [self.root]

    def handle_starttag(self, tag, attrs):
        node = (tag, tuple(sorted((k, v or "") for k, v in attrs)), [])
        self.stack[-1][2].append(node)
        if tag not in VOID:
            self.stack.append(node)

    def handle_startendtag(self, tag, attrs):
        self.stack[-1][2].append((tag, tuple(sorted((k, v or "") for k, v in attrs)), []))

    def handle_endtag(self, tag):
        for i in range(len(self.stack) - 1, 0, -1):
            if self.stack[i][0] == tag:
                del self.stack[i:]
                return

    def handle_data(self, data):
        text = " ".join(data.split())
        if text:
            children = self.stack[-1][2]
            if children and isinstance(children[-1], str):
                children[-1] += " " + text
            else:
                children.append(text)


def tree(path):
    raw = open(path, "rb").read()
    if raw.startswith(b"\xff\xfe") or raw.startswith(b"\xfe\xff"):
        text = raw.decode("utf-16")
    else:
        text = raw.decode("utf-8")
    parser = Tree()
    parser.feed(text)
    parser.close()
    return parser.root


def first_difference(a, b, where="/"):
    if isinstance(a, str) or isinstance(b, str):
        return None if a == b else f"{where}: {a!r} != {b!r}"
    if a[0] != b[0] or a[1] != b[1]:
        return f"{where}: <{a[0]} {a[1]}> != <{b[0]} {b[1]}>"
    for i, (x, y) in enumerate(zip(a[2], b[2])):
        d = first_difference(x, y, f"{where}{a[0]}[{i}]/")
        if d:
            return d
    if len(a[2]) != len(b[2]):
        return f"{where}{a[0]}: {len(a[2])} children != {len(b[2])}"
    return None


def main():
    difference = first_difference(tree(sys.argv[1]), tree(sys.argv[2]))
    if difference:
        print(difference)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
