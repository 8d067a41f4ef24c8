// Encodings of markup files: the charset-name table, the detectors that read
// a declared encoding from a parsed prolog, style sheet or HTML head, and
// file loading, which decides a file's encoding (byte-order mark, then a
// probe parse of its declaration, then the system code page) before the
// real parse.
#include <cstring>

#include "core/files/string_file.h"
#include "core/text/code_page.h"
#include "markup/markup_chars.h"
#include "markup/markup_document.h"
#include "markup/markup_support.h"

namespace quil {

namespace {

// Turns the charset name a markup text declares into a code-page tag on that text, and picks a tag
// for files that declare none. The three detectors search the nodes of an earlier parse, cut the
// name out with UnitReader and hand it to charset_to_code_page, which alone of these steps writes
// the tag. They return 0 on success or a MARKUP_COND value, and leave a text already tagged UTF-16
// or UTF-8 as it is. load_files runs the whole path once per file, in order: read, probe, guess if
// still untagged, convert, then parse into this document.
struct CharsetName {
    const char* name;
    int32_t code_page;
};

// Compared ASCII case folded, in table order, first match wins.
const CharsetName CHARSETS[] = {
    {"x-sjis", 932},
    {"shift_jis", 932},
    {"ms_Kanji", 932},
    {"csShiftJIS", 932},
    {"x-ms-cp932", 932},
    {"gb2312", 936},
    {"csGB2312", 936},
    {"csISO58GB231280", 936},
    {"chinese", 936},
    {"iso-ir-58", 936},
    {"GB_2312-80", 936},
    {"iso-8859-1", 1252},
    {"iso8859-1", 1252},
    {"iso_8859-1", 1252},
    {"ANSI_X3.4-1968", 1252},
    {"iso-ir-6", 1252},
    {"ANSI_X3.4-1986", 1252},
    {"ISO_646.irv:1991", 1252},
    {"ISO646-US", 1252},
    {"us", 1252},
    {"IBM367", 1252},
    {"cp367", 1252},
    {"csASCII", 1252},
    {"latin1", 1252},
    {"iso_8859-1:1987", 1252},
    {"iso-ir-100", 1252},
    {"ibm819", 1252},
    {"cp819", 1252},
    {"Windows-1252", 1252},
    {"korean", 949},
    {"cseuckr", 949},
    {"csksc56011987", 949},
    {"euc-kr", 949},
    {"iso-ir-149", 949},
    {"ks-c-5601", 949},
    {"ks-c-5601-1987", 949},
    {"ks_c_5601 949", 949},
    {"ks_c_5601-1987", 949},
    {"ks_c_5601-1989", 949},
    {"ksc-5601", 949},
    {"ksc5601", 949},
    {"ksc_5601", 949},
    {"big5", 950},
    {"csbig5", 950},
    {"x-x-big5", 950},
    {"us-ascii", 20105},
    {"ascii", 20105},
    {"utf-8", CODEPAGE_UTF8},
    {"utf8", CODEPAGE_UTF8},
    {"unicode-1-1-utf-8", CODEPAGE_UTF8},
    {"unicode-2-0-utf-8", CODEPAGE_UTF8},
    {"euc-jp", 51932},
    {"iso8859-2", 28592},
    {"iso-8859-2", 28592},
    {"iso_8859-2", 28592},
    {"latin2", 28592},
    {"iso_8859-2:1987", 28592},
    {"iso-ir-101", 28592},
    {"l2", 28592},
    {"csISOLatin2", 28592},
    {"Windows-1250", 1250},
    {"x-cp1250", 1250},
    {"Windows-1251", 1251},
    {"x-cp1251", 1251},
    {"Windows-1253", 1253},
    {"Windows-1254", 1254},
    {"koi8-r", 20866},
    {"csKOI8R", 20866},
    {"ISO_8859-4:1988", 28594},
    {"iso-ir-110", 28594},
    {"ISO_8859-4", 28594},
    {"ISO-8859-4", 28594},
    {"latin4", 28594},
    {"l4", 28594},
    {"csISOLatin4", 28594},
    {"ISO_8859-5:1988", 28595},
    {"iso-ir-144", 28595},
    {"ISO_8859-5", 28595},
    {"ISO-8859-5", 28595},
    {"cyrillic", 28595},
    {"csISOLatinCyrillic", 28595},
    {"ISO_8859-7:1987", 28597},
    {"iso-ir-126", 28597},
    {"ISO_8859-7", 28597},
    {"ISO-8859-7", 28597},
    {"ELOT_928", 28597},
    {"ECMA-118", 28597},
    {"greek", 28597},
    {"greek8", 28597},
    {"csISOLatinGreek", 28597},
    {"ISO_8859-9:1989", 28599},
    {"iso-ir-148", 28599},
    {"ISO_8859-9", 28599},
    {"ISO-8859-9", 28599},
    {"latin5", 28599},
    {"l5", 28599},
    {"csISOLatin5", 28599},
    {"Windows-1256", 1256},
    {"Windows-874", 874},
    {"Windows-1258", 1258},
};

// Such a tag settles the encoding, so the detectors return 0 early and a declaration that
// disagrees is not consulted.
bool is_unicode_tagged(const String& text)
{
    return text.code_page() == CODEPAGE_UTF16 || text.code_page() == CODEPAGE_UTF8;
}

// Walks a node text unit by unit (bytes or UTF-16 units).
struct UnitReader {
    // Held by reference: the String handed to the constructor must outlive the reader, which is
    // why callers keep it in a named local.
    const String& s;
    // Byte offsets into the text even when units are two bytes wide; size is the width of one
    // unit.
    uint32_t pos, end, size;
    explicit UnitReader(const String& text)
        : s(text)
        , pos(text.range_start())
        , end(text.range_end() < text.byte_length() ? text.range_end() : text.byte_length())
        , size(text.unit_kind() == UNIT_UTF16 ? 2 : 1)
    {
        // With no data the range is emptied, so at_end() holds from the start and ch() does not
        // touch the null pointer.
        if (!text.data())
            end = pos = 0;
    }
    // Asks for a whole unit: a lone odd byte at the end of a UTF-16 text counts as the end.
    bool at_end() const { return pos + size > end; }
    uint32_t ch() const
    {
        // Zero past the end lets callers compare ch() with a quote or '=' without testing at_end()
        // first.
        if (at_end())
            return 0;
        if (size == 2) {
            // Copied out because the bytes at pos need not be aligned for a char16_t.
            char16_t c;
            std::memcpy(&c, s.data() + pos, 2);
            return c;
        }
        return s.data()[pos];
    }
    void step() { pos += size; }
    void skip_blanks()
    {
        while (!at_end() && is_blank_char(ch()))
            step();
    }
    static bool name_start(uint32_t c)
    {
        // ASCII letters only, so a digit, a blank or an accented letter does not start a name.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    }
    static bool name_char(uint32_t c)
    {
        return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
    // A name at the cursor: [a, b) and the cursor after it.
    bool name(uint32_t& a, uint32_t& b)
    {
        a = b = pos;
        // On false the cursor has not moved; a scanning loop must step by itself or it would never
        // end.
        if (at_end() || !name_start(ch()))
            return false;
        while (!at_end() && name_char(ch()))
            step();
        b = pos;
        return true;
    }
    // A quoted value (inside its quotes) or an unquoted one up to a blank or '>'.
    bool value(uint32_t& a, uint32_t& b)
    {
        // At the end of the text q is 0, which falls through to the unquoted case and yields an
        // empty value, hence false.
        uint32_t q = ch();
        if (q == '"' || q == '\'') {
            step();
            a = pos;
            while (!at_end() && ch() != q)
                step();
            // The cursor stays on the closing quote, not after it. A missing closing quote lets
            // the value run to the end of the text.
            b = pos;
            return b > a;
        }
        a = pos;
        while (!at_end() && !is_blank_char(ch()) && ch() != '>')
            step();
        b = pos;
        return b > a;
    }
    String slice(uint32_t a, uint32_t b) const
    {
        String copy = s; // copies the range; re-select inside the copy
        uint32_t base = s.range_start();
        // The offsets a and b count from the start of s, but the copy starts at its range. With a
        // range starting at 10, a name at [14, 19) becomes [4, 9) in the copy.
        copy.set_range(a - base, b - base);
        // The second copy keeps just that selection, so the result holds the name and nothing
        // around it.
        String out = copy;
        out.select_all();
        return out;
    }
};

// A file that names no encoding is UTF-8 when its bytes are well-formed
// UTF-8, else in the ANSI page. HTML keeps the ANSI page for pure ASCII, the
// form most old pages have.
int32_t undeclared_code_page(const String& text, bool html)
{
    bool non_ascii = false;
    // The call must come first, since it fills non_ascii for the test after it. Valid UTF-8 with
    // an accented letter gives UTF-8 in both modes; a pure ASCII page gives UTF-8 only when html
    // is false.
    if (is_valid_utf8(text.data(), text.data() ? text.byte_length() : 0, non_ascii)
        && (non_ascii || !html))
        return CODEPAGE_UTF8;
    return system_ansi_code_page();
}

} // namespace

bool MarkupDocument::html_rules(int32_t mode) const
{
    // Takes the mode as an argument because load_files asks before it stores the mode in
    // m_parse_mode. A document with a DTD follows the HTML rules in whatever mode.
    return m_dtd || mode == PARSE_HTML_HEAD_CHARSET || mode == PARSE_HTML_HEAD
        || mode == PARSE_SINGLE_TAG || mode == PARSE_INCREMENTAL;
}

int32_t MarkupDocument::charset_to_code_page(String& text, const String& name)
{
    // An absent or empty name reports "no encoding", kept apart from a name that is present but
    // not in the table. In both cases the tag of text stays unchanged.
    if (name.range_empty() || !name.data())
        return MARKUP_COND_NO_ENCODING;
    for (const CharsetName& c : CHARSETS)
        if (markup_name_is(name, c.name)) {
            text.set_code_page(c.code_page);
            return 0;
        }
    return MARKUP_COND_UNKNOWN_ENCODING;
}

// The table read the other way: a number is accepted if some row carries it. 1251 is tagged and
// returns 0, while 1255 has no row and leaves the text as it was.
int32_t MarkupDocument::is_known_code_page(String& text, int32_t code_page)
{
    for (const CharsetName& c : CHARSETS)
        if (c.code_page == code_page) {
            text.set_code_page(code_page);
            return 0;
        }
    return MARKUP_COND_UNKNOWN_ENCODING;
}

int32_t MarkupDocument::detect_declared_encoding(String& text)
{
    if (is_unicode_tagged(text))
        return 0;
    // The search starts at index 1, so node 0 is not examined here or in the other detectors.
    for (uint32_t i = 1; i < m_nodes.count(); ++i) {
        const MarkupNode& n = *m_nodes.at(i);
        if (n.kind != NODE_DECLARATION)
            continue;
        String v = value_of(n);
        UnitReader r(v);
        while (!r.at_end()) {
            uint32_t a, b;
            // For version="1.0" encoding="euc-jp" the scan reads the name version, steps singly
            // over ="1.0" and the blank, reads encoding, and the quoted value then gives 51932.
            if (!r.name(a, b)) {
                r.step();
                continue;
            }
            if (!markup_name_is(r.slice(a, b), "encoding"))
                continue;
            r.skip_blanks();
            // Passes the one unit between name and value, with blanks allowed on both sides of it.
            r.step();
            r.skip_blanks();
            if (r.value(a, b))
                return charset_to_code_page(text, r.slice(a, b));
            break;
        }
        return MARKUP_COND_NO_ENCODING; // only the first declaration counts
    }
    return MARKUP_COND_NO_ENCODING;
}

int32_t MarkupDocument::detect_stylesheet_encoding(String& text)
{
    if (is_unicode_tagged(text))
        return 0;
    for (uint32_t i = 1; i < m_nodes.count(); ++i) {
        const MarkupNode& n = *m_nodes.at(i);
        if (n.kind != NODE_ELEMENT || !value_is(n, "xsl:stylesheet"))
            continue;
        const MarkupNode* value = nullptr;
        for (uint32_t k = 0; k < n.child_count(); ++k) {
            uint32_t c = n.child(k);
            // valid(c) has to come before at(c), as a child slot is not taken to hold a usable
            // index. The loop does not stop at a match, so of several encoding attributes the last
            // one counts.
            if (valid(c) && m_nodes.at(c)->kind == NODE_ATTRIBUTE
                && name_is(*m_nodes.at(c), "encoding"))
                value = m_nodes.at(c);
        }
        // The first xsl:stylesheet element decides: without the attribute the search ends here and
        // later elements are not tried.
        if (!value)
            return MARKUP_COND_NO_ENCODING;
        return charset_to_code_page(text, value_of(*value));
    }
    return MARKUP_COND_NO_ENCODING;
}

int32_t MarkupDocument::detect_meta_charset(String& text)
{
    if (is_unicode_tagged(text))
        return 0;
    String http_equiv = markup_ascii("http-equiv"), content = markup_ascii("content");
    for (uint32_t i = 1; i < m_nodes.count(); ++i) {
        const MarkupNode& n = *m_nodes.at(i);
        if (n.kind != NODE_ELEMENT || !value_is(n, "meta"))
            continue;
        uint32_t he = find_attribute(n, http_equiv);
        uint32_t ct = find_attribute(n, content);
        // Both attributes must be present, though the value of http-equiv is not looked at. An
        // element lacking either is passed over and the next one tried.
        if (he == NO_NODE || ct == NO_NODE)
            continue;
        String v = value_of(*m_nodes.at(ct));
        UnitReader r(v);
        while (!r.at_end()) {
            uint32_t a, b;
            if (!r.name(a, b)) {
                r.step();
                continue;
            }
            if (!markup_name_is(r.slice(a, b), "charset"))
                continue;
            r.skip_blanks();
            // The word charset without '=' is ordinary text; the scan goes on from the current
            // cursor.
            if (r.ch() != '=')
                continue;
            r.step();
            r.skip_blanks();
            // Reads a name, not a value, so it ends at the first unit a name cannot hold. From
            // "text/html; charset=iso-8859-1" it takes iso-8859-1, which gives 1252. A charset not
            // in the table also ends the search, with the unknown-encoding result.
            if (r.name(a, b))
                return charset_to_code_page(text, r.slice(a, b));
        }
    }
    return MARKUP_COND_NO_ENCODING;
}

int32_t MarkupDocument::load_file(const String& path, int32_t mode)
{
    StringArray paths;
    paths.append(path);
    return load_files(paths, mode);
}

// Returns the code page of the first file that could be read, or -1 when none could. A file that
// fails to read records an error and is skipped; the others are still parsed.
int32_t MarkupDocument::load_files(const StringArray& paths, int32_t mode)
{
    int32_t result = -1;
    bool first_read = true;
    for (uint32_t i = 0; i < paths.count(); ++i) {
        String text;
        if (errors_locked())
            text.lock_errors();
        load_text_file(text, paths.at(i), clone_byte_filter());
        if (!text.ok()) {
            set_error(MARKUP_ERR_FILE_READ);
            continue;
        }
        // Probe: read only the prolog and tag the text with its declaration.
        {
            // A separate document does the probe, so its nodes and parse mode do not mix with
            // those of this one.
            MarkupDocument probe;
            probe.m_parse_mode = PARSE_XML_PROLOG_ENCODING;
            if (!first_read)
                probe.lock_errors();
            text.set_cursor(NO_POSITION, 1);
            probe.parse(text);
            probe.reset();
        }
        // The guess applies only when neither the loading nor the probe set a tag; it must not
        // override a declaration.
        if (text.code_page() == CODEPAGE_UNKNOWN)
            text.set_code_page(undeclared_code_page(text, html_rules(mode)));
        // Taken before the conversion, so the caller learns the file's own encoding: a euc-jp file
        // converted to UTF-8 still returns 51932.
        if (first_read)
            result = text.code_page();
        first_read = false;
        // A conversion that worked (perhaps through the system code page)
        // leaves no error behind; one that failed makes the parse record 28.
        bool converted = true;
        // A target of -1 means no conversion is wanted, and a text already in the target page is
        // left alone.
        if (m_target_code_page != -1 && text.code_page() != m_target_code_page)
            converted = text.convert_to(m_target_code_page);
        if (converted)
            text.status().clear();
        // The probe has moved the cursor, so it is set back, and the whole text selected, before
        // the real parse.
        text.set_cursor(NO_POSITION, 1);
        text.select_all();
        m_parse_mode = mode;
        parse(text);
    }
    return result;
}

} // namespace quil
