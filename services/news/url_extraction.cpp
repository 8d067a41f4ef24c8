// URL extraction from page texts.
#include "services/news/url_extraction.h"

#include "core/text/text_boundary.h"
#include "markup/markup_document.h"
#include "services/news/block_pattern.h"
#include "services/news/grabber_channel.h"
#include "services/news/grabber_script.h"

#include <algorithm>

namespace quil {

namespace {

// What a script element asks of an extraction. The defaults stand for the href of every a element,
// with repeats passed over, no filter word and no limit. read_params leaves max at -1, which means
// no limit; extract_blocks_url reads that attribute itself.
struct ExtractParams {
    bool unique = true;
    String tag {u"a"};
    String attr {u"href"};
    bool text_mode = false;
    bool has_filter = false;
    std::u16string filter;
    bool filter_exact = false;
    int32_t max = -1;
};

ExtractParams read_params(MarkupDocument& script, uint32_t element)
{
    ExtractParams p;
    String value;
    // Any other mode, or none, leaves unique on.
    if (script.get_attribute(element, String(u"mode"), value, true)
        && first_word(value).equals_text_nocase(u"standard"))
        p.unique = false;
    String tag, attr;
    bool has_tag = script_child_text(script, element, u"tag", tag);
    bool has_attr = script_child_text(script, element, u"attr", attr);
    if (has_tag && !first_word(tag).is_empty())
        p.tag = first_word(tag);
    if (has_attr && !first_word(attr).is_empty())
        p.attr = first_word(attr);
    // Depends on which children exist, not on what they hold: a tag child alone means that the
    // element's text is the link, while tag and attr together name an attribute, as with img and
    // src.
    p.text_mode = has_tag && !has_attr;
    String filter;
    if (script_child_text(script, element, u"filter", filter)) {
        p.filter = utf16_of(first_word(filter));
        // A blank filter child counts as none.
        p.has_filter = !p.filter.empty();
        p.filter_exact = is_case_sensitive(script, element);
    }
    return p;
}

// Folds the letters A to Z only; other characters compare exactly, even in the search without
// case.
char16_t fold(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool contains(const std::u16string& text, const std::u16string& word, bool exact)
{
    if (exact)
        return text.find(word) != std::u16string::npos;
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
        [](char16_t a, char16_t b) { return fold(a) == fold(b); });
    return it != text.end();
}

bool equal_nocase(const std::u16string& a, const std::u16string& b)
{
    // The sizes must be compared first, because std::equal reads as many units from b as a has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(),
            [](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

std::u16string first_word_of(const std::u16string& text)
{
    size_t a = 0;
    while (a < text.size() && is_blank_char(text[a]))
        ++a;
    size_t b = a;
    while (b < text.size() && !is_blank_char(text[b]))
        ++b;
    return text.substr(a, b - a);
}

// The unique mode's memory: true when the link repeats the element's last
// one (it is then passed over); otherwise the slot takes it.
bool repeats_last_link(GrabberChannel& channel, uint32_t element, const std::u16string& link)
{
    MarkupDocument& script = channel.script;
    // A negative slot means that this element has no memory yet. It then gets the next free place
    // in last_links, and the number is stored with the script element, so that later calls find
    // the same place.
    int32_t slot = script.counter_slot(element);
    if (slot < 0) {
        slot = int32_t(channel.last_links.count());
        channel.last_links.append(String(u""));
        // The append is checked by its effect. On failure the result is false, as for a new link,
        // so callers must also look for this error before they use the link.
        if (channel.last_links.count() != uint32_t(slot) + 1) {
            script.set_error(SCRIPT_ERR_LAST_LINK_SLOT);
            return false;
        }
        script.set_counter_slot(element, slot);
    }
    if (uint32_t(slot) >= channel.last_links.count()) {
        script.set_error(SCRIPT_ERR_LAST_LINK_SLOT);
        return false;
    }
    String& last = channel.last_links.at(uint32_t(slot));
    // An empty memory matches nothing. After x, the link X is a repeat and leaves the memory as it
    // is; y replaces it, and a later x then counts as new.
    if (!last.is_empty() && equal_nocase(utf16_of(last), link))
        return true;
    last = string_of(link);
    return false;
}

// Empties the memory but keeps the slot. extract_url calls this when it finds no further link, so
// that a new pass may begin with the link the last one ended on.
void forget_last_link(GrabberChannel& channel, uint32_t element)
{
    int32_t slot = channel.script.counter_slot(element);
    if (slot >= 0 && uint32_t(slot) < channel.last_links.count())
        channel.last_links.at(uint32_t(slot)) = String(u"");
}

// The units of the text's bytes [a, b) (b clamped to the text).
std::u16string text_between(const String& text, uint32_t a, uint32_t b)
{
    b = std::min(b, text.byte_length());
    // This test also keeps b - a from wrapping around, as both are unsigned.
    if (a >= b || !text.data())
        return {};
    String part;
    part.assign(text.data() + a, b - a, text.code_page());
    return utf16_of(part);
}

void append_entry(UrlList& list, const std::u16string& link, const std::u16string& word)
{
    UrlListEntry e;
    e.url = string_of(link);
    e.link_text = string_of(word);
    list.push_back(std::move(e));
}

} // namespace

// Decodes in one pass from left to right and never looks at its own output again, so "&amp;lt;"
// becomes "&lt;" and not "<". Entities must be written in lower case and with the semicolon.
std::u16string decoded_link(std::u16string link)
{
    static const struct {
        std::u16string_view entity;
        char16_t c;
    } table[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}};
    if (link.find(u'&') == std::u16string::npos)
        return link;
    std::u16string out;
    out.reserve(link.size());
    for (size_t i = 0; i < link.size();) {
        bool done = false;
        // substr stops at the end of the link, so an entity cut short there simply does not match.
        if (link[i] == u'&')
            for (const auto& row : table)
                if (std::u16string_view(link).substr(i, row.entity.size()) == row.entity) {
                    out.push_back(row.c);
                    i += row.entity.size();
                    done = true;
                    break;
                }
        // An ampersand that starts none of the four is copied like any other character.
        if (!done)
            out.push_back(link[i++]);
    }
    return out;
}

namespace {

// A link written as a script call yields the address inside it.
std::u16string first_quoted_part(std::u16string link)
{
    // Takes what follows the first quote of either kind, so open('page.html') gives page.html. A
    // link without quotes is returned unchanged.
    size_t q = link.find_first_of(u"'\"");
    if (q == std::u16string::npos)
        return link;
    // Only the same kind of quote closes the part. If none follows, everything up to the end is
    // taken.
    size_t e = link.find(link[q], q + 1);
    return link.substr(q + 1, e == std::u16string::npos ? std::u16string::npos : e - q - 1);
}

} // namespace

// Reads tag after tag from the cursor to the end of the window and stops at the first link that
// passes. Returns false with that one entry in the list and the cursor behind its start tag, so
// that repeated calls walk through the page. Returns true with an empty list and the old position
// when there is none.
bool extract_url(GrabberChannel& channel, TextScanner& text, const ScanPosition& window,
    uint32_t element, UrlList& list)
{
    list.start();
    if (!text.ok())
        return true;
    ExtractParams p = read_params(channel.script, element);
    ScanPosition saved;
    text.save_position(saved);
    uint32_t start = text.cursor();
    // A cursor that is unset or before the window starts at the window. One behind its end makes
    // the loop below do nothing.
    if (start == NO_POSITION || start < window.range_start)
        start = window.range_start;
    const uint32_t end = std::min(window.range_end, text.byte_length());
    MarkupDocument& tags = channel.tag_reader;
    tags.reset();
    tags.set_parse_mode(PARSE_SINGLE_TAG);
    text.set_cursor(start);
    // start does not change inside the loop, so this only guards against an empty range; the scan
    // itself ends through the breaks.
    while (start < end) {
        // Each parse adds nodes to the reader, so a long page would let it grow without end. It is
        // emptied here, before the node count of this round is taken.
        if (tags.node_count() > 4096) {
            tags.reset();
            tags.set_parse_mode(PARSE_SINGLE_TAG);
        }
        uint32_t before = tags.node_count();
        uint32_t at = text.cursor();
        // A parse that fails or does not move the cursor has to end the scan, or the same spot
        // would be read forever.
        if (tags.parse(text) || text.cursor() == at || text.cursor() == NO_POSITION)
            break;
        uint32_t tag_node = NO_NODE;
        // Looks only at the nodes this parse has added and takes the first start or end tag. A
        // round that gave neither goes on to the next piece.
        for (uint32_t i = before; i < tags.node_count() && tag_node == NO_NODE; ++i) {
            int8_t k = tags.node_unchecked(i).kind;
            if (k == NODE_ELEMENT || k == NODE_END_TAG)
                tag_node = i;
        }
        if (tag_node == NO_NODE)
            continue;
        const MarkupNode& t = tags.node_unchecked(tag_node);
        // The text is parsed beyond the window if need be, so a tag that begins at or after its
        // end must be turned away here.
        if (t.start_offset >= end)
            break;
        if (t.kind != NODE_ELEMENT || !tags.value_equals(t, p.tag))
            continue;
        const uint32_t after_tag = std::min(t.end_offset, text.byte_length());
        text.set_cursor(after_tag);
        // The element's text: only when its end tag is the next tag.
        std::u16string word;
        bool has_end = false;
        {
            uint32_t count = tags.node_count();
            if (!tags.parse(text) && text.cursor() != after_tag) {
                for (uint32_t i = count; i < tags.node_count(); ++i) {
                    const MarkupNode& e = tags.node_unchecked(i);
                    if (e.kind == NODE_ELEMENT)
                        break;
                    if (e.kind == NODE_END_TAG) {
                        if (tags.value_equals(e, p.tag)) {
                            has_end = true;
                            word = first_word_of(text_between(text, after_tag, e.start_offset));
                        }
                        break;
                    }
                }
            }
            // Undoes the reading ahead, so that the tag just looked at is met again by the next
            // round and can be a link itself.
            text.set_cursor(after_tag);
        }
        std::u16string link;
        if (p.text_mode) {
            if (has_end)
                link = word;
        } else {
            String value;
            if (tags.attribute_value(t, p.attr, value, false))
                link = utf16_of(value);
        }
        // Decoding comes before the quotes are looked for, since they may be written as &quot;.
        // The filter is tested between the two steps, on the whole value, so it can also match the
        // part of a script call outside the quotes.
        link = decoded_link(std::move(link));
        if (p.has_filter && !contains(link, p.filter, p.filter_exact))
            continue;
        link = first_quoted_part(std::move(link));
        if (link.empty())
            continue;
        // Comes after the filter and the empty test, so that links passed over there do not
        // replace the remembered one.
        if (p.unique && repeats_last_link(channel, element, link))
            continue;
        // A failed slot also gives false above. The scan then ends without an entry, and the error
        // stays in the script status.
        if (!channel.script.ok() && channel.script.error() == SCRIPT_ERR_LAST_LINK_SLOT)
            break;
        append_entry(list, link, word);
        // The window stays; the next call goes on behind this tag.
        text.restore_position(saved);
        // Must follow the restore, which puts the old cursor back.
        text.set_cursor(after_tag);
        return false;
    }
    text.restore_position(saved);
    // The text was without error on entry, so this drops only what reading up to the end has left
    // behind.
    text.status().clear();
    if (p.unique)
        forget_last_link(channel, element);
    return true;
}

// Parses the whole page into a tree, marks blocks by the element's pattern and lists the links of
// all elements not dropped, in document order. Unlike extract_url it gives the links in one call
// and leaves the cursor where it was. Returns true when the list is empty.
bool extract_blocks_url(
    GrabberChannel& channel, TextScanner& text, uint32_t element, UrlList& list, HtmlDtd* dtd)
{
    list.start();
    if (!text.ok())
        return true;
    MarkupDocument& script = channel.script;
    ExtractParams p = read_params(script, element);
    String value;
    if (script.get_attribute(element, String(u"max"), value, true)
        && !leading_number(value, p.max)) {
        // A max without digits is reported, yet the extraction goes on without a limit.
        script.set_error(SCRIPT_ERR_MAX);
        p.max = -1;
    }
    String blocks;
    if (!script_child_text(script, element, u"blocks", blocks)) {
        script.set_error(SCRIPT_ERR_NO_BLOCKS);
        return true;
    }
    MarkupDocument page;
    page.set_dtd(dtd);
    page.set_parse_mode(PARSE_XML);
    ScanPosition saved;
    text.save_position(saved);
    text.set_cursor(NO_POSITION, 1);
    bool failed = page.parse(text);
    // Restored before the result is looked at, so that the caller gets the position back on both
    // ways out.
    text.restore_position(saved);
    if (failed)
        return true;
    BlockPattern pattern(blocks);
    // Pattern errors are not asked for here: the blocks marked before the error still count.
    BlockMarks marks = apply_block_pattern(page, pattern);
    String node_text;
    std::vector<std::pair<uint32_t, uint32_t>> walk;
    for (uint32_t i = 0; i < page.node_count(); ++i) {
        const MarkupNode& n = page.node_unchecked(i);
        if (n.kind != NODE_ELEMENT || marks.dropped(i) || !page.value_equals(n, p.tag))
            continue;
        // One walk under the element: its texts up to the end of their first
        // word, and the first attribute named attr (its own first).
        std::u16string word, link;
        // In text mode the link counts as found from the start, so no attribute is looked for and
        // the walk ends with the first word.
        bool word_done = false, link_found = p.text_mode;
        // Each entry is a node and the position of its next child. The explicit stack replaces
        // recursion, so deeply nested pages do not use up the call stack.
        walk.assign(1, {i, 0});
        while (!walk.empty() && !(word_done && link_found)) {
            auto& [node, pos] = walk.back();
            const MarkupNode& w = page.node_unchecked(node);
            if (pos >= w.child_count()) {
                walk.pop_back();
                continue;
            }
            // pos refers into the stack and is moved on here, before a child is pushed below; the
            // push may move the entries, and pos is not used after it.
            uint32_t c = w.child(pos++);
            if (!page.valid(c))
                continue;
            const MarkupNode& cn = page.node_unchecked(c);
            if (cn.kind == NODE_ATTRIBUTE) {
                if (!link_found && page.name_equals(cn, p.attr)) {
                    page.load_value(cn, node_text);
                    link = utf16_of(node_text);
                    // Set even when the value is empty, so an empty attribute of the element
                    // itself ends the search and the element is passed over.
                    link_found = true;
                }
            } else if (cn.kind == NODE_TEXT && !word_done) {
                page.load_value(cn, node_text);
                // Leading blanks are skipped and the first blank after a letter ends the word, so
                // " Two " gives "Two". A word may run across several text nodes: "Sto" followed by
                // <b>ry</b> gives "Story".
                for (char16_t u : utf16_of(node_text)) {
                    if (!is_blank_char(u))
                        word.push_back(u);
                    else if (!word.empty()) {
                        word_done = true;
                        break;
                    }
                }
            } else if (cn.kind == NODE_ELEMENT) {
                walk.push_back({c, 0});
            }
        }
        if (p.text_mode)
            link = word;
        link = first_quoted_part(decoded_link(std::move(link)));
        if (link.empty())
            continue;
        // The memory is not emptied at the end of this method, so the next call compares its first
        // link with the last one listed here.
        if (p.unique && repeats_last_link(channel, element, link))
            continue;
        if (!script.ok() && script.error() == SCRIPT_ERR_LAST_LINK_SLOT)
            break;
        append_entry(list, link, word);
        // Counts entries in the list, so links passed over as repeats do not use up the limit.
        if (p.max >= 0 && list.size() >= size_t(p.max))
            break;
    }
    return list.empty();
}

} // namespace quil
