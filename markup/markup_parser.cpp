// The markup parser: one hand-written state machine in ten modes (XML, HTML
// through an element table, XSL templates, raw blocks, encoding probes, one
// tag, one token at a time). It scans the text's buffer directly (bytes, or
// UTF-16 units) and copies only the selected ranges into node texts. It never
// rejects input: problems become conditions or errors in the document's
// status and parsing goes on. Nothing here recurses, so nesting depth costs
// heap, never C++ stack.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <unordered_set>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text/code_page.h"
#include "markup/html_dtd.h"
#include "markup/markup_chars.h"
#include "markup/markup_document.h"
#include "markup/markup_support.h"

namespace quil {

namespace {

constexpr uint32_t PROGRESS_STEP = 32768;

std::atomic<bool> g_shortcuts {true};

// ASCII name characters: 1 starts a name, 2 continues one.
constexpr uint8_t ASCII_NAME_START = 1, ASCII_NAME_CHAR = 2;
struct AsciiNameTable {
    uint8_t cls[128] = {};
    constexpr AsciiNameTable()
    {
        for (uint32_t c = 0; c < 128; ++c)
            cls[c] = uint8_t((xml_name_start_code(c) ? ASCII_NAME_START : 0)
                | (xml_name_code(c) ? ASCII_NAME_CHAR : 0));
    }
};
constexpr AsciiNameTable ASCII_NAMES;

// ASCII characters that the checks of a run never look at more closely.
struct XmlPlainTable {
    bool plain[128] = {};
    constexpr XmlPlainTable()
    {
        for (uint32_t c = 0x20; c < 0x7F; ++c)
            plain[c] = c != '&' && c != '<' && c != ']';
        plain[9] = plain[10] = plain[13] = true;
    }
};
constexpr XmlPlainTable XML_PLAIN;

// Whether eight bytes are all printable ASCII other than '&', '<' and ']'
// (the line ends and tabs are left to the closer look).
inline bool plain_word(const uint8_t* p)
{
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGH = 0x8080808080808080ull;
    uint64_t w;
    std::memcpy(&w, p, 8);
    auto has_zero = [](uint64_t x) { return (x - ONES) & ~x & HIGH; };
    uint64_t below_blank = (w - ONES * 0x20) & ~w & HIGH; // a byte under 0x20
    uint64_t from_del = (w + ONES * 0x01) | w; // a byte of 0x7F and up
    return !((below_blank | (from_del & HIGH) | has_zero(w ^ (ONES * '&'))
        | has_zero(w ^ (ONES * '<')) | has_zero(w ^ (ONES * ']'))));
}

// The first of bytes [i, b) that is not plain ASCII (plain_word), or b; the
// buffer holds bytes up to limit (at least b), which may be read past b.
inline uint32_t plain_bytes_end(const uint8_t* p, uint32_t i, uint32_t b, uint32_t limit)
{
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
    const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), rb = _mm_set1_epi8(']');
    while (i < b && i + 16 <= limit) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed compares: bytes of 0x80 and up are negative, so below blank.
        __m128i odd = _mm_or_si128(_mm_cmplt_epi8(v, blank), _mm_cmpeq_epi8(v, del));
        odd = _mm_or_si128(odd,
            _mm_or_si128(_mm_cmpeq_epi8(v, amp),
                _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, rb))));
        uint32_t mask = uint32_t(_mm_movemask_epi8(odd));
        if (b - i < 16)
            mask &= (1u << (b - i)) - 1;
        if (mask)
            return i + uint32_t(std::countr_zero(mask));
        i += 16;
    }
    if (i >= b)
        return b;
#endif
    (void)limit;
    while (i + 8 <= b && plain_word(p + i))
        i += 8;
    return i;
}

constexpr bool is_name_char(uint32_t c)
{
    return c < 128 && (ASCII_NAMES.cls[c] & ASCII_NAME_CHAR);
}

// Units equal with ASCII case folded, as name keys compare them.
template <class U> bool names_equal_folded(const U* a, const U* b, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] != b[i] && ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

template <class U> bool ascii_equals(const U* a, uint32_t n, const char* lit)
{
    for (uint32_t i = 0; i < n; ++i, ++lit)
        if (!*lit || uint32_t(a[i]) != uint32_t(uint8_t(*lit)))
            return false;
    return *lit == 0;
}

bool ascii_equals_nocase(const uint8_t* a, uint32_t n, const char* lit)
{
    for (uint32_t i = 0; i < n; ++i, ++lit)
        if (!*lit || ascii_lower(a[i]) != uint8_t(*lit))
            return false;
    return *lit == 0;
}

bool ascii_equals_nocase(const char16_t* a, uint32_t n, const char* lit)
{
    for (uint32_t i = 0; i < n; ++i, ++lit)
        if (!*lit || ascii_lower(a[i]) != uint8_t(*lit))
            return false;
    return *lit == 0;
}

} // namespace

void markup_set_parser_shortcuts(bool on)
{
    g_shortcuts.store(on, std::memory_order_relaxed);
}

bool markup_parser_shortcuts()
{
    return g_shortcuts.load(std::memory_order_relaxed);
}

// Parser over one text; U is the unit type of its buffer.
template <class U> class MarkupParser {
public:
    MarkupParser(MarkupDocument& doc, String& text)
        : m_doc(doc)
        , m_text(text)
    {
        m_buf = reinterpret_cast<const U*>(text.data());
        m_n = text.data() ? text.byte_length() / uint32_t(sizeof(U)) : 0;
        m_mode = doc.m_parse_mode;
        m_dtd = doc.m_dtd;
        m_shortcuts = markup_parser_shortcuts();
        m_xml = !m_dtd && (m_mode == PARSE_XML || m_mode == PARSE_RAW_BLOCKS);
        // Tag soup: a '<' that starts no tag is text. Single-tag parsing
        // keeps no text, so it goes on skipping to the next '<'.
        m_html_text = m_dtd || m_mode == PARSE_HTML_HEAD_CHARSET || m_mode == PARSE_HTML_HEAD
            || m_mode == PARSE_INCREMENTAL;
        if constexpr (sizeof(U) == 1) {
            int32_t tag = text.code_page();
            m_code_page = tag;
            if (tag == CODEPAGE_UTF8)
                m_bytes = BYTES_UTF8;
            else if (tag == CODEPAGE_UNKNOWN)
                m_bytes = BYTES_UNTAGGED;
            else if (double_byte_trail_count(tag, 0x81) >= 0)
                m_bytes = BYTES_DOUBLE;
            else
                m_bytes = BYTES_SINGLE;
        }
    }

    bool run();

private:
    uint32_t byte_of(uint32_t pos) const { return pos * uint32_t(sizeof(U)); }
    bool at_end() const { return m_pos >= m_n; }
    uint32_t ch() const { return m_pos < m_n ? uint32_t(m_buf[m_pos]) : 0; }
    uint32_t ch_at(uint32_t pos) const { return pos < m_n ? uint32_t(m_buf[pos]) : 0; }
    void step()
    {
        if (m_pos < m_n) {
            if (m_buf[m_pos] == U('\n'))
                ++m_doc.m_line;
            ++m_pos;
        }
    }
    void skip_blanks()
    {
        while (m_pos < m_n && is_blank_char(m_buf[m_pos]))
            step();
    }
    // Blanks from pos, without moving the cursor.
    uint32_t after_blanks(uint32_t pos) const
    {
        while (pos < m_n && is_blank_char(m_buf[pos]))
            ++pos;
        return pos;
    }
    // Units of the name character at p, 0 when none is there.
    uint32_t name_unit(uint32_t p, bool start) const
    {
        if (p >= m_n)
            return 0;
        uint32_t c = uint32_t(m_buf[p]);
        if (c < 128)
            return (ASCII_NAMES.cls[c] & (start ? ASCII_NAME_START : ASCII_NAME_CHAR)) ? 1 : 0;
        return wide_name_unit(p, start);
    }
    uint32_t wide_name_unit(uint32_t p, bool start) const;
    // The name that starts at p (blanks not skipped): its end, p when none.
    // Kept in line: it runs for every name, and a call costs more than it.
    [[gnu::always_inline]] uint32_t name_end_at(uint32_t p) const
    {
        uint32_t k = name_unit(p, true);
        if (!k)
            return p;
        p += k;
        while (p < m_n) {
            uint32_t c = uint32_t(m_buf[p]);
            if (c < 128) {
                if (!(ASCII_NAMES.cls[c] & ASCII_NAME_CHAR))
                    break;
                ++p;
                continue;
            }
            k = wide_name_unit(p, false);
            if (!k)
                break;
            p += k;
        }
        return p < m_n ? p : m_n;
    }
    // A name after optional blanks; sets [m_name_start, m_name_end) and
    // returns whether there is one. The cursor does not move.
    bool scan_name()
    {
        uint32_t p = after_blanks(m_pos);
        m_name_start = p;
        m_name_end = name_end_at(p);
        return m_name_end > p;
    }
    // Whether the character after a '<' at lt - 1 opens a tag, a comment or
    // a declaration.
    bool opens_markup(uint32_t p) const
    {
        if (p >= m_n)
            return false;
        uint32_t c = uint32_t(m_buf[p]);
        return c == '/' || c == '!' || c == '?' || name_unit(p, true) != 0;
    }
    // Moves the cursor past the scanned name (counting the blanks before it).
    void past_name()
    {
        // Only the blanks before it can hold line feeds, unless a double-byte
        // character took a line feed for its trail byte.
        uint32_t plain_from = m_bytes == BYTES_DOUBLE ? m_name_end : m_name_start;
        while (m_pos < plain_from)
            step();
        m_pos = m_name_end > m_pos ? m_name_end : m_pos;
    }
    bool name_is(const char* lit) const
    {
        return ascii_equals_nocase(m_buf + m_name_start, m_name_end - m_name_start, lit);
    }
    // A new start tag repeats none of the names of the one before.
    void forget_attribute_names()
    {
        m_attribute_count = 0;
        if (m_attribute_set_used) {
            m_attribute_set.clear();
            m_attribute_set_used = false;
        }
    }
    bool name_starts_xsl() const
    {
        uint32_t n = m_name_end - m_name_start;
        return n >= 4 && ascii_equals_nocase(m_buf + m_name_start, 4, "xsl:");
    }
    // Selects units [a, b) of the text as its range.
    String& select(uint32_t a, uint32_t b)
    {
        m_text.set_range(byte_of(a), byte_of(b));
        return m_text;
    }
    String& name_text() { return select(m_name_start, m_name_end); }
    // Adds a node of kind under the current element with units [a, b) as
    // its text (an element's or attribute's name), as add_text,
    // add_element and add_attribute_node do.
    uint32_t add_node(int32_t kind, uint32_t a, uint32_t b)
    {
        String& t = select(a, b);
        if (m_shortcuts) {
            uint32_t i
                = m_doc.add_quick(current(), kind, t, byte_of(a), byte_of(b), byte_of(m_tag_start));
            if (i != NO_NODE)
                return i;
        }
        if (kind == NODE_TEXT)
            return m_doc.add_text(current(), t, false);
        if (kind == NODE_ATTRIBUTE)
            return m_doc.add_attribute_node(current(), t);
        return m_doc.add_element(
            current(), t, byte_of(m_tag_start), NO_POSITION, kind == NODE_END_TAG);
    }
    void count_lines(uint32_t a, uint32_t b)
    {
        if constexpr (sizeof(U) == 1) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(m_buf) + a;
            const uint8_t* e = reinterpret_cast<const uint8_t*>(m_buf) + b;
            while (
                (p = static_cast<const uint8_t*>(std::memchr(p, '\n', size_t(e - p)))) != nullptr) {
                ++m_doc.m_line;
                ++p;
            }
        } else {
            for (uint32_t i = a; i < b; ++i)
                if (m_buf[i] == U('\n'))
                    ++m_doc.m_line;
        }
    }
    // Next occurrence of unit c at or after pos, m_n when none.
    uint32_t find(uint32_t pos, U c) const
    {
        if (pos >= m_n)
            return m_n;
        if constexpr (sizeof(U) == 1) {
            const void* hit = std::memchr(m_buf + pos, int(c), m_n - pos);
            return hit ? uint32_t(static_cast<const U*>(hit) - m_buf) : m_n;
        } else {
            for (uint32_t i = pos; i < m_n; ++i)
                if (m_buf[i] == c)
                    return i;
            return m_n;
        }
    }
    // The '>' of "cc>" after the cursor ("-->", "]]>"), m_n when none.
    uint32_t find_closer(U c) const
    {
        for (uint32_t p = m_pos;;) {
            uint32_t gt = find(p, U('>'));
            if (gt >= m_n)
                return m_n;
            if (gt >= m_pos + 2 && m_buf[gt - 1] == c && m_buf[gt - 2] == c)
                return gt;
            p = gt + 1;
        }
    }
    // Moves the cursor to target counting line feeds.
    void move_to(uint32_t target)
    {
        if (target > m_n)
            target = m_n;
        if (target > m_pos)
            count_lines(m_pos, target);
        m_pos = target;
    }

    uint32_t current() const { return m_doc.m_current; }
    MarkupNode& node(uint32_t i) { return m_doc.node_unchecked(i); }
    void set_current_to_top() { m_doc.m_current = m_doc.open_count() ? m_doc.open_top() : 0; }
    void report_progress();

    void state_0();
    void state_1();
    void state_2();
    void end_text(uint32_t start);
    uint32_t run_end(uint32_t pos, uint8_t stop, uint32_t& odd, uint32_t& lines) const;
    void xml_content();
    bool boundary(int32_t state)
    {
        m_state = state;
        if (m_doc.m_progress)
            report_progress();
        return m_state != 7 && m_text.ok();
    }
    void start_element();
    void raw_text_rules();
    void end_element();
    void state_5();
    void attribute_name();
    void mark_self_closing();
    void start_tag_end();
    void attribute_value(uint32_t a, uint32_t b, bool quoted);
    void store_attribute_value(uint32_t a, uint32_t b);
    void state_8();
    void state_10();
    void state_12();
    void state_11();
    void state_13();
    void state_14();
    void finish_declaration(uint32_t end, int32_t next_state);
    uint32_t doctype_end() const;
    bool xml_declaration_ok(uint32_t p, uint32_t q) const;
    void check_xml_run(uint32_t a, uint32_t b, uint32_t checks);
    uint32_t reference_end(uint32_t p) const;
    void check_declaration(uint32_t end, bool doctype);
    void check_attribute_name();
    void bad_tag_char();
    void unterminated_declaration();
    void state_15();
    void state_16();
    void state_17();

    MarkupDocument& m_doc;
    String& m_text;
    const U* m_buf;
    uint32_t m_n;
    uint32_t m_pos = 0;
    int32_t m_mode;
    HtmlDtd* m_dtd;
    int32_t m_state = 0;
    uint32_t m_tag_start = 0; // unit index of the '<'
    uint32_t m_mark = 0; // unit index where the pending text starts
    uint32_t m_name_start = 0, m_name_end = 0;
    uint32_t m_tag_node = NO_NODE; // element of the tag being read
    bool m_end_tag = false; // single-tag mode: the tag is an end tag
    bool m_token_read = false; // incremental mode
    bool m_skip_attributes = false; // the start tag was dropped or not stored
    uint32_t m_introducer = 0;
    uint32_t m_next_report = 0;
    bool m_cancelled = false;
    bool m_shortcuts = true;
    uint32_t m_attribute_node = NO_NODE; // the attribute whose value comes next

    // Well-formedness checks that only record conditions (the tree is what
    // the tolerant rules make of the input).
    bool m_xml = false; // strict XML rules: no element table, modes 0 and 2
    bool m_html_text = false; // a '<' that starts no tag is text
    uint32_t m_text_from = NO_NODE; // a text run that starts at a '<' read as text
    bool m_document_element = false; // an element was added under the root
    bool m_doctype = false; // a DOCTYPE was read in this parse
    int32_t m_condition_at_start = 0;
    uint32_t m_text_begin = 0; // first unit after a byte-order mark
    // The start tag's names so far, kept in the parser: a parser lives for
    // one piece, and most pieces are one start tag.
    // (Left unset: only the first m_attribute_count are read.)
    static constexpr uint32_t FEW_ATTRIBUTES = 16;
    struct NameSpan {
        uint32_t start, end;
    };
    NameSpan m_attribute_names[FEW_ATTRIBUTES];
    uint32_t m_attribute_count = 0;
    std::unordered_set<uint64_t> m_attribute_set; // the same for tags with many
    bool m_attribute_set_used = false;
    // How the bytes of an 8-bit text form characters.
    enum ByteKind : uint8_t { BYTES_UTF8, BYTES_UNTAGGED, BYTES_SINGLE, BYTES_DOUBLE };
    ByteKind m_bytes = BYTES_UTF8;
    int32_t m_code_page = CODEPAGE_UNKNOWN;
};

// Checks over a run of units.
constexpr uint32_t CHECK_CHARS = 0; // characters XML does not allow
constexpr uint32_t CHECK_REFERENCES = 1; // a '&' that starts no reference
constexpr uint32_t CHECK_LT = 2; // a '<' (attribute values)
constexpr uint32_t CHECK_CDATA_END = 4; // "]]>" (text)

template <class U> uint32_t MarkupParser<U>::wide_name_unit(uint32_t p, bool start) const
{
    uint32_t cp = 0, len = 1;
    if constexpr (sizeof(U) == 2) {
        cp = m_buf[p];
        if (cp >= 0xD800 && cp <= 0xDBFF && p + 1 < m_n && m_buf[p + 1] >= 0xDC00
            && m_buf[p + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(m_buf[p + 1]) - 0xDC00);
            len = 2;
        }
    } else {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(m_buf) + p;
        switch (m_bytes) {
        case BYTES_UTF8:
        case BYTES_UNTAGGED:
            len = utf8_sequence(b, m_n - p, cp);
            if (len)
                break;
            if (m_bytes == BYTES_UTF8)
                return 0;
            [[fallthrough]];
        case BYTES_SINGLE:
            // The letters of the Latin and Cyrillic pages stand at 0xC0 and up.
            return b[0] >= 0xC0 && b[0] != 0xD7 && b[0] != 0xF7 ? 1 : 0;
        case BYTES_DOUBLE: {
            // A character of the page, its trail bytes with it.
            int32_t trail = double_byte_trail_count(m_code_page, b[0]);
            len = 1 + uint32_t(trail > 0 ? trail : 0);
            return p + len <= m_n ? len : 0;
        }
        }
    }
    return (start ? xml_name_start_code(cp) : xml_name_code(cp)) ? len : 0;
}

// Records what XML does not allow in a run of units: characters outside
// its set, and by the checks asked a '&' that starts no reference, a '<'
// or "]]>".
template <class U> void MarkupParser<U>::check_xml_run(uint32_t a, uint32_t b, uint32_t checks)
{
    for (uint32_t i = a; i < b; ++i) {
        // Most units are plain characters: skip them without looking closer,
        // eight bytes at a time where the text is bytes.
        if constexpr (sizeof(U) == 1)
            i = plain_bytes_end(reinterpret_cast<const uint8_t*>(m_buf), i, b, m_n);
        while (i < b && uint32_t(m_buf[i]) < 128 && XML_PLAIN.plain[uint32_t(m_buf[i])])
            ++i;
        if (i >= b)
            break;
        uint32_t c = uint32_t(m_buf[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '&') {
                if (checks & CHECK_REFERENCES) {
                    uint32_t e = reference_end(i);
                    if (e == i)
                        m_doc.set_condition(MARKUP_COND_BARE_AMPERSAND);
                    else
                        i = e - 1;
                }
            } else if (c == '<') {
                if (checks & CHECK_LT)
                    m_doc.set_condition(MARKUP_COND_BAD_CHARACTER);
            } else if (c == ']' && (checks & CHECK_CDATA_END) && i + 2 < b && m_buf[i + 1] == U(']')
                && m_buf[i + 2] == U('>')) {
                m_doc.set_condition(MARKUP_COND_BAD_CHARACTER);
            }
            continue;
        }
        if (c < 0x20) {
            if (c != 9 && c != 10 && c != 13)
                m_doc.set_condition(MARKUP_COND_BAD_CHARACTER);
            continue;
        }
        if constexpr (sizeof(U) == 2) {
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < b && m_buf[i + 1] >= 0xDC00
                && m_buf[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
                m_doc.set_condition(MARKUP_COND_BAD_CHARACTER);
        } else if (m_bytes == BYTES_UTF8 && c >= 0x80) {
            uint32_t cp = 0;
            uint32_t len = utf8_sequence(reinterpret_cast<const uint8_t*>(m_buf) + i, b - i, cp);
            if (!len || !xml_char_allowed(cp)) {
                m_doc.set_condition(MARKUP_COND_BAD_CHARACTER);
                continue;
            }
            i += len - 1;
        }
    }
}

// The end of the reference at the '&' at p ("&name;", "&#n;", "&#xh;"), p
// when there is none. A reference to a character XML does not allow counts
// as a bad character.
template <class U> uint32_t MarkupParser<U>::reference_end(uint32_t p) const
{
    uint32_t q = p + 1;
    if (q < m_n && m_buf[q] == U('#')) {
        ++q;
        bool hex = q < m_n && m_buf[q] == U('x');
        if (hex)
            ++q;
        uint32_t value = 0, digits = 0;
        for (; q < m_n; ++q, ++digits) {
            uint32_t c = uint32_t(m_buf[q]);
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && ((c | 32) >= 'a' && (c | 32) <= 'f'))
                d = (c | 32) - 'a' + 10;
            else
                break;
            value = value * (hex ? 16 : 10) + d;
            if (value > 0x10FFFF)
                value = 0x110000;
        }
        if (!digits || q >= m_n || m_buf[q] != U(';'))
            return p;
        if (!xml_char_allowed(value))
            m_doc.set_condition(MARKUP_COND_BAD_CHARACTER);
        return q + 1;
    }
    // The reference books use most, settled without the name scan.
    if (q + 4 <= m_n && m_buf[q] == U('a') && m_buf[q + 1] == U('m') && m_buf[q + 2] == U('p')
        && m_buf[q + 3] == U(';'))
        return q + 4;
    uint32_t e = name_end_at(q);
    if (e == q || e >= m_n || m_buf[e] != U(';'))
        return p;
    // Without a DOCTYPE only the five XML entities are declared.
    if (!m_doctype && !ascii_equals(m_buf + q, e - q, "amp")
        && !ascii_equals(m_buf + q, e - q, "lt") && !ascii_equals(m_buf + q, e - q, "gt")
        && !ascii_equals(m_buf + q, e - q, "quot") && !ascii_equals(m_buf + q, e - q, "apos"))
        return p;
    return e + 1;
}

// Attribute names repeat in a start tag: compared by their folded keys,
// linearly for the usual few and through a set for tags with many.
template <class U> void MarkupParser<U>::check_attribute_name()
{
    auto key_of = [this](uint32_t a, uint32_t b) {
        return markup_name_key(reinterpret_cast<const uint8_t*>(m_buf + a),
            (b - a) * uint32_t(sizeof(U)), sizeof(U) == 2);
    };
    bool seen = false;
    if (m_attribute_count < FEW_ATTRIBUTES) {
        // The names themselves, folded, for the usual few: most tags have
        // one attribute and need no key at all.
        uint32_t n = m_name_end - m_name_start;
        for (uint32_t i = 0; i < m_attribute_count; ++i) {
            auto [a, b] = m_attribute_names[i];
            if (b - a == n && names_equal_folded(m_buf + a, m_buf + m_name_start, n)) {
                seen = true;
                break;
            }
        }
        m_attribute_names[m_attribute_count++] = {m_name_start, m_name_end};
        if (m_attribute_count == FEW_ATTRIBUTES) {
            m_attribute_set_used = true;
            for (auto [a, b] : m_attribute_names)
                m_attribute_set.insert(key_of(a, b));
        }
    } else {
        seen = !m_attribute_set.insert(key_of(m_name_start, m_name_end)).second;
    }
    if (seen)
        m_doc.set_condition(MARKUP_COND_DUPLICATE_ATTRIBUTE);
}

// The '>' that ends a DOCTYPE: the brackets of its internal subset counted,
// quotes and the subset's comments and processing instructions honoured;
// m_n when the input ends first.
template <class U> uint32_t MarkupParser<U>::doctype_end() const
{
    uint32_t depth = 0;
    uint32_t quote = 0;
    for (uint32_t p = m_pos; p < m_n; ++p) {
        uint32_t c = uint32_t(m_buf[p]);
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth)
                --depth;
        } else if (c == '>') {
            if (!depth)
                return p;
        } else if (c == '<' && depth && p + 3 < m_n && m_buf[p + 1] == U('!')
            && m_buf[p + 2] == U('-') && m_buf[p + 3] == U('-')) {
            uint32_t q = p + 4;
            while (q + 2 < m_n
                && !(m_buf[q] == U('-') && m_buf[q + 1] == U('-') && m_buf[q + 2] == U('>')))
                ++q;
            if (q + 2 >= m_n)
                return m_n;
            p = q + 2;
        } else if (c == '<' && depth && p + 1 < m_n && m_buf[p + 1] == U('?')) {
            uint32_t q = p + 2;
            while (q + 1 < m_n && !(m_buf[q] == U('?') && m_buf[q + 1] == U('>')))
                ++q;
            if (q + 1 >= m_n)
                return m_n;
            p = q + 1;
        }
    }
    return m_n;
}

// The pseudo-attributes of an XML declaration in [p, q) (after "xml", up to
// the closing '?'): version, then optionally encoding and standalone.
template <class U> bool MarkupParser<U>::xml_declaration_ok(uint32_t p, uint32_t q) const
{
    int step = 0; // 0 version, 1 encoding, 2 standalone
    while (true) {
        uint32_t b = p;
        while (p < q && is_blank_char(m_buf[p]))
            ++p;
        if (p >= q)
            return step > 0;
        if (p == b)
            return false; // a blank before each pseudo-attribute
        uint32_t e = name_end_at(p);
        if (e == p || e > q)
            return false;
        const char* names[] = {"version", "encoding", "standalone"};
        int which = -1;
        for (int k = step; k < 3; ++k)
            if (e - p == std::strlen(names[k])
                && std::equal(m_buf + p, m_buf + e, names[k],
                    [](U x, char y) { return uint32_t(x) == uint32_t(uint8_t(y)); }))
                which = k;
        if (which < 0 || (step == 0 && which != 0))
            return false;
        p = after_blanks(e);
        if (p >= q || m_buf[p] != U('='))
            return false;
        p = after_blanks(p + 1);
        if (p >= q || (m_buf[p] != U('"') && m_buf[p] != U('\'')))
            return false;
        U quote = m_buf[p];
        uint32_t v = ++p;
        while (p < q && m_buf[p] != quote)
            ++p;
        if (p >= q)
            return false;
        uint32_t n = p - v;
        ++p;
        auto is = [&](const char* lit) {
            return n == std::strlen(lit) && ascii_equals_nocase(m_buf + v, n, lit)
                && std::equal(m_buf + v, m_buf + v + n, lit,
                    [](U x, char y) { return uint32_t(x) == uint32_t(uint8_t(y)); });
        };
        if (which == 0) {
            // "1." and digits
            if (n < 3 || m_buf[v] != U('1') || m_buf[v + 1] != U('.'))
                return false;
            for (uint32_t k = v + 2; k < v + n; ++k)
                if (m_buf[k] < U('0') || m_buf[k] > U('9'))
                    return false;
        } else if (which == 1) {
            uint32_t c0 = n ? uint32_t(m_buf[v]) : 0;
            if (!((c0 | 32) >= 'a' && (c0 | 32) <= 'z'))
                return false;
            for (uint32_t k = v + 1; k < v + n; ++k) {
                uint32_t c = uint32_t(m_buf[k]);
                if (!(((c | 32) >= 'a' && (c | 32) <= 'z') || (c >= '0' && c <= '9') || c == '.'
                        || c == '_' || c == '-'))
                    return false;
            }
        } else if (!is("yes") && !is("no")) {
            return false;
        }
        step = which + 1;
    }
}

// A declaration or processing instruction [m_mark, end) under XML rules.
template <class U> void MarkupParser<U>::check_declaration(uint32_t end, bool doctype)
{
    bool ok = true;
    if (m_introducer == '?') {
        // A target name right after "<?", a blank or the end after it, and
        // "?>" at the end. The target "xml" in any case is reserved for the
        // declaration at the very start of the document.
        uint32_t t = m_mark + 1;
        uint32_t te = name_end_at(t);
        ok = te > t && end > t && m_buf[end - 1] == U('?') && te < end;
        if (ok && te < end - 1 && !is_blank_char(m_buf[te]))
            ok = false;
        if (ok && ascii_equals_nocase(m_buf + t, te - t, "xml"))
            ok = m_buf[t] == U('x') && m_buf[t + 1] == U('m') && m_buf[t + 2] == U('l')
                && m_tag_start == m_text_begin && xml_declaration_ok(te, end - 1);
        if (te < end)
            check_xml_run(te, end, CHECK_CHARS);
    } else if (doctype) {
        // One DOCTYPE, before the document element.
        ok = !m_doctype && !m_document_element;
        m_doctype = true;
    } else {
        // Other declarations belong inside a DOCTYPE's subset.
        ok = false;
    }
    if (!ok)
        m_doc.set_condition(MARKUP_COND_BAD_DECLARATION);
}

template <class U> void MarkupParser<U>::report_progress()
{
    if (!m_doc.m_progress)
        return;
    uint32_t b = byte_of(m_pos);
    if (b < m_next_report)
        return;
    m_next_report = b + PROGRESS_STEP;
    if (progress_report(m_doc.m_progress, b)) {
        m_doc.set_error(MARKUP_ERR_CANCELLED);
        m_cancelled = true;
        m_state = 7;
    }
}

template <class U> bool MarkupParser<U>::run()
{
    uint32_t start_cursor = m_text.cursor();
    m_pos = start_cursor == NO_POSITION ? 0 : start_cursor / uint32_t(sizeof(U));
    if (m_pos > m_n)
        m_pos = m_n;
    m_state = m_mode == PARSE_INCREMENTAL ? m_doc.m_state : 0;
    if (m_state == 7)
        m_state = 0;
    if (m_doc.m_progress)
        m_next_report = byte_of(m_pos);
    m_text_begin = m_pos;
    m_condition_at_start = m_doc.condition();
    if (m_pos < m_n && uint32_t(m_buf[m_pos]) == 0xFEFF)
        m_text_begin = m_pos + 1;
    else if (sizeof(U) == 1 && m_pos + 3 <= m_n && uint32_t(m_buf[m_pos]) == 0xEF
        && uint32_t(m_buf[m_pos + 1]) == 0xBB && uint32_t(m_buf[m_pos + 2]) == 0xBF)
        m_text_begin = m_pos + 3;

    while (m_state != 7) {
        if (!m_text.ok()) {
            m_doc.set_error(MARKUP_ERR_NODE_OP);
            break;
        }
        switch (m_state) {
        case 0:
            state_0();
            break;
        case 1:
            state_1();
            break;
        case 2:
            state_2();
            break;
        case 3:
            m_doc.m_raw_text = 0;
            if (m_mode == PARSE_XSL_TEMPLATE || m_mode == PARSE_XSL_ENCODING)
                m_state = 18;
            else if (m_mode == PARSE_SINGLE_TAG)
                m_state = 7;
            else
                m_state = 2;
            break;
        case 4: {
            move_to(find(m_pos, U('>')));
            bool found = !at_end();
            if (m_mode == PARSE_XSL_TEMPLATE) {
                if (found)
                    step();
                m_state = 18;
            } else if (m_mode == PARSE_XSL_ENCODING) {
                m_state = 7;
            } else if (m_mode == PARSE_SINGLE_TAG) {
                m_state = m_doc.m_raw_text ? 2 : 7;
            } else {
                if (found)
                    step();
                m_state = 2;
            }
            break;
        }
        case 5:
            state_5();
            break;
        case 8:
            state_8();
            break;
        case 9:
            skip_blanks();
            if (ch() == '=' && !at_end()) {
                step();
                m_state = 8;
            } else {
                m_doc.set_condition(MARKUP_COND_NO_EQUALS);
                m_state = at_end() ? 7 : 5;
            }
            break;
        case 10:
            state_10();
            break;
        case 11:
            state_11();
            break;
        case 12:
            state_12();
            break;
        case 13:
            state_13();
            break;
        case 14:
            state_14();
            break;
        case 15:
            state_15();
            break;
        case 16:
            state_16();
            break;
        case 17:
            state_17();
            break;
        case 18:
            m_mark = m_pos;
            m_state = 15;
            break;
        default:
            m_state = 7;
            break;
        }
        report_progress();
    }

    if (at_end())
        m_text.set_condition(COND_END_OF_TEXT);
    uint8_t width = m_text.unit_kind() == UNIT_MULTIBYTE ? 0 : uint8_t(sizeof(U));
    m_text.set_cursor(byte_of(m_pos), width);
    m_doc.m_state = 0;
    if (m_cancelled)
        return true;

    // Ending the parse.
    if (m_dtd && (m_mode != PARSE_INCREMENTAL || at_end()))
        m_dtd->close_all(m_doc, m_text, byte_of(m_pos));
    int32_t found = 0;
    if (m_mode == PARSE_HTML_HEAD_CHARSET)
        found = m_doc.detect_meta_charset(m_text);
    else if (m_mode == PARSE_XML_PROLOG_ENCODING)
        found = m_doc.detect_declared_encoding(m_text);
    else if (m_mode == PARSE_XSL_ENCODING)
        found = m_doc.detect_stylesheet_encoding(m_text);
    if (found != 0)
        m_doc.set_condition(found);
    // A truncated file: elements still open when the input ends, or none
    // at all in an XML document.
    // It does not hide a more particular condition this parse recorded.
    if (!m_dtd && m_mode <= PARSE_RAW_BLOCKS
        && (m_doc.open_count() || (m_xml && !m_document_element))
        && m_doc.condition() == m_condition_at_start)
        m_doc.set_condition(MARKUP_COND_OPEN_AT_END);
    if (m_mode != PARSE_INCREMENTAL) {
        m_doc.m_current = 0;
        m_doc.empty_open();
    }
    m_doc.m_raw_text = 0;
    m_doc.m_capturing = 0;
    if (m_doc.m_progress) {
        progress_report(m_doc.m_progress, byte_of(m_pos));
        if (at_end())
            progress_finish(m_doc.m_progress);
    }
    return m_text.cursor() == start_cursor;
}

template <class U> void MarkupParser<U>::state_0()
{
    if (at_end()) {
        m_state = 7;
        return;
    }
    if (m_mode == PARSE_XSL_TEMPLATE || m_mode == PARSE_XSL_ENCODING) {
        m_state = 18;
        return;
    }
    if (m_mode == PARSE_SINGLE_TAG) {
        move_to(find(m_pos, U('<')));
        if (at_end()) {
            m_state = 7;
            return;
        }
    }
    if (ch() == '<') {
        m_tag_start = m_pos;
        step();
        m_state = 1;
    } else {
        m_state = 2;
    }
}

template <class U> void MarkupParser<U>::state_1()
{
    MarkupDocument& d = m_doc;
    if (m_mode == PARSE_INCREMENTAL && !d.m_capturing && !d.m_raw_text && m_token_read) {
        m_pos = m_tag_start;
        m_state = 7;
        return;
    }
    if (m_html_text && !opens_markup(m_pos)) {
        m_text_from = m_tag_start;
        m_state = 2;
        return;
    }
    m_end_tag = false;
    bool has_name = scan_name();
    if (!has_name && m_mode == PARSE_SINGLE_TAG) {
        skip_blanks();
        if (ch() == '/' && !at_end()) {
            m_end_tag = true;
            step();
            has_name = scan_name();
        }
    }
    if (!has_name) {
        uint32_t c = ch();
        if (!at_end() && (c == '!' || c == '?')) {
            m_mark = m_pos;
            m_introducer = c;
            step();
            m_state = 12;
            return;
        }
        if (m_mode == PARSE_XML_PROLOG_ENCODING || m_mode == PARSE_XML_PROLOG) {
            m_state = 7;
        } else if (m_mode == PARSE_SINGLE_TAG) {
            m_state = 0;
        } else {
            skip_blanks();
            if (ch() == '/' && !at_end()) {
                step();
                m_state = 10;
            } else {
                d.set_error(MARKUP_ERR_TAG_NAME);
                m_state = 3;
            }
        }
        return;
    }
    if (m_mode == PARSE_XML_PROLOG_ENCODING || m_mode == PARSE_XML_PROLOG) {
        m_state = 7;
        return;
    }
    if (m_xml && m_name_start != m_pos)
        d.set_condition(MARKUP_COND_START_TAG_CHAR); // XML has no blank after the '<'
    start_element();
}

// The element of the start tag whose name was scanned; its attributes
// come next.
template <class U> void MarkupParser<U>::start_element()
{
    MarkupDocument& d = m_doc;
    if ((m_mode == PARSE_HTML_HEAD_CHARSET || m_mode == PARSE_HTML_HEAD)
        && (name_is("body") || name_is("i") || name_is("b") || name_is("p") || name_is("span")
            || name_is("div"))) {
        m_state = 7;
        return;
    }
    m_token_read = true;
    m_state = 5;
    m_skip_attributes = false;
    m_tag_node = NO_NODE;
    forget_attribute_names();
    if (m_xml && current() == 0) {
        if (m_document_element)
            d.set_condition(MARKUP_COND_AFTER_DOCUMENT);
        m_document_element = true;
    }
    if (m_dtd) {
        uint32_t before = d.node_count();
        if (m_dtd->open_element(d, name_text(), byte_of(m_tag_start)))
            d.m_raw_text = 1;
        set_current_to_top();
        // A dropped start tag (a div directly in a table) keeps its
        // attributes to itself instead of handing them to the container.
        if (d.node_count() == before || current() == 0)
            m_skip_attributes = d.node_count() == before;
        else
            m_tag_node = current();
    } else {
        uint32_t idx = add_node(m_end_tag ? NODE_END_TAG : NODE_ELEMENT, m_name_start, m_name_end);
        if (idx == NO_NODE) {
            m_skip_attributes = true;
        } else {
            d.push_open(idx);
            d.m_current = idx;
            m_tag_node = idx;
        }
    }
    if (m_mode != PARSE_XML)
        raw_text_rules();
    past_name();
}

// The elements whose content some modes read as raw text, and the one an
// incremental parse captures.
template <class U> void MarkupParser<U>::raw_text_rules()
{
    MarkupDocument& d = m_doc;
    bool script = m_mode >= PARSE_HTML_HEAD_CHARSET && name_is("script");
    if (m_mode == PARSE_RAW_BLOCKS && (name_is("begin") || name_is("end") || name_is("filter")))
        d.m_raw_text = 1;
    if ((m_mode == PARSE_HTML_HEAD_CHARSET || m_mode == PARSE_HTML_HEAD
            || m_mode == PARSE_SINGLE_TAG)
        && !m_end_tag && script)
        d.m_raw_text = 1;
    if (m_mode == PARSE_INCREMENTAL) {
        if (script)
            d.m_raw_text = 1;
        if (!d.m_capturing && m_tag_node != NO_NODE && d.is_capture_name(name_text())) {
            d.m_capturing = 1;
            d.m_captured = m_tag_node;
        }
    }
}

template <class U> void MarkupParser<U>::state_2()
{
    MarkupDocument& d = m_doc;
    if (m_mode == PARSE_INCREMENTAL && !d.m_capturing && !d.m_raw_text && m_token_read) {
        m_state = 7;
        return;
    }
    m_token_read = true;
    uint32_t start = m_text_from != NO_NODE ? m_text_from : m_pos;
    m_text_from = NO_NODE;
    if constexpr (sizeof(U) == 1) {
        if (m_xml && !d.m_raw_text) {
            if (m_shortcuts && m_mode == PARSE_XML && m_bytes != BYTES_DOUBLE) {
                xml_content();
                return;
            }
            // XML text: the '<' that ends it, its line feeds and whether it
            // needs the closer checks found in one pass.
            uint32_t odd, lines;
            m_pos = run_end(m_pos, '<', odd, lines);
            d.m_line += lines;
            // What comes before the first odd unit passes every check.
            if (odd < m_pos)
                check_xml_run(odd, m_pos, CHECK_REFERENCES | CHECK_CDATA_END);
            end_text(start);
            return;
        }
    }
    uint32_t lt = find(m_pos, U('<'));
    if (m_html_text && !d.m_raw_text) {
        while (lt < m_n && !opens_markup(lt + 1))
            lt = find(lt + 1, U('<'));
    }
    if (d.m_raw_text) {
        // Raw text ends only at the end tag of the element that holds it.
        const MarkupNode& cur = node(current());
        while (lt < m_n) {
            uint32_t p = after_blanks(lt + 1);
            if (p < m_n && m_buf[p] == U('/')) {
                uint32_t save_start = m_name_start, save_end = m_name_end, save_pos = m_pos;
                m_pos = p + 1;
                bool named = scan_name();
                m_pos = save_pos;
                bool same = named && d.value_equals(cur, select(m_name_start, m_name_end));
                m_name_start = save_start;
                m_name_end = save_end;
                if (same) {
                    d.m_raw_text = 0;
                    break;
                }
            }
            lt = find(lt + 1, U('<'));
        }
    }
    move_to(lt);
    if (m_mode == PARSE_SINGLE_TAG) {
        m_state = 7;
        return;
    }
    if (m_xml && m_pos > start)
        check_xml_run(start, m_pos, CHECK_REFERENCES | CHECK_CDATA_END);
    end_text(start);
}

// XML content the quick way: text, start tags with quoted values and end
// tags, read in one loop by the states' own steps without going round the
// state machine or scanning twice. Whatever else comes (a comment, a blank
// after '<', a value without quotes, raw text, the input's end) goes back
// to the machine in the state that reads it, everything as it would have
// left it up to there.
template <class U> void MarkupParser<U>::xml_content()
{
    // Progress is reported between states as the machine reports it.
    const bool watched = m_doc.m_progress != nullptr;
    auto on_to = [&](int32_t state) {
        m_state = state;
        return !watched || boundary(state);
    };
    // A name right at the cursor, scanned as scan_name scans it.
    auto name_here = [&]() {
        m_name_start = m_pos;
        m_name_end = name_end_at(m_pos);
    };
    uint32_t odd, lines;
    while (!m_doc.m_raw_text && m_text.ok()) {
        // Text (state 2) up to the next '<'.
        m_token_read = true;
        uint32_t start = m_pos;
        m_pos = run_end(m_pos, '<', odd, lines);
        m_doc.m_line += lines;
        if (odd < m_pos)
            check_xml_run(odd, m_pos, CHECK_REFERENCES | CHECK_CDATA_END);
        end_text(start);
        if (m_state != 1 || !on_to(1))
            return;
        // A tag (state 1), the cursor after its '<'.
        if (at_end())
            return;
        if (m_buf[m_pos] == U('/')) {
            if (!name_unit(m_pos + 1, true))
                return;
            ++m_pos;
            if (!on_to(10))
                return;
            name_here();
            end_element();
            if (m_state != 2 || !on_to(2))
                return;
            continue;
        }
        if (!name_unit(m_pos, true))
            return;
        m_end_tag = false;
        name_here();
        start_element();
        if (m_state != 5 || !on_to(5))
            return;
        // Attributes (states 5, 9 and 8) up to the tag's '>'.
        for (;;) {
            // The blanks before a name are counted once its node has its
            // line, as state 5 counts them.
            uint32_t p = after_blanks(m_pos);
            if (p >= m_n)
                return;
            uint32_t c = m_buf[p];
            if (c == '>' || c == '/') {
                skip_blanks();
                if (c == '>')
                    break;
                if (m_pos + 1 >= m_n || m_buf[m_pos + 1] != U('>'))
                    return;
                ++m_pos;
                mark_self_closing();
                if (!on_to(5))
                    return;
                break;
            }
            if (!name_unit(p, true))
                return;
            m_name_start = p;
            m_name_end = name_end_at(p);
            attribute_name();
            if (!on_to(9))
                return;
            skip_blanks();
            if (at_end() || m_buf[m_pos] != U('='))
                return;
            ++m_pos;
            if (!on_to(8))
                return;
            skip_blanks();
            uint32_t quote = at_end() ? 0 : uint32_t(m_buf[m_pos]);
            if (quote != '"' && quote != '\'')
                return;
            // The value, its line feeds and its first odd unit in one pass.
            uint32_t a = m_pos + 1;
            uint32_t b = run_end(a, uint8_t(quote), odd, lines);
            if (b >= m_n)
                return;
            if (odd < b)
                check_xml_run(odd, b, CHECK_REFERENCES | CHECK_LT);
            store_attribute_value(a, b);
            m_doc.m_line += lines;
            m_pos = b + 1; // past the closing quote
            if (!on_to(5))
                return;
        }
        start_tag_end();
        if (m_state != 2 || !on_to(2))
            return;
    }
}

// The text [start, cursor) read: stored, and the '<' at the cursor opens
// the next tag.
template <class U> void MarkupParser<U>::end_text(uint32_t start)
{
    MarkupDocument& d = m_doc;
    if (m_xml && m_pos > start && current() == 0 && after_blanks(start) < m_pos)
        d.set_condition(MARKUP_COND_AFTER_DOCUMENT);
    if (m_pos > start)
        add_node(NODE_TEXT, start, m_pos);
    if (at_end()) {
        m_state = 7;
        return;
    }
    m_tag_start = m_pos;
    ++m_pos; // the '<'
    m_state = 1;
}

// The first unit stop at or after pos (m_n when none) in an 8-bit text, in
// one pass: lines receives the line feeds before it, and odd the first unit
// before it that may need the closer XML checks (anything but printable
// ASCII and line ends, or a '&', '<' or ']'), m_n when none does.
template <class U>
uint32_t MarkupParser<U>::run_end(uint32_t pos, uint8_t stop, uint32_t& odd, uint32_t& lines) const
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(m_buf);
    lines = 0;
    odd = m_n;
#if defined(__SSE2__)
    const __m128i end = _mm_set1_epi8(char(stop)), lf = _mm_set1_epi8('\n');
    const __m128i blank = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
    const __m128i amp = _mm_set1_epi8('&'), rb = _mm_set1_epi8(']'), lt = _mm_set1_epi8('<');
    while (pos + 16 <= m_n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
        __m128i is_lf = _mm_cmpeq_epi8(v, lf);
        // Signed compares: bytes of 0x80 and up are negative, so below blank.
        // Tabs and carriage returns are rare enough to be left to the closer
        // look, which lets them pass; line feeds are common and are not.
        __m128i bad = _mm_andnot_si128(is_lf, _mm_cmplt_epi8(v, blank));
        bad = _mm_or_si128(_mm_or_si128(bad, _mm_cmpeq_epi8(v, del)),
            _mm_or_si128(_mm_cmpeq_epi8(v, amp),
                _mm_or_si128(_mm_cmpeq_epi8(v, rb), _mm_cmpeq_epi8(v, lt))));
        uint32_t at_end = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, end)));
        uint32_t feeds = uint32_t(_mm_movemask_epi8(is_lf));
        uint32_t odd_bits = uint32_t(_mm_movemask_epi8(bad));
        if (at_end) {
            uint32_t k = uint32_t(std::countr_zero(at_end));
            uint32_t before = (1u << k) - 1;
            feeds &= before;
            lines += feeds ? uint32_t(std::popcount(feeds)) : 0;
            if (odd == m_n && (odd_bits & before))
                odd = pos + uint32_t(std::countr_zero(odd_bits));
            return pos + k;
        }
        if (feeds)
            lines += uint32_t(std::popcount(feeds));
        if (odd == m_n && odd_bits)
            odd = pos + uint32_t(std::countr_zero(odd_bits));
        pos += 16;
    }
#endif
    for (; pos < m_n; ++pos) {
        uint32_t c = p[pos];
        if (c == stop)
            break;
        if (c == '\n')
            ++lines;
        else if (odd == m_n && !(c < 128 && XML_PLAIN.plain[c]))
            odd = pos;
    }
    return pos;
}

template <class U> void MarkupParser<U>::state_5()
{
    if (at_end()) {
        m_state = 7;
        return;
    }
    if (scan_name()) {
        attribute_name();
        return;
    }
    skip_blanks();
    if (at_end()) {
        m_state = 7;
        return;
    }
    uint32_t c = ch();
    if (c == '>') {
        start_tag_end();
        return;
    }
    if (c == '/') {
        step();
        if (m_xml && is_blank_char(ch()))
            m_doc.set_condition(MARKUP_COND_START_TAG_CHAR); // "/ >"
        skip_blanks();
        if (ch() == '>' && !at_end()) {
            mark_self_closing();
            return;
        }
        bad_tag_char();
        return;
    }
    bad_tag_char();
}

// The attribute name scanned: a node for it, and its value comes next.
template <class U> void MarkupParser<U>::attribute_name()
{
    // XML wants a blank between a value's closing quote and the next name.
    if (m_xml && m_name_start == m_pos && m_pos > 0
        && (m_buf[m_pos - 1] == U('"') || m_buf[m_pos - 1] == U('\'')))
        m_doc.set_condition(MARKUP_COND_START_TAG_CHAR);
    if (!m_skip_attributes) {
        m_attribute_node = add_node(NODE_ATTRIBUTE, m_name_start, m_name_end);
        // A tag's first attribute repeats nothing.
        if (m_attribute_count == 0)
            m_attribute_names[m_attribute_count++] = {m_name_start, m_name_end};
        else
            check_attribute_name();
    }
    past_name();
    m_state = 9;
}

// The "/>" of a start tag read up to its '>'.
template <class U> void MarkupParser<U>::mark_self_closing()
{
    MarkupDocument& d = m_doc;
    uint32_t cur = current();
    if (cur != 0 && !m_skip_attributes) {
        node(cur).self_closing = 1;
        if (m_mode == PARSE_INCREMENTAL && d.m_capturing && cur == d.m_captured)
            d.m_capturing = 0;
    }
}

// The '>' that ends a start tag, under the cursor.
template <class U> void MarkupParser<U>::start_tag_end()
{
    MarkupDocument& d = m_doc;
    uint32_t cur = current();
    MarkupNode& e = node(cur);
    if (cur != 0 && !m_skip_attributes && e.self_closing && e.kind == NODE_ELEMENT) {
        e.end_offset = byte_of(m_pos + 1);
        e.closed = 1;
        if (d.open_count() && d.open_top() == cur)
            d.pop_open();
        if (m_dtd)
            set_current_to_top();
        else
            d.m_current = e.parent < d.node_count() ? e.parent : 0;
        d.m_raw_text = 0;
    }
    if (m_mode == PARSE_XSL_TEMPLATE) {
        step();
        m_state = 18;
    } else if (m_mode == PARSE_XSL_ENCODING) {
        m_state = 7;
    } else if (m_mode == PARSE_SINGLE_TAG) {
        if (m_tag_node != NO_NODE)
            node(m_tag_node).end_offset = byte_of(m_pos + 1);
        m_state = d.m_raw_text ? 2 : 7;
    } else {
        step();
        m_state = 2;
    }
}

// A character that belongs nowhere in a start tag: one tag ends there in
// single-tag mode, elsewhere it is stepped over.
template <class U> void MarkupParser<U>::bad_tag_char()
{
    bool single = m_mode == PARSE_SINGLE_TAG;
    m_doc.set_condition(single ? MARKUP_COND_BAD_TAG_CHAR : MARKUP_COND_START_TAG_CHAR);
    step();
    if (single)
        m_state = 7;
}

template <class U> void MarkupParser<U>::state_8()
{
    // A quoted value runs to its own closing quote, whatever it holds; an
    // unquoted one to a blank or '>'.
    skip_blanks();
    uint32_t c = ch();
    uint32_t a, b;
    bool quoted = !at_end() && (c == '"' || c == '\'');
    if (quoted) {
        a = m_pos + 1;
        b = find(a, U(c));
        if (b >= m_n) {
            // No closing quote: the value runs to where the tag ends, and
            // the '>' there ends the tag.
            m_doc.set_condition(MARKUP_COND_OPEN_QUOTE);
            b = find(a, U('>'));
            quoted = false;
        }
    } else {
        a = b = m_pos;
        while (b < m_n && !is_blank_char(m_buf[b]) && m_buf[b] != U('>'))
            ++b;
        if (m_xml)
            m_doc.set_condition(MARKUP_COND_UNQUOTED_VALUE);
    }
    attribute_value(a, b, quoted);
}

// The value [a, b) of the attribute named last, its closing quote under
// the cursor when quoted.
template <class U> void MarkupParser<U>::attribute_value(uint32_t a, uint32_t b, bool quoted)
{
    if (m_xml)
        check_xml_run(a, b, CHECK_REFERENCES | CHECK_LT);
    store_attribute_value(a, b);
    move_to(b);
    if (quoted)
        step();
    m_state = 5;
}

// The value [a, b) stored in the attribute named last.
template <class U> void MarkupParser<U>::store_attribute_value(uint32_t a, uint32_t b)
{
    if (b > a && !m_skip_attributes) {
        String& value = select(a, b);
        bool quick = m_shortcuts && m_attribute_node != NO_NODE
            && m_doc.attribute_value_quick(
                current(), m_attribute_node, value, byte_of(a), byte_of(b));
        if (!quick && m_doc.read_attribute_value(current(), value, true))
            m_doc.m_raw_text = 1;
    }
    m_attribute_node = NO_NODE;
}

template <class U> void MarkupParser<U>::state_10()
{
    MarkupDocument& d = m_doc;
    if (!scan_name()) {
        d.set_error(MARKUP_ERR_TAG_NAME);
        m_state = 3;
        return;
    }
    end_element();
}

// The end tag whose name was scanned, read to its '>'.
template <class U> void MarkupParser<U>::end_element()
{
    MarkupDocument& d = m_doc;
    if (m_xml && (m_name_start != m_pos || m_buf[m_pos - 1] != U('/')))
        d.set_condition(MARKUP_COND_END_TAG_OPEN); // "< /a" or "</ a"
    m_token_read = true;
    uint32_t closed = NO_NODE;
    if (m_dtd) {
        m_dtd->close_element(d, name_text(), byte_of(m_tag_start));
        set_current_to_top();
    } else {
        bool head_seen = false, exact = true, nothing = false;
        // Well-formed input closes the element at the top, by its own name.
        uint32_t top = m_shortcuts && m_xml ? d.open_top_named_exactly(name_text()) : NO_NODE;
        if (top != NO_NODE) {
            MarkupNode& t = node(top);
            t.closed = 1;
            d.m_current = t.parent < d.node_count() ? t.parent : 0;
            d.pop_open();
            closed = top;
        } else {
            nothing = d.close_element(
                name_text(), head_seen, closed, byte_of(m_tag_start), d.m_captured, &exact);
        }
        if (nothing) {
            closed = NO_NODE;
            if (m_mode == PARSE_INCREMENTAL && !d.m_capturing)
                closed = d.add_element(
                    current(), name_text(), byte_of(m_tag_start), NO_POSITION, true);
            else
                d.set_condition(MARKUP_COND_UNMATCHED_END);
        } else if (m_mode == PARSE_INCREMENTAL && closed == d.m_captured && d.m_capturing) {
            d.m_capturing = 0;
        }
        if (m_xml && !nothing && !exact)
            d.set_condition(MARKUP_COND_CASE_FOLDED_END);
    }
    if ((m_mode == PARSE_HTML_HEAD_CHARSET || m_mode == PARSE_HTML_HEAD) && name_is("head")) {
        m_state = 7;
        return;
    }
    past_name();
    skip_blanks();
    if (ch() == '>' && !at_end()) {
        step();
        if (!m_dtd && closed != NO_NODE)
            node(closed).end_offset = byte_of(m_pos);
        m_state = 2;
    } else {
        d.set_condition(MARKUP_COND_END_TAG_OPEN);
        if (!m_dtd && closed != NO_NODE)
            node(closed).end_offset = byte_of(m_pos);
        m_state = 4;
    }
}

template <class U> void MarkupParser<U>::state_12()
{
    skip_blanks();
    uint32_t saved = m_pos;
    uint32_t saved_line = m_doc.m_line;
    uint32_t c1 = ch_at(m_pos), c2 = ch_at(m_pos + 1);
    if (m_pos + 1 < m_n && c1 == '-' && c2 == '-') {
        m_pos += 2;
        m_state = 11;
        return;
    }
    if (m_introducer == '!' && m_pos + 1 < m_n && c1 == '[' && (c2 == 'C' || c2 == 'c')) {
        uint32_t p = m_pos + 1, e = p;
        while (e < m_n && is_name_char(m_buf[e]))
            ++e;
        if (ascii_equals_nocase(m_buf + p, e - p, "cdata") && ch_at(e) == '[' && e < m_n) {
            if (m_xml
                && !(ch_at(p) == 'C' && ch_at(p + 1) == 'D' && ch_at(p + 2) == 'A'
                    && ch_at(p + 3) == 'T' && ch_at(p + 4) == 'A'))
                m_doc.set_condition(MARKUP_COND_BAD_DECLARATION);
            m_pos = saved;
            m_doc.m_line = saved_line;
            m_state = 14;
            return;
        }
    }
    m_pos = saved;
    m_doc.m_line = saved_line;
    m_state = 13;
}

template <class U> void MarkupParser<U>::state_11()
{
    uint32_t end = find_closer(U('-'));
    if (end < m_n && m_xml) {
        // The body between "<!--" and "-->" holds no "--" and does not end in '-'.
        uint32_t body_end = end - 2;
        for (uint32_t p = m_pos; p < body_end; ++p)
            if (m_buf[p] == U('-') && (p + 1 == body_end || m_buf[p + 1] == U('-'))) {
                m_doc.set_condition(MARKUP_COND_COMMENT_DASHES);
                break;
            }
        check_xml_run(m_pos, body_end, CHECK_CHARS);
    }
    if (end < m_n)
        finish_declaration(end, 2);
    else
        unterminated_declaration();
}

template <class U> void MarkupParser<U>::state_13()
{
    uint32_t gt = m_n;
    bool doctype = m_introducer == '!' && m_pos + 7 <= m_n
        && ascii_equals_nocase(m_buf + m_pos, 7, "doctype");
    if (doctype) {
        gt = doctype_end();
    } else if (m_introducer == '?' && m_xml) {
        // An XML processing instruction ends at "?>", a '>' inside is data.
        for (uint32_t p = find(m_pos, U('>')); p < m_n; p = find(p + 1, U('>')))
            if (p > m_pos && m_buf[p - 1] == U('?')) {
                gt = p;
                break;
            }
    }
    // A DOCTYPE whose quotes or brackets never close ends at its first '>'.
    if (gt >= m_n)
        gt = find(m_pos, U('>'));
    if (gt < m_n && m_xml)
        check_declaration(gt, doctype);
    if (gt < m_n)
        finish_declaration(
            gt, (m_mode == PARSE_XML_PROLOG_ENCODING || m_mode == PARSE_XML_PROLOG) ? 7 : 2);
    else
        unterminated_declaration();
}

// A comment, declaration or processing instruction ending at the '>' at end.
template <class U> void MarkupParser<U>::finish_declaration(uint32_t end, int32_t next_state)
{
    move_to(end);
    if (m_mode != PARSE_SINGLE_TAG && end > m_mark)
        m_doc.add_declaration(current(), select(m_mark, end));
    step();
    m_state = m_mode == PARSE_SINGLE_TAG ? 0 : next_state;
}

// Input ended inside one: keep what was read.
template <class U> void MarkupParser<U>::unterminated_declaration()
{
    move_to(m_n);
    m_doc.set_error(MARKUP_ERR_OPEN_DECLARATION);
    if (m_mode == PARSE_SINGLE_TAG) {
        m_state = 0;
        return;
    }
    if (m_n > m_mark)
        m_doc.add_declaration(current(), select(m_mark, m_n));
    m_state = 3;
}

template <class U> void MarkupParser<U>::state_14()
{
    MarkupDocument& d = m_doc;
    // The section runs from the '<' before the mark to the final '>'.
    uint32_t from = m_mark > 0 ? m_mark - 1 : 0;
    uint32_t end = find_closer(U(']'));
    if (end < m_n && m_xml) {
        if (current() == 0)
            d.set_condition(MARKUP_COND_AFTER_DOCUMENT);
        check_xml_run(m_pos, end, CHECK_CHARS);
    }
    if (end < m_n) {
        move_to(end);
        step();
        d.add_text(current(), select(from, m_pos), false);
        m_state = (m_mode == PARSE_XML_PROLOG_ENCODING || m_mode == PARSE_XML_PROLOG) ? 7 : 2;
        return;
    }
    // Unterminated: keep what was read so that nothing is lost.
    move_to(m_n);
    if (m_mode != PARSE_SINGLE_TAG && m_n > from)
        d.add_text(current(), select(from, m_n), false);
    d.set_error(MARKUP_ERR_OPEN_CDATA);
    m_state = 3;
}

template <class U> void MarkupParser<U>::state_15()
{
    uint32_t lt = find(m_pos, U('<'));
    if (lt < m_n) {
        move_to(lt);
        m_tag_start = m_pos;
        step();
        m_state = 16;
        return;
    }
    move_to(m_n);
    if (m_n > m_mark)
        m_doc.add_text(current(), select(m_mark, m_n), false);
    m_state = 7;
}

template <class U> void MarkupParser<U>::state_16()
{
    MarkupDocument& d = m_doc;
    if (!scan_name()) {
        uint32_t p = after_blanks(m_pos);
        if (p < m_n && m_buf[p] == U('/')) {
            move_to(p);
            step();
            m_state = 17;
        } else {
            m_state = 15;
        }
        return;
    }
    if (!name_starts_xsl()) {
        m_state = 15;
        return;
    }
    if (m_tag_start > m_mark)
        d.add_text(current(), select(m_mark, m_tag_start), false);
    m_skip_attributes = false;
    forget_attribute_names();
    uint32_t idx = d.add_element(current(), name_text(), byte_of(m_tag_start), NO_POSITION, false);
    if (idx == NO_NODE) {
        m_skip_attributes = true;
    } else {
        d.push_open(idx);
        d.m_current = idx;
    }
    m_tag_node = idx;
    past_name();
    m_state = 5;
}

template <class U> void MarkupParser<U>::state_17()
{
    MarkupDocument& d = m_doc;
    if (!scan_name() || !name_starts_xsl()) {
        m_state = 15;
        return;
    }
    if (m_tag_start > m_mark)
        d.add_text(current(), select(m_mark, m_tag_start), false);
    bool head_seen = false;
    uint32_t closed = NO_NODE;
    if (d.close_element(name_text(), head_seen, closed, byte_of(m_tag_start), d.m_captured)) {
        d.set_error(MARKUP_ERR_TEMPLATE_END);
        past_name();
        m_state = 3;
        return;
    }
    past_name();
    skip_blanks();
    if (ch() == '>' && !at_end()) {
        step();
        if (closed != NO_NODE)
            node(closed).end_offset = byte_of(m_pos);
        m_state = 18;
    } else {
        d.set_condition(MARKUP_COND_END_TAG_OPEN);
        if (closed != NO_NODE)
            node(closed).end_offset = byte_of(m_pos);
        m_state = 4;
    }
}

// ---------------------------------------------------------------------------
// MarkupDocument entry points

bool MarkupDocument::parse(String& text)
{
    int32_t mode = m_parse_mode;
    bool locks = mode == PARSE_HTML_HEAD_CHARSET || mode == PARSE_HTML_HEAD
        || mode == PARSE_SINGLE_TAG || mode == PARSE_INCREMENTAL;
    bool was_locked = errors_locked();
    if (m_progress) {
        progress_set_total(m_progress, text.byte_length());
        if (progress_cancelled(m_progress)) {
            set_error(MARKUP_ERR_CANCELLED);
            return true;
        }
    }
    if (locks)
        lock_errors();
    if (mode != PARSE_INCREMENTAL) {
        m_current = 0;
        m_state = 0;
        m_raw_text = 0;
        m_capturing = 0;
        m_captured = NO_NODE;
        m_line = 1;
        empty_open();
    }
    if (m_current >= m_nodes.count())
        m_current = 0;
    bool result;
    if (!text.ok()) {
        set_error(MARKUP_ERR_TEXT_IN_ERROR);
        result = true;
    } else if (text.unit_kind() == UNIT_UTF16) {
        MarkupParser<char16_t> p(*this, text);
        result = p.run();
    } else {
        MarkupParser<uint8_t> p(*this, text);
        result = p.run();
    }
    if (locks && !was_locked)
        unlock_errors();
    return result;
}

bool MarkupDocument::read_attribute_value(uint32_t element, String& text, bool check_raw_text)
{
    if (element >= m_nodes.count()) {
        set_error(MARKUP_ERR_NO_PARENT);
        return false;
    }
    const MarkupNode& e = *m_nodes.at(element);
    if (e.kind == NODE_END_TAG)
        return false;
    uint32_t n = e.child_count();
    uint32_t last = n ? e.child(n - 1) : NO_NODE;
    if (last >= m_nodes.count() || m_nodes.at(last)->kind != NODE_ATTRIBUTE) {
        set_error(MARKUP_ERR_NO_PARENT);
        return false;
    }
    MarkupNode& a = *m_nodes.at(last);
    if (!set_value_of(a, text))
        set_error(MARKUP_ERR_NODE_OP);
    a.start_offset = text.range_start();
    a.end_offset = text.range_end();
    a.line = int32_t(m_line);
    // Only an eight-character value can be "raw-text".
    if (!check_raw_text || (a.text.length != 8 && a.text.length != 16))
        return false;
    return value_is(a, "raw-text") && name_is(a, "content");
}

bool MarkupDocument::close_element(const String& name, bool& head_seen, uint32_t& closed,
    uint32_t end_offset, uint32_t captured, bool* exact)
{
    if ((m_parse_mode == PARSE_HTML_HEAD_CHARSET || m_parse_mode == PARSE_HTML_HEAD)
        && markup_name_is(name, "head"))
        head_seen = true;
    if (m_open.empty())
        return true;
    uint32_t top = m_open.top();
    if (int match = value_match(*m_nodes.at(top), name)) {
        if (exact)
            *exact = match == 2;
        MarkupNode& t = *m_nodes.at(top);
        t.closed = 1;
        m_current = t.parent < m_nodes.count() ? t.parent : 0;
        m_open.pop();
        closed = top;
        if (top == captured)
            head_seen = true;
        return false;
    }
    set_condition(MARKUP_COND_CLOSED_MORE);
    int32_t found = find_open(name);
    if (found < 0)
        return true;
    uint32_t f = m_open.at(uint32_t(found));
    for (uint32_t k = uint32_t(found) + 1; k < m_open.size(); ++k) {
        uint32_t x = m_open.at(k);
        MarkupNode& xn = *m_nodes.at(x);
        if (xn.parent != f) {
            // Last child first: an element still open is normally at the end.
            if (xn.parent < m_nodes.count()) {
                const MarkupNode& p = *m_nodes.at(xn.parent);
                for (uint32_t i = p.child_count(); i-- > 0;)
                    if (p.child(i) == x) {
                        remove_child_at(xn.parent, i);
                        break;
                    }
            }
            (void)append_child(f, x);
            xn.parent = f;
        }
        if (end_offset != NO_POSITION)
            xn.end_offset = end_offset;
    }
    MarkupNode& fn = *m_nodes.at(f);
    fn.closed = 1;
    closed = f;
    if (exact)
        *exact = value_equals(fn, name, true);
    m_current = fn.parent < m_nodes.count() ? fn.parent : 0;
    m_open.truncate(uint32_t(found));
    if (f == captured)
        head_seen = true;
    return false;
}

} // namespace quil
