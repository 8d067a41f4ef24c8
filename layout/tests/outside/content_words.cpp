// The content document read to the end, as the reference of the no-text-lost
// check.
#include "layout/tests/outside/content_words.h"

#include "core/chars/shared_wstring.h"
#include "layout/embedded_items.h"
#include "layout/html_content_document.h"

namespace quil::test {

namespace {

bool content_skipped(uint32_t tag)
{
    switch (tag) {
    case OBJECT_SCRIPT:
    case OBJECT_STYLE:
    case OBJECT_MAP:
    case OBJECT_BUTTON:
    case OBJECT_INPUT:
    case OBJECT_SELECT:
    case OBJECT_TEXTAREA:
    case OBJECT_LABEL:
        return true;
    default:
        return false;
    }
}

} // namespace

std::u16string content_words(DocumentSource& source)
{
    HtmlContentDocument document;
    document.set_inline_tables_only(false);
    document.attach(&source, 0);
    document.seek(0, false);
    std::u16string out;
    bool space = false;
    for (uint32_t tokens = 0;; ++tokens) {
        int32_t kind = document.next_token();
        if (kind == CONTENT_END)
            break;
        if (kind == CONTENT_TEXT) {
            const SharedWString& t = document.token_text();
            if (space && !out.empty())
                out += u' ';
            space = false;
            out.append(t.chars(), t.length());
        } else if (kind == CONTENT_SPACE) {
            space = true;
        } else if (kind == CONTENT_TAG) {
            bool end = false;
            bool empty = false;
            uint32_t tag = document.tag_info(end, empty);
            if (!end && content_skipped(tag))
                document.skip_element();
        }
        if (tokens % 256 == 0)
            document.release_buffers();
    }
    return out;
}

} // namespace quil::test
