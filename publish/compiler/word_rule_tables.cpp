// English and Spanish word-form rule tables and the checked loading step.
#include "publish/compiler/word_rule_tables.h"

#include "database/collation.h"

#include <cstring>

namespace quil {

namespace {

// 265 rules; spaces are dropped and "~" stands for the byte 0.
constexpr char ENGLISH_RULE_SOURCE[]
    = "201a1y0 302aA1y0 301a2iA0 502aA2nn1A 401a2nn1A 502aA2nC1N 401a2nC1N 502aA2mm1A 401a2mm1A "
      "401a2mn1A 502aA2mC1N 401a2mC1N 504aAAA01A 403aAA01A 302aA01A 201a01A 201e1y0 302eA1y0 "
      "301e2iA0 502eA2nn1E 401e2nn1E 502eA2nC1N 401e2nC1N 502eA2mm1E 401e2mm1E 401e2mn1E "
      "502eA2mC1N "
      "401e2mC1N 302ew01E 403ewA01E 504eAAA01E 403eAA01E 302ee01I 302ea01I 302eA01E 52tl1e1$1l "
      "52cl1e1$1l 52bl1e1$1l 31C1e1$0 201e01E 201i1y0 302iA1y0 502iA2nn1I 401i2nn1I 502iA2nC1N "
      "502iA2nC1Y 401i2nC1N 502iA2mm1I 401i2mm1I 401i2mn1I 502iA2mC1N 502iA2mC1Y 401i2mC1N "
      "41$1i1A1Y "
      "41A1i1A1Y 504iAAA01I 403iAA01I 302iA01I 201i01I 201o1y0 302oA1y0 301o2iA0 502oA2nn1O "
      "401o2nn1O 502oA2nC1N 401o2nC1N 502oA2mm1O 401o2mm1O 401o2mn1O 502oA2mC1N 401o2mC1N "
      "504oAAA01O "
      "403oAA01O 302oA01O 201o01O 201u1y0 302uA1y0 301u2iA0 502uA2nn1U 401u2nn1U 502uA2nC1N "
      "401u2nC1N 502uA2mm1U 401u2mm1U 401u2mn1U 502uA2mC1N 401u2mC1N 504uAAA01U 403uAA01U 302uA01U "
      "201u01U 502yA2nn1Y 401y2nn1Y 502yA2nC1Y 401y2nC1N 502yA2mm1Y 401y2mm1Y 401y2mn1Y 502yA2mC1Y "
      "401y2mC1N 504yAAA01Y 403yAA01Y 302yA01Y 201y01Y 302bb01b 52Am1b1$1b 201b01b 402st1l1s "
      "402sc1l1s 402sc1i1s 402sc1e1s 402sc1y1s 503sch02sk 403sch01S 503sth1C1s 302sh01S "
      "61i2st2en1s "
      "502ss2io1S 502ss2ia1s 42oi1s1$0 401s2io1S 401s2io1Z 401s2ia1Z 302ss01s 41A1s1A1z 201s01s "
      "401c2ia1S 501c3iou1C 401c2io1S 502cc2io1C 502cc1e2ks 402cc1e1k 502cc1i2ks 502cc1y2ks "
      "302cc01k "
      "301c1i1s 41$1c1e1s 41$1c1e1k 301c1e1s 301c1y1s 302ck01k 201c1q0 302ch01C 302ch01k "
      "201c01k 41$2kn01n 302kk01k 201k01k 402dg1i1G 402dg1e1G 402dg1y1G 302dd01d 403dth01D "
      "302dj01G 201d01d 302ff01f 201f01f 302gg01g 301g1i1G 301g1i1g 301g1e1G 301g1e1g "
      "301g1y1G 402gn1A1n 502gn1A2gn 402gn1$1n 31i2gh00 42ou2gh00 52ou2gh01f 42au2gh00 52au2gh01f "
      "403gth01T 201g01g 41$2pn01n 41$2ps01s 302ph01f 302pt01t 302pp01p 201p01p 403tch01C "
      "403tsh01C 302th01D 302tt01t 401t2ia1S 401t2io1S 41e1t1$1t 31e1t1$0 201t01t 302nn01n "
      "31A1n1C0 41C1n1m1n 41C1n1C1N 201n01n 302hh01h 21$1h00 31$1h01h 31A1h1$0 31A1h1C0 "
      "21C1h00 31A1h1~0 201h01h 302rr01r 31A1r1$0 41A1r1$1r 503rps1$1r 31A1r1C0 41A1r1C1r "
      "61A1r3ell1r 61A1r3emm1r 61A1r3emn1r 61A1r3enn1r 61A1r3epp1r 61A1r3ett1r 61A1r3ess1r "
      "41A2re1C0 51A2re1C1r "
      "41A2re1$0 51A2re1$1r 201r01r 302qq01k 503que1$1k 201q01k 302mm01m 402mn1$1n 301m1n1m "
      "31A1m1C0 41C1m1C1N 201m01m 302jj01G 201j01G 302vv01v 201v01v 41$2wh01w 302wh01h "
      "41$2wr01r 302ww01w 41A2wk01k 201w1$0 201w1C0 21C1w00 201w01w 402xx02ks 31$1x01s "
      "402xs02ks 402xc02ks 301x02ks 302zz01z 302zh01Z 201z01z 52au2lk01k 52ou2lk01k 41a2lk01k "
      "41o2lk01k 52au2lm01m 52ou2lm01m 41a2lm01m 41o2lm01m 41a2lf01f 51t1l2e$1E 51c1l2e$1E "
      "51b1l2e$1E "
      "52au2lt01t 302ll01l 201l01l 101~00 ";

// 110 rules; spaces are dropped and "~" stands for the byte 0.
constexpr char SPANISH_RULE_SOURCE[]
    = "401a2nC1N 301a1y1A 402aA1y1A 301a1i1A 402aA1i1A 504aAAA01A 403aAA01A 302aA01A 201a01A "
      "401e2nC1N 301e1y1E 402eA1y1E 301e1i1E 402eA1i1E 504eAAA01E 403eAA01E 302eA01E 201e01E "
      "401i2nC1N 301i1y1I 402iA1y1I 504iAAA01j 403iAA01j 302ii01I 31n1i1A0 302iA01j 201i01I "
      "401o2nC1N 301o1y1O 402oA1y1O 301o1i1O 402oA1i1O 504oAAA01O 403oAA01O 302oA01O 201o01O "
      "401u2nC1N 301u1y1U 402uA1y1U 504uAAA01U 403uAA01U 302uA01U 201u01U 31n1y1A0 41C1y1C1I "
      "51C2yy1C1I 302yy01j 201y01j 302bb01b 201b01b 41C2cc01c 502cc1i2ks 502cc1e2ks 602ct2io2ks "
      "302ch01C 301c1C1k 301c1A1k 301c1A1c 201c01k 201d1$0 301d1$1d 302dd01d 201d01d "
      "302ff01f 201f01f 302gg01g 301g1C1g 301g1A1g 301g1A1Q 201g01g 202hh00 101h00 "
      "302jj01Q 201j01Q 302kk01k 201k01k 402ll1C1l 402ll1$1l 302ll01j 302ll01l 201l01l "
      "31A1m1C0 302mm01m 201m01m 31A1n1C0 302nn01n 201n01n 302pp01p 201p01p 302qq01k "
      "201q01k 302rr01R 201r01r 302ss01s 201s01s 302tt01t 201t01t 302vv01b 201v01b "
      "302ww01w 201w01w 402xx02ks 402xs02ks 401x1C2ks 301x1C1s 201x01Q 301x02ks 302zz01c "
      "201z01c 101~00 ";

// Filters a rule literal at compile time. Because "~" puts real zero bytes inside the text, its
// end can only be told from length, never from a terminator; the unused tail of bytes stays zero.
template <uint32_t N> struct RuleText {
    uint8_t bytes[N] = {};
    uint32_t length = 0;
    constexpr explicit RuleText(const char (&source)[N])
    {
        // The bound stops one short of N to leave out the literal's own terminating zero, which
        // would otherwise be counted as rule text.
        for (uint32_t i = 0; i + 1 < N; ++i) {
            if (source[i] == ' ')
                continue;
            bytes[length++] = source[i] == '~' ? 0 : uint8_t(source[i]);
        }
    }
};

constexpr RuleText ENGLISH_RULES(ENGLISH_RULE_SOURCE);
constexpr RuleText SPANISH_RULES(SPANISH_RULE_SOURCE);
// These are the lengths after the spaces are gone, so rewrapping or respacing a literal passes,
// while a lost or added rule character stops the build.
static_assert(ENGLISH_RULES.length == 2317, "English rule text");
static_assert(SPANISH_RULES.length == 893, "Spanish rule text");

// Wraps the array in a struct so that the functions below can return a whole table by value, also
// in constant expressions.
struct Table {
    uint8_t bytes[256] = {};
};

// Letters only: the 1252 sort table without the space and the digits.
Table make_fold()
{
    Table t;
    // Space, digits and whatever the sort table itself maps to 0 all end up as 0. That value is
    // therefore one the fold yields, and it needs a rule like any letter: the last rule of both
    // texts, "101~00", supplies it.
    for (uint32_t i = 0; i < 256; ++i) {
        uint8_t v = SORT_TABLE_1252[i];
        t.bytes[i] = (v == ' ' || (v >= '0' && v <= '9')) ? 0 : v;
    }
    return t;
}

// Both ends are included, so neighbouring ranges in make_classes must not share a value.
constexpr bool in(uint32_t c, uint32_t lo, uint32_t hi)
{
    return c >= lo && c <= hi;
}

// Gives each byte 'A' for a vowel, 'C' for a consonant or 0 for neither. Y counts as a vowel and W
// as a consonant. The ranges break around exceptions: 0xC7 is a consonant between the vowels 0xC6
// and 0xC8, and 0xD7 and 0xF7 fall in no class.
constexpr Table make_classes()
{
    Table t;
    for (uint32_t c = 0; c < 256; ++c) {
        bool vowel = in(c, 0x01, 0x04) || c == 0x41 || c == 0x45 || c == 0x49 || c == 0x4F
            || c == 0x55 || c == 0x59 || c == 0x61 || c == 0x65 || c == 0x69 || c == 0x6F
            || c == 0x75 || c == 0x79 || c == 0x8C || c == 0x9C || c == 0x9F || in(c, 0xC0, 0xC6)
            || in(c, 0xC8, 0xCF) || in(c, 0xD2, 0xD6) || in(c, 0xD8, 0xDD) || in(c, 0xE0, 0xE6)
            || in(c, 0xE8, 0xEF) || in(c, 0xF2, 0xF6) || in(c, 0xF8, 0xFD) || c == 0xFF;
        bool consonant = c == 0x05 || in(c, 0x42, 0x44) || in(c, 0x46, 0x48) || in(c, 0x4A, 0x4E)
            || in(c, 0x50, 0x54) || in(c, 0x56, 0x58) || c == 0x5A || in(c, 0x62, 0x64)
            || in(c, 0x66, 0x68) || in(c, 0x6A, 0x6E) || in(c, 0x70, 0x74) || in(c, 0x76, 0x78)
            || c == 0x7A || c == 0x83 || c == 0x8A || c == 0x8E || c == 0x9A || c == 0x9E
            || c == 0xB5 || c == 0xC7 || in(c, 0xD0, 0xD1) || in(c, 0xDE, 0xDF) || c == 0xE7
            || in(c, 0xF0, 0xF1) || c == 0xFE;
        t.bytes[c] = vowel ? 'A' : consonant ? 'C' : 0;
    }
    return t;
}

// Pairs of a character and its value; every other entry is 0.
template <uint32_t N> constexpr Table make_map(const char (&pairs)[N])
{
    Table t;
    // N counts the terminating zero, so i + 2 < N holds only while a whole pair is left. A
    // character given twice would keep its later value. In the English first-key text the pair
    // "mn" makes 'm' yield 'n', the same value as 'n' itself.
    for (uint32_t i = 0; i + 2 < N; i += 2)
        t.bytes[uint8_t(pairs[i])] = uint8_t(pairs[i + 1]);
    return t;
}

constexpr Table CLASSES = make_classes();
constexpr Table ENGLISH_FIRST
    = make_map("AoCzDtEoGZHrIoNNOoSzTtUoYYZZbbczdtffgghhjjkkllmnnnoopbrrszttvfwwzz");
// The capital vowels A, E, I, O and U have no pair here, nor in the Spanish map below, and so
// yield 0. check_word_rule_text relies on such zeros when it looks at a rule's last field.
constexpr Table ENGLISH_NEXT = make_map("CzDzGZHlSzTzZZbbczdzfbgkhhjhkkllmnnnpbrlsztzvbwhzz");
constexpr Table SPANISH_FIRST = make_map("AoCsEoIoOoQrRrUobbcsdtffggjjkkllmnnnoopprrssttvbww");
constexpr Table SPANISH_NEXT = make_map("CsGZHlQrRrbbcsdsfbgkjjkklrmnnnpbrrsstsvbwb");

const uint8_t* fold()
{
    // Built on the first call and kept for the life of the program, so both languages can hold the
    // same pointer.
    static const Table table = make_fold();
    return table.bytes;
}

} // namespace

const WordRuleTables& english_word_rules()
{
    // The initialisers follow the member order of WordRuleTables. Five of them are plain byte
    // pointers, so two swapped ones would still compile.
    static const WordRuleTables tables {fold(), CLASSES.bytes, ENGLISH_FIRST.bytes,
        ENGLISH_NEXT.bytes, ENGLISH_RULES.bytes, ENGLISH_RULES.length};
    return tables;
}

const WordRuleTables& spanish_word_rules()
{
    static const WordRuleTables tables {fold(), CLASSES.bytes, SPANISH_FIRST.bytes,
        SPANISH_NEXT.bytes, SPANISH_RULES.bytes, SPANISH_RULES.length};
    return tables;
}

const WordRuleTables* word_rules_for_language(int32_t language)
{
    // The bits above the low ten are ignored, so regional variants share one table: 0x0409 and
    // 0x0809 both give 9, and 0x0C0A gives 10.
    switch (language & 0x3FF) {
    case 9:
        return &english_word_rules();
    case 10:
        return &spanish_word_rules();
    default:
        return nullptr;
    }
}

// Works in two passes. The first walks the raw text, checks its form and fills first_rule as it
// goes; the second, run only on a well-formed text, checks that no folded character lacks a rule.
// A content error merely sets a flag, so first_rule is still filled for the whole text.
bool check_word_rule_text(const WordRuleSet& rules, uint8_t* first_rule)
{
    // Done before the first return, so the table reads as "no rule" throughout even when a needed
    // table is absent.
    std::memset(first_rule, 0xFF, FIRST_RULE_TABLE_SIZE);
    const uint8_t* text = rules.rule_text();
    uint32_t length = rules.rule_length();
    const uint8_t* key_next = rules.key_next_table();
    if (!text || !key_next || !rules.fold_table())
        return true;
    auto is_class = [&](uint8_t c) { return c >= rules.class_first() && c <= rules.class_last(); };
    bool invalid = false;
    uint32_t offset = 0;
    while (offset < length) {
        // A rule is one digit for the total, then four fields, each a length digit and that many
        // characters. "302aA1y0" has the total 3 and the fields "", "aA", "y" and "", and takes 5
        // + 3 = 8 bytes.
        uint32_t at = offset + 1;
        uint32_t sum = 0;
        const uint8_t* matched = nullptr;
        uint32_t matched_length = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            // The bound on at comes first, which keeps length - at - 1 from wrapping below zero. A
            // field may reach the very end of the text but not pass it.
            if (at >= length || text[at] < '0' || text[at] > '9'
                || uint32_t(text[at] - '0') > length - at - 1)
                return true; // the rest of the text cannot be walked
            uint32_t n = text[at] - '0';
            const uint8_t* field = text + at + 1;
            uint32_t consonants = 0;
            for (uint32_t i = 0; i < n; ++i) {
                invalid |= field[i] >= '1' && field[i] <= '8';
                consonants += key_next[field[i]] != 0;
            }
            if (k == 1) {
                matched = field;
                matched_length = n;
                // The matched field's first character indexes the first-rule table, so it must be
                // a literal character and not a class letter or the boundary sign. With n at 0,
                // field[0] would already be the next length digit, hence the test.
                invalid |= n > 0 && (is_class(field[0]) || field[0] == rules.boundary());
            }
            // The last field must consist wholly of characters with a next-key value or wholly of
            // ones without. "ks" passes with 2 of 2, and an empty field passes with 0.
            if (k == 3)
                invalid |= consonants != 0 && consonants != n;
            sum += n;
            at += 1 + n;
        }
        // Compares the leading digit with the sum of the four lengths: for "52tl1e1$1l" that is 2
        // + 1 + 1 + 1 = 5.
        invalid |= text[offset] != '0' + sum;
        if (matched_length > 0) {
            uint8_t* entry = first_rule + 2 * matched[0];
            // Offsets are stored high byte first. An unused entry reads 65535, so the first rule
            // met replaces it and later ones, having larger offsets, do not. In the English text
            // 'a' gets 0 from the first rule, and the second, at 7, leaves it alone.
            uint32_t known = uint32_t(entry[0]) << 8 | entry[1];
            if (offset < known) {
                entry[0] = uint8_t(offset >> 8);
                entry[1] = uint8_t(offset);
            }
        }
        offset = at;
    }
    if (invalid)
        return true;
    // Complete: every value the fold table yields has a plain one-letter rule.
    bool yielded[256] = {};
    // Collects the values that folding can produce at all; only these need a rule.
    for (uint32_t c = 0; c < 256; ++c)
        yielded[rules.fold_table()[c]] = true;
    bool covered[256] = {};
    for (uint32_t at = 0; at < length;) {
        RuleFields f;
        if (!rules.parse_rule(at, f))
            break;
        // Only a rule with an empty first and third field and a single matched character counts.
        // "201a01A" covers 'a', whereas "201a1y0" does not, because its third field is "y".
        if (f.length[0] == 0 && f.length[2] == 0 && f.length[1] == 1)
            covered[f.field[1][0]] = true;
        at += f.size;
    }
    // A rule for a value that the fold never yields is harmless and is not looked for.
    for (uint32_t v = 0; v < 256; ++v)
        if (yielded[v] && !covered[v])
            return true;
    return false;
}

bool load_word_rules(int32_t language, WordRuleSet& rules, uint8_t* first_rule, bool& no_tables)
{
    // Falls back to English and still loads fully, so no_tables is the caller's only sign of the
    // substitution; the return value speaks of the check alone.
    const WordRuleTables* tables = word_rules_for_language(language);
    no_tables = tables == nullptr;
    if (!tables)
        tables = &english_word_rules();
    std::memset(first_rule, 0xFF, FIRST_RULE_TABLE_SIZE);
    // first_rule is handed over before it holds any offsets. The check at the end fills the same
    // buffer, which therefore has to outlive the use of rules.
    rules.set_tables(tables->fold, tables->classes, tables->key_first, tables->key_next,
        tables->rules, first_rule);
    rules.set_text_info(tables->rule_length, WORD_RULE_CLASS_FIRST, WORD_RULE_CLASS_LAST,
        WORD_RULE_BOUNDARY, SHORT_KEY_LENGTH);
    rules.set_weights(WORD_RULE_WEIGHTS, WORD_RULE_CUT_BEST, WORD_RULE_CUT_TOP);
    // Must come last: the check reads the text, its length, the class range and the boundary sign
    // back out of rules.
    return check_word_rule_text(rules, first_rule);
}

} // namespace quil
