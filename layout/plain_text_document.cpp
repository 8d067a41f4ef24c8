// The plain text content document: its reading states, the words of the
// plain-text scanner table, blank runs and tab stops, and its state block.
#include "layout/plain_text_document.h"

#include "core/containers/byte_stream.h"
#include "script/token_scanner.h"

#include <new>

namespace quil {

namespace {

// The word classes of the plain-text scanner table (its tokens' ids).
constexpr uint32_t CLASS_SPACES = 13;
// Runs holding a tab need a class apart from plain spaces, because their width depends on the
// column at which they start.
constexpr uint32_t CLASS_BLANKS_WITH_TAB = 14;
constexpr uint32_t CLASS_LINE_END = 15;
constexpr uint32_t CLASS_WORD = 17;

} // namespace

PlainTextDocument::PlainTextDocument()
{
    m_text.load_tables(TEXT_LINE_TOKENS);
}

PlainTextDocument::~PlainTextDocument() = default;

void PlainTextDocument::attach(DocumentSource* source, uint32_t mode)
{
    m_text.attach(source, mode);
}

std::unique_ptr<PlainTextDocument> PlainTextDocument::clone(bool copy_state) const
{
    // With a failed allocation the nothrow form gives null, which the caller has to check for.
    std::unique_ptr<PlainTextDocument> copy(new (std::nothrow) PlainTextDocument);
    if (!copy)
        return nullptr;
    copy->attach(m_text.source(), m_text.mode());
    // The text is positioned directly, since the class's own seek would also change the reading
    // state. Without copy_state the copy therefore stays in START: its next tokens open the
    // document and the paragraph, and the words then follow from this offset.
    copy->m_text.seek(m_text.current_offset());
    if (copy_state) {
        copy->m_state = m_state;
        copy->m_column = m_column;
        copy->m_last_read = m_last_read;
        copy->m_word_class = m_word_class;
        copy->m_token_text = m_token_text;
    }
    return copy;
}

void PlainTextDocument::release_buffers()
{
    m_text.release_idle_buffers(m_text.current_window());
}

bool PlainTextDocument::current_offset(uint32_t& offset)
{
    offset = m_text.current_offset();
    return true;
}

bool PlainTextDocument::seek(uint32_t offset, bool)
{
    m_text.seek(offset);
    // An offset other than 0 is taken as lying inside the open paragraph, so the next token is
    // read from the text without the two opening tags.
    m_state = offset == 0 ? START : READING;
    m_last_read = READ_NO_TOKEN;
    m_token_text.set_empty();
    return true;
}

// Derives the kind from the state, and in READING also from the last read and its word class. It
// changes nothing, so it can be asked repeatedly; next_token returns its answer after each step.
int32_t PlainTextDocument::last_kind()
{
    switch (m_state) {
    case DOCUMENT_OPENED:
    case PARAGRAPH_OPENED:
    case PARAGRAPH_CLOSED:
    case DOCUMENT_CLOSED:
    case LINE_BREAK:
        return CONTENT_TAG;
    case READING:
        // After a seek or a restored READING state no word has been read yet, so this answers
        // CONTENT_END even where text remains; next_token has to be called first.
        if (m_last_read != READ_TOKEN)
            return CONTENT_END;
        if (m_word_class == CLASS_SPACES || m_word_class == CLASS_BLANKS_WITH_TAB)
            return CONTENT_SPACE;
        if (m_word_class == CLASS_LINE_END)
            return CONTENT_TAG;
        return m_word_class == CLASS_WORD ? CONTENT_TEXT : CONTENT_END;
    case BLANK_TEXT:
        return CONTENT_TEXT;
    case SPACE_GIVEN:
        return CONTENT_SPACE;
    default:
        return CONTENT_END;
    }
}

// Answers 0 with both flags false when the current token is no tag. A line break is an empty
// element, so no closing tag follows it.
uint32_t PlainTextDocument::tag_info(bool& is_end, bool& is_empty)
{
    is_end = m_state == PARAGRAPH_CLOSED || m_state == DOCUMENT_CLOSED;
    is_empty = false;
    switch (m_state) {
    case DOCUMENT_OPENED:
    case DOCUMENT_CLOSED:
        return DOCUMENT_ELEMENT;
    case PARAGRAPH_OPENED:
    case PARAGRAPH_CLOSED:
        return PARAGRAPH_ELEMENT;
    case LINE_BREAK:
        is_empty = true;
        return LINE_BREAK_ELEMENT;
    case READING:
        if (m_last_read == READ_TOKEN && m_word_class == CLASS_LINE_END) {
            is_empty = true;
            return LINE_BREAK_ELEMENT;
        }
        return 0;
    default:
        return 0;
    }
}

// Advances the state machine by one token. The opening and closing tags come from state changes
// alone; the text is read between them. Once ENDED is reached, further calls stay there.
int32_t PlainTextDocument::next_token()
{
    switch (m_state) {
    case START:
        m_state = DOCUMENT_OPENED;
        break;
    case DOCUMENT_OPENED:
        m_state = PARAGRAPH_OPENED;
        break;
    case PARAGRAPH_OPENED:
    case LINE_BREAK:
    case SPACE_GIVEN:
    case READING:
        // Set before the read because read_word leaves the state alone for a word or a single
        // space, and last_kind then relies on READING.
        m_state = READING;
        read_word();
        break;
    case BLANK_TEXT:
        m_state = SPACE_GIVEN;
        // Counts the last blank of the run, which read_word left out of the column when it gave
        // the others as text.
        ++m_column;
        break;
    case PARAGRAPH_CLOSED:
        m_state = DOCUMENT_CLOSED;
        break;
    default:
        m_state = ENDED;
        break;
    }
    return last_kind();
}

void PlainTextDocument::read_word()
{
    for (;;) {
        int32_t code = -1;
        m_last_read = m_text.read_word(code, WORD_LIMIT);
        if (m_last_read == READ_NO_TOKEN) {
            // A control character starts no word: it is passed over.
            uint32_t left = 0;
            m_text.peek_char();
            if (!m_text.window_rest(left)) {
                m_state = PARAGRAPH_CLOSED;
                return;
            }
            // Taking the character lets the loop go on to the one after it. The column stays
            // unchanged, so a skipped character does not shift later tab stops.
            m_text.take_window_chars(1, 0);
            continue;
        }
        const TokenInfo* info = m_last_read == READ_TOKEN ? m_text.scanner().info(code) : nullptr;
        if (!info) {
            // The end of the text, or no memory: the elements still close.
            m_last_read = READ_NO_TEXT;
            m_state = PARAGRAPH_CLOSED;
            return;
        }
        m_word_class = info->id;
        switch (m_word_class) {
        case CLASS_LINE_END:
            m_state = LINE_BREAK;
            m_column = 0;
            return;
        // A run of n spaces becomes n - 1 spaces of text and then one space token. For 5 spaces
        // the text holds 4 and the column grows by 4; the next call gives the space and adds the
        // fifth.
        case CLASS_SPACES: {
            const uint32_t n = m_text.buffered_length();
            if (n <= 1) {
                ++m_column;
                return;
            }
            m_token_text.set_empty();
            // This break leaves the switch for the out-of-memory ending below, which closes the
            // paragraph so that the tags still balance.
            if (!m_token_text.append_fill(u' ', n - 1))
                break;
            m_column += n - 1;
            m_state = BLANK_TEXT;
            return;
        }
        case CLASS_BLANKS_WITH_TAB: {
            SharedWString blanks;
            SharedWString expanded;
            if (!m_text.join_pieces(blanks, false, false, false)
                || !expand_tabs(blanks, m_column, expanded))
                break;
            // A tab at column 7 expands to one space and is given as a space token at once. At
            // column 3 it expands to 5: 4 go out as text, taking the column to 7, and the space
            // token that follows takes it to 8.
            if (expanded.length() <= 1) {
                m_state = SPACE_GIVEN;
                ++m_column;
                return;
            }
            m_token_text.assign_left(expanded, expanded.length() - 1);
            m_column += m_token_text.length();
            m_state = BLANK_TEXT;
            return;
        }
        case CLASS_WORD:
            if (!m_text.join_pieces(m_token_text, false, false, false))
                break;
            m_column += m_token_text.length();
            return;
        default:
            // Continues the outer loop, so a word of another class gives no token and the next one
            // is read.
            continue;
        }
        // Memory ran out.
        m_last_read = READ_NO_MEMORY;
        m_state = PARAGRAPH_CLOSED;
        return;
    }
}

bool PlainTextDocument::token_char_offsets(std::vector<uint32_t>& out)
{
    // A word is its pieces; blanks given as text lie over the blanks read.
    out.clear();
    m_text.append_piece_offsets(out, m_token_text.length());
    return true;
}

bool PlainTextDocument::expand_tabs(const SharedWString& text, uint32_t column, SharedWString& out)
{
    SharedWString result;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text[i];
        // The fill is between 1 and 8 spaces: a tab already on a stop moves a full 8 columns.
        // Counting the result so far makes later tabs right too: from column 0, "ab", a tab and
        // "c" give 6 spaces between the letters.
        const bool ok = c == u'\t'
            ? result.append_fill(u' ', TAB_STOP - (column + result.length()) % TAB_STOP)
            : result.append_chars(&c, 1);
        if (!ok)
            return false;
    }
    // Assigned only once everything has been expanded, so a failure leaves out as it was.
    out = result;
    return true;
}

bool PlainTextDocument::save_state(ByteStream& stream)
{
    if (!stream.bytes().reserve_more(STATE_BYTES)) {
        stream.set_failed();
        return false;
    }
    // The token text is not saved. A block taken in BLANK_TEXT still resumes properly, because the
    // position is already past the run and the next token is its closing space, which needs no
    // read.
    const uint32_t words[3] = {m_text.current_offset(), m_state, m_column};
    stream.append_u32_array_be_reserved(words, 3);
    return true;
}

bool PlainTextDocument::restore_state(ByteStream& stream)
{
    if (stream.remaining() < STATE_BYTES)
        return false;
    const uint32_t start = stream.cursor();
    uint32_t words[3] = {};
    stream.read_u32_array_be(words, 3);
    if (words[1] > ENDED) {
        // Puts the cursor back to where the block began, so a refused block leaves the stream
        // unread as well as the document unchanged.
        stream.set_cursor(start);
        return false;
    }
    m_text.seek(words[0]);
    m_state = words[1];
    m_column = words[2];
    m_last_read = READ_NO_TOKEN;
    m_token_text.set_empty();
    return true;
}

} // namespace quil
