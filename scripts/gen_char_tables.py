#!/usr/bin/env python3
"""Generates core/chars/char_tables.cpp: the character property table of the
256 Windows-1252 codes and the search folding tables (Latin, kana, width),
plus the vowel of every kana.

Source: the Unicode Character Database as Debian's unicode-data package
installs it (/usr/share/unicode/UnicodeData.txt): general categories,
canonical and compatibility decompositions and character names.

Rules:
- Property table: classes and case pairs as listed in CLASS_MEMBERS and
  case_pairs() below; the base letter of a letter is the end of its chain of
  canonical decompositions (first character each step); letters always hold
  an explicit lower, upper and base form, every other character holds 0
  (meaning "the character itself") unless a base is given explicitly.
- Latin fold (U+0000-U+02FF): a letter folds to the lower-case ASCII letter
  at the end of its canonical decomposition chain; failing that, to the
  letter its name says it is written with ("LATIN SMALL LETTER TURNED A",
  "LATIN LETTER SMALL CAPITAL R", "... B WITH STROKE"); failing that, through
  a one-character compatibility decomposition (superscripts, modifier
  letters); else 0.  Digraphs, ligatures and letters named by a sound
  (ezh, schwa, glottal stop) fold to 0.  Explicit entries in LATIN_FIXED.
- Kana fold (U+3000-U+30FF): katakana to hiragana of the same voicing, small
  kana to full size (by character name), the v-row to the unvoiced w-row
  and u, the marker codes to the five vowels; everything else 0.
- Width fold (U+FF00-U+FF9F): full-width letters and digits to ASCII (lower
  case), half-width katakana through their <narrow> decomposition and the
  kana fold; everything else 0.
- Kana vowel: the last letter of the syllable in the character's name.

Usage: scripts/gen_char_tables.py [UnicodeData.txt] > core/chars/char_tables.cpp
"""
import re
import sys

path = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/unicode/UnicodeData.txt'

names, cat, decomp, compat = {}, {}, {}, {}
for line in open(path, encoding='ascii'):
    f = line.split(';')
    c = int(f[0], 16)
    if c > 0xFFFF:
        break
    names[c] = f[1]
    cat[c] = f[2]
    if f[5]:
        if f[5].startswith('<'):
            tag, *rest = f[5].split()
            compat[c] = (tag, [int(x, 16) for x in rest])
        else:
            decomp[c] = [int(x, 16) for x in f[5].split()]


def cp1252_char(b):
    try:
        return ord(bytes([b]).decode('cp1252'))
    except UnicodeDecodeError:
        return b  # the five undefined bytes keep their own value


def base_of(c):
    while c in decomp:
        c = decomp[c][0]
    return c


# ---------------------------------------------------------------- properties

def byte_ranges(*items):
    out = []
    for it in items:
        if isinstance(it, str):
            out.extend(ord(ch) for ch in it)
        elif isinstance(it, tuple):
            out.extend(range(it[0], it[1] + 1))
        else:
            out.append(it)
    return out


CLASS_MEMBERS = {
    0: byte_ranges((0x41, 0x5A), 0x8A, 0x8C, 0x8E, 0x9F, (0xC0, 0xD6), (0xD8, 0xDE)),
    1: byte_ranges((0x61, 0x7A), 0x83, 0x9A, 0x9C, 0x9E, 0xAA, 0xB5, 0xBA, (0xDF, 0xF6), (0xF8, 0xFF)),
    6: byte_ranges((0x30, 0x39)),
    8: byte_ranges(0xB2, 0xB3, 0xB9, (0xBC, 0xBE)),
    9: byte_ranges(0x20, 0xA0),
    12: byte_ranges((0x00, 0x1F), 0x7F, 0x81, 0x88, 0x8D, 0x8F, 0x90, 0x9D),
    19: byte_ranges('_'),
    20: byte_ranges('-', 0x96, 0x97, 0xAD),
    21: byte_ranges('([{', 0x82, 0x84, 0x85),
    22: byte_ranges(')]}'),
    23: byte_ranges(0x8B, 0x91, 0x93, 0xAB),
    24: byte_ranges(0x92, 0x94, 0x9B, 0xBB),
    25: byte_ranges('!"#%&\'*,./:;?@\\', 0x86, 0x87, 0x89, 0x95, 0xA1, 0xB7, 0xBF),
    26: byte_ranges('+<=>|~', 0xAC, 0xB1, 0xD7, 0xF7),
    27: byte_ranges('$', 0x80, (0xA2, 0xA5)),
    28: byte_ranges('^`', 0x98, 0xA8, 0xAF, 0xB4, 0xB8),
    29: byte_ranges(0x99, 0xA6, 0xA7, 0xA9, 0xAE, 0xB0, 0xB6),
}

klass = [None] * 256
for k, members in CLASS_MEMBERS.items():
    for b in members:
        assert klass[b] is None, 'byte %02X in two classes' % b
        klass[b] = k
assert all(k is not None for k in klass), 'unclassified bytes'

VOWEL_EXTRA = {0x8C, 0x9C, 0x9F, 0xC6, 0xE6, 0xD8, 0xF8}
KIND_OTHER, KIND_CONSONANT, KIND_VOWEL, KIND_PUNCT, KIND_SPACE = range(5)


def kind_of(b):
    k = klass[b]
    if k in (0, 1):
        if b in (0xAA, 0xBA):
            return KIND_OTHER
        base = base_of(cp1252_char(b))
        if b in VOWEL_EXTRA or (base < 0x80 and chr(base) in 'AEIOUYaeiouy'):
            return KIND_VOWEL
        return KIND_CONSONANT
    if 19 <= k <= 25:
        return KIND_PUNCT
    if k == 9:
        return KIND_SPACE
    return KIND_OTHER


def case_pairs():
    pairs = {}
    for b in range(0x41, 0x5B):
        pairs[b] = b + 0x20
    for up, lo in ((0x8A, 0x9A), (0x8C, 0x9C), (0x8E, 0x9E), (0x9F, 0xFF)):
        pairs[up] = lo
    for b in range(0xC0, 0xDF):
        if b != 0xD7:
            pairs[b] = b + 0x20
    return pairs


OWN_BASE = {0xC6, 0xE6, 0x8C, 0x9C, 0xD8, 0xF8, 0xDE, 0xFE, 0xD0, 0xF0, 0xDF}
BASE_FIXED = {0xAA: ord('a'), 0xBA: ord('o'), 0xB2: ord('2'), 0xB3: ord('3'),
              0xB9: ord('1'), 0xA0: 0x20, 0xB8: 0x20, 0xB5: 0x03BC}

pairs = case_pairs()
rev_pairs = {lo: up for up, lo in pairs.items()}
props = []
for b in range(256):
    ch = cp1252_char(b)
    lower = upper = base = 0
    if klass[b] in (0, 1):
        lower = upper = ch
        if b in pairs:
            lower = cp1252_char(pairs[b])
        if b in rev_pairs:
            upper = cp1252_char(rev_pairs[b])
        if b == 0xB5:
            upper = 0x039C
        base = ch if b in OWN_BASE else base_of(ch)
    if b in BASE_FIXED:
        base = BASE_FIXED[b]
    props.append((klass[b] << 3 | kind_of(b), lower, upper, base))

# ---------------------------------------------------------------- Latin fold

LATIN_FIXED = {
    1: ord('o'), 2: ord('o'), 3: ord('a'), 4: ord('a'), 5: ord('s'),
    16: 0x3042, 17: 0x3044, 18: 0x3046, 19: 0x3048, 20: 0x304A,
    0x20: 0x20, 0xA0: 0x20, 0xB2: ord('2'), 0xB3: ord('3'), 0xB9: ord('1'),
    0xB5: ord('m'),
    0xC6: 0, 0xE6: 0, 0x152: 0, 0x153: 0, 0xDF: 0, 0x132: 0, 0x133: 0,
    0xDE: ord('t'), 0xFE: ord('t'), 0xD0: ord('d'), 0xF0: ord('d'),
    0x110: ord('d'), 0x111: ord('d'), 0xD8: ord('o'), 0xF8: ord('o'),
    0x141: ord('l'), 0x142: ord('l'), 0x17F: ord('s'), 0x131: ord('i'),
    0x138: ord('k'), 0x149: ord('n'), 0x14A: ord('n'), 0x14B: ord('n'),
    # named without "WITH" but written with the letter
    0x189: ord('d'), 0x244: ord('u'), 0x289: ord('u'), 0x24A: ord('q'),
}
for d in range(10):
    LATIN_FIXED[0x30 + d] = 0x30 + d

NAME_MODIFIERS = r'(?:(?:TURNED|REVERSED|SCRIPT|CLOSED|OPEN|DOTLESS|BARRED|LONG|INVERTED|SMALL CAPITAL|SIDEWAYS) )*'
NAME_RULE = re.compile(r'^LATIN (?:(?:CAPITAL|SMALL) LETTER|LETTER) ' + NAME_MODIFIERS +
                       r'([A-Z])(?: WITH .*)?$')


def latin_fold(c, depth=0):
    if c in LATIN_FIXED:
        return LATIN_FIXED[c]
    if not cat.get(c, '').startswith('L'):
        return 0
    base = base_of(c)
    if base < 0x80 and chr(base).isalpha():
        return ord(chr(base).lower())
    name = names[c]
    if 'DIGRAPH' not in name and 'LIGATURE' not in name and 'WITH SMALL LETTER' not in name:
        m = NAME_RULE.match(name)
        if m:
            return ord(m.group(1).lower())
    if c in compat and len(compat[c][1]) == 1 and depth < 4:
        target = compat[c][1][0]
        if target < 0x300:
            return latin_fold(target, depth + 1)
    return 0


latin = [latin_fold(c) for c in range(0x300)]

# ---------------------------------------------------------------- kana fold

by_name = {n: c for c, n in names.items()}
KANA_NAME = re.compile(r'^(HIRAGANA|KATAKANA|HALFWIDTH KATAKANA) LETTER (SMALL )?([A-Z]+)$')
KANA_FIXED = {0x3000: 0x20, 0x3094: 0x3046, 0x30F4: 0x3046,
              0x30F7: 0x308F, 0x30F8: 0x3090, 0x30F9: 0x3091, 0x30FA: 0x3092,
              0x3095: 0x3042, 0x3096: 0x3044, 0x3097: 0x3046, 0x3098: 0x3048, 0x309F: 0x304A}


def kana_fold(c):
    if c in KANA_FIXED:
        return KANA_FIXED[c]
    m = KANA_NAME.match(names.get(c, ''))
    if not m or m.group(1) == 'HALFWIDTH KATAKANA':
        return 0
    return by_name['HIRAGANA LETTER ' + m.group(3)]


kana = [kana_fold(c) for c in range(0x3000, 0x3100)]


def width_fold(c):
    if 0xFF10 <= c <= 0xFF19:
        return c - 0xFF10 + 0x30
    if 0xFF21 <= c <= 0xFF3A:
        return c - 0xFF21 + 0x61
    if 0xFF41 <= c <= 0xFF5A:
        return c - 0xFF41 + 0x61
    if KANA_NAME.match(names.get(c, '')):
        return kana_fold(compat[c][1][0])
    return 0


width = [width_fold(c) for c in range(0xFF00, 0xFFA0)]

# ---------------------------------------------------------------- kana vowel

VOWELS = 'AIUEO'


def kana_vowel(c):
    m = KANA_NAME.match(names.get(c, ''))
    if not m or m.group(3) == 'N' or m.group(3)[-1] not in VOWELS:
        return 0
    return VOWELS.index(m.group(3)[-1]) + 1


vowel_kana = [kana_vowel(c) for c in range(0x3041, 0x30FB)]
vowel_width = [kana_vowel(c) for c in range(0xFF66, 0xFF9E)]

# ---------------------------------------------------------------- output


def rows(values, fmt, per_line, first_code=None):
    out = []
    for i in range(0, len(values), per_line):
        chunk = ', '.join(fmt % v for v in values[i:i + per_line])
        note = ' // U+%04X' % (first_code + i) if first_code is not None else ''
        out.append('    ' + chunk + ',' + note)
    return '\n'.join(out)


print('''// Character property and search folding tables.
// GENERATED by scripts/gen_char_tables.py from the Unicode Character Database
// (Debian unicode-data, UnicodeData.txt); edit the script, not this file.
#include "core/chars/char_tables.h"

namespace quil {

// {class << 3 | kind, 0, lower, upper, base}; 0 in a form means the character itself.
const CharPropertyTable CHAR_PROPERTIES = {{''')
for b, (ck, lo, up, base) in enumerate(props):
    print('    {0x%02X, 0, 0x%04X, 0x%04X, 0x%04X}, // 0x%02X class %d' % (ck, lo, up, base, b, ck >> 3))
print('}};')
TABLES = [
    ('char16_t', 'LATIN_FOLD', latin, '0x%04X', 8, 0),
    ('char16_t', 'KANA_FOLD', kana, '0x%04X', 8, 0x3000),
    ('char16_t', 'WIDTH_FOLD', width, '0x%04X', 8, 0xFF00),
    ('uint8_t', 'KANA_VOWEL', vowel_kana, '%d', 16, 0x3041),
    ('uint8_t', 'WIDTH_KANA_VOWEL', vowel_width, '%d', 16, 0xFF66),
]
for ctype, name, values, fmt, per_line, first in TABLES:
    print('\nconst %s %s[%d] = {' % (ctype, name, len(values)))
    print(rows(values, fmt, per_line, first))
    print('};')
print('\n} // namespace quil')
