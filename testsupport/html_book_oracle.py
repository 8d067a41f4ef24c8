#!/usr/bin/env python3
# The outside oracle of the HTML book check: Python's html.parser reads the
# source chapters and the text the reader served, and says whether the
# book holds the chapters' body text word for word and whether every link
# lands where its target's text begins.
#
#   html_book_oracle.py [--words-only] BOOK_TEXT CHAPTER...
#
# Prints "title T" (the first chapter's title element), "words N",
# "links N", "images N" and one "FAIL ..." line per difference; exits 1
# when there is any. With --words-only the links are not checked (a single
# file whose links lead to files not in the book).
import html.parser
import os
import re
import sys
import urllib.parse

ABSOLUTE = ("http:", "https:", "ftp:", "gopher:", "oeb:", "news:", "mailto:")
IMAGES = ("gif", "jpg", "jpeg", "bmp", "png")
WORDS_AFTER_TARGET = 4


def extension(path):
    base = path.rsplit("/", 1)[-1]
    return base.rsplit(".", 1)[-1].lower() if "." in base else ""


class Reader(html.parser.HTMLParser):
    """Body text without scripts, styles and comments; the word index at
    each element with an id or name; the links and pictures in order."""

    def __init__(self, whole):
        super().__init__(convert_charrefs=True)
        self.in_body = whole
        self.in_title = False
        self.title = None
        self.skip = 0
        self.pieces = []
        self.anchors = {}  # id -> characters of text before it
        self.links = []  # (href)
        self.images = []  # src
        self.chars = 0

    def updatepos(self, i, j):
        # The line and column the parser counts serve only getpos(), which
        # nothing here asks: counting the lines of every piece is a tenth of
        # the run.
        return j

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "body":
            self.in_body = True
            return
        if tag == "title" and not self.in_body and self.title is None:
            self.in_title = True
            self.title = ""
            return
        if tag in ("script", "style"):
            self.skip += 1
            return
        if not self.in_body:
            return
        at = self.chars  # characters of text before the tag
        for key in ("id", "name"):
            if a.get(key):
                self.anchors.setdefault(a[key].lstrip("#"), at)
        if tag == "a" and a.get("href") is not None:
            self.links.append(a["href"])
        if tag == "img" and a.get("src"):
            self.images.append(a["src"])

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag in ("script", "style"):
            self.skip -= 1

    def handle_endtag(self, tag):
        if tag == "title":
            self.in_title = False
        if tag in ("script", "style") and self.skip:
            self.skip -= 1
        elif tag == "body":
            self.in_body = False

    def handle_data(self, data):
        if self.in_title:
            self.title += data
        if self.in_body and not self.skip:
            self.pieces.append(data)
            self.chars += len(data)


def read(text, whole):
    r = Reader(whole)
    r.feed(text)
    r.close()
    return r


def main():
    arguments = sys.argv[1:]
    words_only = bool(arguments) and arguments[0] == "--words-only"
    if words_only:
        arguments = arguments[1:]
    book_path, chapters = arguments[0], arguments[1:]
    failures = []
    book_bytes = open(book_path, "rb").read()
    book = read(book_bytes.decode("utf-8"), True)
    book_words = "".join(book.pieces).split()

    source_words = []
    parsed = {}
    for path in chapters:
        with open(path, encoding="utf-8") as f:
            r = read(f.read(), False)
        if not parsed:
            # ASCII blanks only: a no-break space is the title's own.
            print("title", re.sub(r"[ \t\r\n\f]+", " ", r.title or "").strip(" "))
        parsed[os.path.realpath(path)] = (r, len(source_words))
        source_words += "".join(r.pieces).split()
    print("words", len(source_words))
    if source_words != book_words:
        for i, (s, b) in enumerate(zip(source_words, book_words)):
            if s != b:
                failures.append("word %d: source %r book %r (source %s)" % (
                    i, s, b, " ".join(source_words[max(0, i - 5):i + 5])))
                break
        else:
            failures.append("word counts differ: source %d book %d" % (
                len(source_words), len(book_words)))

    # Internal links in source order, each with the words its target
    # begins with. Each chapter's text and word count are made once.
    texts = {}
    for target, (tr, first) in parsed.items():
        text = "".join(tr.pieces)
        texts[target] = (text, first + len(text.split()))
    expected = []
    for path in ([] if words_only else chapters):
        r, _ = parsed[os.path.realpath(path)]
        for href in r.links:
            if href == "" or href.lower().startswith(ABSOLUTE):
                continue
            file_part = href.split("?", 1)[0]
            if extension(file_part.split("#", 1)[0]) == "asp":
                continue
            if extension(file_part.split("#", 1)[0]) in IMAGES:
                continue
            target, _, fragment = href.partition("#")
            fragment = fragment.split("?", 1)[0]
            target = urllib.parse.unquote(target.split("?", 1)[0])
            target = os.path.realpath(
                os.path.join(os.path.dirname(path), target)) if target else os.path.realpath(path)
            if target not in parsed:
                failures.append("link %r of %s leads outside the chapters" % (href, path))
                continue
            tr, first = parsed[target]
            if fragment and fragment not in tr.anchors:
                failures.append("link %r of %s has no target" % (href, path))
                continue
            at = tr.anchors[fragment] if fragment else 0
            text, following = texts[target]
            # The first words whole: what splitting all the rest gives first.
            words = text[at:].split(None, WORDS_AFTER_TARGET)[:WORDS_AFTER_TARGET]
            words += source_words[following:following + WORDS_AFTER_TARGET]
            expected.append((href, words[:WORDS_AFTER_TARGET]))

    positions = [int(m.group(1)) for m in re.finditer(rb"filepos=(\d{10})", book_bytes)]
    print("links", len(expected))
    if not words_only and len(positions) != len(expected):
        failures.append("source links %d, book links %d" % (len(expected), len(positions)))
    begins = {}  # the words at each position, read once for the links to it
    for (href, words), position in zip(expected, positions):
        if position not in begins:
            # A window is enough for a few words (and keeps the check linear).
            rest = read(book_bytes[position:position + 8192].decode("utf-8", "replace"), True)
            begins[position] = "".join(rest.pieces).split()[:WORDS_AFTER_TARGET]
        got = begins[position]
        if got != words:
            failures.append("link %r: target begins %r, book at %d begins %r" % (
                href, words, position, got))
    for path in chapters:
        for src in parsed[os.path.realpath(path)][0].images:
            if not src.lower().startswith("oeb:"):
                print("image", os.path.realpath(
                    os.path.join(os.path.dirname(path), urllib.parse.unquote(src))))
    for line in failures[:20]:
        print("FAIL", line)
    if len(failures) > 20:
        print("FAIL and %d more" % (len(failures) - 20))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
