#!/usr/bin/env python3
"""Stamps stylesheets with their checksum marker, so that a package build
counts them as verified.

Each file must hold the marker "[[CHECKSUM:" + eight characters + "]]"
once (a comment such as <!-- [[CHECKSUM:00000000]] --> will do); the eight
characters are replaced by the file's check value: the CRC-32 of the file
with those eight bytes set to zero, combined by XOR with the key (the
product's key unless --key gives another, in hexadecimal).

    python3 scripts/stamp_stylesheet.py book.xsl [more.xsl ...]
"""
import argparse
import sys
import zlib

DEFAULT_KEY = 0x51534B59
MARKER = b"[[CHECKSUM:"


def stamp(path, key):
    data = bytearray(open(path, "rb").read())
    at = data.find(MARKER)
    if at < 0 or data[at + len(MARKER) + 8:at + len(MARKER) + 10] != b"]]":
        sys.exit(f"{path}: no [[CHECKSUM:........]] marker")
    digits = at + len(MARKER)
    data[digits:digits + 8] = b"\0" * 8
    value = (zlib.crc32(bytes(data)) & 0xFFFFFFFF) ^ key
    data[digits:digits + 8] = b"%08X" % value
    open(path, "wb").write(bytes(data))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="+")
    parser.add_argument("--key", default=f"{DEFAULT_KEY:08X}", help="the key in hexadecimal")
    args = parser.parse_args()
    for path in args.files:
        stamp(path, int(args.key, 16))


if __name__ == "__main__":
    main()
