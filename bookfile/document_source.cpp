// Base behaviours of the document-source interface: target resolution over
// the list items, the title entry and the short name; reading a source's
// text window by window, and the test whether a text begins as markup.
#include "bookfile/document_source.h"

#include "core/text/code_page.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace quil {

// Default lookups and text reading for document sources rest here on a few virtuals that a source
// overrides. Titles and targets come from list_item, and the short name falls back on the title.
// For text, for_each_source_window turns a range of source offsets into UTF-16 windows,
// read_source_text joins these into one string, and text_begins_as_markup scans the joined head.
// Each block is released before the next is requested, so a window's characters are valid only
// while the callback runs.
LinkTarget::LinkTarget(const LinkTarget& other)
    : kind(other.kind)
    , type(other.type)
    , title(other.title)
    , link(other.link)
    , position(other.position)
{
    // The other three extras are not copied and keep their initial -1 in the new object.
    extra[0] = other.extra[0];
}

LinkTarget& LinkTarget::operator=(const LinkTarget& other)
{
    if (this != &other) {
        kind = other.kind;
        type = other.type;
        title = other.title;
        link = other.link;
        position = other.position;
        extra[0] = other.extra[0];
    }
    return *this;
}

bool DocumentSource::resolve_target(
    const char16_t* text, uint32_t length, int32_t kind, int32_t extra, LinkTarget& target)
{
    // Kind 4 is refused before any lookup and leaves target untouched, unlike a failed search.
    if (kind == 4)
        return false;
    // The list's count is not asked for: the walk ends at the first index that list_item refuses,
    // and the first matching type wins.
    for (uint32_t i = 0;; ++i) {
        LinkTarget item;
        if (!list_item(i, kind, item))
            break;
        if (item.type.compare_chars(text, length, false) == 0) {
            target = item;
            return true;
        }
    }
    // A miss clears these three fields only; kind, link and the extras keep what the caller had in
    // them.
    target.position = 0;
    target.type.set_empty();
    target.title.set_empty();
    return false;
}

bool DocumentSource::title(SharedWString& text)
{
    LinkTarget item;
    if (!list_item(0, 3, item))
        return false;
    text = item.title;
    return true;
}

bool DocumentSource::answer(int32_t kind, SharedWString* text)
{
    if (kind == ANSWER_TITLE) {
        SharedWString title_text;
        if (!title(title_text))
            return false;
        // A null text turns the request into a plain test for a title.
        if (text)
            *text = title_text;
        return true;
    }
    return has_list(kind) && list_count(kind) > 0;
}

bool DocumentSource::short_name(SharedWString& text)
{
    if (short_name_item(text))
        return true;
    SharedWString full;
    if (!title(full))
        return false;
    // Longer titles are cut to their first three units: "Atlas" gives "Atl", while "Ion" is kept
    // whole.
    if (full.length() > 3)
        text.assign_left(full, 3);
    else
        text = full;
    return true;
}

bool for_each_source_window(DocumentSource& source, uint32_t section, uint32_t start, uint32_t end,
    const std::function<bool(const char16_t*, uint32_t)>& take)
{
    const int32_t code_page = source.target_encoding();
    const bool wide = code_page == CODEPAGE_UTF16;
    std::vector<char16_t> widened;
    uint32_t offset = start;
    while (offset < end) {
        TextBlock block;
        // A refused block counts as the end of the text, so the result is true even if less than
        // the range was delivered.
        if (!source.get_block(offset, &block, section, false))
            return true; // the source has no more text
        const uint32_t block_end = block.start + block.source_length;
        // The block must really cover offset. This also guarantees progress: with block_end equal
        // to offset the loop would never advance.
        bool ok = block.data && offset >= block.start && block_end > offset;
        const char16_t* chars = reinterpret_cast<const char16_t*>(block.data);
        if (ok && !wide) {
            try {
                widened.resize(block.length);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            // The size is in bytes, so 100 units need exactly 200. Any other result would put the
            // characters out of step with the target offsets used below.
            uint32_t size = block.length * 2;
            ok = ok && !decode_to_wide(block.data, block.length, code_page, widened.data(), size)
                && size == block.length * 2;
            chars = widened.data();
        }
        if (ok) {
            // Source offsets are mapped to target units before slicing. With a block at 1000 of
            // source length 500, offset 1200 and end 1300, the slice runs from the target offset
            // of 200 to that of 300, both capped at the block's length.
            const uint32_t first
                = std::min(source.to_target_offset(block, offset - block.start), block.length);
            uint32_t last = block.length;
            if (end < block_end)
                last = std::min(source.to_target_offset(block, end - block.start), block.length);
            ok = first <= last && take(chars + first, last - first);
        }
        // The release comes before the failure check so that a rejected block is given back too.
        source.release_block(block.id);
        if (!ok)
            return false;
        offset = block_end;
    }
    return true;
}

bool read_source_text(
    DocumentSource& source, uint32_t section, uint32_t start, uint32_t end, SharedWString& out)
{
    // Windows appended before a failure stay in out.
    return for_each_source_window(source, section, start, end,
        [&](const char16_t* text, uint32_t length) { return out.append_chars(text, length); });
}

namespace {

bool is_blank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// A small reader over the head of a text: ASCII words compared without case.
struct HeadText {
    const char16_t* chars;
    uint32_t length;
    uint32_t at = 0;

    bool starts(const char* word) const
    {
        // Only the text is folded to lower case, so word must be given in lower case. A word cut
        // off by the end of the head does not match.
        uint32_t i = at;
        for (; *word; ++word, ++i) {
            if (i >= length)
                return false;
            char16_t c = chars[i];
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
            if (c != char16_t(*word))
                return false;
        }
        return true;
    }
    // Moves past the next end; false when the head holds none.
    bool skip_past(const char* end)
    {
        // The search begins at the current position, opening included, so "<!-->" already counts
        // as a closed comment.
        const uint32_t n = uint32_t(std::char_traits<char>::length(end));
        for (; at + n <= length; ++at) {
            if (starts(end)) {
                at += n;
                return true;
            }
        }
        return false;
    }
};

} // namespace

bool text_begins_as_markup(DocumentSource& source)
{
    SharedWString head;
    if (!read_source_text(source, 0, 0, MARKUP_TEST_UNITS, head) || head.is_empty())
        return false;
    HeadText text {head.chars(), head.length()};
    for (;;) {
        while (text.at < text.length
            && (is_blank(text.chars[text.at]) || text.chars[text.at] == u'\uFEFF'))
            ++text.at;
        // Only what closes within the head counts: an unclosed comment may
        // as well be text.
        if (text.starts("<!--")) {
            if (!text.skip_past("-->"))
                return false;
        } else if (text.starts("<!doctype") || text.starts("<?")) {
            if (!text.skip_past(">"))
                return false;
        } else {
            break;
        }
    }
    if (!text.starts("<html"))
        return false;
    // Skips the five units of "<html". The next unit must end the tag name, so "<htmlx" is
    // refused, as is a head that stops right after the name.
    text.at += 5;
    if (text.at >= text.length)
        return false;
    const char16_t after = text.chars[text.at];
    return after == u'>' || after == u'/' || is_blank(after);
}

} // namespace quil
