#!/usr/bin/env python3
"""Checks a built contents page against the pages it lists.

Usage: toc_check.py TOC_PAGE ORIGINAL_FOLDER PAGE...

The pages are given in spine order, by their names in the original folder
(the build wrote anchors into its copies). With
html.parser the script collects the text of every h1 and h2 of the original
pages in order, and the links of the contents page (its own title is no
link). The link texts must be those headings in that order, and each link,
resolved against the contents page's folder, must reach a built page
whose h1 or h2 with that id carries the same text. Exit 0 when
all holds; otherwise the first fault is printed and the exit is 1.
"""
import os
import sys
import urllib.parse
from html.parser import HTMLParser


def collapsed(text):
    return " ".join(text.split())


class Headings(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found = []  # (id, text)
        self.open = None

    def handle_starttag(self, tag, attrs):
        if tag in ("h1", "h2") and self.open is None:
            self.open = [tag, dict(attrs).get("id"), ""]

    def handle_endtag(self, tag):
        if self.open and tag == self.open[0]:
            self.found.append((self.open[1], collapsed(self.open[2])))
            self.open = None

    def handle_data(self, data):
        if self.open:
            self.open[2] += data


class Links(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []
        self.open = None

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.open = [dict(attrs).get("href", ""), ""]

    def handle_endtag(self, tag):
        if tag == "a" and self.open:
            self.links.append((self.open[0], collapsed(self.open[1])))
            self.open = None

    def handle_data(self, data):
        if self.open:
            self.open[1] += data


def read(path):
    raw = open(path, "rb").read()
    if raw.startswith(b"\xff\xfe") or raw.startswith(b"\xfe\xff"):
        return raw.decode("utf-16")
    return raw.decode("utf-8")


def headings(path):
    parser = Headings()
    parser.feed(read(path))
    parser.close()
    return parser.found


def main():
    toc, original, pages = sys.argv[1], sys.argv[2], sys.argv[3:]
    want = [text for page in pages for _, text in headings(os.path.join(original, page))]
    parser = Links()
    parser.feed(read(toc))
    parser.close()
    got = [text for _, text in parser.links]
    if got != want:
        for i, (g, w) in enumerate(zip(got, want)):
            if g != w:
                print(f"link {i}: {g!r} where the pages have {w!r}")
                return 1
        print(f"{len(got)} links for {len(want)} headings")
        return 1
    base = os.path.dirname(toc)
    for href, text in parser.links:
        path, _, fragment = href.partition("#")
        target = os.path.join(base, urllib.parse.unquote(path))
        found = dict(headings(target)) if os.path.exists(target) else {}
        if found.get(urllib.parse.unquote(fragment)) != text:
            print(f"{href} does not reach a heading {text!r}")
            return 1
    print(f"{len(got)} links checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
