// The text source: tokens cut by the scanner over the windows, their pieces,
// and the joining and reference decoding that turn pieces into strings.
#include "layout/text_source.h"

#include "core/chars/char_props.h"
#include "core/text/code_page.h"
#include "script/char_entity_table.h"

#include <new>
#include <vector>

namespace quil {

namespace {

// While more windows than this are loaded, moving to the next one gives
// back those no token refers to, so a long read keeps bounded memory.
constexpr uint32_t MAX_IDLE_WINDOWS = 8;

bool is_white(char16_t c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool is_quote(char16_t c)
{
    return c == '"' || c == '\'';
}

bool is_ascii_alnum(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The limit of a token that starts at chars[0]: an East Asian character or a
// zero-width non-joiner is a token of its own and ends any run before it.
int32_t run_limit(const char16_t* chars, uint32_t available, int32_t limit)
{
    uint32_t bound = available < uint32_t(limit) ? available : uint32_t(limit);
    // When no such character is found, the whole limit is returned and not the window's count, so
    // that the token can run on into the next window. With a limit of 10, a stopping character at
    // k = 3 gives 3, and one at k = 0 gives 1.
    for (uint32_t k = 0; k < bound; ++k) {
        if (stops_a_run(chars[k]))
            return k == 0 ? 1 : int32_t(k);
    }
    return limit;
}

} // namespace

// Appends what a reference decoded to: nothing for 0, the character table's text for an entry, or
// the code point itself for REFERENCE_CODE_POINT. A code point of 0 adds nothing and still
// succeeds; false means that an append failed.
bool append_reference_text(SharedWString& out, uint32_t decoded, uint32_t code_point)
{
    if (decoded == 0)
        return true;
    if (decoded != REFERENCE_CODE_POINT) {
        const char16_t* text = nullptr;
        int32_t length = 0;
        char_entry_text(int32_t(decoded), text, length);
        return out.append_chars(text, uint32_t(length));
    }
    if (code_point == 0)
        return true;
    if (code_point > 0xFFFF) {
        // Code points above 0xFFFF need a surrogate pair. For 0x1F600, v is 0xF600, which gives
        // 0xD83D and 0xDE00.
        uint32_t v = code_point - 0x10000;
        char16_t pair[2] = {char16_t(0xD800 + (v >> 10)), char16_t(0xDC00 + (v & 0x3FF))};
        return out.append_chars(pair, 2);
    }
    char16_t unit = char16_t(code_point);
    return out.append_chars(&unit, 1);
}

TextSource::TextSource() = default;

TextSource::~TextSource()
{
    clear_pieces();
    m_folded.release();
    m_decoded.release();
    for (ReferenceSlot& slot : m_references)
        slot.text.release();
}

void TextSource::attach(DocumentSource* source, uint32_t mode)
{
    // The pieces, the current window and the remembered jump all refer to the old source's text,
    // so they go before the base class takes the new source.
    clear_pieces();
    m_current = nullptr;
    m_next_offset = 0;
    m_last_jump = WindowJump();
    BufferedSource::attach(source, mode);
}

// Loads nothing itself: with no current window, the next ensure_window loads the one at this
// offset. The token's pieces are left alone.
void TextSource::seek(uint32_t offset)
{
    m_current = nullptr;
    m_next_offset = offset;
}

// Makes the window that holds m_next_offset current and moves m_next_offset to that window's end,
// so that repeated calls walk forward through the text. False means that no window could be
// loaded, or that there was no memory to fold the pieces.
bool TextSource::next_window()
{
    for (;;) {
        BufferPiece* piece = nullptr;
        uint32_t index = 0;
        bool loaded = load(m_next_offset, piece, index);
        if (!loaded) {
            // Out of room or windows: fold the token's pieces into one private
            // string so that the windows under them can go, and try again.
            if (m_pieces.count() > 0) {
                SharedWString joined;
                // append_pieces_to adds the characters raw, so the room for all of them has to be
                // reserved first.
                if (!joined.reserve(buffered_length()))
                    return false;
                // The offsets of the characters go with them, read while
                // their windows are still there.
                std::vector<uint32_t> offsets;
                try {
                    offsets.reserve(buffered_length());
                    for (uint32_t i = 0; i < m_pieces.count(); ++i) {
                        const TokenPiece& p = *m_pieces.at(i);
                        for (uint32_t k = 0; k < p.length; ++k)
                            offsets.push_back(piece_char_offset(i, k));
                    }
                } catch (const std::bad_alloc&) {
                    return false;
                }
                // The order matters: a piece may already point into m_folded from an earlier fold,
                // so the characters are copied and the pieces cleared before m_folded is replaced.
                append_pieces_to(joined);
                clear_pieces();
                m_folded = joined;
                m_folded_offsets.swap(offsets);
                *m_pieces.append_new()
                    = TokenPiece {nullptr, m_folded.chars(), 0, m_folded.length()};
            }
            release_idle_buffers(nullptr);
            loaded = load(m_next_offset, piece, index);
            if (!loaded)
                return false;
        } else if (loaded_count() > MAX_IDLE_WINDOWS + m_pieces.count()) {
            // The windows under the token's pieces are not idle: a long token
            // over many windows does not look for idle ones at every window.
            release_idle_buffers(piece);
        }
        // Set before the index is checked, so that when the offset maps past this window's
        // characters the loop goes on to the following window instead of loading the same one
        // again.
        m_next_offset = piece->end_offset();
        if (index < piece->character_count) {
            m_current = piece;
            m_char_index = index;
            return true;
        }
        // The offset maps past the window's characters: the next window holds it.
    }
}

bool TextSource::ensure_window()
{
    if (m_current && m_char_index < m_current->character_count)
        return true;
    m_current = nullptr;
    return next_window();
}

void TextSource::release_idle_buffers(const BufferPiece* except)
{
    // The windows under the pieces are marked first: one pass over the
    // records and one over the pieces, however many of either there are.
    auto mark = [this](bool on) {
        for (uint32_t i = 0; i < m_pieces.count(); ++i)
            if (const BufferPiece* window = m_pieces.at(i)->window)
                window->held = on;
    };
    mark(true);
    BufferedSource::release_idle_buffers(
        except, [](const BufferPiece* window) { return window->held; });
    // The marks hold only for this one release. A mark left on would keep its window loaded after
    // the token has let go of it.
    mark(false);
}

// The document offset of one character of a piece. A piece over a window asks the window, and a
// folded piece uses the offsets saved when it was folded. Failing both, the offset is counted from
// the token's start, one for each character.
uint32_t TextSource::piece_char_offset(uint32_t piece, uint32_t index) const
{
    const TokenPiece& p = *m_pieces.at(piece);
    if (p.window)
        return char_to_offset(*p.window, p.first + index);
    if (p.first + index < m_folded_offsets.size())
        return m_folded_offsets[p.first + index];
    uint32_t before = 0;
    for (uint32_t i = 0; i < piece; ++i)
        before += m_pieces.at(i)->length;
    return m_token_offset + before + index;
}

// Appends exactly count offsets, repeating the last one when the pieces hold fewer characters.
// With 3 characters and a count of 5, the third offset appears three times; with no pieces, the
// current offset fills them all.
void TextSource::append_piece_offsets(std::vector<uint32_t>& out, uint32_t count) const
{
    uint32_t last = current_offset();
    for (uint32_t i = 0; i < m_pieces.count() && count > 0; ++i) {
        const uint32_t length = m_pieces.at(i)->length;
        for (uint32_t k = 0; k < length && count > 0; ++k, --count) {
            last = piece_char_offset(i, k);
            out.push_back(last);
        }
    }
    out.insert(out.end(), count, last);
}

void TextSource::clear_pieces()
{
    m_pieces.empty();
}

void TextSource::drop_last_pieces(uint32_t n)
{
    m_pieces.drop_back(n);
}

uint32_t TextSource::buffered_length() const
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < m_pieces.count(); ++i)
        total += m_pieces.at(i)->length;
    return total;
}

// The caller must have reserved room in out for buffered_length() more characters.
void TextSource::append_pieces_to(SharedWString& out) const
{
    for (uint32_t i = 0; i < m_pieces.count(); ++i) {
        const TokenPiece& p = *m_pieces.at(i);
        out.append_raw_chars(p.chars, p.length);
    }
}

// Reads one token from the current position, adding a piece for each window it covers. A limit of
// 0 or less means none. The result tells apart no text left, no memory for a piece, text the
// scanner did not accept, and a token whose code is in code.
int32_t TextSource::read_word_across(int32_t& code, int32_t limit)
{
    m_scanner.begin_token();
    clear_pieces();
    if (!ensure_window())
        return READ_NO_TEXT;
    m_token_offset = current_offset();
    const bool limited = limit > 0;
    for (bool first = true;; first = false) {
        BufferPiece* window = m_current;
        const uint32_t from = m_char_index;
        const uint32_t available = window->character_count - from;
        // Kept so that the scan of this window can be run again from the same state if it took a
        // character that ends a run.
        const int32_t state = m_scanner.state();
        int32_t position = int32_t(from);
        int32_t left = limit;
        // In later windows the limit is cut before the scan. In the first window the scan runs
        // freely and is repeated only when needed, which spares most tokens a look ahead.
        if (limited && !first)
            left = run_limit(window->characters + from, available, limit);
        bool done = m_scanner.scan(window->characters, position, int32_t(available), left);
        if (limited && first) {
            // An East Asian character or a non-joiner is a token of its own:
            // a run that took one is read again up to it.
            const char16_t* chars = window->characters;
            for (uint32_t k = from; k < uint32_t(position); ++k) {
                // A stopping character at the very start is fine when it is the only one taken.
                // With "ab" before it the run is read again with a limit of 2; when it comes first
                // and more was taken, with a limit of 1.
                if (stops_a_run(chars[k]) && (k > from || uint32_t(position) > from + 1)) {
                    m_scanner.set_state(state);
                    m_scanner.set_accept_code(-1);
                    position = int32_t(from);
                    left = k == from ? 1 : int32_t(k - from);
                    done = m_scanner.scan(chars, position, int32_t(available), left);
                    break;
                }
            }
        }
        limit = left;
        m_char_index = uint32_t(position);
        if (m_char_index > from && !append_piece(*window, from, m_char_index))
            return READ_NO_MEMORY;
        if (m_char_index >= window->character_count)
            m_current = nullptr;
        if (done)
            break;
        // The window ran out while the token could go on.
        if (!next_window())
            break;
        // The token ends at the window's edge when the next window opens with a character that
        // must stand alone. That window stays current for the next read.
        if (limited && stops_a_run(m_current->characters[m_char_index]))
            break;
    }
    code = m_scanner.accept_code();
    return code < 0 ? READ_NO_TOKEN : READ_TOKEN;
}

// Moves from an arbitrary position to one where reading can start: before a '<', just after a '>',
// or at the first white space when a '<' or the end of the text follows it. False means only that
// there was no text at the start; after_tag_end is set when the scan itself passed a '>'.
bool TextSource::skip_to_tag(bool* after_tag_end)
{
    if (after_tag_end)
        *after_tag_end = false;
    if (!ensure_window())
        return false;
    char16_t c = m_current->characters[m_char_index];
    // Already at a tag's start or just after its end, so nothing moves. The character before is
    // only seen within the same window.
    if (c == '<' || (m_char_index > 0 && m_current->characters[m_char_index - 1] == '>'))
        return true;
    bool white_seen = false;
    uint32_t white_offset = 0;
    while (ensure_window()) {
        c = m_current->characters[m_char_index];
        if (c == '<') {
            // The jump landed in text, perhaps inside a word. From "rd one <b>" reading resumes at
            // the space after "rd", so the whole words before the tag are not lost.
            if (white_seen)
                seek(white_offset);
            return true;
        }
        // A '>' before any '<' is taken as the end of a tag the jump landed in, so white space
        // seen on the way belonged to that tag and is ignored.
        if (c == '>') {
            ++m_char_index;
            if (after_tag_end)
                *after_tag_end = true;
            return true;
        }
        if (!white_seen && is_white(c)) {
            white_seen = true;
            white_offset = current_offset();
        }
        ++m_char_index;
    }
    // The end of the text: a word cut by the jump still resumes after it.
    if (white_seen)
        seek(white_offset);
    return true;
}

// Gives the same position as seek and skip_to_tag from window_start, but remembers the last jump.
// When that jump began where this window ends and this window has no tag mark, its answer is
// reused and the text beyond is not scanned again.
uint32_t TextSource::skip_window_to_tag(uint32_t window_start)
{
    seek(window_start);
    if (!ensure_window()) {
        m_last_jump = WindowJump();
        return current_offset();
    }
    // skip_to_tag from the window's first character reads on from the
    // window's end just as the jump from there did, unless it stops first.
    const BufferPiece& window = *m_current;
    const uint32_t first = m_char_index;
    bool mark = false;
    uint32_t white = UINT32_MAX;
    // Finds the first white space in the window and stops at the first tag mark. A mark means that
    // the jump is settled inside this window, so the remembered one is of no use.
    for (uint32_t i = first; i < window.character_count && !mark; ++i) {
        const char16_t c = window.characters[i];
        mark = c == '<' || c == '>';
        if (!mark && white == UINT32_MAX && is_white(c))
            white = i;
    }
    const WindowJump last = m_last_jump;
    if (!mark && first == 0 && last.known && last.window_start == window.end_offset()) {
        // That jump ended after a '>' whatever white space came before it.
        const bool as_last = last.after_tag_end || white == UINT32_MAX;
        // Without a '>' at the end of the last jump, this window's white space comes earlier than
        // anything found there, so the jump ends on it instead.
        const uint32_t end = as_last ? last.end : char_to_offset(window, white);
        m_last_jump = {true, window_start, end, as_last && last.after_tag_end};
        seek(end);
        return end;
    }
    bool after_tag_end = false;
    const bool loaded = skip_to_tag(&after_tag_end);
    const uint32_t end = current_offset();
    // Only a jump from a window's first character is remembered, since only such a jump continues
    // a scan that ran off the end of the window before it.
    m_last_jump = {loaded && first == 0, window_start, end, after_tag_end};
    return end;
}

// A name in one piece is looked up as a single run of characters; one split over several pieces is
// walked through the trie piece by piece.
uint32_t TextSource::lookup_token_name()
{
    if (m_pieces.count() == 1)
        return lookup_name(m_pieces.at(0)->chars, m_pieces.at(0)->length);
    return lookup_name_in_trie();
}

uint32_t TextSource::lookup_name_uncached(const char16_t* chars, uint32_t length)
{
    if (length == 0)
        return 0;
    const TrieNode* cursor = markup_name_trie();
    uint16_t found = 0;
    const uint32_t value
        = keyword_trie_step_nocase(chars, int32_t(length), cursor, found) ? 0 : found;
    // Names of 1 to 8 characters are kept, and so are unknown ones with the value 0. The newest
    // goes into the first slot of its pair and pushes the previous one into the second.
    if (length - 1 < 8) {
        const uint64_t key = name_key(chars, length);
        NameSlot* slot = name_slots(key, length);
        slot[1] = slot[0];
        slot[0] = NameSlot {key, length, value};
    }
    return value;
}

// The trie cursor is carried from piece to piece, so a name cut by a window's edge is matched as
// if it were whole. Any piece that fails to match gives 0, as does a token with no characters.
uint32_t TextSource::lookup_name_in_trie() const
{
    const TrieNode* cursor = markup_name_trie();
    uint16_t value = 0;
    bool any = false;
    for (uint32_t i = 0; i < m_pieces.count(); ++i) {
        const TokenPiece& piece = *m_pieces.at(i);
        if (piece.length == 0)
            continue;
        any = true;
        if (keyword_trie_step_nocase(piece.chars, int32_t(piece.length), cursor, value))
            return 0;
    }
    return any ? value : 0;
}

// Looks up the characters from first up to, but not including, end. Case counts here, unlike in
// the markup name lookups, because entity names such as "Aacute" and "aacute" differ.
uint32_t TextSource::lookup_in_trie(
    const TrieNode* trie, PiecePosition first, PiecePosition end) const
{
    const TrieNode* cursor = trie;
    uint16_t value = 0;
    bool any = false;
    for (uint32_t i = first.piece; i <= end.piece && i < m_pieces.count(); ++i) {
        const TokenPiece& piece = *m_pieces.at(i);
        uint32_t from = i == first.piece ? first.index : 0;
        uint32_t to = i == end.piece ? end.index : piece.length;
        if (to <= from)
            continue;
        any = true;
        if (keyword_trie_step(piece.chars + from, int32_t(to - from), cursor, value))
            return 0;
    }
    return any ? value : 0;
}

// Finds the next '&' at or after from and measures the reference there, across pieces if need be.
// False means that no '&' is left; true does not yet mean that the reference decodes, which
// decode_char_reference decides.
bool TextSource::find_char_reference(PiecePosition from, ReferenceSpan& span) const
{
    // The "&" first, a piece at a time.
    PiecePosition p = from;
    for (;; ++p.piece, p.index = 0) {
        if (at_end(p))
            return false;
        const TokenPiece& piece = *m_pieces.at(p.piece);
        uint32_t index = p.index;
        while (index < piece.length && piece.chars[index] != u'&')
            ++index;
        if (index < piece.length) {
            p.index = index;
            break;
        }
    }
    span = ReferenceSpan();
    span.start = p;
    step(p);
    span.name = p;
    for (;;) {
        if (at_end(p)) {
            // The end of the token completes a reference as a semicolon does, so "&amp" at the
            // very end can still decode.
            span.name_end = p;
            span.end = p;
            span.complete = true;
            return true;
        }
        char16_t c = char_at(p);
        if (c == ';') {
            span.name_end = p;
            step(p);
            span.end = p;
            span.ended_by_semicolon = true;
            span.complete = true;
            return true;
        }
        if (c == '#')
            span.numeric = true;
        else if (!is_ascii_alnum(c)) {
            // Counted into the name: such a reference never decodes.
            step(p);
            span.name_end = p;
            span.end = p;
            return true;
        }
        step(p);
    }
}

// Returns 0 when the reference means nothing, an entry of the character table, or
// REFERENCE_CODE_POINT with the value in code_point. In the first two cases code_point is left
// unset.
uint32_t TextSource::decode_char_reference(const ReferenceSpan& span, uint32_t& code_point) const
{
    if (!span.complete)
        return 0;
    PiecePosition p = span.name;
    const PiecePosition end = span.name_end;
    auto before_end
        = [&] { return p.piece < end.piece || (p.piece == end.piece && p.index < end.index); };
    if (!before_end())
        return 0;
    if (!span.numeric)
        return lookup_in_trie(entity_name_trie(), span.name, span.name_end);
    // A '#' anywhere in the name marks the reference as numeric, but it counts only as the first
    // character, so "&a#1;" is rejected here.
    if (char_at(p) != '#')
        return 0;
    step(p);
    uint32_t base = 10;
    if (before_end() && (char_at(p) == 'x' || char_at(p) == 'X')) {
        base = 16;
        step(p);
    }
    uint32_t value = 0;
    uint32_t digits = 0;
    while (before_end()) {
        char16_t c = char_at(p);
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        value = value * base + d;
        // Beyond the last code point it can never be a character.
        if (value > 0x10FFFF)
            return 0;
        ++digits;
        step(p);
    }
    if (digits == 0)
        return 0;
    // The character table goes first; the replacements below are only for values without an entry
    // there.
    if (value <= 0xFFFF) {
        int32_t entry = find_char_entry(value);
        if (entry != 0)
            return uint32_t(entry);
    }
    // Numbers from 128 to 159 are read as Windows-1252 bytes, as web pages commonly mean them: 150
    // becomes the en dash, U+2013. Tabs, line ends and the like become a plain space.
    if (value >= 128 && value <= 159)
        value = cp1252_to_unicode(uint8_t(value));
    else if ((value >= 9 && value <= 13) || value == 32)
        value = ' ';
    code_point = value;
    return REFERENCE_CODE_POINT;
}

// Appends the characters from one position up to, but not including, the other. The second may lie
// past the last piece, which takes in everything that is left.
bool TextSource::append_range(SharedWString& out, PiecePosition from, PiecePosition to) const
{
    for (uint32_t i = from.piece; i <= to.piece && i < m_pieces.count(); ++i) {
        const TokenPiece& piece = *m_pieces.at(i);
        uint32_t a = i == from.piece ? from.index : 0;
        uint32_t b = i == to.piece ? to.index : piece.length;
        if (b > a && !out.append_chars(piece.chars + a, b - a))
            return false;
    }
    return true;
}

// Builds the token's text from its pieces. Stripping quotes changes the pieces themselves, so
// later calls for the same token see them without the quotes.
bool TextSource::join_pieces_copied(
    SharedWString& out, bool decode_references, bool strip_quotes, bool append)
{
    if (strip_quotes && m_pieces.count() > 0) {
        TokenPiece& last = *m_pieces.at(m_pieces.count() - 1);
        // The closing end goes first, and each end is checked on its own. A token that is a single
        // quote character loses its only piece here, which is why the count is tested again before
        // the opening end.
        if (last.length > 0 && is_quote(last.chars[last.length - 1])) {
            if (last.length == 1)
                drop_last_pieces(1);
            else
                --last.length;
        }
        if (m_pieces.count() > 0) {
            TokenPiece& first = *m_pieces.at(0);
            if (first.length > 0 && is_quote(first.chars[0])) {
                if (first.length == 1) {
                    m_pieces.drop_first();
                } else {
                    ++first.chars;
                    ++first.first;
                    --first.length;
                }
            }
        }
    }
    uint32_t total = buffered_length();
    if (total == 0) {
        if (!append)
            out.set_empty();
        return true;
    }
    ReferenceSpan span;
    if (decode_references && total > 2 && find_char_reference(PiecePosition(), span)) {
        // The text is built aside, so out keeps its old value if an append fails halfway.
        SharedWString result;
        if (append)
            result = out;
        PiecePosition copied;
        do {
            uint32_t code_point = 0;
            uint32_t decoded = decode_char_reference(span, code_point);
            // A decoded reference is replaced, and one that means nothing is copied as it stands.
            // For "a&amp;b" this copies "a", the decoded text follows, and copied moves to 6,
            // before the "b".
            if (!append_range(result, copied, decoded ? span.start : span.end))
                return false;
            if (decoded && !append_reference_text(result, decoded, code_point))
                return false;
            copied = span.end;
        } while (find_char_reference(copied, span));
        if (!append_range(result, copied, PiecePosition {m_pieces.count(), 0}))
            return false;
        out = result;
        return true;
    }
    if (m_pieces.count() == 1) {
        // The start is taken from the piece's pointer, so it stays right after a stripped opening
        // quote has moved that pointer on.
        const TokenPiece& piece = *m_pieces.at(0);
        if (append)
            return out.append_chars(piece.chars, piece.length);
        // One window: shared, not copied.
        out.assign_substring(piece.window ? piece.window->text : m_folded,
            uint32_t(piece.chars - (piece.window ? piece.window->characters : m_folded.chars())),
            piece.length);
        return true;
    }
    if (!append)
        out.set_empty();
    if (!out.reserve(out.length() + total))
        return false;
    append_pieces_to(out);
    return true;
}

bool TextSource::reference_text_into(
    SharedWString& out, bool append, uint32_t decoded, uint32_t code_point)
{
    // The text is written into a string of our own, used again while no
    // token text still shares it: a reference after a window's text costs
    // no allocation.
    if (!append) {
        // Released first because out may still share m_decoded from the previous token; otherwise
        // m_decoded would not be the sole owner and could not be used again.
        out.release();
        if (!m_decoded.is_sole_owner())
            m_decoded.release();
        m_decoded.set_empty();
        if (!append_reference_text(m_decoded, decoded, code_point))
            return false;
        out = m_decoded;
        return true;
    }
    // Holds the old text while m_decoded is rewritten and gives it back to out on failure. If that
    // text is m_decoded's own, the shared ownership makes m_decoded let go of it instead of
    // overwriting it.
    SharedWString before = out;
    out.release();
    if (!m_decoded.is_sole_owner())
        m_decoded.release();
    m_decoded.set_empty();
    if (!m_decoded.append_chars(before.chars(), before.length())
        || !append_reference_text(m_decoded, decoded, code_point)) {
        out = before;
        return false;
    }
    out = m_decoded;
    return true;
}

// Decodes a token that is one whole reference. For REFERENCE_ZWNJ and REFERENCE_NO_TEXT out is
// left untouched; a token that is no such reference, or does not decode, comes back as its plain
// characters.
int32_t TextSource::decode_single_reference(SharedWString& out, bool append)
{
    // A book uses a few references again and again: what a short one gave
    // is kept by its text.
    ReferenceSlot* slot = nullptr;
    uint64_t key = 0;
    uint32_t length = 0;
    // The subtraction is unsigned, so an empty piece wraps to a huge number and fails the test
    // along with those longer than 8.
    if (!append && m_pieces.count() == 1 && m_pieces.at(0)->length - 1 < 8) {
        const TokenPiece& piece = *m_pieces.at(0);
        length = piece.length;
        bool ascii = true;
        for (uint32_t i = 0; i < length; ++i) {
            ascii = ascii && piece.chars[i] < 128;
            // Each character has a byte of its own in the key, so with the length it identifies an
            // ASCII text exactly and no characters need comparing.
            key |= uint64_t(piece.chars[i] & 0x7F) << (8 * i);
        }
        if (ascii) {
            // The top four bits of the product pick a slot from 0 to 15.
            slot = &m_references[((key ^ key >> 23) * 0x9E3779B97F4A7C15ull) >> 60];
            if (slot->length == length && slot->key == key) {
                if (slot->result == REFERENCE_TEXT)
                    out = slot->text;
                return slot->result;
            }
        }
    }
    ReferenceSpan span;
    // The reference must start at the token's first character and end at its last; anything around
    // it sends the token to the plain join below.
    if (find_char_reference(PiecePosition(), span) && span.start.piece == 0 && span.start.index == 0
        && at_end(span.end)) {
        uint32_t code_point = 0;
        uint32_t decoded = decode_char_reference(span, code_point);
        int32_t result = 0;
        if (decoded == ENTITY_ZWNJ) {
            result = REFERENCE_ZWNJ;
        } else if (decoded != 0) {
            if (decoded == REFERENCE_CODE_POINT && code_point == 0) {
                result = REFERENCE_NO_TEXT;
            } else {
                if (!reference_text_into(out, append, decoded, code_point))
                    return REFERENCE_FAILED;
                result = REFERENCE_TEXT;
            }
        }
        if (result != 0) {
            if (slot) {
                // A length of 0 matches no token, so the slot cannot give a wrong answer if
                // storing the text fails. The length is set again only once the text is in place.
                slot->length = 0;
                slot->text.release();
                if (result == REFERENCE_TEXT && !slot->text.append_chars(out.chars(), out.length()))
                    return result;
                slot->key = key;
                slot->length = length;
                slot->result = result;
                if (result == REFERENCE_TEXT)
                    out = slot->text; // the decoding string stays free
            }
            return result;
        }
    }
    return join_pieces(out, false, false, append) ? REFERENCE_TEXT : REFERENCE_FAILED;
}

} // namespace quil
