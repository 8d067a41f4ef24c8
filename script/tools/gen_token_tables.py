#!/usr/bin/env python3
"""Builds the constant scanner automata, keyword tries, atom names and the
character entity table of the script engine, and the script language's token
codes with the table of its operators, and writes them as C++ data
(script/token_tables_data.cpp) and a header (script/script_tokens.h). Run by
hand after changing a token rule:

    python3 script/tools/gen_token_tables.py

Each token rule is a small pattern; rules are turned into one deterministic
automaton per table by subset construction, characters with equal columns are
merged into classes, and states without any outgoing move become "ends after
this character" moves so that single-character tokens cost no row.
"""
import html.entities
import os
import shutil
import subprocess
import sys

ANY = frozenset(range(129))           # symbol 128 stands for every unit >= U+0080


def cs(text='', ranges=(), extra=()):
    s = set(ord(c) for c in text)
    for a, b in ranges:
        s.update(range(ord(a), ord(b) + 1))
    s.update(extra)
    return frozenset(s)


def neg(s):
    return ANY - s


LETTER = cs(ranges=(('a', 'z'), ('A', 'Z')))
DIGIT = cs(ranges=(('0', '9'),))
HEX = DIGIT | cs(ranges=(('a', 'f'), ('A', 'F')))
OCT = cs(ranges=(('0', '7'),))
WS = cs(' \t\r\n')
CTRL = frozenset(range(0, 32)) | {127}


# Patterns: ('set', S) | ('seq', [..]) | ('alt', [..]) | ('star', p) | ('plus', p) | ('opt', p)
def lit(text):
    return ('seq', [('set', frozenset([ord(c)])) for c in text])


def S(s):
    return ('set', s)


def seq(*p):
    return ('seq', list(p))


def alt(*p):
    return ('alt', list(p))


def star(p):
    return ('star', p)


def plus(p):
    return ('plus', p)


def opt(p):
    return ('opt', p)


class Nfa:
    def __init__(self):
        self.eps = []
        self.moves = []

    def new(self):
        self.eps.append([])
        self.moves.append([])
        return len(self.eps) - 1

    def build(self, p, a):
        """Adds pattern p starting at state a; returns its end state."""
        kind = p[0]
        if kind == 'set':
            b = self.new()
            self.moves[a].append((p[1], b))
            return b
        if kind == 'seq':
            for q in p[1]:
                a = self.build(q, a)
            return a
        if kind == 'alt':
            end = self.new()
            for q in p[1]:
                s = self.new()
                self.eps[a].append(s)
                self.eps[self.build(q, s)].append(end)
            return end
        if kind in ('star', 'plus', 'opt'):
            s = self.new()
            end = self.new()
            self.eps[a].append(s)
            e = self.build(p[1], s)
            self.eps[e].append(end)
            if kind != 'plus':
                self.eps[a].append(end)
            if kind != 'opt':
                self.eps[e].append(s)
            return end
        raise ValueError(kind)


def closure(nfa, states):
    stack = list(states)
    seen = set(states)
    while stack:
        s = stack.pop()
        for t in nfa.eps[s]:
            if t not in seen:
                seen.add(t)
                stack.append(t)
    return frozenset(seen)


def build_table(rules):
    """rules: list of (pattern, accept code, stop_at_first); earlier rules win ties.
    Returns (class table, rows, stop codes) with moves already encoded."""
    nfa = Nfa()
    start = nfa.new()
    accept = {}
    for prio, (pat, code, first) in enumerate(rules):
        s = nfa.new()
        nfa.eps[start].append(s)
        e = nfa.build(pat, s)
        accept[e] = (prio, code, first)
    d0 = closure(nfa, [start])
    dstates = [d0]
    index = {d0: 0}
    trans = []
    stops = []
    terminal = []
    i = 0
    while i < len(dstates):
        d = dstates[i]
        acc = [accept[s] for s in d if s in accept]
        acc.sort()
        stop = acc[0][1] if acc else -1
        stops.append(stop)
        row = {}
        cut = acc and acc[0][2]
        if not cut:
            for sym in range(129):
                tgt = set()
                for s in d:
                    for (chars, t) in nfa.moves[s]:
                        if sym in chars:
                            tgt.add(t)
                if tgt:
                    c = closure(nfa, tgt)
                    if c not in index:
                        index[c] = len(dstates)
                        dstates.append(c)
                    row[sym] = index[c]
        trans.append(row)
        i += 1
    # States with no outgoing move end the token after the character that led there.
    n = len(dstates)
    is_term = [len(trans[k]) == 0 and k != 0 for k in range(n)]
    for k in range(n):
        if is_term[k] and stops[k] < 0:
            raise ValueError('dead state')
    keep = [k for k in range(n) if not is_term[k]]
    renum = {k: j for j, k in enumerate(keep)}
    cols = {}
    for sym in range(129):
        col = []
        for k in keep:
            t = trans[k].get(sym)
            if t is None:
                col.append(-1)
            elif is_term[t]:
                col.append(-stops[t] - 2)
            else:
                col.append(renum[t])
        cols[sym] = tuple(col)
    classes = {}
    class_of = []
    for sym in range(129):
        if cols[sym] not in classes:
            classes[cols[sym]] = len(classes)
        class_of.append(classes[cols[sym]])
    ncls = len(classes)
    rows = []
    bycls = sorted(classes.items(), key=lambda kv: kv[1])
    for j, k in enumerate(keep):
        rows.append([col[j] for col, _ in bycls] + [stops[k]])
    if len(keep) > 127:
        raise ValueError('too many states')
    return class_of, rows, ncls + 1

# ---------------------------------------------------------------- token sets

PLAIN, VALUE, SKIP, SWITCH, VALUE_SWITCH, SKIP_SWITCH = 0, 1, 6, 32, 33, 38

# The script language's token codes, which are also the operator codes of
# compiled code: code, name (TOK_<name>), text as compile errors show it,
# arity (0 ends an expression), precedence and what the interpreter makes of
# the operator (flags below).
NOT_IMPLEMENTED, NOT_RUN, REFERENCE, CALL = 1, 2, 4, 8
SCRIPT_TOKEN_TABLE = [
    (19, 'RBRACE', '}', 0, 0, 0), (20, 'LBRACE', '{', 0, 0, 0), (21, 'SEMICOLON', ';', 0, 0, 0),
    (22, 'COLON', ':', 0, 0, 0), (23, 'COMMA', ',', 0, 0, NOT_IMPLEMENTED), (24, 'DOT', '.', 2, 16, REFERENCE),
    (25, 'RBRACKET', ']', 0, 16, NOT_RUN), (26, 'LBRACKET', '[', 2, 16, REFERENCE),
    (27, 'RPAREN', ')', 0, 16, NOT_RUN), (28, 'LPAREN', '(', 2, 16, CALL),
    (29, 'QUESTION', '?', 3, 2, NOT_IMPLEMENTED), (30, 'ASSIGN', '=', 2, 1, REFERENCE),
    (31, 'SUB_ASSIGN', '-=', 2, 1, NOT_IMPLEMENTED), (32, 'ADD_ASSIGN', '+=', 2, 1, NOT_IMPLEMENTED),
    (33, 'MOD_ASSIGN', '%=', 2, 1, NOT_IMPLEMENTED), (34, 'DIV_ASSIGN', '/=', 2, 1, NOT_IMPLEMENTED),
    (35, 'MUL_ASSIGN', '*=', 2, 1, NOT_IMPLEMENTED), (36, 'AND_ASSIGN', '&=', 2, 1, NOT_IMPLEMENTED),
    (37, 'OR_ASSIGN', '|=', 2, 1, NOT_IMPLEMENTED), (38, 'USHR_ASSIGN', '>>>=', 2, 1, NOT_IMPLEMENTED),
    (39, 'SHR_ASSIGN', '>>=', 2, 1, NOT_IMPLEMENTED), (40, 'SHL_ASSIGN', '<<=', 2, 1, NOT_IMPLEMENTED),
    (41, 'XOR_ASSIGN', '^=', 2, 1, NOT_IMPLEMENTED), (42, 'MOD', '%', 2, 14, 0), (43, 'MUL', '*', 2, 14, 0),
    (44, 'DIV', '/', 2, 14, 0), (45, 'MINUS', '- (minus)', 2, 13, 0),
    (46, 'PREDEC', '-- (prefix)', 1, 15, REFERENCE), (47, 'PREINC', '++ (prefix)', 1, 15, REFERENCE),
    (48, 'PLUS', '+', 2, 13, 0), (49, 'NE', '!=', 2, 10, 0), (50, 'XOR', '^', 2, 6, NOT_IMPLEMENTED),
    (51, 'BIT_NOT', '~', 1, 16, NOT_IMPLEMENTED), (52, 'NOT', '!', 1, 16, 0),
    (53, 'STRICT_EQ', '===', 2, 10, 0), (54, 'EQ', '==', 2, 10, 0), (55, 'GE', '>=', 2, 11, 0),
    (56, 'LE', '<=', 2, 11, 0), (57, 'USHR', '>>>', 2, 12, NOT_IMPLEMENTED),
    (58, 'SHR', '>>', 2, 12, NOT_IMPLEMENTED), (59, 'GT', '>', 2, 11, 0),
    (60, 'SHL', '<<', 2, 12, NOT_IMPLEMENTED), (61, 'LT', '<', 2, 11, 0), (62, 'AND', '&&', 2, 4, 0),
    (63, 'BIT_AND', '&', 2, 7, NOT_IMPLEMENTED), (64, 'OR', '||', 2, 3, 0),
    (65, 'BIT_OR', '|', 2, 5, NOT_IMPLEMENTED), (66, 'STRICT_NE', '!==', 2, 10, 0),
    (67, 'POSTDEC', '-- (postfix)', 1, 15, REFERENCE), (68, 'POSTINC', '++ (postfix)', 1, 15, REFERENCE),
    (69, 'TYPEOF', 'typeof', 1, 15, 0), (70, 'DELETE', 'delete', 1, 15, NOT_RUN), (71, 'NEW', 'new', 0, 15, CALL),
    (72, 'LITTERALSTR', '__litteralstr', 1, 15, 0), (73, 'NEG', '- (neg)', 1, 16, 0),
    (74, 'IDENT', 'identifier', 0, 0, 0), (75, 'REAL', 'real number', 0, 0, 0),
    (76, 'DECIMAL', 'decimal number', 0, 0, 0), (77, 'STRING', 'string', 0, 0, 0),
    (78, 'OCTAL', 'octal number', 0, 0, 0), (79, 'HEX', 'hexadecimal number', 0, 0, 0),
]
TOKEN = {name: code for code, name, _, _, _, _ in SCRIPT_TOKEN_TABLE}

# Operator texts the scanner accepts: text, accept code, token.
SCRIPT_OPS = [
    (':', 0, 'COLON'), (';', 1, 'SEMICOLON'), (',', 2, 'COMMA'), ('.', 3, 'DOT'), ('}', 4, 'RBRACE'),
    ('{', 5, 'LBRACE'), (']', 6, 'RBRACKET'), ('[', 7, 'LBRACKET'), (')', 8, 'RPAREN'), ('(', 9, 'LPAREN'),
    ('?', 10, 'QUESTION'), ('~', 32, 'BIT_NOT'), ('=', 11, 'ASSIGN'), ('==', 36, 'EQ'), ('===', 35, 'STRICT_EQ'),
    ('!', 33, 'NOT'), ('!=', 30, 'NE'), ('!==', 34, 'STRICT_NE'), ('-', 26, 'MINUS'), ('--', 27, 'PREDEC'),
    ('-=', 12, 'SUB_ASSIGN'), ('+', 29, 'PLUS'), ('++', 28, 'PREINC'), ('+=', 13, 'ADD_ASSIGN'), ('%', 23, 'MOD'),
    ('%=', 14, 'MOD_ASSIGN'), ('/', 25, 'DIV'), ('/=', 15, 'DIV_ASSIGN'), ('*', 24, 'MUL'), ('*=', 16, 'MUL_ASSIGN'),
    ('&', 45, 'BIT_AND'), ('&&', 44, 'AND'), ('&=', 17, 'AND_ASSIGN'), ('|', 47, 'BIT_OR'), ('||', 46, 'OR'),
    ('|=', 18, 'OR_ASSIGN'), ('^', 31, 'XOR'), ('^=', 22, 'XOR_ASSIGN'), ('>', 41, 'GT'), ('>=', 37, 'GE'),
    ('>>', 40, 'SHR'), ('>>=', 20, 'SHR_ASSIGN'), ('>>>', 39, 'USHR'), ('>>>=', 19, 'USHR_ASSIGN'), ('<', 43, 'LT'),
    ('<=', 38, 'LE'), ('<<', 42, 'SHL'), ('<<=', 21, 'SHL_ASSIGN'),
]


def script_set():
    rules = []
    info = {}
    for text, code, token in SCRIPT_OPS:
        rules.append((lit(text), code, False))
        info[code] = (PLAIN, TOKEN[token], 0)
    exp = seq(S(cs('eE')), opt(S(cs('+-'))), plus(S(DIGIT)))
    rules.append((seq(S(LETTER | cs('_')), star(S(LETTER | DIGIT | cs('_')))), 48, False))
    info[48] = (VALUE, TOKEN['IDENT'], 0)
    rules.append((seq(S(cs(ranges=(('1', '9'),))), star(S(DIGIT))), 50, False))
    info[50] = (VALUE, TOKEN['DECIMAL'], 0)
    rules.append((seq(lit('0'), star(S(OCT))), 51, False))
    info[51] = (VALUE, TOKEN['OCTAL'], 0)
    rules.append((seq(lit('0x'), plus(S(HEX))), 52, False))
    info[52] = (VALUE, TOKEN['HEX'], 0)
    rules.append((alt(seq(plus(S(DIGIT)), lit('.'), star(S(DIGIT)), opt(exp)),
                      seq(lit('.'), plus(S(DIGIT)), opt(exp)),
                      seq(plus(S(DIGIT)), exp)), 49, False))
    info[49] = (VALUE, TOKEN['REAL'], 0)
    # Strings: the closing quote ends the token; a line break, a control
    # character or the end of the text cut it short and it is still a string.
    for q in '"\'':
        body_char = neg(cs(q + '\\\r\n') | (CTRL - {9}))
        escape = alt(S(cs('"\'?\\abfnrtv')), seq(lit('x'), S(HEX)), S(OCT))
        inner = star(alt(S(body_char), seq(lit('\\'), escape)))
        rules.append((seq(lit(q), inner, lit(q)), 55, True))
        rules.append((seq(lit(q), inner), 55, False))
    info[55] = (VALUE, TOKEN['STRING'], 0)
    rules.append((alt(lit('\n'), lit('\r'), lit('\r\n'), lit('\n\r')), 53, False))
    info[53] = (SKIP, 0xFFFF, 0)
    rules.append((plus(S(cs(' \t'))), 54, False))
    info[54] = (SKIP, 0xFFFF, 0)
    return [(rules, info)], 0


NAME = seq(S(LETTER | cs('_')), star(S(LETTER | DIGIT | cs('-:_'))))
CHARREF = seq(lit('&'), opt(S(cs('#') | LETTER | DIGIT | cs(':_'))),
              star(S(LETTER | DIGIT | cs(':_'))), opt(lit(';')))
QUOTED = alt(seq(lit('"'), star(S(neg(cs('"')))), lit('"')),
             seq(lit("'"), star(S(neg(cs("'")))), lit("'")))


def until(text):
    return seq(star(S(ANY)), lit(text))


def markup_set():
    t0 = ([(until('</'), 18, True)], {18: (VALUE_SWITCH, 12, 1)})
    t1 = ([(plus(S(WS)), 12, False), (NAME, 17, False)],
          {12: (SKIP, 0xFFFF, 0), 17: (VALUE_SWITCH, 11, 5)})
    t2 = ([(seq(star(S(WS)), lit('='), star(S(WS)),
                alt(QUOTED, plus(S(neg(WS | cs('=>'))))), star(S(WS))), 11, False)],
          {11: (SKIP_SWITCH, 0xFFFF, 5)})
    t3 = ([(seq(star(S(neg(cs('>')))), lit('>')), 0, True)], {0: (SWITCH, 1, 6)})
    t4 = ([(until('-->'), 1, True)], {1: (SKIP_SWITCH, 0xFFFF, 6)})
    t5 = ([(lit('>'), 15, False), (lit('/>'), 14, False), (lit('='), 13, False),
           (QUOTED, 10, False), (plus(S(WS)), 12, False), (NAME, 17, False),
           (seq(S(neg(WS | cs('=>"\''))), star(S(neg(WS | cs('=>'))))), 16, False)],
          {15: (SWITCH, 1, 6), 14: (SWITCH, 9, 6), 13: (PLAIN, 8, 0), 10: (VALUE, 7, 0),
           12: (SKIP, 0xFFFF, 0), 17: (VALUE_SWITCH, 11, 5), 16: (VALUE, 10, 0)})
    t6 = ([(lit('<'), 6, False), (lit('</'), 5, False), (lit('<?'), 2, False),
           (lit('<!'), 3, False), (lit('<!--'), 4, False), (plus(S(WS)), 7, False),
           (CHARREF, 8, False), (plus(S(neg(WS | cs('<&')))), 9, False)],
          {6: (SWITCH, 5, 1), 5: (SWITCH, 4, 1), 2: (SWITCH, 2, 1), 3: (SWITCH, 3, 1),
           4: (SKIP_SWITCH, 0xFFFF, 4), 7: (VALUE, 18, 0), 8: (VALUE, 16, 0), 9: (VALUE, 6, 0)})
    return [t0, t1, t2, t3, t4, t5, t6], 6


def server_page_set():
    t0 = ([(until('%>'), 0, True)], {0: (VALUE_SWITCH, 80, 1)})
    t1 = ([(until('<%'), 2, True), (plus(S(ANY)), 1, False)],
          {2: (VALUE_SWITCH, 82, 0), 1: (VALUE, 81, 0)})
    return [t0, t1], 1


def word_set():
    space = cs(' \t\r\n')
    rules = [(CHARREF, 0, False), (plus(S(CTRL - space)), 1, False),
             (seq(lit('<'), star(S(neg(cs('>')))), lit('>')), 2, True),
             (plus(S(neg(space | CTRL | cs('&<')))), 3, False), (plus(S(space)), 4, False)]
    info = {0: (VALUE, 16, 0), 1: (SKIP, 0xFFFF, 0), 2: (SKIP, 0xFFFF, 0),
            3: (VALUE, 17, 0), 4: (VALUE, 18, 0)}
    return [(rules, info)], 0


def text_line_set():
    graphic = frozenset(range(33, 129))
    sp = cs(' ')
    rules = [(plus(S(graphic)), 0, False), (plus(S(sp)), 1, False),
             (seq(star(S(cs(' \t'))), lit('\t'), star(S(cs(' \t')))), 2, False),
             (alt(lit('\r\n'), lit('\n\r'), lit('\r'), lit('\n')), 3, False)]
    info = {0: (VALUE, 17, 0), 1: (VALUE, 13, 0), 2: (VALUE, 14, 0), 3: (PLAIN, 15, 0)}
    return [(rules, info)], 0
ATOMS = {
    1: 'break', 2: 'else', 3: 'switch', 4: 'case', 5: 'return', 6: 'continue',
    7: 'for', 8: 'void', 9: 'default', 10: 'do', 11: 'if', 12: 'while',
    13: 'this', 14: 'new', 15: 'delete', 16: 'typeof', 17: 'function', 18: 'var',
    19: 'true', 20: 'false', 21: '__litteralstr', 23: 'document', 24: 'bookmarks', 25: 'window',
    26: 'history', 27: 'cart', 28: 'selection', 29: 'location', 30: 'hash', 31: 'voice',
    32: 'index', 33: 'audio', 34: 'BUL_CROSS_RED', 35: 'BUL_CHECK_GREEN', 36: 'BUL_BLUE', 37: 'BUL_HOSPITAL',
    38: 'TYPE_STRING', 39: 'TYPE_POOLED_STRING', 40: 'TYPE_UBYTE', 41: 'TYPE_UINT', 43: 'navigator', 44: 'device',
    46: 'open', 47: 'close', 48: 'increase_font', 49: 'decrease_font', 50: 'goto_page', 51: 'goto_page_relative',
    52: 'goto_first_page', 53: 'goto_last_page', 54: 'goto_toc', 55: 'goto_guide', 56: 'search', 57: 'add',
    58: 'display_list', 59: 'previous', 60: 'next', 61: 'back', 62: 'forward', 63: 'goto',
    64: 'browse', 65: 'display_tip', 66: 'play_music', 67: 'start_recorder', 68: 'play_music_ex', 69: 'index_search',
    70: 'move_table', 71: 'display_bookmark_tip', 72: 'filtered_index_search', 73: 'edit', 74: 'Removeremove', 76: 'dial',
    77: 'reset', 78: 'submit', 79: 'cond_index_search', 81: 'copy', 82: 'highlight', 83: 'annotate',
    84: 'lookup', 85: 'start_popup_viewer', 86: 'start_external_app', 87: 'open_sync', 88: 'goto_random_entry', 89: 'send_to_pda',
    90: 'start_web_browser', 91: 'set_checkpoint', 92: 'goto_checkpoint', 93: 'rearrange', 94: 'register', 95: 'alert',
    96: 'sql_search', 97: 'sql_bullet_search', 98: 'sql_execute', 99: 'export', 100: 'scroll', 101: 'read',
    102: 'say', 103: 'system_play', 104: 'appVersion', 105: 'language', 106: 'seek', 107: 'current_index_entry',
    108: 'OpenDatabase', 109: 'display_wordlist', 110: 'flash_message', 111: 'add_to_wordlist', 112: 'add_entry_to_wordlist', 113: 'clearClear',
    114: 'replace', 115: 'display_search_history', 116: 'play', 117: 'stop', 118: 'set_volume', 119: 'encodeURI',
    120: 'decodeURI', 121: 'encodeURIComponent', 122: 'decodeURIComponent', 123: 'platform', 124: 'screenWidth', 125: 'screenHeight',
    126: 'hasPointer', 127: 'hasNumericKeyboard', 128: 'hasFullKeyboard', 129: 'getenv', 130: 'ideogram_search', 131: 'pause',
    132: 'resume', 133: 'show', 134: 'goto_track', 135: 'gramgrp', 136: 'orth', 138: 'format',
    139: 'Formatted', 140: 'MoveNext', 141: 'MovePrevious', 142: 'BOF', 143: 'EOF', 144: 'MoveFirst',
    145: 'MoveLast', 146: 'anchor', 147: 'url', 148: 'AddNew', 149: 'Delete', 150: 'FindFirst',
    151: 'FindNext', 152: 'MoveRandom', 153: 'Infl', 154: 'Value', 155: 'Count', 156: 'Fields',
    157: 'text', 158: 'href', 159: 'OpenTable', 160: 'AddField', 161: 'RemoveField', 162: 'CreateTable',
    163: 'DropTable', 164: 'CloseTable', 165: 'Save', 166: 'abs', 167: 'acos', 168: 'asin',
    169: 'atan', 170: 'ceil', 171: 'cos', 172: 'exp', 173: 'floor', 174: 'log',
    175: 'round', 176: 'sin', 177: 'sqrt', 178: 'tan', 179: 'max', 180: 'atan2',
    181: 'min', 182: 'pow', 183: 'random', 184: 'toString', 185: 'charAt', 186: 'charCodeAt',
    187: 'indexOf', 188: 'lastIndexOf', 189: 'slice', 190: 'split', 191: 'substring', 192: 'fold',
    193: 'toLowerCase', 194: 'toUpperCase', 195: 'fromCharCode', 197: 'toUTCString', 198: 'toDateString', 199: 'toLocaleString',
    200: 'toLocaleDateString', 201: 'toTimeString', 202: 'toLocaleTimeString', 204: 'getTime', 205: 'getFullYear', 206: 'getMonth',
    207: 'getDate', 208: 'getHours', 209: 'getMinutes', 210: 'getSeconds', 211: 'getMilliseconds', 212: 'getDay',
    213: 'getUTCFullYear', 214: 'getUTCMonth', 215: 'getUTCDate', 216: 'getUTCHours', 217: 'getUTCMinutes', 218: 'getUTCSeconds',
    219: 'getUTCMilliseconds', 220: 'getUTCDay', 221: 'getTimeZoneOffset', 224: 'setTime', 225: 'setFullYear', 226: 'setMonth',
    227: 'setDate', 228: 'setHours', 229: 'setMinutes', 230: 'setSeconds', 231: 'setMilliseconds', 232: 'setUTCFullYear',
    233: 'setUTCMonth', 234: 'setUTCDate', 235: 'setUTCHours', 236: 'setUTCMinutes', 237: 'setUTCSeconds', 238: 'setUTCMilliseconds',
    240: 'parse', 241: 'UTC', 242: 'valueOf', 244: 'eval', 245: 'parseInt', 246: 'parseFloat',
    247: 'isNaN', 248: 'isFinite', 249: 'NaN', 250: 'Infinity', 251: 'undefined', 252: 'setTimeout',
    253: 'clearTimeout', 254: 'setInterval', 255: 'clearInterval', 256: 'scrollIntoView', 257: 'hasFocus', 258: 'focus',
    259: 'blur', 260: 'Array', 261: 'Math', 262: 'Number', 263: 'String', 264: 'Boolean',
    265: 'Date', 266: 'Object', 268: 'E', 269: 'LN10', 270: 'LN2', 271: 'LOG10E',
    272: 'LOG2E', 273: 'PI', 274: 'SQRT1_2', 275: 'SQRT2', 276: 'options', 277: 'checked',
    278: 'value', 279: 'name', 280: 'type', 281: 'length', 282: 'selectedIndex', 283: 'form',
    284: 'source', 285: 'recordset', 288: 'Response', 289: 'Server', 290: 'Request', 291: 'Session',
    292: 'Frameset', 295: 'Contents', 296: 'QueryString', 297: 'Write', 298: 'HTMLEncode', 299: 'URLEncode',
    300: 'End', 301: 'Redirect', 302: 'Use', 303: 'Flush', 304: 'ServerVariables', 305: 'RemoveAll',
    306: 'AppendToLog', 307: 'AddHeader', 308: 'Timeout', 309: 'SessionID', 310: 'Buffer', 311: 'ContentType',
    312: 'Status', 313: 'ScriptTimeout', 314: 'CodePage', 315: 'LCID',
}

# ---------------------------------------------------------------- tries

MARKUP_NAMES = (
    "HTML BODY META LINK TITLE HEAD H1 H2 H3 H4 H5 H6 BIG SMALL U I BOLD B STRONG S STRIKE CODE "
    "SAMP KBD Q CITE VAR EM DFN TT P BR HR BLOCKQUOTE CENTER DIV SPAN UL OL LI DL DT DD TABLE TR "
    "TD TH A SCRIPT IMG ALIGN COLOR BGCOLOR WIDTH HEIGHT SRC CLASS RECINDEX FILEPOS INLINE BORDER "
    "CELLSPACING CELLPADDING REFERENCE METADATA TYPE GUIDE LOGHOST URL ENCODING PREFIX LOGAS THEAD "
    "TFOOT TBODY MAP AREA SUB SUP CLEAN FORM INPUT BUTTON SELECT OPTGROUP OPTION TEXTAREA LABEL "
    "COLSPAN ROWSPAN VALIGN ID BACKGROUND LANG SHAPE COORDS HREF NAME SUMMARY ACTION METHOD ENCTYPE "
    "FOR ACCESSKEY VALUE CHECKED DISABLED READONLY SIZE MAXLENGTH ALT USEMAP TABINDEX MULTIPLE "
    "STYLE MEDIA ONCLICK DC:TITLE DC:LANGUAGE QST:IGNORE QST:PAGEBREAK QST:SECTION QST:PAGE_ROLE "
    "TOPMARGIN LEFTMARGIN RIGHTMARGIN BOTTOMMARGIN HSPACE VSPACE LORECINDEX HIRECINDEX FONT FACE "
    "QST:NU DESCENT BORDERCOLOR QST:FRAMESET ONCHANGE SELECTED QST:TTS PHON ENDFILEPOS QST:DEMOEND "
    "ONSUBMIT ONRESET QST:AUTO-SUBMIT ONLOAD QST:PERSISTENT INPUT_RESTRICT PRE").split()

VALUE_KEYWORDS = [
    ("BLACK SILVER GRAY WHITE MAROON RED PURPLE FUCHSIA GREEN LIME OLIVE YELLOW NAVY BLUE TEAL AQUA", 1),
    ("LEFT CENTER RIGHT JUSTIFY CHAR POETRY", 17),
    ("TOP MIDDLE BOTTOM BASELINE ABSMIDDLE ABSBOTTOM TEXTTOP", 23),
    ("TEXT PASSWORD CHECKBOX RADIO SUBMIT IMAGE RESET BUTTON HIDDEN FILE XML", 30),
    ("MULTIPART/FORM-DATA", 41), ("APPLICATION/X-WWW-FORM-URLENCODED", 42),
    ("X-WWW-FORM-URLENCODED", 42), ("GET POST", 44), ("CIRCLE RECT POLY", 46),
    ("DEFAULT YES NO", 49), ("HIRA KATA LATN", 52),
]


def entity_keys():
    items = dict(html.entities.name2codepoint)
    items['apos'] = 0x27
    order = sorted(set(items.values()))
    assert len(order) == 253
    rank = {cp: i + 1 for i, cp in enumerate(order)}
    return {name: rank[cp] for name, cp in items.items()}, order


def build_trie(keys):
    """Balanced ternary search tree laid out so that the smaller and
    next-character subtrees follow a node and the larger subtree precedes it."""
    def make(items, depth):
        if not items:
            return None
        chars = sorted(set(k[depth] for k, _ in items))
        mid = chars[len(chars) // 2]
        lo = [it for it in items if it[0][depth] < mid]
        hi = [it for it in items if it[0][depth] > mid]
        same = [it for it in items if it[0][depth] == mid]
        value = 0
        rest = []
        for k, v in same:
            if len(k) == depth + 1:
                value = v
            else:
                rest.append((k, v))
        return {'ch': mid, 'value': value, 'lo': make(lo, depth + 1 - 1),
                'hi': make(hi, depth), 'eq': make(rest, depth + 1)}

    def layout(node, out):
        if node is None:
            return None
        hi = layout(node['hi'], out)
        me = len(out)
        out.append(node)
        node['pos'] = me
        lo = layout(node['lo'], out)
        eq = layout(node['eq'], out)
        node['lo_off'] = 0 if lo is None else lo - me
        node['eq_off'] = 0 if eq is None else eq - me
        node['hi_off'] = 0 if hi is None else me - hi
        return me

    items = sorted((k.encode('latin-1'), v) for k, v in keys.items())
    root = make(items, 0)
    out = []
    r = layout(root, out)
    for n in out:
        for f in ('lo_off', 'eq_off', 'hi_off'):
            assert 0 <= n[f] < 65536
    return out, r


def emit_trie(name, keys, w):
    nodes, root = build_trie(keys)
    w('static const TrieNode %s_NODES[%d] = {\n' % (name, len(nodes)))
    for n in nodes:
        w('    {%d, 0, %d, %d, %d, %d},\n' % (n['ch'], n['lo_off'], n['eq_off'], n['hi_off'], n['value']))
    w('};\n')
    w('const TrieNode* const %s = &%s_NODES[%d];\n\n' % (name, name, root))


def emit_set(name, tables, start, w):
    infos = {}
    for _, info in tables:
        for code, v in info.items():
            if code in infos and infos[code] != v:
                raise ValueError('code clash %s %d' % (name, code))
            infos[code] = v
    ncodes = max(infos) + 1
    widths = []
    for ti, (rules, _) in enumerate(tables):
        class_of, rows, width = build_table(rules)
        widths.append(width)
        w('static const uint8_t %s_CLASSES_%d[129] = {' % (name, ti))
        w(','.join(str(c) for c in class_of))
        w('};\n')
        w('static const int8_t %s_MOVES_%d[%d] = {\n' % (name, ti, len(rows) * width))
        for r in rows:
            w('    ' + ','.join(str(x) for x in r) + ',\n')
        w('};\n')
        # Per state, the units that keep it where it is (bit u of ascii, wide
        # for every unit from U+0080): the scanner takes such a run at once;
        # and whether every other unit ends the token.
        w('static const TokenRun %s_RUNS_%d[%d] = {\n' % (name, ti, len(rows)))
        for k, r in enumerate(rows):
            bits = [r[class_of[u]] == k for u in range(129)]
            lo = sum(1 << u for u in range(64) if bits[u])
            hi = sum(1 << (u - 64) for u in range(64, 128) if bits[u])
            # ends: every other unit ends the token before it.
            ends = all(bits[u] or r[class_of[u]] == -1 for u in range(129))
            w('    {{0x%XULL, 0x%XULL}, %d, %d, %d},\n' % (
                lo, hi, 1 if bits[128] else 0, 1 if any(bits) else 0, 1 if ends else 0))
        w('};\n')
        sys.stderr.write('%s table %d: %d classes, %d states\n' % (name, ti, width - 1, len(rows)))
    n = len(tables)
    w('static const int8_t* const %s_TRANSITIONS[%d] = {%s};\n' % (
        name, n, ', '.join('%s_MOVES_%d' % (name, i) for i in range(n))))
    w('static const uint8_t* const %s_CLASS_TABLES[%d] = {%s};\n' % (
        name, n, ', '.join('%s_CLASSES_%d' % (name, i) for i in range(n))))
    w('static const uint32_t %s_WIDTHS[%d] = {%s};\n' % (name, n, ', '.join(map(str, widths))))
    w('static const TokenRun* const %s_RUN_TABLES[%d] = {%s};\n' % (
        name, n, ', '.join('%s_RUNS_%d' % (name, i) for i in range(n))))
    w('static const TokenInfo %s_INFO[%d] = {\n' % (name, ncodes))
    for c in range(ncodes):
        kind, tid, nxt = infos.get(c, (PLAIN, 0xFFFF, 0))
        w('    {%d, 0x%X, 0, %d, 0},\n' % (kind, tid, nxt))
    w('};\n')
    w('const TokenTableSet %s = {%s_TRANSITIONS, %s_CLASS_TABLES, %s_WIDTHS, %d, %d, %d, %s_INFO,\n'
      '    %s_RUN_TABLES};\n\n' % (name, name, name, name, start, n, ncodes, name, name))


FLAG_NAMES = ((NOT_IMPLEMENTED, 'OPF_NOT_IMPLEMENTED'), (NOT_RUN, 'OPF_NOT_RUN'), (REFERENCE, 'OPF_REFERENCE'),
              (CALL, 'OPF_CALL'))


def token_header():
    """The token codes as one enumeration and the declaration of the operator table."""
    out = []
    w = out.append
    w('// Token codes of the script language, which are also the operator codes of\n')
    w('// compiled code words, and what each operator is. Generated by\n')
    w('// script/tools/gen_token_tables.py; edit the generator, not this file.\n')
    w('#pragma once\n\n#include <cstdint>\n\nnamespace quil {\n\n')
    w('enum ScriptToken : int32_t {\n')
    for code, name, text, _, _, _ in SCRIPT_TOKEN_TABLE:
        w('    TOK_%s = %d, // %s\n' % (name, code, text))
    w('};\n\n')
    first, last = SCRIPT_TOKEN_TABLE[0], SCRIPT_TOKEN_TABLE[-1]
    assert [t[0] for t in SCRIPT_TOKEN_TABLE] == list(range(first[0], last[0] + 1))
    w('constexpr int32_t SCRIPT_TOKEN_FIRST = TOK_%s;\n' % first[1])
    w('constexpr int32_t SCRIPT_TOKEN_LAST = TOK_%s;\n\n' % last[1])
    w('// What the interpreter makes of an operator word.\n')
    w('enum ScriptOperatorFlag : uint8_t {\n')
    w('    OPF_NOT_IMPLEMENTED = %d, // compiled, but refused when run\n' % NOT_IMPLEMENTED)
    w('    OPF_NOT_RUN = %d, // no operator word of a sound program\n' % NOT_RUN)
    w('    OPF_REFERENCE = %d, // the first operand stays a reference\n' % REFERENCE)
    w('    OPF_CALL = %d, // a call: the word\'s second operand counts the arguments\n' % CALL)
    w('};\n\n')
    w('struct ScriptOperatorInfo {\n')
    w('    int8_t arity; // operands; 0 ends an expression\n')
    w('    int8_t precedence;\n')
    w('    uint8_t flags; // ScriptOperatorFlag bits\n')
    w('    const char* name; // as compile errors show it\n')
    w('};\n\n')
    w('// Codes SCRIPT_TOKEN_FIRST to SCRIPT_TOKEN_LAST, in order.\n')
    w('extern const ScriptOperatorInfo SCRIPT_OPERATORS[SCRIPT_TOKEN_LAST - SCRIPT_TOKEN_FIRST + 1];\n\n')
    w('// The entry of a code; a code outside the table (a damaged program) is no operator.\n')
    w('inline const ScriptOperatorInfo& script_operator(int32_t code)\n{\n')
    w('    static constexpr ScriptOperatorInfo NONE = {0, 0, 0, ""};\n')
    w('    if (code < SCRIPT_TOKEN_FIRST || code > SCRIPT_TOKEN_LAST)\n        return NONE;\n')
    w('    return SCRIPT_OPERATORS[code - SCRIPT_TOKEN_FIRST];\n}\n\n')
    w('} // namespace quil\n')
    return ''.join(out)


def emit_operators(w):
    w('const ScriptOperatorInfo SCRIPT_OPERATORS[%d] = {\n' % len(SCRIPT_TOKEN_TABLE))
    for code, name, text, arity, precedence, flags in SCRIPT_TOKEN_TABLE:
        f = ' | '.join(n for bit, n in FLAG_NAMES if flags & bit) or '0'
        w('    {%d, %d, %s, "%s"}, // TOK_%s\n' % (arity, precedence, f, text, name))
    w('};\n\n')


def main():
    out = []
    w = out.append
    w('// Constant scanner automata, keyword tries, script atom names, the script\n')
    w('// operator table and the character entity table. Generated by\n')
    w('// script/tools/gen_token_tables.py; edit the generator, not this file.\n')
    w('#include "script/char_entity_table.h"\n#include "script/keyword_trie.h"\n')
    w('#include "script/script_atoms.h"\n#include "script/script_tokens.h"\n')
    w('#include "script/token_scanner.h"\n\nnamespace quil {\n\n')
    emit_operators(w)
    for name, fn in (('SCRIPT_TOKENS', script_set), ('MARKUP_TOKENS', markup_set),
                     ('SERVER_PAGE_TOKENS', server_page_set), ('WORD_TOKENS', word_set),
                     ('TEXT_LINE_TOKENS', text_line_set)):
        tables, start = fn()
        emit_set(name, tables, start, w)
    ent, order = entity_keys()
    emit_trie('ENTITY_NAME_TRIE', ent, w)
    script_keys = {}
    for k, v in ATOMS.items():
        if v == 'Removeremove':
            script_keys['Remove'] = k
            script_keys['remove'] = k
        elif v == 'clearClear':
            script_keys['clear'] = k
            script_keys['Clear'] = k
        else:
            script_keys[v] = k
    emit_trie('SCRIPT_NAME_TRIE', script_keys, w)
    emit_trie('MARKUP_NAME_TRIE', {k: i + 1 for i, k in enumerate(MARKUP_NAMES)}, w)
    vk = {}
    for words, first in VALUE_KEYWORDS:
        for i, k in enumerate(words.split()):
            vk[k] = first + i
    assert len(vk) == 54
    emit_trie('VALUE_KEYWORD_TRIE', vk, w)
    # Atom names: one run of characters, atom n spans offsets[n] .. offsets[n + 1].
    chars = []
    offsets = []
    for n in range(SCRIPT_ATOM_COUNT):
        offsets.append(len(chars))
        chars.extend(ATOMS.get(n, ''))
    offsets.append(len(chars))
    w('static const char16_t SCRIPT_ATOM_CHARS[%d] = {\n' % len(chars))
    for i in range(0, len(chars), 24):
        w('    ' + ','.join("u'%s'" % c for c in chars[i:i + 24]) + ',\n')
    w('};\n')
    w('static const uint16_t SCRIPT_ATOM_OFFSETS[%d] = {\n' % len(offsets))
    for i in range(0, len(offsets), 16):
        w('    ' + ','.join(str(o) for o in offsets[i:i + 16]) + ',\n')
    w('};\n')
    w('const char16_t* script_atom_chars() { return SCRIPT_ATOM_CHARS; }\n')
    w('const uint16_t* script_atom_offsets() { return SCRIPT_ATOM_OFFSETS; }\n\n')
    w('const char16_t CHAR_ENTITY_TABLE[254] = {\n    0,')
    for i, cp in enumerate(order):
        w('0x%04X,' % cp + ('\n    ' if i % 12 == 10 else ''))
    w('\n};\n\n} // namespace quil\n')
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    with open(os.path.join(folder, 'token_tables_data.cpp'), 'w') as f:
        f.write(''.join(out))
    header = os.path.join(folder, 'script_tokens.h')
    with open(header, 'w') as f:
        f.write(token_header())
    # The header is read like any other: laid out as the tree's format wants.
    if shutil.which('clang-format'):
        subprocess.run(['clang-format', '-i', header], check=True)


SCRIPT_ATOM_COUNT = 322
main()
