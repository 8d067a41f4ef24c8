// PlainTextDocument: the content document of plain text (text files and
// books whose content is text). It turns the characters into the least
// markup the layout engine needs: one document element, one paragraph, the
// words as text tokens, the blanks between them as space tokens (further
// blanks kept as text, so the text's spacing survives), a line-break element
// at every line end, and tabs expanded to spaces at stops of 8 columns.
//
// Its reading state is a 12-byte block (position, state, column), so a page
// can start in the middle of the text. Made by the page documents, attached
// to their source, destroyed with the formatter that reads it; one thread.
#pragma once

#include "layout/content_document.h"
#include "layout/text_source.h"

#include <cstdint>
#include <memory>

namespace quil {

class PlainTextDocument : public ContentDocument {
public:
    // The element codes of the markup it makes.
    static constexpr uint32_t DOCUMENT_ELEMENT = 1;
    static constexpr uint32_t PARAGRAPH_ELEMENT = 2;
    static constexpr uint32_t LINE_BREAK_ELEMENT = 32;
    static constexpr uint32_t TAB_STOP = 8;
    static constexpr uint32_t STATE_BYTES = 12;

    PlainTextDocument();
    ~PlainTextDocument() override;

    bool current_offset(uint32_t& offset) override;
    uint32_t tag_info(bool& is_end, bool& is_empty) override;
    uint32_t attribute_count() override { return 0; }
    const AttributeRecord* attribute_at(uint32_t) override { return nullptr; }
    // Offset 0 starts before the document element; any other offset inside
    // the paragraph, with no current token until the next read.
    bool seek(uint32_t offset, bool resync) override;
    void set_text_position(uint32_t offset) override { m_text.seek(offset); }
    void attach(DocumentSource* source, uint32_t mode) override;
    void release_buffers() override;
    int32_t next_token() override;
    int32_t last_kind() override;
    const SharedWString& token_text() override { return m_token_text; }
    bool token_char_offsets(std::vector<uint32_t>& out) override;
    DocumentSource* document_source() override { return m_text.source(); }
    uint32_t mode() override { return m_text.mode(); }
    bool save_state(ByteStream& stream) override;
    // Refuses a block shorter than 12 bytes or with an unknown state,
    // leaving the document as it was.
    bool restore_state(ByteStream& stream) override;

    uint32_t column() const { return m_column; }

    // A second reader over the same source at the same position; with
    // copy_state it also takes the reading state, the column, the last read
    // and its word with it, so that it goes on with the same next token.
    // Null when memory runs out.
    std::unique_ptr<PlainTextDocument> clone(bool copy_state) const;

    // Every tab of text replaced by spaces up to the next multiple of 8,
    // counting columns from column; false when memory runs out.
    static bool expand_tabs(const SharedWString& text, uint32_t column, SharedWString& out);

private:
    enum State : uint32_t {
        START = 0,
        DOCUMENT_OPENED = 1,
        PARAGRAPH_OPENED = 2,
        PARAGRAPH_CLOSED = 3,
        DOCUMENT_CLOSED = 4,
        READING = 5,
        LINE_BREAK = 6,
        BLANK_TEXT = 7,
        SPACE_GIVEN = 8,
        ENDED = 9,
    };

    // Reads one word in the reading state and sets the state it gives.
    void read_word();

    TextSource m_text;
    uint32_t m_state = START;
    uint32_t m_column = 0;
    int32_t m_last_read = READ_NO_TOKEN;
    uint32_t m_word_class = 0;
    SharedWString m_token_text;
};

} // namespace quil
