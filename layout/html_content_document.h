// HtmlContentDocument: the content document of book markup, internal pages
// and server pages. The markup token tables cut the text; tags are built
// with their known attributes, repaired by the nesting rules of the element
// table (implied end tags, dropped strays) and delivered one token per call.
//
// Made unattached, attached to a document source and sought before the
// first next_token. Malformed markup never fails: what cannot be read as a
// tag is skipped. The open elements are capped at MAX_OPEN_ELEMENTS, so a
// book of endless unclosed elements costs linear time and bounded memory.
#pragma once

#include "core/containers/chunk_array.h"
#include "layout/content_document.h"
#include "layout/text_source.h"

#include <cstdint>
#include <vector>

namespace quil {

class HtmlContentDocument : public ContentDocument {
public:
    // Deeper start tags are dropped (their content is still delivered).
    static constexpr uint32_t MAX_OPEN_ELEMENTS = 256;
    // Further attributes of one tag are skipped, as the style stack stores
    // no more.
    static constexpr uint32_t MAX_ATTRIBUTES = 126;

    HtmlContentDocument();
    ~HtmlContentDocument() override;

    bool current_offset(uint32_t& offset) override;
    uint32_t tag_info(bool& is_end, bool& is_empty) override;
    uint32_t attribute_count() override { return m_attributes_hidden ? 0 : m_attributes.count(); }
    const AttributeRecord* attribute_at(uint32_t index) override;
    bool seek(uint32_t offset, bool resync) override;
    void set_text_position(uint32_t offset) override { m_text.seek(offset); }
    void rewind_to(uint32_t offset) override;
    void attach(DocumentSource* source, uint32_t mode) override
    {
        m_text.attach(source, mode);
        update_plain();
    }
    void release_buffers() override;
    int32_t next_token() override;
    int32_t last_kind() override { return m_last_kind; }
    const SharedWString& token_text() override { return m_token_text; }
    DocumentSource* document_source() override { return m_text.source(); }
    uint32_t mode() override { return m_text.mode(); }
    bool save_state(ByteStream& stream) override;
    bool restore_state(ByteStream& stream) override;

    // Set at construction; a book source clears the second for books of
    // format version 2 and later.
    void set_nested_table_guard(bool on) { m_nested_table_guard = on; }
    void set_inline_tables_only(bool on) { m_inline_tables_only = on; }
    bool inline_tables_only() const { return m_inline_tables_only != 0; }

    // Tags, words and white space that lie whole in the current window are
    // read straight from it (on by default); off, every token goes through
    // the token tables. The two give the same tokens.
    void set_window_reader(bool on)
    {
        m_window_reader = on;
        update_plain();
    }

    // The innermost open element is HEAD, TITLE or one of raw text.
    bool in_hidden_text() override;
    bool continues_token() override { return m_continuing != 0; }
    bool token_char_offsets(std::vector<uint32_t>& out) override;
    bool space_text(SharedWString& out) override;

    // The open elements, outermost first.
    uint32_t open_count() const { return m_open_count; }
    uint8_t open_element(uint32_t i) const { return m_open[i]; }

private:
    enum Nesting { NEST_ACCEPT, NEST_DROP, NEST_HOLD };

    // next_token past the words and white space of the plain state (c:
    // the rest of the window there, n characters).
    [[gnu::noinline]] int32_t read_other_token(const char16_t* c, uint32_t n);
    // read_other_token outside the plain state.
    int32_t read_next_token();
    // A tag or a reference that lies whole in the window (c[0], n
    // characters left); NOT_READ when it does not.
    int32_t read_markup_in_window(const char16_t* c, uint32_t n);
    // No end tag or tag waits, no text is being gathered, no replay runs
    // and the tokenizer is in its start state: the next token may be read
    // straight from the window.
    bool is_plain();
    void update_plain() { m_plain = is_plain(); }

    // One call of the tokenizer: a token kind (a held-back tag is kind 2).
    // The caller may have read its first token (first_read a ReadResult).
    static constexpr int32_t READ_NOT_YET = -1;
    int32_t tokenize(int32_t first_read = READ_NOT_YET, int32_t first_code = -1);
    int32_t deliver_text(int32_t kind, bool after_reference);
    // The reference just read, decoded; it may wait for what joins it.
    int32_t deliver_reference();
    // A word just read: it stands alone or waits for what joins it.
    int32_t deliver_word();
    enum TagRead { TAG_NOT_READ, TAG_READ, TAG_DROPPED };
    // The tag after "<" or "</" (skip characters from the reading place;
    // c the rest of the window, n characters, none when there is none).
    TagRead read_tag_in_window(const char16_t* c, uint32_t n, bool end_tag, uint32_t skip);
    static constexpr int32_t NOT_READ = -1;
    static constexpr int32_t WORD_TO_SHARE = -2;
    [[gnu::always_inline]] int32_t read_run_in_window(
        const char16_t* c, uint32_t n, uint32_t& length);
    // The word of `length` characters at the reading place, its text a new
    // share of the window's.
    [[gnu::noinline]] int32_t share_word(uint32_t length);
    // A token read through the tables; window and index tell where it
    // begins; plain: no state of the tokenizer is in force.
    int32_t read_token(const BufferPiece* window, uint32_t index, bool plain);
    // NEST_HOLD queues the end tags; the caller sets their offset.
    [[gnu::always_inline]] inline Nesting apply_nesting_rules();
    [[gnu::always_inline]] inline int32_t deliver_pending_tag();
    // The nesting rules and replay for what tokenize gave; start_offset()
    // tells where the token began.
    template <typename StartOffset>
    int32_t deliver_token(int32_t kind, const StartOffset& start_offset);
    void clear_pending_tag();
    void clear_attributes();
    bool has_attribute(uint32_t code);
    bool queue_ends(uint32_t n);

    // Declared first so that it is destroyed last: the texts below may
    // share its windows.
    TextSource m_text;

    uint8_t m_pending_ends[MAX_OPEN_ELEMENTS] = {};
    uint32_t m_pending_count = 0;
    uint32_t m_pending_read = 0;
    uint32_t m_pending_end_offset = 0;
    uint8_t m_open[MAX_OPEN_ELEMENTS] = {};
    uint32_t m_open_count = 0;
    int32_t m_lexer_mode = 0;
    uint32_t m_replay_limit = 0;
    int32_t m_last_kind = CONTENT_END;
    uint8_t m_is_end = 0;
    uint32_t m_tag_code = 0;
    uint8_t m_is_empty = 0;
    uint32_t m_pending_tag = 0;
    uint8_t m_pending_is_end = 0;
    uint8_t m_pending_is_empty = 0;
    bool m_held = false; // the pending tag waits behind queued end tags
    // The held tag's attributes, kept while the end tags it made are read.
    bool m_attributes_hidden = false;
    bool m_zwnj_waiting = false; // a non-joiner that ended a text run
    ChunkArray<AttributeRecord> m_attributes;
    SharedWString m_token_text;
    // Where the characters of the token text gathered by earlier calls lie
    // (those of the last call's are its pieces').
    std::vector<uint32_t> m_gathered_offsets;
    uint8_t m_continuing = 0;
    uint32_t m_continuations = 0;
    uint8_t m_nested_table_guard = 1;
    uint8_t m_inline_tables_only = 1;
    bool m_window_reader = true;
    // What is_plain gave after the last change of what it reads.
    bool m_plain = false;
};

} // namespace quil
