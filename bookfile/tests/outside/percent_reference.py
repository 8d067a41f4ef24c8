#!/usr/bin/env python3
"""The reference percent coding of link texts, from urllib.parse.

Usage: percent_reference.py IN OUT. Each line of IN is one text as
space-separated UTF-16 code units in hexadecimal. For each text, OUT gets
one line: the text percent-encoded with urllib.parse.quote (characters up to
U+00FF as their Latin-1 byte, safe set "!'()*" besides the letters, digits
and "_.-~" that quote always keeps; characters above U+00FF kept), a tab, and
that encoding decoded again with urllib.parse.unquote, both as code units in
hexadecimal.
"""

import sys
from urllib.parse import quote, unquote

SAFE = "!'()*"


def units_to_text(line):
    units = [int(u, 16) for u in line.split()]
    data = b"".join(u.to_bytes(2, "little") for u in units)
    return data.decode("utf-16-le", "surrogatepass")


def text_to_units(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return " ".join("%04X" % int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2))


def encode(text):
    # quote() takes characters of one code page: runs up to U+00FF go through
    # it, the others stay as they are.
    out = []
    run = []
    for ch in text:
        if ord(ch) > 0xFF:
            if run:
                out.append(quote("".join(run), safe=SAFE, encoding="latin-1"))
                run = []
            out.append(ch)
        else:
            run.append(ch)
    if run:
        out.append(quote("".join(run), safe=SAFE, encoding="latin-1"))
    return "".join(out)


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        lines = f.read().splitlines()
    with open(sys.argv[2], "w", encoding="ascii") as out:
        for line in lines:
            text = units_to_text(line)
            coded = encode(text)
            back = unquote(coded, encoding="latin-1")
            out.write(text_to_units(coded) + "\t" + text_to_units(back) + "\n")


if __name__ == "__main__":
    main()
