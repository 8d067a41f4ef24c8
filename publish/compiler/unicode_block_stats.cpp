// The Unicode block statistics of a book's text.
#include "publish/compiler/unicode_block_stats.h"

#include "core/text/code_page.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"

namespace quil {

// Records which Unicode blocks a text uses, with up to four sample characters for each row of this
// table. scan_text turns bytes into code points for add_code_point, which finds the row, sets its
// bit and stores the sample; plain ASCII takes a shorter way through scan_ascii_run. serialise
// packs bitmap and samples into the record. Rows must stay in ascending order without overlap for
// the binary search, with Basic Latin first for the ASCII path. Rows can share a bit, as several
// CJK rows do with 59.
const UnicodeBlock UNICODE_BLOCKS[UNICODE_BLOCK_COUNT] = {
    {0, 0x20, 0x7E, u"Basic Latin"},
    {1, 0xA0, 0xFF, u"Latin-1 Supplement"},
    {2, 0x100, 0x17F, u"Latin Extended-A"},
    {3, 0x180, 0x24F, u"Latin Extended-B"},
    {4, 0x250, 0x2AF, u"IPA Extensions"},
    {5, 0x2B0, 0x2FF, u"Spacing Modifier Letters"},
    {6, 0x300, 0x36F, u"Combining Diacritical Marks"},
    {7, 0x370, 0x3FF, u"Basic Greek"},
    {9, 0x400, 0x4FF, u"Cyrillic"},
    {10, 0x530, 0x58F, u"Armenian"},
    {11, 0x590, 0x5FF, u"Basic Hebrew"},
    {13, 0x600, 0x6FF, u"Basic Arabic"},
    {71, 0x700, 0x74F, u"Syriac"},
    {72, 0x780, 0x7BF, u"Thaana"},
    {15, 0x900, 0x97F, u"Devanagari"},
    {16, 0x980, 0x9FF, u"Bengali"},
    {17, 0xA00, 0xA7F, u"Gurmukhi"},
    {18, 0xA80, 0xAFF, u"Gujarati"},
    {19, 0xB00, 0xB7F, u"Oriya"},
    {20, 0xB80, 0xBFF, u"Tamil"},
    {21, 0xC00, 0xC7F, u"Telugu"},
    {22, 0xC80, 0xCFF, u"Kannada"},
    {23, 0xD00, 0xD7F, u"Malayalam"},
    {73, 0xD80, 0xDFF, u"Sinhala"},
    {24, 0xE00, 0xE7F, u"Thai"},
    {25, 0xE80, 0xEFF, u"Lao"},
    {70, 0xF00, 0xFCF, u"Tibetan"},
    {74, 0x1000, 0x109F, u"Myanmar"},
    {26, 0x10A0, 0x10FF, u"Basic Georgian"},
    {28, 0x1100, 0x11FF, u"Hangul Jamo"},
    {75, 0x1200, 0x12BF, u"Ethiopic"},
    {76, 0x13A0, 0x13FF, u"Cherokee"},
    {77, 0x1400, 0x14DF, u"Canadian Aboriginal Syllabics"},
    {78, 0x1680, 0x169F, u"Ogham"},
    {79, 0x16A0, 0x16FF, u"Runic"},
    {80, 0x1780, 0x17FF, u"Khmer"},
    {81, 0x1800, 0x18AF, u"Mongolian"},
    {29, 0x1E00, 0x1EFF, u"Latin Extended Additional"},
    {30, 0x1F00, 0x1FFF, u"Greek Extended"},
    {31, 0x2000, 0x206F, u"General Punctuation"},
    {32, 0x2070, 0x209F, u"Subscripts and Superscripts"},
    {33, 0x20A0, 0x20CF, u"Currency Symbols"},
    {34, 0x20D0, 0x20FF, u"Combining Diacritical Marks for Symbols"},
    {35, 0x2100, 0x214F, u"Letter-like Symbols"},
    {36, 0x2150, 0x218F, u"Number Forms"},
    {37, 0x2190, 0x21FF, u"Arrows"},
    {38, 0x2200, 0x22FF, u"Mathematical Operators"},
    {39, 0x2300, 0x23FF, u"Miscellaneous Technical"},
    {40, 0x2400, 0x243F, u"Control Pictures"},
    {41, 0x2440, 0x245F, u"Optical Character Recognition"},
    {42, 0x2460, 0x24FF, u"Enclosed Alphanumerics"},
    {43, 0x2500, 0x257F, u"Box Drawing"},
    {44, 0x2580, 0x259F, u"Block Elements"},
    {45, 0x25A0, 0x25FF, u"Geometric Shapes"},
    {46, 0x2600, 0x26FF, u"Miscellaneous Symbols"},
    {47, 0x2700, 0x27BF, u"Dingbats"},
    {82, 0x2800, 0x28FF, u"Braille"},
    {59, 0x2E80, 0x2EFF, u" CJK Radicals Supplement},"},
    {59, 0x2F00, 0x2FDF, u" Kangxi Radicals},"},
    {59, 0x2FF0, 0x2FFF, u" Ideographic Description},"},
    {48, 0x3000, 0x303F, u"Chinese, Japanese, and Korean (CJK) Symbols and Punctuation"},
    {49, 0x3040, 0x309F, u"Hiragana"},
    {50, 0x30A0, 0x30FF, u"Katakana"},
    {51, 0x3100, 0x312F, u"Bopomofo"},
    {52, 0x3130, 0x318F, u"Hangul Compatibility Jamo"},
    {53, 0x3190, 0x319F, u"CJK Miscellaneous"},
    {51, 0x31A0, 0x31BF, u"Extended Bopomofo},"},
    {54, 0x3200, 0x32FF, u"Enclosed CJK Letters and Months"},
    {55, 0x3300, 0x33FF, u"CJK Compatibility"},
    {59, 0x3400, 0x4DBF, u"CJK Unified Ideograph Extension A"},
    {59, 0x4E00, 0x9FFF, u"CJK Unified Ideographs"},
    {83, 0xA000, 0xA48C, u"Yi, Yi Radicals"},
    {56, 0xAC00, 0xD7A3, u"Hangul"},
    {57, 0xD800, 0xDFFF, u"Surrogates."},
    {60, 0xE000, 0xF8FF, u"Private Use Area"},
    {61, 0xF900, 0xFAFF, u"CJK Compatibility Ideographs"},
    {62, 0xFB00, 0xFB4F, u"Alphabetic Presentation Forms"},
    {63, 0xFB50, 0xFDFF, u"Arabic Presentation Forms-A"},
    {64, 0xFE20, 0xFE2F, u"Combining Half Marks"},
    {65, 0xFE30, 0xFE4F, u"CJK Compatibility Forms"},
    {66, 0xFE50, 0xFE6F, u"Small Form Variants"},
    {67, 0xFE70, 0xFEFE, u"Arabic Presentation Forms-B"},
    {68, 0xFF00, 0xFFEF, u"Halfwidth and Fullwidth Forms"},
    {69, 0xFFF0, 0xFFFD, u"Specials"},
    {128, 0x10000, 0x1007F, u"Linear B syllabary"},
    {129, 0x10080, 0x100FF, u"Linear B ideograms"},
    {130, 0x10100, 0x1013F, u"Aegean numbers"},
    {131, 0x10140, 0x1018F, u"Ancient greek numbers"},
    {132, 0x10300, 0x1032F, u"Old Italic"},
    {133, 0x10330, 0x1034F, u"Gothic"},
    {134, 0x10380, 0x1039F, u"Ugaritic"},
    {135, 0x103A0, 0x103DF, u"Old Persian"},
    {136, 0x10400, 0x1044F, u"Deseret"},
    {137, 0x10450, 0x1047F, u"Shavian"},
    {138, 0x10480, 0x104AF, u"Osmanya"},
    {139, 0x10800, 0x1083F, u"Cypriot syllabary"},
    {140, 0x10A00, 0x10A5F, u"Kharatoshi"},
    {160, 0x1D000, 0x1D0FF, u"Byzantine musical"},
    {161, 0x1D100, 0x1D1FF, u"Western musical"},
    {162, 0x1D300, 0x1D35F, u"Tai Xuan Jing symbols"},
    {163, 0x1D400, 0x1D7FF, u"Mathematical alphanumeric symbols"},
    {176, 0x20000, 0x2A6DF, u"CJK ideographs extension B"},
    {177, 0x2F800, 0x2FA1F, u"Compatibility ideographs supplement"},
    {192, 0xF0000, 0xFFFFD, u"Suppl. private use area A"},
    {224, 0x100000, 0x10FFFD, u"Suppl. private use area B"},
};

namespace {

// No row of the table has this bit, yet reset sets it, so it is on even in the record of an empty
// text: byte 15, value 0x80.
constexpr uint32_t UNUSED_BIT = 127;

std::u16string hex(uint32_t v)
{
    String text(u"");
    text.append_unsigned(v, 16);
    text.select_all();
    return utf16_of(text);
}

} // namespace

// A sample of 0 means a free slot, so clearing the samples empties them. m_last_row stays as it
// is, because it is only a first guess that add_code_point checks against the row's range.
void UnicodeBlockStats::reset()
{
    for (uint8_t& b : m_bitmap)
        b = 0;
    m_bitmap[UNUSED_BIT / 8] = uint8_t(1u << (UNUSED_BIT % 8));
    for (auto& row : m_samples)
        for (uint32_t& s : row)
            s = 0;
    for (uint32_t& c : m_cursors)
        c = 0;
    m_record.clear();
    m_record.shrink_to_fit();
    m_messages.clear();
}

// Adds to what earlier calls have gathered; only reset starts afresh. Text in a code page other
// than Windows-1252 and UTF-8 brings the opening message and nothing else, and the result is still
// true.
bool UnicodeBlockStats::scan_text(const uint8_t* bytes, uint32_t length, int32_t code_page)
{
    m_messages.push_back({MESSAGE_SCANNING_BLOCKS, {}});
    if (code_page != 1252 && code_page != 65001)
        return true;
    for (uint32_t i = 0; i < length;) {
        // The run takes at least this one byte, because scan_ascii_run goes on under the same
        // test, so the loop moves forward.
        if (bytes[i] < 0x80 && bytes[i] != '&') {
            i = scan_ascii_run(bytes, length, i);
            continue;
        }
        if (bytes[i] == '&') {
            uint32_t taken = 0;
            uint32_t c = decode_entity(bytes + i, length - i, taken);
            // Both values must be nonzero, since a zero length would keep i in place for ever.
            // Otherwise the ampersand counts as itself and the text after it is read as usual.
            if (c && taken) {
                add_code_point(c);
                i += taken;
                continue;
            }
            add_code_point('&');
            ++i;
            continue;
        }
        if (code_page == 1252) {
            // Only 0x80 to 0x9F differ from Unicode in this code page: 0x80 becomes U+20AC, while
            // 0xE9 is already U+00E9.
            add_code_point(
                bytes[i] >= 0x80 && bytes[i] <= 0x9F ? cp1252_to_unicode(bytes[i]) : bytes[i]);
            ++i;
            continue;
        }
        // A sequence that is not well formed counts as U+FFFD for its
        // first byte.
        uint32_t c = 0;
        uint32_t taken = utf8_sequence(bytes + i, length - i, c);
        if (taken == 0) {
            c = 0xFFFD;
            taken = 1;
        }
        add_code_point(c);
        i += taken;
    }
    return true;
}

// Returns the index of the first byte that is an ampersand or not ASCII, or length. The first loop
// lasts until Basic Latin has been announced through add_code_point; the second needs only samples
// and cursor. It must replace samples just as add_code_point does, or the record would depend on
// the path taken.
uint32_t UnicodeBlockStats::scan_ascii_run(const uint8_t* bytes, uint32_t length, uint32_t i)
{
    // The first block is Basic Latin: a run of ASCII text keeps its samples
    // and cursor in registers (four scalars, each replaced by selection).
    constexpr uint32_t ROW = 0;
    const UnicodeBlock& block = UNICODE_BLOCKS[ROW];
    uint32_t* samples = m_samples[ROW];
    bool seen = m_bitmap[block.bit / 8] & (1u << (block.bit % 8));
    for (; !seen && i < length && bytes[i] < 0x80 && bytes[i] != '&'; ++i) {
        uint32_t c = bytes[i];
        if (c >= block.first && c <= block.last) {
            add_code_point(c);
            // The loop still steps past this character before it tests the flag, so the second
            // loop does not see it again.
            seen = true;
        }
    }
    // Read only now, because add_code_point above may have changed the samples and the cursor.
    uint32_t s0 = samples[0], s1 = samples[1], s2 = samples[2], s3 = samples[3];
    uint32_t cursor = m_cursors[ROW];
    for (; i < length && bytes[i] < 0x80 && bytes[i] != '&'; ++i) {
        uint32_t c = bytes[i];
        if (c < block.first || c > block.last)
            continue;
        // At most one of the four is replaced, the one under the cursor. After "abcd" the cursor
        // is back at 0, so "e" replaces "a" and the slots hold e, b, c, d.
        bool fresh = s0 != c && s1 != c && s2 != c && s3 != c;
        s0 = fresh && cursor == 0 ? c : s0;
        s1 = fresh && cursor == 1 ? c : s1;
        s2 = fresh && cursor == 2 ? c : s2;
        s3 = fresh && cursor == 3 ? c : s3;
        cursor = (cursor + uint32_t(fresh)) % 4;
    }
    samples[0] = s0;
    samples[1] = s1;
    samples[2] = s2;
    samples[3] = s3;
    m_cursors[ROW] = cursor;
    return i;
}

void UnicodeBlockStats::add_code_point(uint32_t c)
{
    // Control characters and the soft hyphen leave no trace, not even a block bit. This also keeps
    // 0 out of the samples, where it marks a free slot.
    if (c < 0x20 || c == 0xAD)
        return;
    uint32_t lower = 0, upper = UNICODE_BLOCK_COUNT;
    int32_t row = -1;
    // Text stays in one block for long stretches: the last block first.
    const UnicodeBlock& last = UNICODE_BLOCKS[m_last_row];
    if (c >= last.first && c <= last.last)
        row = int32_t(m_last_row);
    // Binary search over the rows from lower to upper - 1, skipped when the guess was right. A
    // character in a gap, such as 0x0800 between 0x7BF and 0x900, leaves row at -1 and is not
    // counted.
    while (row < 0 && lower < upper) {
        uint32_t middle = (lower + upper) / 2;
        if (c < UNICODE_BLOCKS[middle].first)
            upper = middle;
        else if (c <= UNICODE_BLOCKS[middle].last) {
            row = int32_t(middle);
            break;
        } else
            lower = middle + 1;
    }
    if (row < 0)
        return;
    m_last_row = uint32_t(row);
    const UnicodeBlock& block = UNICODE_BLOCKS[row];
    uint8_t& byte = m_bitmap[block.bit / 8];
    uint8_t mask = uint8_t(1u << (block.bit % 8));
    // Rows that share a bit are told once between them: after 0x2E80 has set bit 59, a character
    // at 0x4E00 brings no message, though its own row still keeps samples.
    if (!(byte & mask)) {
        m_messages.push_back({MESSAGE_BLOCK_USED,
            block.name + std::u16string(u" [") + hex(block.first) + u".." + hex(block.last)
                + u"]"});
        byte |= mask;
    }
    // Without branches: whether a character is a sample already is a coin
    // toss in running text.
    uint32_t* samples = m_samples[row];
    uint32_t known = uint32_t(samples[0] == c) | uint32_t(samples[1] == c)
        | uint32_t(samples[2] == c) | uint32_t(samples[3] == c);
    uint32_t& cursor = m_cursors[row];
    // A known character writes the slot's own value back and leaves the cursor alone. Repeats do
    // not renew a sample, so after a, b, c, d, a the next new letter still replaces a.
    samples[cursor] = known ? samples[cursor] : c;
    cursor = (cursor + 1 - known) % 4;
}

// Rebuilds the record at each call, so calling it twice gives the same bytes. The returned
// reference is to m_record, which the next call or reset rewrites. Samples follow in table and
// slot order, not in order of appearance.
const std::vector<uint8_t>& UnicodeBlockStats::serialise()
{
    m_record.assign(m_bitmap, m_bitmap + 32);
    for (uint32_t row = 0; row < UNICODE_BLOCK_COUNT; ++row)
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t c = m_samples[row][k];
            if (!c)
                continue;
            // Seven bits a byte, most significant first, bit 7 on the last.
            uint8_t groups[5];
            uint32_t n = 0;
            do {
                groups[n++] = uint8_t(c & 0x7F);
                c >>= 7;
            } while (c);
            // A sample goes in whole or not at all, so the limit cannot cut a character in two.
            if (m_record.size() + n > RECORD_LIMIT)
                continue;
            // The groups were taken lowest first, so they are written backwards: 0x3B1 splits into
            // 0x31 and 0x07 and is stored as 0x07, 0xB1.
            for (uint32_t g = n; g-- > 0;)
                m_record.push_back(uint8_t(groups[g] | (g == 0 ? 0x80 : 0)));
        }
    return m_record;
}

} // namespace quil
