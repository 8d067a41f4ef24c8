// The built-in head scanner: reads a document source's converted text
// block by block and cuts it into text, space and element tokens. Only the
// elements and attributes the book reader asks for are delivered; every
// other tag, comment and declaration is stepped over. Each token consumes
// at least one unit, so a scan always ends with the text.
#include "bookfile/content_tokens.h"

#include "bookfile/document_source.h"
#include "core/text/code_page.h"
#include "core/text/text_utils.h"

#include <cstring>
#include <new>
#include <vector>

namespace quil {

namespace {

// Hands out a tokenizer, either from an installed factory or as a new HeadScanner. In the scanner
// next_token drives the work: peek and take deliver single units, load_next swaps in the next
// block when one runs out, read_tag fills the element and attribute state, and reference turns
// character references into units. The accessors read what earlier tokens left in the scanner, so
// ask them before requesting the next token. Until attach supplies a source, the scanner reports
// the end of the text.
ContentTokenizerFactory g_factory = nullptr;

struct NameCode {
    const char* name;
    uint16_t code;
};

// Names must be in upper case here, because lookup folds only the scanned name and compares it
// with the entry as written.
const NameCode ELEMENTS[] = {
    {"HTML", ELEMENT_HTML},
    {"BODY", ELEMENT_BODY},
    {"HEAD", ELEMENT_HEAD},
    {"REFERENCE", ELEMENT_REFERENCE},
    {"METADATA", ELEMENT_METADATA},
    {"GUIDE", ELEMENT_GUIDE},
    {"DC:TITLE", ELEMENT_DC_TITLE},
    {"DC:LANGUAGE", ELEMENT_DC_LANGUAGE},
};

const NameCode ATTRIBUTES[] = {
    {"TITLE", ATTRIBUTE_TITLE},
    {"FILEPOS", ATTRIBUTE_FILEPOS},
    {"TYPE", ATTRIBUTE_TYPE},
    {"HREF", ATTRIBUTE_HREF},
    {"ONCLICK", ATTRIBUTE_ONCLICK},
};

// Lengths are compared first, then each unit with a to z folded to upper case, so "dc:Title"
// matches "DC:TITLE". The result 0 means no match, so no table entry may use 0 as its code.
template <size_t N> uint16_t lookup(const NameCode (&table)[N], const std::vector<char16_t>& name)
{
    for (const NameCode& entry : table) {
        size_t n = std::strlen(entry.name);
        if (n != name.size())
            continue;
        size_t i = 0;
        for (; i < n; ++i) {
            char16_t c = name[i];
            if (c >= 'a' && c <= 'z')
                c = char16_t(c - 32);
            if (c != char16_t(entry.name[i]))
                break;
        }
        if (i == n)
            return entry.code;
    }
    return 0;
}

bool is_space(int32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The -1 that peek gives at the end of the text is neither a name character nor a space, so loops
// over either test stop there.
bool is_name_char(int32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':'
        || c == '_' || c == '-' || c == '.';
}

// A word of 40 letters comes out as two TOKEN_TEXT tokens, of 30 and 10 units.
constexpr uint32_t MAX_TEXT_RUN = 30;
constexpr uint32_t MAX_NAME = 32;
// Units past this limit are still consumed but not kept, so a long value is cut and its tag
// survives.
constexpr uint32_t MAX_VALUE = 4096;

class HeadScanner : public ContentTokenizer {
public:
    ~HeadScanner() override { drop_block(); }

    void attach(DocumentSource* source) override
    {
        // The held block must go back to the old source, so this comes before m_source changes.
        drop_block();
        m_source = source;
        m_next = 0;
        m_end = source == nullptr;
    }

    bool rewind() override
    {
        drop_block();
        m_next = 0;
        m_end = m_source == nullptr;
        return m_source != nullptr;
    }

    int32_t next_token() override;

    uint16_t element(bool* is_end) override
    {
        if (is_end)
            *is_end = m_is_end;
        return m_element;
    }

    bool string_attribute(uint16_t code, SharedWString& text) override
    {
        // When a tag repeats an attribute, the first one wins.
        for (const Attribute& a : m_attributes) {
            if (a.code == code) {
                text = a.value;
                return true;
            }
        }
        text.set_empty();
        return false;
    }

    // Accepts plain decimal digits only: "00123" gives 123, while "12px", "-5" and an empty value
    // fail and leave value untouched.
    bool number_attribute(uint16_t code, uint32_t& value) override
    {
        SharedWString text;
        if (!string_attribute(code, text) || text.is_empty())
            return false;
        uint64_t v = 0;
        for (uint32_t i = 0; i < text.length(); ++i) {
            char16_t c = text[i];
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + uint32_t(c - '0');
            // Checked after each digit, so the 64-bit sum cannot overflow: 4294967295 passes and
            // 4294967296 fails.
            if (v > 0xFFFFFFFFu)
                return false;
        }
        value = uint32_t(v);
        return true;
    }

    const SharedWString& token_text() override { return m_text; }

private:
    struct Attribute {
        uint16_t code;
        SharedWString value;
    };

    int32_t peek()
    {
        // This is a loop because a block can cover source text and still hold no units.
        while (!m_end && (!m_held || m_index >= m_block.length))
            load_next();
        if (m_end)
            return -1;
        if (m_wide)
            return reinterpret_cast<const char16_t*>(m_block.data)[m_index];
        return m_block.data[m_index];
    }

    int32_t take()
    {
        int32_t c = peek();
        if (c >= 0)
            ++m_index;
        return c;
    }

    // Called by peek only while m_end is false, which guarantees a source.
    void load_next()
    {
        drop_block();
        TextBlock block;
        // A block that covers no source text counts as the end, since m_next would not advance and
        // the same block would be asked for again.
        if (!m_source->get_block(m_next, &block, 0, false) || block.source_length == 0) {
            m_end = true;
            return;
        }
        m_block = block;
        m_held = true;
        m_index = 0;
        m_wide = m_source->target_encoding() == CODEPAGE_UTF16;
        // Positions count source text, not converted units: a block starting at 1000 with a source
        // length of 500 makes 1500 the next position.
        m_next = block.start + block.source_length;
    }

    void drop_block()
    {
        if (m_held && m_source)
            m_source->release_block(m_block.id);
        m_held = false;
    }

    // After '&': a character reference when one stands there, else '&'.
    char16_t reference()
    {
        uint8_t bytes[16];
        bytes[0] = '&';
        uint32_t n = 1;
        // Look ahead without consuming: references are short and never span
        // more than the current block in practice; a reference cut by a
        // block end stays as written.
        if (m_held) {
            uint32_t i = m_index;
            while (n < sizeof bytes && i < m_block.length) {
                int32_t c
                    = m_wide ? reinterpret_cast<const char16_t*>(m_block.data)[i] : m_block.data[i];
                if (c > 0x7F)
                    break;
                // The copy is plain bytes even for wide text, which works because units above 0x7F
                // ended the loop.
                bytes[n++] = uint8_t(c);
                ++i;
                if (c == ';')
                    break;
            }
        }
        uint32_t length = 0;
        uint32_t value = decode_entity(bytes, n, length);
        if (!value) {
            static const struct {
                const char* name;
                char16_t value;
            } XML[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'},
                {"&apos;", '\''}, {"&nbsp;", 0xA0}};
            for (const auto& x : XML) {
                uint32_t k = uint32_t(std::strlen(x.name));
                if (k <= n && std::memcmp(bytes, x.name, k) == 0) {
                    value = x.value;
                    length = k;
                    break;
                }
            }
        }
        if (!value || value > 0xFFFF || length < 2)
            return '&';
        // The '&' is already consumed but counted in length: "&amp;" has length 5, so 4 more units
        // are skipped. When '&' is returned above, m_index stays put and the following units are
        // read as ordinary text.
        m_index += length - 1;
        return char16_t(value);
    }

    // Steps over a comment, declaration or processing instruction ("<" taken).
    void skip_markup_declaration()
    {
        int32_t c = take();
        if (c == '!' && peek() == '-') {
            take();
            if (peek() == '-') {
                take();
                uint32_t dashes = 0;
                while ((c = take()) >= 0) {
                    if (c == '>' && dashes >= 2)
                        return;
                    // Any other unit resets the count, so in "<!-- a -- b -->" the lone pair of
                    // dashes does not end the comment. The two opening dashes are not counted.
                    dashes = c == '-' ? dashes + 1 : 0;
                }
                return;
            }
        }
        while ((c = take()) >= 0 && c != '>') { }
    }

    // A tag whose "<" was taken; true when it is delivered.
    bool read_tag();

    DocumentSource* m_source = nullptr;
    TextBlock m_block;
    // True while m_block is owed a release_block call; drop_block clears it so that a block is
    // released once.
    bool m_held = false;
    bool m_wide = false;
    bool m_end = true;
    uint32_t m_index = 0;
    uint32_t m_next = 0;
    uint16_t m_element = 0;
    bool m_is_end = false;
    std::vector<Attribute> m_attributes;
    SharedWString m_text;
};

// Unknown tags are parsed to their end too, so that a '>' inside a quoted value, as in <img
// alt="a>b">, does not end the tag early. A false result leaves m_element and m_is_end as they
// were, but the earlier attributes are gone.
bool HeadScanner::read_tag()
{
    m_attributes.clear();
    bool end_tag = false;
    if (peek() == '/') {
        take();
        end_tag = true;
    }
    std::vector<char16_t> name;
    while (is_name_char(peek()) && name.size() <= MAX_NAME)
        name.push_back(char16_t(take()));
    uint16_t code = lookup(ELEMENTS, name);
    // Attributes until '>'; a quote broken by '<' discards the tag.
    bool discard = code == 0;
    for (;;) {
        int32_t c = peek();
        if (c < 0)
            return false;
        if (c == '>') {
            take();
            break;
        }
        // The '<' is not consumed, so next_token starts the new tag from it.
        if (c == '<')
            return false; // a new tag starts: this one was never closed
        // A '/' here is only skipped: <reference/> is delivered as a start tag, without the end
        // flag.
        if (is_space(c) || c == '/') {
            take();
            continue;
        }
        std::vector<char16_t> attribute;
        while (is_name_char(peek()) && attribute.size() <= MAX_NAME)
            attribute.push_back(char16_t(take()));
        if (attribute.empty()) {
            // Without this step the loop would meet the same character forever.
            take(); // a stray character inside the tag
            continue;
        }
        while (is_space(peek()))
            take();
        SharedWString value;
        if (peek() == '=') {
            take();
            while (is_space(peek()))
                take();
            int32_t quote = peek();
            std::vector<char16_t> units;
            if (quote == '"' || quote == '\'') {
                take();
                for (;;) {
                    c = peek();
                    if (c < 0)
                        return false;
                    if (c == '<') {
                        discard = true;
                        break;
                    }
                    take();
                    // The test uses the raw unit before decoding, so &quot; puts a quote into the
                    // value without closing it.
                    if (c == quote)
                        break;
                    char16_t u = c == '&' ? reference() : char16_t(c);
                    if (units.size() < MAX_VALUE)
                        units.push_back(u);
                }
            } else {
                // A '/' belongs to an unquoted value, so href=a/b is read whole.
                while ((c = peek()) >= 0 && !is_space(c) && c != '>' && c != '<') {
                    take();
                    char16_t u = c == '&' ? reference() : char16_t(c);
                    if (units.size() < MAX_VALUE)
                        units.push_back(u);
                }
            }
            if (!units.empty() && !value.append_chars(units.data(), uint32_t(units.size())))
                discard = true;
        }
        uint16_t a = lookup(ATTRIBUTES, attribute);
        // Attributes outside the table are parsed but not stored. One without a value is stored
        // with an empty text.
        if (a && !discard) {
            try {
                m_attributes.push_back({a, value});
            } catch (const std::bad_alloc&) {
                // Running out of memory drops the whole tag, so that it is not delivered with an
                // attribute missing.
                discard = true;
            }
        }
    }
    if (discard)
        return false;
    m_element = code;
    m_is_end = end_tag;
    return true;
}

// Tags that read_tag rejects and skipped declarations lead to another round. Only text tokens set
// m_text, so after a space or element token it still holds the earlier text.
int32_t HeadScanner::next_token()
{
    for (;;) {
        int32_t c = peek();
        if (c < 0)
            return TOKEN_END;
        if (is_space(c)) {
            // A run of any length, even across blocks, gives one space token.
            while (is_space(peek()))
                take();
            return TOKEN_SPACE;
        }
        if (c == '<') {
            take();
            int32_t d = peek();
            if (d == '!' || d == '?') {
                skip_markup_declaration();
                continue;
            }
            if (d == '/' || is_name_char(d)) {
                if (read_tag())
                    return TOKEN_ELEMENT;
                continue;
            }
            // A lone '<' is text.
            m_text.set_empty();
            m_text.append_chars(u"<", 1);
            return TOKEN_TEXT;
        }
        // A text run, cut so that no token spans an unbounded stretch.
        char16_t units[MAX_TEXT_RUN];
        uint32_t n = 0;
        while (n < MAX_TEXT_RUN && (c = peek()) >= 0 && c != '<' && !is_space(c)) {
            take();
            // Decoded units are not examined again: "&lt;b&gt;" becomes the text "<b>", not a tag.
            units[n++] = c == '&' ? reference() : char16_t(c);
        }
        m_text.set_empty();
        // A failed append ends the scan, as the end of the text would.
        if (!m_text.append_chars(units, n))
            return TOKEN_END;
        return TOKEN_TEXT;
    }
}

} // namespace

// Passing null brings the built-in scanner back for later calls.
void set_content_tokenizer_factory(ContentTokenizerFactory factory)
{
    g_factory = factory;
}

ContentTokenizerFactory content_tokenizer_factory()
{
    return g_factory;
}

ContentTokenizer* make_content_tokenizer()
{
    // Whatever the factory returns is passed on, null included; the built-in scanner does not step
    // in.
    if (g_factory)
        return g_factory();
    return new (std::nothrow) HeadScanner();
}

} // namespace quil
