// The markup tokenizer, the nesting rules, replay and the state block of
// the HTML content document.
#include "layout/html_content_document.h"

#include "bookfile/content_tokens.h"
#include "core/chars/char_props.h"
#include "core/containers/byte_stream.h"
#include "layout/element_table.h"
#include "markup/attribute_value.h"

namespace quil {

namespace {

// Token ids of the markup tables.
enum MarkupTokenId : uint16_t {
    ID_TAG_END = 1, // ">"
    ID_PROCESSING = 2, // "<?"
    ID_DECLARATION = 3, // "<!"
    ID_END_TAG_OPEN = 4, // "</"
    ID_TAG_OPEN = 5, // "<"
    ID_TEXT = 6,
    ID_QUOTED_VALUE = 7,
    ID_EQUALS = 8,
    ID_EMPTY_TAG_END = 9, // "/>"
    ID_UNQUOTED_VALUE = 10,
    ID_NAME = 11,
    ID_RAW_TEXT = 12, // up to and including "</"
    ID_REFERENCE = 16,
    ID_WHITE_SPACE = 18,
};

// Tables of the markup set (table 2, which skips an attribute value, is not
// used: the attribute table reads every value itself).
constexpr uint32_t TABLE_RAW_TEXT = 0;
constexpr uint32_t TABLE_TAG_NAME = 1;
constexpr uint32_t TABLE_SKIP_TAG = 3;

enum ParseState {
    STATE_TEXT = 0,
    STATE_TAG_NAME = 1,
    STATE_ATTRIBUTES = 2,
    STATE_AFTER_NAME = 3, // an attribute name, its value may follow
    STATE_AFTER_EQUALS = 4,
    STATE_RAW_TEXT = 5,
    // An attribute name that is not kept (unknown, or one too many): a
    // value may follow, which goes with it.
    STATE_AFTER_SKIPPED_NAME = 6,
    STATE_AFTER_SKIPPED_EQUALS = 7,
};

enum LexerMode : int32_t {
    LEXER_NORMAL = 0,
    LEXER_END_TAG_NAME = 1, // after raw text
    LEXER_RAW_TEXT = 5, // after a SCRIPT start tag
};

// Runs of text with references inside are gathered over at most this many
// calls into one token.
constexpr uint32_t MAX_CONTINUATIONS = 5;

constexpr uint32_t STATE_HEADER_BYTES = 12;

uint32_t state_block_size(uint32_t open, uint32_t pending)
{
    uint32_t size = STATE_HEADER_BYTES + open + pending;
    size += (4 - size % 4) % 4;
    return size + (pending ? 4 : 0);
}

// The element table read in place: the nesting rules ask it several times
// for every tag.
uint16_t entry_of(uint32_t code)
{
    return code <= MARKUP_NAME_COUNT ? ELEMENT_TABLE[code] : 0;
}

uint32_t category_of(uint32_t code)
{
    return entry_of(code) & ENTRY_CATEGORY;
}

// The characters of the tag tables, for the reader of whole tags.
bool is_markup_space(char16_t c)
{
    constexpr uint64_t SPACES = 1ull << '\t' | 1ull << '\n' | 1ull << '\r' | 1ull << ' ';
    return c <= ' ' && (SPACES >> c & 1) != 0;
}

// Blocks the markup names do not hold: each is read as a DIV, or as a PRE
// for the older names of preformatted text; 0 for any other name.
uint32_t stand_in_element(const char16_t* chars, uint32_t length)
{
    struct StandIn {
        const char* name;
        uint8_t code;
    };
    static constexpr StandIn NAMES[] = {{"ADDRESS", ELEMENT_DIV_CODE},
        {"ARTICLE", ELEMENT_DIV_CODE}, {"ASIDE", ELEMENT_DIV_CODE}, {"CAPTION", ELEMENT_DIV_CODE},
        {"DETAILS", ELEMENT_DIV_CODE}, {"DIALOG", ELEMENT_DIV_CODE}, {"DIR", ELEMENT_DIV_CODE},
        {"FIELDSET", ELEMENT_DIV_CODE}, {"FIGCAPTION", ELEMENT_DIV_CODE},
        {"FIGURE", ELEMENT_DIV_CODE}, {"FOOTER", ELEMENT_DIV_CODE}, {"HEADER", ELEMENT_DIV_CODE},
        {"HGROUP", ELEMENT_DIV_CODE}, {"LEGEND", ELEMENT_DIV_CODE}, {"MAIN", ELEMENT_DIV_CODE},
        {"MENU", ELEMENT_DIV_CODE}, {"NAV", ELEMENT_DIV_CODE}, {"NOSCRIPT", ELEMENT_DIV_CODE},
        {"SECTION", ELEMENT_DIV_CODE}, {"SUMMARY", ELEMENT_DIV_CODE}, {"LISTING", ELEMENT_PRE_CODE},
        {"PLAINTEXT", ELEMENT_PRE_CODE}, {"XMP", ELEMENT_PRE_CODE}};
    if (length < 3 || length > 10)
        return 0;
    for (const StandIn& s : NAMES) {
        uint32_t i = 0;
        while (i < length && s.name[i] != 0
            && (chars[i] >= 'a' && chars[i] <= 'z' ? chars[i] - 32 : chars[i]) == s.name[i])
            ++i;
        if (i == length && s.name[i] == 0)
            return s.code;
    }
    return 0;
}

// White space, "&" and "<" (all below 64).
bool ends_text(char16_t c)
{
    constexpr uint64_t STOPS
        = 1ull << '\t' | 1ull << '\n' | 1ull << '\r' | 1ull << ' ' | 1ull << '&' | 1ull << '<';
    return c < 64 && (STOPS >> c & 1) != 0;
}

// Letters, digits, "_" and ":": the characters of a reference's name.
bool is_reference_char(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= ':') || c == '_';
}

// The length of the reference token at c[0] ("&", an optional "#", name
// characters and an optional ";"), 0 when it may go on past the window or
// reaches WORD_LIMIT characters, where the tables cut it.
uint32_t reference_length(const char16_t* c, uint32_t n)
{
    uint32_t i = 1;
    if (i < n && c[i] == '#')
        ++i;
    while (i < n && is_reference_char(c[i]))
        ++i;
    if (i < n && c[i] == ';')
        ++i;
    else if (i >= n)
        return 0;
    return i < uint32_t(WORD_LIMIT) ? i : 0;
}

// The characters of names below 128: NAME_START those that begin one,
// NAME_CHAR those that go on one.
constexpr uint8_t NAME_START = 1;
constexpr uint8_t NAME_CHAR = 2;
struct NameClasses {
    uint8_t of[128] = {};
    constexpr NameClasses()
    {
        for (int c = 0; c < 128; ++c) {
            const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            const bool next = start || (c >= '0' && c <= ':') || c == '-';
            of[c] = uint8_t((start ? NAME_START : 0) | (next ? NAME_CHAR : 0));
        }
    }
};
constexpr NameClasses NAME_CLASSES;

bool is_name_start(char16_t c)
{
    return c < 128 && (NAME_CLASSES.of[c] & NAME_START) != 0;
}

bool is_name_char(char16_t c)
{
    return c < 128 && (NAME_CLASSES.of[c] & NAME_CHAR) != 0;
}

// Past a name that begins at c[i].
uint32_t name_end(const char16_t* c, uint32_t i, uint32_t n)
{
    while (++i < n && is_name_char(c[i])) { }
    return i;
}

bool ends_unquoted(char16_t c)
{
    return is_markup_space(c) || c == '=' || c == '>';
}

bool is_cell_row_or_group(uint32_t category)
{
    return category == CATEGORY_CELL || category == CATEGORY_ROW || category == CATEGORY_ROW_GROUP;
}

} // namespace

HtmlContentDocument::HtmlContentDocument()
    : m_attributes(3)
{
    m_text.load_tables(MARKUP_TOKENS);
}

HtmlContentDocument::~HtmlContentDocument()
{
    clear_attributes();
    m_token_text.release();
}

const AttributeRecord* HtmlContentDocument::attribute_at(uint32_t index)
{
    return !m_attributes_hidden && index < m_attributes.count() ? m_attributes.at(index) : nullptr;
}

uint32_t HtmlContentDocument::tag_info(bool& is_end, bool& is_empty)
{
    is_end = m_is_end != 0;
    is_empty = m_is_empty != 0;
    return m_tag_code;
}

bool HtmlContentDocument::current_offset(uint32_t& offset)
{
    offset = m_pending_read < m_pending_count ? m_pending_end_offset : m_text.current_offset();
    return true;
}

void HtmlContentDocument::clear_attributes()
{
    for (uint32_t i = 0; i < m_attributes.count(); ++i)
        m_attributes.at(i)->value.release();
    m_attributes.empty();
    m_attributes_hidden = false;
}

void HtmlContentDocument::clear_pending_tag()
{
    m_pending_tag = 0;
    m_pending_is_end = 0;
    m_pending_is_empty = 0;
    m_held = false;
}

bool HtmlContentDocument::has_attribute(uint32_t code)
{
    for (uint32_t i = 0; i < m_attributes.count(); ++i)
        if (m_attributes.at(i)->code == code)
            return true;
    return false;
}

void HtmlContentDocument::release_buffers()
{
    if (m_last_kind != CONTENT_TAG)
        clear_attributes();
    m_text.release_idle_buffers(m_text.current_window());
}

int32_t HtmlContentDocument::deliver_text(int32_t kind, bool after_reference)
{
    // A reference, a combining mark and, after a reference, the rest of the
    // word join the text gathered so far.
    char16_t next = m_text.peek_char();
    bool joins = next == '&' || (next >= 0x300 && is_combining_mark(next))
        || (after_reference && next != 0 && next != '<' && next != '\t' && next != '\n'
            && next != '\r' && next != ' ' && next != 0x200C && !is_east_asian_char(next));
    if (joins && m_continuations < MAX_CONTINUATIONS) {
        m_continuing = 1;
        ++m_continuations;
        // The next call reads other pieces: where this call's characters
        // lie is kept now.
        const uint32_t have = uint32_t(m_gathered_offsets.size());
        if (m_token_text.length() > have)
            m_text.append_piece_offsets(m_gathered_offsets, m_token_text.length() - have);
        return CONTENT_AGAIN;
    }
    m_continuing = 0;
    m_continuations = 0;
    return kind;
}

int32_t HtmlContentDocument::deliver_reference()
{
    const bool gathering = m_continuing != 0;
    int32_t decoded = m_text.decode_single_reference(m_token_text, gathering);
    if (decoded == REFERENCE_FAILED)
        return CONTENT_END;
    if (decoded == REFERENCE_ZWNJ) {
        m_continuing = 0;
        m_continuations = 0;
        // Text gathered before the non-joiner goes first.
        if (gathering && !m_token_text.is_empty()) {
            m_zwnj_waiting = true;
            return CONTENT_TEXT;
        }
        return CONTENT_ZWNJ;
    }
    if (decoded == REFERENCE_NO_TEXT) {
        if (gathering && !m_token_text.is_empty())
            return deliver_text(CONTENT_TEXT, true);
        m_token_text.set_empty();
        return deliver_text(CONTENT_AGAIN, true);
    }
    return deliver_text(CONTENT_TEXT, true);
}

int32_t HtmlContentDocument::tokenize(int32_t first_read, int32_t first_code)
{
    TokenScanner& scanner = m_text.scanner();
    ParseState state = STATE_TEXT;
    bool discarded = false;
    if (m_lexer_mode == LEXER_END_TAG_NAME) {
        // The name of the tag that ended the raw text comes first.
        state = STATE_TAG_NAME;
        clear_pending_tag();
        m_pending_is_end = 1;
        scanner.select_table(TABLE_TAG_NAME);
        m_lexer_mode = LEXER_NORMAL;
    } else if (m_lexer_mode == LEXER_RAW_TEXT) {
        state = STATE_RAW_TEXT;
        scanner.select_table(TABLE_RAW_TEXT);
    } else if (scanner.current_table() != scanner.start_table()) {
        scanner.select_table(scanner.start_table());
    }
    for (bool first = true;; first = false) {
        int32_t code = first_code;
        int32_t read = first_read;
        if (!first || read == READ_NOT_YET) {
            int32_t limit = state == STATE_TEXT && scanner.current_table() == scanner.start_table()
                ? WORD_LIMIT
                : -1;
            read = m_text.read_word(code, limit);
        }
        if (read == READ_NO_TEXT || read == READ_NO_MEMORY)
            return CONTENT_END;
        const TokenInfo* info = read == READ_TOKEN && uint32_t(code) < MARKUP_TOKENS.token_count
            ? &MARKUP_TOKENS.info[code]
            : nullptr;
        if (!info) {
            // No token (a quoted value broken by the end of a tag, a stray
            // character): the rest of the tag goes.
            scanner.select_table(TABLE_SKIP_TAG);
            discarded = true;
            m_lexer_mode = LEXER_NORMAL;
            m_continuing = 0;
            m_continuations = 0;
            continue;
        }
        if (info->switches())
            scanner.select_table(info->next_table);
        if (info->skipped())
            continue;
        const uint16_t id = info->id;
        if (id != ID_TEXT && id != ID_REFERENCE) {
            m_continuing = 0;
            m_continuations = 0;
        }
        switch (id) {
        case ID_TAG_END:
        case ID_EMPTY_TAG_END:
            m_pending_is_empty = id == ID_EMPTY_TAG_END;
            if (discarded || m_pending_tag == 0) {
                clear_pending_tag();
                discarded = false;
                state = STATE_TEXT;
                continue;
            }
            if (m_pending_tag == ELEMENT_SCRIPT_CODE)
                m_lexer_mode = m_pending_is_end ? LEXER_NORMAL : LEXER_RAW_TEXT;
            return CONTENT_TAG;
        case ID_PROCESSING:
        case ID_DECLARATION:
            // Processing instructions and declarations vanish.
            state = STATE_TAG_NAME;
            scanner.select_table(TABLE_SKIP_TAG);
            discarded = true;
            continue;
        case ID_END_TAG_OPEN:
        case ID_TAG_OPEN:
            clear_pending_tag();
            m_pending_is_end = id == ID_END_TAG_OPEN;
            if (m_pending_is_end)
                clear_attributes();
            discarded = false;
            state = STATE_TAG_NAME;
            continue;
        case ID_NAME:
            if (state == STATE_AFTER_NAME) {
                // The attribute before had no value.
                m_attributes.back().complete = 1;
                state = STATE_ATTRIBUTES;
            } else if (state == STATE_AFTER_SKIPPED_NAME) {
                state = STATE_ATTRIBUTES;
            } else if (state == STATE_AFTER_SKIPPED_EQUALS) {
                state = STATE_ATTRIBUTES; // the value of an attribute not kept
                continue;
            }
            if (state == STATE_TAG_NAME) {
                uint32_t name = m_text.lookup_token_name();
                if (!is_known_element(name)) {
                    SharedWString text;
                    name = m_text.join_pieces(text, false, false, false)
                        ? stand_in_element(text.chars(), text.length())
                        : 0;
                }
                m_pending_tag = name;
                if (m_pending_is_end || name == 0) {
                    scanner.select_table(TABLE_SKIP_TAG);
                    if (name == 0)
                        discarded = true;
                } else {
                    state = STATE_ATTRIBUTES;
                    clear_attributes();
                }
            } else if (state == STATE_ATTRIBUTES) {
                uint32_t name = m_text.lookup_token_name();
                AttributeRecord* record = nullptr;
                if (name != 0 && m_attributes.count() < MAX_ATTRIBUTES)
                    record = m_attributes.append_new();
                if (record) {
                    record->value.set_empty();
                    record->code = name;
                    record->complete = 0;
                    state = STATE_AFTER_NAME;
                } else {
                    // Not kept, but the tag is: an attribute without a
                    // value (NOWRAP, NOSHADE) ends at the next name or ">".
                    state = STATE_AFTER_SKIPPED_NAME;
                }
            } else if (state == STATE_AFTER_EQUALS) {
                AttributeRecord& record = m_attributes.back();
                if (m_text.join_pieces(record.value, false, false, false)) {
                    record.complete = 1;
                } else {
                    record.value.release();
                    m_attributes.drop_back(1);
                }
                state = STATE_ATTRIBUTES;
            }
            continue;
        case ID_EQUALS:
            if (state == STATE_AFTER_NAME) {
                state = STATE_AFTER_EQUALS;
            } else if (state == STATE_AFTER_SKIPPED_NAME) {
                state = STATE_AFTER_SKIPPED_EQUALS;
            } else {
                scanner.select_table(TABLE_SKIP_TAG);
                discarded = true;
            }
            continue;
        case ID_QUOTED_VALUE:
        case ID_UNQUOTED_VALUE:
            if (state == STATE_AFTER_EQUALS) {
                AttributeRecord& record = m_attributes.back();
                if (m_text.join_pieces(record.value, true, true, false)) {
                    record.complete = 1;
                } else {
                    record.value.release();
                    m_attributes.drop_back(1);
                }
                state = STATE_ATTRIBUTES;
            } else if (state == STATE_AFTER_SKIPPED_EQUALS) {
                state = STATE_ATTRIBUTES;
            } else {
                if (state == STATE_TAG_NAME)
                    discarded = true;
                scanner.select_table(TABLE_SKIP_TAG);
            }
            continue;
        case ID_TEXT:
            if (!m_text.join_pieces(m_token_text, false, false, m_continuing != 0))
                return CONTENT_END;
            return deliver_text(CONTENT_TEXT, false);
        case ID_REFERENCE:
            return deliver_reference();
        case ID_RAW_TEXT:
            if (!m_text.join_pieces(m_token_text, false, false, false))
                return CONTENT_END;
            if (m_token_text.length() >= 2)
                m_token_text.assign_left(m_token_text, m_token_text.length() - 2);
            clear_pending_tag();
            m_pending_is_end = 1;
            m_lexer_mode = LEXER_END_TAG_NAME;
            return CONTENT_TEXT;
        case ID_WHITE_SPACE:
            return CONTENT_SPACE;
        default:
            continue;
        }
    }
}

// A word or a run of white space from the reading place (c[0], n
// characters left in the window; not "<" nor "&"), as the start table
// reads it: a text token stops at white space, "&" and "<", and either kind
// after WORD_LIMIT characters. Read only when it ends inside a window
// without East Asian text and nothing joins a word; NOT_READ (nothing
// read) otherwise. It leaves the state as plain as it was, and calls
// nothing: a word whose text needs a new share of the window's is
// WORD_TO_SHARE, its length in `length`, for share_word.
inline int32_t HtmlContentDocument::read_run_in_window(
    const char16_t* c, uint32_t n, uint32_t& length)
{
    if (!m_text.current_window()->narrow)
        return NOT_READ;
    const bool space = is_markup_space(c[0]);
    const uint32_t bound = n < uint32_t(WORD_LIMIT) ? n : uint32_t(WORD_LIMIT);
    uint32_t i = 1;
    if (space) {
        while (i < bound && is_markup_space(c[i]))
            ++i;
    } else {
        while (i < bound && !ends_text(c[i]))
            ++i;
    }
    if (i == n && i < uint32_t(WORD_LIMIT))
        return NOT_READ; // it may go on in the next window
    if (space) {
        m_text.take_window_chars(i, i);
        m_last_kind = CONTENT_SPACE;
        return CONTENT_SPACE;
    }
    // A reference or a combining mark that joins the word, or what follows
    // in the next window, is left to the tables.
    if (i >= n || c[i] == '&' || c[i] >= 0x300)
        return NOT_READ;
    if (!m_text.reshare_window_text(m_token_text, 0, i)) {
        length = i;
        return WORD_TO_SHARE;
    }
    m_text.take_window_chars(i, i);
    m_last_kind = CONTENT_TEXT;
    return CONTENT_TEXT;
}

int32_t HtmlContentDocument::share_word(uint32_t length)
{
    m_text.share_window_text(m_token_text, 0, length);
    m_text.take_window_chars(length, length);
    m_last_kind = CONTENT_TEXT;
    return CONTENT_TEXT;
}

int32_t HtmlContentDocument::deliver_word()
{
    // Nearly always the text stands alone: no reference and no combining
    // mark follows.
    const char16_t next = m_text.peek_char();
    const int32_t kind = next != '&' && (next < 0x300 || !is_combining_mark(next))
        ? CONTENT_TEXT
        : deliver_text(CONTENT_TEXT, false);
    if (kind != CONTENT_AGAIN)
        m_last_kind = kind;
    return kind;
}

HtmlContentDocument::TagRead HtmlContentDocument::read_tag_in_window(
    const char16_t* const c, const uint32_t n, bool end_tag, uint32_t skip)
{
    // Reads the tag exactly as the token tables do, but only the common
    // forms: anything else (a tag running past the window, an unknown
    // attribute, a value with references, a stray quote) is left to the
    // tables, and nothing changes until the whole tag has been read.
    uint32_t i = skip;
    while (i < n && is_markup_space(c[i]))
        ++i;
    if (i >= n || !is_name_start(c[i]))
        return TAG_NOT_READ;
    const uint32_t name_at = i;
    i = name_end(c, i, n);
    if (i >= n)
        return TAG_NOT_READ;
    uint32_t tag = m_text.lookup_name(c + name_at, i - name_at);
    if ((entry_of(tag) & ENTRY_ELEMENT) == 0)
        tag = stand_in_element(c + name_at, i - name_at);
    if (end_tag || tag == 0) {
        // The rest of the tag goes, up to its ">".
        const uint32_t skip_from = i;
        while (i < n && c[i] != '>')
            ++i;
        if (i >= n)
            return TAG_NOT_READ;
        ++i;
        m_text.take_window_chars(i, i - skip_from);
        m_continuing = 0;
        m_continuations = 0;
        clear_pending_tag();
        if (end_tag)
            clear_attributes();
        if (tag == 0)
            return TAG_DROPPED;
        m_pending_is_end = 1;
        m_pending_tag = tag;
        if (tag == ELEMENT_SCRIPT_CODE)
            m_lexer_mode = LEXER_NORMAL;
        return TAG_READ;
    }
    struct Found {
        uint32_t code;
        uint32_t from; // value, counted from the reading place
        uint32_t length;
        uint8_t complete;
        uint8_t has_value;
    };
    constexpr uint32_t MOST = 16;
    Found found[MOST];
    uint32_t count = 0;
    ParseState state = STATE_ATTRIBUTES;
    uint32_t last = 1;
    for (;;) {
        if (i >= n)
            return TAG_NOT_READ;
        const char16_t ch = c[i];
        if (is_markup_space(ch)) {
            ++i;
            continue;
        }
        if (ch == '>') {
            ++i;
            break;
        }
        if (ch == '/' && i + 1 < n && c[i + 1] == '>') {
            i += 2;
            last = 2;
            break;
        }
        if (ch == '=') {
            if (state != STATE_AFTER_NAME)
                return TAG_NOT_READ;
            state = STATE_AFTER_EQUALS;
            ++i;
            continue;
        }
        uint32_t from = i;
        bool quoted = ch == '"' || ch == '\'';
        bool name = false;
        if (quoted) {
            while (++i < n && c[i] != ch) { }
            if (i >= n)
                return TAG_NOT_READ;
            ++i;
        } else {
            name = is_name_start(ch);
            if (name) {
                i = name_end(c, i, n);
                if (i >= n)
                    return TAG_NOT_READ;
                name = ends_unquoted(c[i]);
            } else {
                ++i;
            }
            if (!name) {
                while (i < n && !ends_unquoted(c[i]))
                    ++i;
                if (i >= n)
                    return TAG_NOT_READ;
            }
        }
        if (name) {
            if (state == STATE_AFTER_NAME) {
                found[count - 1].complete = 1;
                state = STATE_ATTRIBUTES;
            }
            if (state == STATE_ATTRIBUTES) {
                const uint32_t code = m_text.lookup_name(c + from, i - from);
                if (code == 0 || count >= MOST)
                    return TAG_NOT_READ;
                found[count++] = Found {code, 0, 0, 0, 0};
                state = STATE_AFTER_NAME;
            } else {
                found[count - 1] = Found {found[count - 1].code, from, i - from, 1, 1};
                state = STATE_ATTRIBUTES;
            }
            continue;
        }
        // A value, quoted or not: one quote at either end goes, and one
        // that may hold a reference is left to the tables.
        if (state != STATE_AFTER_EQUALS)
            return TAG_NOT_READ;
        uint32_t to = i;
        if (to > from && (c[to - 1] == '"' || c[to - 1] == '\''))
            --to;
        if (to > from && (c[from] == '"' || c[from] == '\''))
            ++from;
        if (to - from > 2)
            for (uint32_t k = from; k < to; ++k)
                if (c[k] == '&')
                    return TAG_NOT_READ;
        found[count - 1] = Found {found[count - 1].code, from, to - from, 1, 1};
        state = STATE_ATTRIBUTES;
    }
    m_continuing = 0;
    m_continuations = 0;
    clear_pending_tag();
    clear_attributes();
    for (uint32_t k = 0; k < count; ++k) {
        AttributeRecord* record = m_attributes.append_new();
        if (!record)
            break;
        record->value.set_empty();
        record->code = found[k].code;
        record->complete = found[k].complete;
        if (found[k].has_value && found[k].length > 0)
            m_text.share_window_text(record->value, found[k].from, found[k].length);
    }
    m_pending_tag = tag;
    m_pending_is_empty = last == 2;
    if (tag == ELEMENT_SCRIPT_CODE)
        m_lexer_mode = LEXER_RAW_TEXT;
    m_text.take_window_chars(i, last);
    return TAG_READ;
}

bool HtmlContentDocument::queue_ends(uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        m_pending_ends[k] = m_open[m_open_count - 1 - k];
    m_pending_count = n;
    m_pending_read = 0;
    return true;
}

HtmlContentDocument::Nesting HtmlContentDocument::apply_nesting_rules()
{
    const uint32_t tag = m_pending_tag;
    const uint16_t entry = entry_of(tag);
    const uint32_t category = entry & ENTRY_CATEGORY;
    const uint32_t bit = 1u << category;
    const bool end = m_pending_is_end != 0;
    const bool empty = (entry & ENTRY_EMPTY) != 0;
    if (end && empty)
        return NEST_DROP;
    if (has_attribute(ATTR_IGNORE))
        return NEST_DROP;
    if (empty) {
        m_pending_is_empty = 1;
        if (m_open_count > 0)
            return CATEGORY_CHILDREN[category_of(m_open[m_open_count - 1])] & bit ? NEST_ACCEPT
                                                                                  : NEST_DROP;
        return category == CATEGORY_OBJECT ? NEST_ACCEPT : NEST_DROP;
    }
    if (m_open_count == 0)
        return !end && (category == CATEGORY_ROOT || category == CATEGORY_SECTION) ? NEST_ACCEPT
                                                                                   : NEST_DROP;
    const bool optional = (entry & ENTRY_END_OPTIONAL) != 0;
    // Blocks, cells, row groups and definition items close an open sibling
    // of their category, whatever its element.
    const bool by_category = !end
        && (category == CATEGORY_BLOCK || category == CATEGORY_CELL
            || category == CATEGORY_ROW_GROUP || category == CATEGORY_DEFINITION_ITEM);
    const uint32_t scope
        = end || optional ? CATEGORY_END_SCOPE[category] : CATEGORY_START_SCOPE[category];
    for (uint32_t j = 0; j < m_open_count; ++j) {
        const uint32_t open = m_open[m_open_count - 1 - j];
        const bool match = by_category ? category_of(open) == category : open == tag;
        if (match) {
            if (!end && !optional)
                break; // nests inside its own kind: containment decides
            const uint32_t ends = end ? j : j + 1;
            if (ends == 0)
                return NEST_ACCEPT; // closes the innermost element itself
            queue_ends(ends);
            return NEST_HOLD;
        }
        if (!(scope >> category_of(open) & 1))
            break;
    }
    if (end)
        return NEST_DROP;
    if (!(CATEGORY_CHILDREN[category_of(m_open[m_open_count - 1])] & bit))
        return NEST_DROP;
    if (tag == ELEMENT_TABLE_CODE) {
        if (m_nested_table_guard) {
            for (uint32_t j = 0; j < m_open_count; ++j)
                if (m_open[j] == ELEMENT_TABLE_CODE)
                    return NEST_DROP;
        }
        if (m_inline_tables_only && !has_attribute(ATTR_INLINE))
            return NEST_DROP;
    }
    if (is_cell_row_or_group(category))
        m_pending_is_empty = 0; // a cell written as an empty-element tag still opens
    if (!m_pending_is_empty && m_open_count >= MAX_OPEN_ELEMENTS)
        return NEST_DROP;
    return NEST_ACCEPT;
}

int32_t HtmlContentDocument::deliver_pending_tag()
{
    if (m_pending_is_end) {
        if (m_open_count > 0)
            --m_open_count;
    } else if (!m_pending_is_empty && m_open_count < MAX_OPEN_ELEMENTS) {
        m_open[m_open_count++] = uint8_t(m_pending_tag);
    }
    m_is_end = m_pending_is_end;
    m_tag_code = m_pending_tag;
    m_is_empty = m_pending_is_empty;
    m_attributes_hidden = false;
    clear_pending_tag();
    m_last_kind = CONTENT_TAG;
    return CONTENT_TAG;
}

bool HtmlContentDocument::in_hidden_text()
{
    if (m_open_count == 0)
        return false;
    const uint32_t code = m_open[m_open_count - 1];
    return code == ELEMENT_HEAD_CODE || code == ELEMENT_TITLE_CODE
        || element_category(code) == CATEGORY_RAW_TEXT;
}

bool HtmlContentDocument::is_plain()
{
    return m_pending_count == 0 && !m_held && !m_zwnj_waiting && m_lexer_mode == LEXER_NORMAL
        && m_continuing == 0 && m_replay_limit == 0 && m_window_reader
        && m_text.scanner().current_table() == m_text.scanner().start_table();
}

bool HtmlContentDocument::space_text(SharedWString& out)
{
    // The pieces of a space that stands for a dropped tag are the tag's.
    if (m_last_kind != CONTENT_SPACE || !m_text.join_pieces(out, false, false, false))
        return false;
    for (uint32_t i = 0; i < out.length(); ++i)
        if (!is_markup_space(out[i]))
            return false;
    return true;
}

bool HtmlContentDocument::token_char_offsets(std::vector<uint32_t>& out)
{
    out = m_gathered_offsets;
    if (m_token_text.length() > out.size())
        m_text.append_piece_offsets(out, m_token_text.length() - uint32_t(out.size()));
    out.resize(m_token_text.length());
    return true;
}

int32_t HtmlContentDocument::next_token()
{
    // A token that is not gathered on from the last call has none of its
    // characters' offsets kept yet.
    if (!m_continuing && !m_gathered_offsets.empty())
        m_gathered_offsets.clear();
    if (!m_plain)
        return read_other_token(nullptr, 0);
    // Most of a book: a word or white space that lies whole in the window,
    // which leaves the state as plain as it was.
    uint32_t n = 0;
    const char16_t* const c = m_text.window_rest(n);
    if (c && c[0] != '<' && c[0] != '&') {
        uint32_t length = 0;
        const int32_t kind = read_run_in_window(c, n, length);
        if (kind == WORD_TO_SHARE)
            return share_word(length);
        if (kind != NOT_READ)
            return kind;
    }
    return read_other_token(c, n);
}

int32_t HtmlContentDocument::read_other_token(const char16_t* c, uint32_t n)
{
    int32_t kind = NOT_READ;
    if (m_plain) {
        // A tag or a reference that lies whole in the window, or a token
        // through the tables.
        if (c)
            kind = read_markup_in_window(c, n);
        if (kind == NOT_READ)
            kind = read_token(m_text.current_window(), m_text.char_index(), true);
    } else {
        kind = read_next_token();
    }
    update_plain();
    return kind;
}

int32_t HtmlContentDocument::read_markup_in_window(const char16_t* c, uint32_t n)
{
    if (c[0] == '<') {
        if (n < 2 || c[1] == '!' || c[1] == '?')
            return NOT_READ;
        const BufferPiece* const window = m_text.current_window();
        const uint32_t index = m_text.char_index();
        const bool end_tag = c[1] == '/';
        switch (read_tag_in_window(c, n, end_tag, end_tag ? 2 : 1)) {
        case TAG_READ:
            return deliver_token(
                CONTENT_TAG, [&] { return m_text.char_to_offset(*window, index); });
        case TAG_DROPPED:
            // The tokenizer goes on after it; the tokens it finds begin
            // where the tag did.
            return read_token(window, index, false);
        case TAG_NOT_READ:
            return NOT_READ;
        }
        return NOT_READ;
    }
    const uint32_t length = c[0] == '&' ? reference_length(c, n) : 0;
    if (length == 0)
        return NOT_READ;
    m_text.take_window_chars(length, length);
    const int32_t kind = deliver_reference();
    if (kind != CONTENT_AGAIN)
        m_last_kind = kind;
    return kind;
}

int32_t HtmlContentDocument::read_next_token()
{
    // End tags wait exactly while the count is not 0: it drops to 0 when
    // the last has been read.
    if (m_pending_count != 0) {
        m_tag_code = m_pending_ends[m_pending_read++];
        if (m_open_count > 0)
            --m_open_count;
        if (m_pending_read >= m_pending_count)
            m_pending_read = m_pending_count = 0;
        m_is_end = 1;
        m_is_empty = 0;
        // End tags have no attributes; a start tag held behind them keeps
        // its own for when it comes.
        if (m_held)
            m_attributes_hidden = true;
        else
            clear_attributes();
        m_last_kind = CONTENT_TAG;
        return CONTENT_TAG;
    }
    if (m_held)
        return deliver_pending_tag();
    if (m_zwnj_waiting) {
        m_zwnj_waiting = false;
        m_last_kind = CONTENT_ZWNJ;
        return CONTENT_ZWNJ;
    }
    // In the plain state with the window reader on, next_token read
    // straight from the window already.
    const bool plain = m_lexer_mode == LEXER_NORMAL && m_continuing == 0 && m_replay_limit == 0
        && m_text.scanner().current_table() == m_text.scanner().start_table();
    return read_token(m_text.current_window(), m_text.char_index(), plain);
}

int32_t HtmlContentDocument::read_token(
    const BufferPiece* const window, const uint32_t index, bool plain)
{
    const uint32_t offset_between_windows = window ? 0 : m_text.current_offset();
    int32_t code = -1;
    int32_t read = READ_NOT_YET;
    if (plain) {
        // Text and white space between tags need none of the tokenizer's
        // states, nor where they begin.
        read = m_text.read_word(code, WORD_LIMIT);
        if (read == READ_TOKEN && uint32_t(code) < MARKUP_TOKENS.token_count) {
            const TokenInfo& info = MARKUP_TOKENS.info[code];
            if (!info.switches() && !info.skipped()) {
                if (info.id == ID_WHITE_SPACE) {
                    m_last_kind = CONTENT_SPACE;
                    return CONTENT_SPACE;
                }
                if (info.id == ID_TEXT) {
                    if (!m_text.join_pieces(m_token_text, false, false, false)) {
                        m_last_kind = CONTENT_END;
                        return CONTENT_END;
                    }
                    return deliver_word();
                }
            }
            if ((info.id == ID_TAG_OPEN || info.id == ID_END_TAG_OPEN) && m_window_reader) {
                uint32_t n = 0;
                const char16_t* const c = m_text.window_rest(n);
                switch (read_tag_in_window(c, n, info.id == ID_END_TAG_OPEN, 0)) {
                case TAG_READ:
                    // Nothing has been loaded since: the window still holds
                    // where the tag began; read between windows, it began
                    // where the next window does.
                    return deliver_token(CONTENT_TAG, [&] {
                        return window ? m_text.char_to_offset(*window, index)
                                      : offset_between_windows;
                    });
                case TAG_DROPPED:
                    read = READ_NOT_YET; // the tokenizer goes on after it
                    break;
                case TAG_NOT_READ:
                    break;
                }
            }
        }
    }
    // The window the token began in is still loaded: a piece of the token
    // read so far refers to it.
    if (window && !window->identity) {
        // Where the token begins matters only during replay and for tags,
        // and converting it costs a call to the source here, so it waits
        // until asked; a share of the window's text keeps it loaded.
        const SharedWString pin(window->text);
        return deliver_token(
            tokenize(read, code), [&] { return m_text.char_to_offset(*window, index); });
    }
    const uint32_t offset = window ? m_text.char_to_offset(*window, index) : offset_between_windows;
    return deliver_token(tokenize(read, code), [offset] { return offset; });
}

template <typename StartOffset>
int32_t HtmlContentDocument::deliver_token(int32_t kind, const StartOffset& start_offset)
{
    if (m_replay_limit != 0) {
        if (start_offset() < m_replay_limit) {
            // Replayed: the element structure is already in the open elements.
            if (kind == CONTENT_TAG && !is_empty_element(m_pending_tag)) {
                clear_pending_tag();
                clear_attributes();
                return CONTENT_AGAIN;
            }
        } else {
            m_replay_limit = 0;
        }
    }
    if (kind == CONTENT_TAG) {
        switch (apply_nesting_rules()) {
        case NEST_ACCEPT:
            return deliver_pending_tag();
        case NEST_HOLD:
            // The end tags wait at the offset of the tag that made them.
            m_pending_end_offset = start_offset();
            m_held = true;
            return CONTENT_AGAIN;
        case NEST_DROP: {
            // A list item outside a list, a cell outside a table.
            const bool separates = separates_words(m_pending_tag);
            clear_pending_tag();
            clear_attributes();
            if (!separates)
                return CONTENT_AGAIN;
            // A block that cannot stand here still ends the word before it.
            m_last_kind = CONTENT_SPACE;
            return CONTENT_SPACE;
        }
        }
    }
    if (kind != CONTENT_AGAIN)
        m_last_kind = kind;
    return kind;
}

bool HtmlContentDocument::seek(uint32_t offset, bool resync)
{
    m_pending_count = 0;
    m_pending_read = 0;
    m_open_count = 0;
    clear_pending_tag();
    m_zwnj_waiting = false;
    m_token_text.release();
    m_continuing = 0;
    m_continuations = 0;
    clear_attributes();
    m_text.clear_pieces();
    m_text.seek(offset);
    m_lexer_mode = LEXER_NORMAL;
    m_replay_limit = 0;
    if (offset == 0) {
        update_plain();
        return true;
    }
    m_open[0] = ELEMENT_HTML;
    m_open[1] = ELEMENT_BODY;
    m_open_count = 2;
    const bool found = !resync || m_text.skip_to_tag();
    update_plain();
    return found;
}

void HtmlContentDocument::rewind_to(uint32_t offset)
{
    uint32_t now = 0;
    current_offset(now);
    m_replay_limit = now;
    m_plain = false;
    if (offset >= now)
        return;
    if (!m_held)
        clear_pending_tag();
    m_zwnj_waiting = false;
    m_continuing = 0;
    m_continuations = 0;
    m_lexer_mode = LEXER_NORMAL;
    m_text.clear_pieces();
    m_text.seek(offset);
    m_text.skip_to_tag();
}

bool HtmlContentDocument::save_state(ByteStream& stream)
{
    const uint32_t open = m_open_count;
    const uint32_t pending = m_pending_count - m_pending_read;
    const uint32_t size = state_block_size(open, pending);
    if (!stream.bytes().reserve_more(size)) {
        stream.set_failed();
        return false;
    }
    const uint32_t head[3] = {m_text.current_offset(), open, pending};
    stream.append_u32_array_be_reserved(head, 3);
    stream.append_reserved(m_open, open);
    stream.append_reserved(m_pending_ends + m_pending_read, pending);
    static const uint8_t zeros[4] = {};
    stream.append_reserved(zeros, (4 - (STATE_HEADER_BYTES + open + pending) % 4) % 4);
    if (pending)
        stream.append_u32_array_be_reserved(&m_pending_end_offset, 1);
    return true;
}

bool HtmlContentDocument::restore_state(ByteStream& stream)
{
    // A saved state comes from an annotation file: every count is checked
    // against the block and every code against the element table before
    // anything changes.
    if (stream.remaining() < STATE_HEADER_BYTES)
        return false;
    const uint32_t start = stream.cursor();
    uint32_t head[3] = {};
    stream.read_u32_array_be(head, 3);
    const uint32_t offset = head[0];
    const uint32_t open = head[1];
    const uint32_t pending = head[2];
    uint8_t open_codes[MAX_OPEN_ELEMENTS];
    uint8_t pending_codes[MAX_OPEN_ELEMENTS];
    uint32_t pending_offset = 0;
    bool valid = open <= MAX_OPEN_ELEMENTS && pending <= open
        && uint64_t(state_block_size(open, pending)) - STATE_HEADER_BYTES <= stream.remaining();
    if (valid) {
        stream.read_raw(open_codes, open);
        stream.read_raw(pending_codes, pending);
        stream.skip((4 - (STATE_HEADER_BYTES + open + pending) % 4) % 4);
        if (pending)
            stream.read_u32_array_be(&pending_offset, 1);
        for (uint32_t i = 0; valid && i < open; ++i)
            valid = is_known_element(open_codes[i]) && !is_empty_element(open_codes[i]);
        // Undelivered end tags close the innermost open elements in order.
        for (uint32_t k = 0; valid && k < pending; ++k)
            valid = pending_codes[k] == open_codes[open - 1 - k];
    }
    if (!valid) {
        stream.set_cursor(start);
        return false;
    }
    // While end tags wait, the tag that generated them is still to be
    // delivered: reading goes on from it.
    seek(pending ? pending_offset : offset, false);
    for (uint32_t i = 0; i < open; ++i)
        m_open[i] = open_codes[i];
    m_open_count = open;
    for (uint32_t k = 0; k < pending; ++k)
        m_pending_ends[k] = pending_codes[k];
    m_pending_count = pending;
    m_pending_read = 0;
    m_pending_end_offset = pending_offset;
    update_plain();
    return true;
}

} // namespace quil
