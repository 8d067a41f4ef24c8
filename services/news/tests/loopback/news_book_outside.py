"""The news book's outside check, the Python side.

  news_book_outside.py BOOK_TEXT ENCODING BEGIN END PAGE...
      reads the text a news book serves (the file BOOK_TEXT, in ENCODING)
      and each page's text between the markers, both with html.parser;
      prints one line for each page whose text is not in the book's, word
      for word, then "checked N".
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from grabber_outside import text_of  # noqa: E402


def main():
    book_file, encoding, begin, end = sys.argv[1:5]
    with open(book_file, "rb") as f:
        book = text_of(f.read().decode(encoding))
    checked = 0
    for page in sys.argv[5:]:
        raw = open(page, "rb").read()
        charset = "iso-8859-1" if b"charset=ISO-8859-1" in raw else "utf-8"
        text = raw.decode(charset)
        a = text.find(begin)
        b = text.find(end, a + len(begin))
        want = text_of(text[a + len(begin):b])
        checked += 1
        if not want or want not in book:
            words = want.split()
            # The longest run of the page's words the book holds, to show
            # where they part.
            held = 0
            while held < len(words) and " ".join(words[:held + 1]) in book:
                held += 1
            print("not in the book: %s (its first %d of %d words are; next %r)"
                  % (os.path.basename(page), held, len(words), " ".join(words[held:held + 8])))
            at = book.find(" ".join(words[max(0, held - 3):held]))
            print("  the book there: %r" % book[max(0, at):max(0, at) + 160])
    print("checked %d" % checked)


main()
