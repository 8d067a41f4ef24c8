// ContentDocument: the interface of twenty operations through which the
// layout engine reads any document as a stream of tokens (text runs, white
// space, tags with their attributes), saves its reading state at page starts
// and restores it to lay a page out again. HtmlContentDocument implements it
// for the markup of books, internal pages and server pages.
//
// Positions are offsets in the document source's own text stream. Token
// texts and attribute values may be windows on the source's buffers: they
// hold until the next token, and a consumer copies what it keeps beyond the
// document. A content document belongs to the thread that made it; its owner
// (a page formatter, a book document, a scanner) destroys it.
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>
#include <vector>

namespace quil {

class ByteStream;
class DocumentSource;

// Token kinds, the results of next_token.
enum ContentToken : int32_t {
    CONTENT_END = 0, // also when no more text can be read or memory ran out
    CONTENT_TEXT = 1,
    CONTENT_TAG = 2,
    CONTENT_SPACE = 3,
    CONTENT_AGAIN = 4, // nothing to deliver yet: call again
    CONTENT_ZWNJ = 5, // a break opportunity without a space
};
// Calls of a document that keeps answering CONTENT_AGAIN before a reader of
// it gives up; a document source that waits for data answers sooner.
constexpr uint32_t MAX_AGAIN = 1u << 20;

struct AttributeRecord {
    SharedWString value;
    uint32_t code = 0; // a markup name code
    uint8_t complete = 0; // the value was stored, or proved to be absent
};

class ContentDocument {
public:
    ContentDocument() = default;
    ContentDocument(const ContentDocument&) = delete;
    ContentDocument& operator=(const ContentDocument&) = delete;

    // 0
    virtual ~ContentDocument() = default;
    // 1: the offset of the read position (of the tag that generated the
    // undelivered end tags while there are any).
    virtual bool current_offset(uint32_t& offset) = 0;
    // 2: the element code of the last tag delivered.
    virtual uint32_t tag_info(bool& is_end, bool& is_empty) = 0;
    // 3, 4: the attributes of the last tag.
    virtual uint32_t attribute_count() = 0;
    virtual const AttributeRecord* attribute_at(uint32_t index) = 0;
    // 5: the value of the first attribute of that code; false and an
    // emptied string when there is none.
    virtual bool attribute_text(uint32_t code, SharedWString& out);
    // 6: that attribute's value converted by the attribute value parser.
    virtual bool attribute_value(uint32_t code, uint32_t& out);
    // 7
    virtual bool seek(uint32_t offset, bool resync) = 0;
    // 8: the text source's position, nothing else.
    virtual void set_text_position(uint32_t offset) = 0;
    // 9: reads again from an earlier offset without disturbing the element
    // structure; nothing in the interface.
    virtual void rewind_to(uint32_t offset) { }
    // 10
    virtual void attach(DocumentSource* source, uint32_t mode) = 0;
    // 11: lets windows that no token refers to go back to the source.
    virtual void release_buffers() = 0;
    // 12: a ContentToken.
    virtual int32_t next_token() = 0;
    // 13
    virtual int32_t last_kind() = 0;
    // 14: the text of the last text token.
    virtual const SharedWString& token_text() = 0;
    // 15: after a start tag, reads to its end tag; false at the end.
    virtual bool skip_element();
    // 16, 17: the values given to attach.
    virtual DocumentSource* document_source() = 0;
    virtual uint32_t mode() = 0;
    // 18, 19: the reading state as a block of a byte stream.
    virtual bool save_state(ByteStream& stream) = 0;
    virtual bool restore_state(ByteStream& stream) = 0;

    // Whether the text read now belongs to an element whose content is no
    // page text (the head, the title, style sheets and scripts).
    virtual bool in_hidden_text() { return false; }
    // After CONTENT_AGAIN: the next call goes on with the same token (a word
    // gathered over its references), which begins where the first call
    // began reading.
    virtual bool continues_token() { return false; }
    // The source offset of each character of the last text token, for a
    // token whose characters are not one source unit each (references,
    // characters of several bytes); false when the document cannot tell.
    virtual bool token_char_offsets(std::vector<uint32_t>& out) { return false; }
    // The characters of the last white-space token as written (spaces, tabs
    // and line ends), for an element that keeps them; false when the
    // document keeps none (the token stands for one space).
    virtual bool space_text(SharedWString& out) { return false; }
};

} // namespace quil
