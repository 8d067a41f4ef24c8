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

// The element codes of the body's bounds.
constexpr uint32_t TAG_HTML = 1, TAG_BODY = 2;

} // namespace

// Tokens are gathered first and spaces folded only at the end, so runs that cross token borders
// fold too: "a ", a space token and "b" give "a b".
std::u16string content_words(DocumentSource& source)
{
    HtmlContentDocument document;
    document.set_inline_tables_only(false);
    document.attach(&source, 0);
    document.seek(0, false);
    std::u16string text;
    bool in_body = false;
    for (uint32_t tokens = 0;; ++tokens) {
        int32_t kind = document.next_token();
        if (kind == CONTENT_END)
            break;
        // Before the body the head's text is no page text.
        const bool hidden = !in_body && document.in_hidden_text();
        if (kind == CONTENT_TEXT && !hidden) {
            const SharedWString& t = document.token_text();
            for (uint32_t k = 0; k < t.length(); ++k) {
                char16_t c = t.chars()[k];
                bool white = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
                text += white ? u' ' : c;
            }
        } else if (kind == CONTENT_SPACE && !hidden) {
            text += u' ';
        } else if (kind == CONTENT_TAG) {
            bool end = false;
            bool empty = false;
            uint32_t tag = document.tag_info(end, empty);
            // Only an opening BODY sets the flag; its end tag, or HTML opening or closing, clears
            // it, and the hidden-text test applies again.
            if (tag == TAG_BODY || tag == TAG_HTML)
                in_body = !end && tag == TAG_BODY;
            else if (in_body && !end && content_skipped(tag))
                document.skip_element();
        }
        // Runs at tokens 0, 256, 512 and so on, after the token's characters were copied into
        // text, so nothing here still refers to the token.
        if (tokens % 256 == 0)
            document.release_buffers();
    }
    std::u16string out;
    // A space is kept only after a non-space, which also drops leading ones: "  a  b " becomes "a
    // b ".
    for (char16_t c : text)
        if (c != u' ' || (!out.empty() && out.back() != u' '))
            out += c;
    // The folding leaves one trailing space at most, so a single pop is enough.
    if (!out.empty() && out.back() == u' ')
        out.pop_back();
    return out;
}

} // namespace quil::test
