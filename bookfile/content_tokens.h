// The token stream through which the book reader looks at its own markup:
// to read the guide and the title from the book's head and to tell markup
// from plain text. The layout engine's content document serves it when it
// installs a factory; until then a small built-in scanner does, which knows
// only the elements and attributes the book reader asks for.
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>

namespace quil {

class DocumentSource;

// Token kinds.
constexpr int32_t TOKEN_END = 0;
constexpr int32_t TOKEN_TEXT = 1;
constexpr int32_t TOKEN_ELEMENT = 2;
constexpr int32_t TOKEN_SPACE = 3;
constexpr int32_t TOKEN_MORE_TEXT = 5;

// Element and attribute codes of the layout engine's name table.
constexpr uint16_t ELEMENT_HTML = 1;
constexpr uint16_t ELEMENT_BODY = 2;
constexpr uint16_t ELEMENT_HEAD = 6;
constexpr uint16_t ELEMENT_REFERENCE = 64;
constexpr uint16_t ELEMENT_METADATA = 65;
constexpr uint16_t ELEMENT_GUIDE = 67;
constexpr uint16_t ELEMENT_DC_TITLE = 118;
constexpr uint16_t ELEMENT_DC_LANGUAGE = 119;
constexpr uint16_t ATTRIBUTE_TITLE = 5;
constexpr uint16_t ATTRIBUTE_FILEPOS = 59;
constexpr uint16_t ATTRIBUTE_TYPE = 66;
constexpr uint16_t ATTRIBUTE_HREF = 97;
constexpr uint16_t ATTRIBUTE_ONCLICK = 117;

class ContentTokenizer {
public:
    virtual ~ContentTokenizer() = default;
    virtual void attach(DocumentSource* source) = 0;
    // Back to the start of the text; false when nothing is attached.
    virtual bool rewind() = 0;
    virtual int32_t next_token() = 0;
    // The code of the element token read last, with its end-tag flag.
    virtual uint16_t element(bool* is_end) = 0;
    // An attribute of the last element; false when it has none of that code.
    virtual bool string_attribute(uint16_t code, SharedWString& text) = 0;
    virtual bool number_attribute(uint16_t code, uint32_t& value) = 0;
    virtual const SharedWString& token_text() = 0;
};

using ContentTokenizerFactory = ContentTokenizer* (*)();
void set_content_tokenizer_factory(ContentTokenizerFactory factory);
ContentTokenizerFactory content_tokenizer_factory();
// A new tokenizer from the installed factory, else the built-in one; none
// when out of memory. The caller deletes it.
ContentTokenizer* make_content_tokenizer();

} // namespace quil
