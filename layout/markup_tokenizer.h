// The content document behind the book reader's token stream: the book
// files layer leaves its tokenizer to the layout engine (a hook that the
// programs' start-up installs), so that a book's head is read by the same
// rules as its pages.
#pragma once

#include "bookfile/content_tokens.h"
#include "layout/html_content_document.h"

namespace quil {

class MarkupTokenizer : public ContentTokenizer {
public:
    void attach(DocumentSource* source) override;
    bool rewind() override;
    int32_t next_token() override;
    uint16_t element(bool* is_end) override;
    // A private copy of the value.
    bool string_attribute(uint16_t code, SharedWString& text) override;
    bool number_attribute(uint16_t code, uint32_t& value) override;
    const SharedWString& token_text() override { return m_document.token_text(); }

private:
    HtmlContentDocument m_document;
    bool m_attached = false;
};

// The hook's maker: none when out of memory; the caller owns the result.
ContentTokenizer* make_markup_tokenizer();

} // namespace quil
