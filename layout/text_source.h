// TextSource: a read position over a document source's windows and the
// one table-driven scanner. Each token's text is kept as a list of windows
// into the source's buffers (never copied while reading); the helpers here
// join those pieces into one string, decode character references and look
// the token's text up in the keyword tries.
//
// Used by the content document (markup tokens), the markup document scanner
// (word tokens) and the script compilers on their own; owned by its user,
// on that user's thread.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "layout/buffered_source.h"
#include "script/keyword_trie.h"
#include "script/token_scanner.h"

#include <cstdint>
#include <vector>

namespace quil {

// Results of read_word.
enum ReadResult : int32_t {
    READ_TOKEN = 0,
    READ_NO_TOKEN = 1,
    READ_NO_TEXT = 2,
    READ_NO_MEMORY = 3,
};

// Results of decode_single_reference (the token kinds they become).
enum ReferenceResult : int32_t {
    REFERENCE_FAILED = 0,
    REFERENCE_TEXT = 1,
    REFERENCE_NO_TEXT = 4,
    REFERENCE_ZWNJ = 5,
};

// decode_char_reference: a code point in the out parameter rather than an
// entity index.
constexpr uint32_t REFERENCE_CODE_POINT = 0xFFFF;
// The zero-width non-joiner's entity index.
constexpr uint32_t ENTITY_ZWNJ = 165;
// Text runs of the markup are cut at this many characters.
constexpr int32_t WORD_LIMIT = 30;

// One piece of the token read last: characters of a window (or of the
// private string the pieces were folded into when windows ran out).
struct TokenPiece {
    const BufferPiece* window; // none: the folded string
    const char16_t* chars;
    uint32_t first; // index of chars[0] in the window
    uint32_t length;
};

// The pieces of one token. Nearly every token lies in one window: the
// first pieces are kept in place, further ones in a chunk array.
class TokenPieces {
public:
    uint32_t count() const { return m_count; }
    TokenPiece* at(uint32_t i) { return i < IN_PLACE ? &m_first[i] : m_more.at(i - IN_PLACE); }
    const TokenPiece* at(uint32_t i) const
    {
        return i < IN_PLACE ? &m_first[i] : m_more.at(i - IN_PLACE);
    }
    // Null when there is no room.
    TokenPiece* append_new()
    {
        if (m_count < IN_PLACE)
            return &m_first[m_count++];
        TokenPiece* slot = m_more.append_new();
        if (slot)
            ++m_count;
        return slot;
    }
    void empty()
    {
        m_count = 0;
        m_more.empty();
    }
    // The one piece left.
    void set_one(const TokenPiece& piece)
    {
        m_first[0] = piece;
        m_count = 1;
        m_more.empty();
    }
    void drop_back(uint32_t n)
    {
        m_count = n >= m_count ? 0 : m_count - n;
        m_more.drop_back(m_more.count() - (m_count > IN_PLACE ? m_count - IN_PLACE : 0));
    }
    void drop_first()
    {
        if (m_count == 0)
            return;
        for (uint32_t i = 0; i + 1 < m_count; ++i)
            *at(i) = *at(i + 1);
        drop_back(1);
    }

private:
    static constexpr uint32_t IN_PLACE = 4;
    TokenPiece m_first[IN_PLACE] = {};
    ChunkArray<TokenPiece> m_more {4};
    uint32_t m_count = 0;
};

// A place in the token pieces.
struct PiecePosition {
    uint32_t piece = 0;
    uint32_t index = 0;
};

// A character reference found in the token pieces: "&", the name, and the
// character that ended it.
struct ReferenceSpan {
    PiecePosition start; // the "&"
    PiecePosition name; // first character of the name
    PiecePosition name_end; // just past the name (before ";")
    PiecePosition end; // just past the reference as written
    bool ended_by_semicolon = false;
    bool numeric = false;
    // Ended by ";" or by the end of the pieces: only such a name decodes.
    bool complete = false;
};

class TextSource : public BufferedSource {
public:
    TextSource();
    ~TextSource();

    void attach(DocumentSource* source, uint32_t mode);
    void load_tables(const TokenTableSet& set) { m_scanner.load_tables(set); }
    TokenScanner& scanner() { return m_scanner; }

    void seek(uint32_t offset);
    uint32_t current_offset() const
    {
        return m_current ? char_to_offset(*m_current, m_char_index) : m_next_offset;
    }
    // The window being read, none between windows.
    const BufferPiece* current_window() const { return m_current; }

    // One token from the read position (limit -1: none); its accept code
    // goes to code. A ReadResult.
    [[gnu::always_inline]] int32_t read_word(int32_t& code, int32_t limit)
    {
        // Most tokens end inside the window being read: one scan, one piece.
        BufferPiece* window = m_current;
        if (window && m_char_index < window->character_count && (limit <= 0 || window->narrow)) {
            const uint32_t from = m_char_index;
            const char16_t* const chars = window->characters;
            const char16_t* stop = nullptr;
            if (m_scanner.scan_run_token(
                    chars + from, chars + window->character_count, limit, stop)) {
                m_pieces.empty();
                m_char_index = uint32_t(stop - chars);
                if (!append_piece(*window, from, m_char_index))
                    return READ_NO_MEMORY;
                if (m_char_index >= window->character_count)
                    m_current = nullptr;
                code = m_scanner.accept_code();
                return code < 0 ? READ_NO_TOKEN : READ_TOKEN;
            }
            int32_t position = int32_t(from);
            int32_t left = limit;
            m_scanner.begin_token();
            if (m_scanner.scan(
                    window->characters, position, int32_t(window->character_count - from), left)) {
                // No token offset here: only folded pieces (never made on
                // this path) need it, and converting costs a call per token
                // for sources whose offsets are not their characters'.
                m_pieces.empty();
                m_char_index = uint32_t(position);
                if (m_char_index > from && !append_piece(*window, from, m_char_index))
                    return READ_NO_MEMORY;
                if (m_char_index >= window->character_count)
                    m_current = nullptr;
                code = m_scanner.accept_code();
                return code < 0 ? READ_NO_TOKEN : READ_TOKEN;
            }
        }
        return read_word_across(code, limit);
    }
    // Resynchronises after a jump to an arbitrary offset: inside a tag, to
    // its end; inside a word, to the next white space unless a tag starts
    // first. False when no text can be loaded. after_tag_end, when given,
    // tells whether it stopped after a '>'.
    bool skip_to_tag(bool* after_tag_end = nullptr);
    // skip_to_tag after a jump to the start of a window, for jumps window
    // by window towards the text's start: where the window runs up to the
    // one jumped to last and holds no '<' or '>', the jump ends as that one
    // did, or at the window's first white space, without reading on. The
    // offset where it ends.
    uint32_t skip_window_to_tag(uint32_t window_start);
    // The character at the read position, 0 at the end.
    char16_t peek_char()
    {
        if (m_current && m_char_index < m_current->character_count)
            return m_current->characters[m_char_index];
        return ensure_window() ? m_current->characters[m_char_index] : 0;
    }

    // Gives back the windows that neither a token text nor the pieces of
    // the token read last refer to, other than except.
    void release_idle_buffers(const BufferPiece* except);

    // ---- the pieces of the token read last ----
    uint32_t piece_count() const { return m_pieces.count(); }
    const TokenPiece& piece_at(uint32_t i) const { return *m_pieces.at(i); }
    uint32_t buffered_length() const;
    // Copies the pieces behind out's length; the caller reserved the room.
    void append_pieces_to(SharedWString& out) const;
    void clear_pieces();
    void drop_last_pieces(uint32_t n);
    // Source offset of a character of the token read last.
    uint32_t piece_char_offset(uint32_t piece, uint32_t index) const;
    // The source offsets of `count` characters made from the token read
    // last, appended to out: one a character of its pieces in order (a
    // reference decoded to fewer characters takes the first ones'), and any
    // beyond them at the last one's.
    void append_piece_offsets(std::vector<uint32_t>& out, uint32_t count) const;
    // The read position as a window and an index in it (none between
    // windows), to be turned into an offset later if at all.
    uint32_t char_index() const { return m_char_index; }

    // The markup name code of the token (case-free); 0 when it is no name.
    // The characters of the current window from the reading place on, for a
    // reader that takes several tokens of it at once; none when no window
    // is loaded or it is used up.
    const char16_t* window_rest(uint32_t& count) const
    {
        if (!m_current || m_char_index >= m_current->character_count) {
            count = 0;
            return nullptr;
        }
        count = m_current->character_count - m_char_index;
        return m_current->characters + m_char_index;
    }
    // A share of the current window's text, `from` counted from the reading
    // place.
    void share_window_text(SharedWString& out, uint32_t from, uint32_t length) const
    {
        out.assign_substring(m_current->text, m_char_index + from, length);
    }
    // share_window_text where out shares the window's text already; false,
    // and nothing changed, otherwise.
    bool reshare_window_text(SharedWString& out, uint32_t from, uint32_t length) const
    {
        return out.assign_shared_substring(m_current->text, m_char_index + from, length);
    }
    // Takes `count` characters of the current window as read; the last
    // `last` of them stand as the token read last, as read_word leaves it.
    void take_window_chars(uint32_t count, uint32_t last)
    {
        const uint32_t end = m_char_index + count;
        const uint32_t from = end - last;
        m_pieces.set_one(TokenPiece {m_current, m_current->characters + from, from, last});
        m_char_index = end;
        if (m_char_index >= m_current->character_count)
            m_current = nullptr;
    }
    // Takes `count` characters of the current window as read, as no token:
    // for a reader that passed over them on its own.
    void skip_window_chars(uint32_t count)
    {
        m_pieces.empty();
        m_char_index += count;
        if (m_char_index >= m_current->character_count)
            m_current = nullptr;
    }
    // A markup name (an element or an attribute) by its characters.
    uint32_t lookup_name(const char16_t* chars, uint32_t length)
    {
        // Names met lately are found by their key; a short name costs no call.
        if (length - 1 < 8) {
            const uint64_t key = name_key(chars, length);
            const NameSlot* slot = name_slots(key, length);
            if (slot[0].length == length && slot[0].key == key)
                return slot[0].value;
            if (slot[1].length == length && slot[1].key == key)
                return slot[1].value;
        }
        return lookup_name_uncached(chars, length);
    }

    uint32_t lookup_token_name();
    // The value of the pieces' text in [first, end) under a case-kept trie.
    uint32_t lookup_in_trie(const TrieNode* trie, PiecePosition first, PiecePosition end) const;

    // The pieces as one string (see the .cpp for the rules). False only when
    // the output cannot grow.
    bool join_pieces(SharedWString& out, bool decode_references, bool strip_quotes, bool append)
    {
        // The common case first: one window, shared.
        if (m_pieces.count() == 1 && !append) {
            TokenPiece& piece = *m_pieces.at(0);
            if (piece.window) {
                if (strip_quotes && !strip_quotes_of(piece)) {
                    out.set_empty();
                    return true;
                }
                if (!decode_references || !may_hold_reference(piece)) {
                    out.assign_substring(piece.window->text, piece.first, piece.length);
                    return true;
                }
                return join_pieces_copied(out, true, false, false);
            }
        }
        return join_pieces_copied(out, decode_references, strip_quotes, append);
    }
    // The next "&" at or after from and the reference it starts.
    bool find_char_reference(PiecePosition from, ReferenceSpan& span) const;
    // An entity index (1 to 253), REFERENCE_CODE_POINT with the code point
    // in code_point, or 0 when the span is no reference.
    uint32_t decode_char_reference(const ReferenceSpan& span, uint32_t& code_point) const;
    // A token that is exactly one reference, decoded into out; otherwise the
    // pieces joined as written. A ReferenceResult.
    int32_t decode_single_reference(SharedWString& out, bool append);

private:
    // Makes the current window hold the read position, loading the next one
    // when needed; false at the end of the text.
    bool ensure_window();
    bool next_window();
    uint32_t lookup_name_in_trie() const;
    // lookup_name past the slots of names met lately (it fills them).
    uint32_t lookup_name_uncached(const char16_t* chars, uint32_t length);
    // The quotation marks at both ends of the one piece stripped as
    // join_pieces strips them; false when nothing is left (the piece is
    // dropped then).
    bool strip_quotes_of(TokenPiece& piece)
    {
        uint32_t a = 0;
        uint32_t b = piece.length;
        if (b > a && (piece.chars[b - 1] == '"' || piece.chars[b - 1] == '\''))
            --b;
        if (b > a && (piece.chars[a] == '"' || piece.chars[a] == '\''))
            ++a;
        if (a == b) {
            m_pieces.empty();
            return false;
        }
        piece.chars += a;
        piece.first += a;
        piece.length = b - a;
        return true;
    }
    // References decode only in a text of more than two characters.
    static bool may_hold_reference(const TokenPiece& piece)
    {
        if (piece.length <= 2)
            return false;
        for (uint32_t i = 0; i < piece.length; ++i)
            if (piece.chars[i] == '&')
                return true;
        return false;
    }
    // join_pieces for pieces that are not one window's, or with
    // references or a text before them.
    bool join_pieces_copied(
        SharedWString& out, bool decode_references, bool strip_quotes, bool append);
    // out (or, appending, out's text and) the text of the decoded reference.
    bool reference_text_into(
        SharedWString& out, bool append, uint32_t decoded, uint32_t code_point);
    // read_word for a token that may go on into the next windows.
    int32_t read_word_across(int32_t& code, int32_t limit);
    [[gnu::always_inline]] bool append_piece(const BufferPiece& piece, uint32_t from, uint32_t to)
    {
        TokenPiece* slot = m_pieces.append_new();
        if (!slot)
            return false;
        *slot = TokenPiece {&piece, piece.characters + from, from, to - from};
        return true;
    }
    char16_t char_at(PiecePosition p) const { return m_pieces.at(p.piece)->chars[p.index]; }
    // Steps p one character on (into the next piece when needed).
    void step(PiecePosition& p) const
    {
        if (++p.index >= m_pieces.at(p.piece)->length) {
            ++p.piece;
            p.index = 0;
            // Empty pieces are skipped so that a position always names a character.
            while (p.piece < m_pieces.count() && m_pieces.at(p.piece)->length == 0)
                ++p.piece;
        }
    }
    bool at_end(PiecePosition p) const { return p.piece >= m_pieces.count(); }
    // Appends the pieces' text in [from, to) to out.
    bool append_range(SharedWString& out, PiecePosition from, PiecePosition to) const;

    uint32_t m_next_offset = 0;
    uint32_t m_char_index = 0;
    BufferPiece* m_current = nullptr;
    // The last jump of skip_window_to_tag: from the start of a window, to
    // where it ended, and whether that was after a '>'.
    struct WindowJump {
        bool known = false;
        uint32_t window_start = 0;
        uint32_t end = 0;
        bool after_tag_end = false;
    } m_last_jump;
    TokenPieces m_pieces;
    SharedWString m_folded;
    std::vector<uint32_t> m_folded_offsets; // the source offset of each of its characters
    SharedWString m_decoded; // the text of the reference decoded last
    TokenScanner m_scanner;
    // Where a token that went on into the next windows began: the offset of
    // the pieces folded into one string.
    uint32_t m_token_offset = 0;
    // Names met lately, by the low bytes of their units (all the name trie
    // reads): the same few element and attribute names come again and again.
    struct NameSlot {
        uint64_t key = 0;
        uint32_t length = 0; // 0: empty
        uint32_t value = 0;
    };
    static constexpr uint32_t NAME_SLOT_BITS = 8;
    NameSlot m_names[1u << NAME_SLOT_BITS];
    // The key of a name of 1 to 8 units.
    static uint64_t name_key(const char16_t* chars, uint32_t length)
    {
        uint64_t key = 0;
        for (uint32_t i = 0; i < length; ++i)
            key |= uint64_t(uint8_t(chars[i])) << (8 * i);
        return key;
    }
    // Two slots per key: a name met last goes first, the one it pushed out
    // of that slot second.
    NameSlot* name_slots(uint64_t key, uint32_t length)
    {
        const uint64_t mixed = (key ^ key >> 29 ^ length) * 0x9E3779B97F4A7C15ull;
        return &m_names[(mixed >> (64 - NAME_SLOT_BITS)) & ~1u];
    }
    // References met lately, by their text as written (at most 8
    // characters), with what decoding them gave.
    struct ReferenceSlot {
        uint64_t key = 0;
        uint32_t length = 0; // 0: empty
        int32_t result = 0;
        SharedWString text;
    };
    static constexpr uint32_t REFERENCE_SLOTS = 16;
    ReferenceSlot m_references[REFERENCE_SLOTS];
};

// Appends the text of an entity index or a code point (as decoded by
// decode_char_reference) to out; false when out cannot grow.
bool append_reference_text(SharedWString& out, uint32_t decoded, uint32_t code_point);

} // namespace quil
