// The document scanners: the plain one over the source's windows, the
// markup one over the word tokens, and the backward search both share.
#include "layout/document_scanner.h"

#include "core/chars/char_props.h"

#include <new>

namespace quil {

namespace {

// Word tokens.
constexpr uint16_t WORD_REFERENCE = 16;
constexpr uint16_t WORD_TEXT = 17;
constexpr uint16_t WORD_SPACE = 18;
// The markup scanner gives windows back and asks its listener this often.
constexpr uint32_t TOKENS_PER_REPORT = 200;

// The whole-word rules around a matcher: the phrase must begin at a word
// start (the matcher is not restartable and starts again at boundaries), and
// a completed match counts only when a boundary, or the end, follows it.
class WordRules {
public:
    WordRules(PhraseMatcher& matcher, bool whole)
        : m_matcher(matcher)
        , m_whole(whole)
    {
    }

    // Whether feeding c can change anything (the caller may pass over the
    // characters for which it cannot).
    bool wants(char16_t c)
    {
        if (m_waiting)
            return true;
        if (m_matcher.failed())
            return is_word_boundary(c);
        if (!m_matcher.idle() || m_matcher.may_begin(c))
            return true;
        // A word that cannot begin the phrase: nothing in it can.
        if (m_whole && !is_word_boundary(c))
            m_matcher.fail();
        return false;
    }

    // Feeds c (wants(c) answered true); end() gives the offset just past a
    // match that c completes. True when the search ends with a match: its
    // start and end are in start() and end().
    template <typename Feed, typename End> bool feed(char16_t c, Feed&& feed_matcher, End&& end)
    {
        if (!m_whole) {
            if (!feed_matcher(m_start))
                return false;
            m_end = end();
            return true;
        }
        const bool boundary = is_word_boundary(c);
        if (m_waiting) {
            if (boundary)
                return true;
            m_waiting = false;
            m_matcher.fail(); // the word goes on: not a whole word
            return false;
        }
        if (boundary && m_matcher.failed())
            m_matcher.reset();
        if (feed_matcher(m_start)) {
            m_waiting = true;
            m_end = end();
            return false;
        }
        if (boundary && m_matcher.failed())
            m_matcher.reset();
        return false;
    }

    // At the end of the range: a match waiting for its boundary counts.
    bool waiting() const { return m_waiting; }
    uint32_t start() const { return m_start; }
    uint32_t end() const { return m_end; }

private:
    PhraseMatcher& m_matcher;
    bool m_whole;
    bool m_waiting = false;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
};

} // namespace

bool is_word_boundary(char16_t c)
{
    unsigned kind = char_letter_kind(c);
    return kind == KIND_PUNCTUATION || kind == KIND_SPACE;
}

// ---- the base: windows and the backward search ----------------------------------------

DocumentScanner::~DocumentScanner()
{
    release_windows();
}

void DocumentScanner::attach(DocumentSource* source)
{
    release_windows();
    m_source = source;
}

void DocumentScanner::release_windows()
{
    if (m_has_before && m_source)
        m_source->release_block(m_before.id);
    if (m_has_last && m_source)
        m_source->release_block(m_last.id);
    m_has_before = m_has_last = false;
}

bool DocumentScanner::hold_window(uint32_t offset, uint32_t& start)
{
    TextBlock block;
    if (!m_source || !m_source->get_block(offset, &block, 0, false))
        return false;
    if (m_has_before)
        m_source->release_block(m_before.id);
    m_before = m_last;
    m_has_before = m_has_last;
    m_last = block;
    m_has_last = true;
    start = block.start;
    // A window that does not hold the offset would never let the search
    // move back.
    return block.start <= offset;
}

bool DocumentScanner::find_backward(const SharedWString& phrase, uint32_t before,
    uint32_t& match_start, uint32_t& match_end, bool fold_case, bool whole_words)
{
    // Window by window towards the start: a forward pass from where the
    // window's text can be read, up to where a match beginning before the
    // limit can end; the last match that begins before the limit is the
    // answer. Starts from there on were searched, so that place becomes the
    // limit of the window before.
    uint32_t limit = before;
    uint32_t window_end = before;
    const uint32_t reach = phrase.length();
    while (window_end > 0 && limit > 0) {
        uint32_t window_start = 0;
        if (!hold_window(window_end - 1, window_start)) {
            m_cancelled = true;
            return false;
        }
        window_end = window_start;
        const uint32_t from = pass_start(window_start);
        if (from >= limit)
            continue; // nothing in this window can be read before the limit
        const uint32_t to = limit > UINT32_MAX - reach ? UINT32_MAX : limit + reach;
        bool found = false;
        for (uint32_t at = from;;) {
            uint32_t end = 0;
            uint32_t start = 0;
            bool stopped = false;
            if (!find_in_range(phrase, at, to, end, start, fold_case, whole_words, stopped)) {
                if (stopped) {
                    m_cancelled = true;
                    return false;
                }
                break;
            }
            if (start >= limit)
                break;
            found = true;
            match_start = start;
            match_end = end;
            if (end <= at)
                break;
            at = end;
        }
        if (found)
            return true;
        limit = from;
    }
    return false;
}

bool DocumentScanner::find(const SharedWString& phrase, uint32_t& from, uint32_t& to,
    uint32_t& match_end, bool fold_case, bool whole_words, int32_t& mode)
{
    m_cancelled = false;
    bool found = false;
    const uint32_t length = m_source ? m_source->text_length() : 0;
    if (mode == FIND_FROM_START || mode == FIND_FORWARD) {
        uint32_t start = mode == FIND_FROM_START ? 0 : from;
        uint32_t end = mode == FIND_FROM_START ? length : to;
        uint32_t match_start = 0;
        found = find_in_range(
            phrase, start, end, match_end, match_start, fold_case, whole_words, m_cancelled);
        if (found)
            from = match_start;
    } else if (mode == FIND_FROM_END || mode == FIND_BACKWARD) {
        uint32_t before = mode == FIND_FROM_END ? length : to;
        uint32_t match_start = 0;
        found = find_backward(phrase, before, match_start, match_end, fold_case, whole_words);
        if (found) {
            to = match_start;
            from = match_end;
        }
    }
    if (mode == FIND_FROM_START)
        mode = FIND_FORWARD;
    else if (mode == FIND_FROM_END)
        mode = FIND_BACKWARD;
    return found;
}

// ---- the plain scanner ---------------------------------------------------------------

void PlainScanner::attach(DocumentSource* source)
{
    DocumentScanner::attach(source);
    m_buffers.attach(source, 0);
}

bool PlainScanner::find_in_range(const SharedWString& phrase, uint32_t from, uint32_t to,
    uint32_t& match_end, uint32_t& match_start, bool fold_case, bool whole_words, bool& cancelled)
{
    cancelled = true;
    if (!m_matcher.start(phrase, fold_case, false, !whole_words)) {
        cancelled = false;
        return false;
    }
    const uint32_t length = m_matcher.length();
    const uint32_t text_end = m_source ? m_source->text_length() : 0;
    WordRules rules(m_matcher, whole_words);
    m_tail.clear();
    uint32_t offset = from;
    const BufferPiece* previous = nullptr;
    while (offset < to && offset < text_end) {
        if (!keep_going(offset - from))
            return false;
        BufferPiece* window = nullptr;
        uint32_t index = 0;
        if (!m_buffers.load(offset, window, index))
            return false; // a window that cannot be loaded stops the search
        uint32_t stop = window->character_count;
        if (to < window->end_offset())
            stop = m_buffers.offset_to_char(*window, to);
        const char16_t* chars = window->characters;
        for (uint32_t i = index; i < stop; ++i) {
            // Nothing under way: straight to a character that can begin it.
            if (!whole_words && m_matcher.idle()) {
                while (i < stop && !m_matcher.may_begin(chars[i]))
                    ++i;
                if (i == stop)
                    break;
            }
            const char16_t c = chars[i];
            if (!rules.wants(c))
                continue;
            auto feed = [&](uint32_t& start) {
                if (!m_matcher.feed(c))
                    return false;
                // The match began length - 1 characters back, perhaps in the
                // window before.
                int64_t first = int64_t(i) + 1 - length;
                if (first >= 0)
                    start = m_buffers.char_to_offset(*window, uint32_t(first));
                else if (uint64_t(-first) <= m_tail.size())
                    start = m_tail[size_t(int64_t(m_tail.size()) + first)];
                else
                    start = m_buffers.char_to_offset(*window, i + 1) - length;
                return true;
            };
            auto end = [&] { return m_buffers.char_to_offset(*window, i + 1); };
            if (rules.feed(c, feed, end)) {
                match_start = rules.start();
                match_end = rules.end();
                cancelled = false;
                return true;
            }
        }
        // Offsets of this window's last characters, for a match that began
        // in it and ends in the next one.
        m_tail.clear();
        uint32_t keep = length - 1 < stop ? length - 1 : stop;
        try {
            for (uint32_t k = stop - keep; k < stop; ++k)
                m_tail.push_back(m_buffers.char_to_offset(*window, k));
        } catch (const std::bad_alloc&) {
            return false;
        }
        previous = window;
        offset = window->end_offset();
        m_buffers.release_idle_buffers(previous);
    }
    cancelled = false;
    if (rules.waiting()) {
        match_start = rules.start();
        match_end = rules.end();
        return true;
    }
    return false;
}

// ---- the markup scanner --------------------------------------------------------------

MarkupScanner::MarkupScanner()
{
    m_text.load_tables(WORD_TOKENS);
}

void MarkupScanner::attach(DocumentSource* source)
{
    DocumentScanner::attach(source);
    m_text.attach(source, 0);
}

uint32_t MarkupScanner::pass_start(uint32_t window_start)
{
    if (window_start == 0)
        return 0;
    m_text.seek(window_start);
    m_text.skip_to_tag();
    uint32_t at = m_text.current_offset();
    m_text.clear_pieces();
    return at;
}

bool MarkupScanner::find_in_range(const SharedWString& phrase, uint32_t from, uint32_t to,
    uint32_t& match_end, uint32_t& match_start, bool fold_case, bool whole_words, bool& cancelled)
{
    cancelled = true;
    if (!m_matcher.start(phrase, fold_case, true, !whole_words)) {
        cancelled = false;
        return false;
    }
    if (m_space.is_empty() && !m_space.append_chars(u" ", 1))
        return false;
    WordRules rules(m_matcher, whole_words);
    TokenScanner& scanner = m_text.scanner();
    m_text.seek(from);
    auto report = [&] {
        match_start = rules.start();
        match_end = rules.end();
        cancelled = false;
        m_text.clear_pieces();
        return true;
    };
    auto at_end = [&] {
        cancelled = false;
        m_text.clear_pieces();
        return rules.waiting() ? report() : false;
    };
    for (uint32_t tokens = 0;; ++tokens) {
        if (tokens % TOKENS_PER_REPORT == 0) {
            m_text.release_idle_buffers(m_text.current_window());
            if (!keep_going(m_text.current_offset() - from))
                return false;
        }
        const uint32_t token_start = m_text.current_offset();
        if (token_start >= to)
            return at_end();
        int32_t code = -1;
        int32_t read = m_text.read_word(code, -1);
        if (read == READ_NO_TEXT || read == READ_NO_TOKEN)
            return at_end(); // a "<" at the very end forms no token
        if (read != READ_TOKEN)
            return false;
        const TokenInfo* info = scanner.info(code);
        if (!info || info->skipped())
            continue; // tags and control characters feed nothing
        const uint32_t token_end = m_text.current_offset();
        auto feed_one = [&](char16_t c, uint32_t offset) {
            if (!rules.wants(c))
                return false;
            auto feed = [&](uint32_t& start) { return m_matcher.feed_at(c, offset, start); };
            return rules.feed(c, feed, [&] { return token_end; });
        };
        if (info->id == WORD_TEXT) {
            for (uint32_t p = 0; p < m_text.piece_count(); ++p) {
                const TokenPiece& piece = m_text.piece_at(p);
                const char16_t* chars = piece.chars;
                for (uint32_t i = 0; i < piece.length; ++i) {
                    if (feed_one(chars[i], m_text.piece_char_offset(p, i)))
                        return report();
                }
            }
        } else if (info->id == WORD_SPACE) {
            if (feed_one(u' ', token_start))
                return report();
        } else if (info->id == WORD_REFERENCE) {
            int32_t decoded = m_text.decode_single_reference(m_reference, false);
            if (decoded == REFERENCE_FAILED)
                return false;
            if (decoded != REFERENCE_TEXT)
                continue;
            const SharedWString& text
                = m_reference.length() == 1 && char_letter_kind(m_reference[0]) == KIND_SPACE
                ? m_space
                : m_reference;
            for (uint32_t i = 0; i < text.length(); ++i) {
                if (feed_one(text[i], token_start + i))
                    return report();
            }
        }
    }
}

DocumentScanner* make_document_scanner(bool markup, DocumentSource* source)
{
    DocumentScanner* scanner = markup
        ? static_cast<DocumentScanner*>(new (std::nothrow) MarkupScanner())
        : new (std::nothrow) PlainScanner();
    if (scanner)
        scanner->attach(source);
    return scanner;
}

} // namespace quil
