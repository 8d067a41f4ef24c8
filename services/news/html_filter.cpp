// The HTML filter: options, the removal of what could run or leave the
// book, the dissolving of tables, fonts and forms, pictures and drop caps.
#include "services/news/html_filter.h"

#include "core/text/text_boundary.h"
#include "markup/html_dtd.h"
#include "markup/markup_document.h"
#include "markup/markup_writer.h"
#include "services/news/page_pipeline.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace quil {

namespace {

char16_t lower(char16_t c)
{
    // Just the ASCII letters change; other units pass through, so the result does not depend on a
    // locale.
    return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
}

bool tag_name_start(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool tag_name_char(char16_t c)
{
    // The colon is accepted, so prefixed names count as plain and are then judged by the part
    // after the prefix.
    return tag_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':'
        || c == '.';
}

// A name of the page in UTF-16: read in place when the document keeps it
// so, else converted once.
class NameText {
public:
    NameText(const MarkupDocument& doc, const MarkupNode& n, bool attribute_name)
    {
        MarkupTextView v = attribute_name ? doc.name_view(n) : doc.value_view(n);
        // The view points into the document's own storage, so this object must not be kept across
        // a change to that text. A name without bytes also takes this path and has size 0.
        if (v.wide() || !v.bytes) {
            m_view = v;
            return;
        }
        m_converted = utf16_of(attribute_name ? doc.name_of(n) : doc.value_of(n));
        m_wide = false;
    }
    uint32_t size() const
    {
        return m_wide ? (m_view.bytes ? m_view.unit_count() : 0) : uint32_t(m_converted.size());
    }
    char16_t operator[](uint32_t i) const
    {
        return m_wide ? char16_t(m_view.unit(i)) : m_converted[i];
    }

private:
    MarkupTextView m_view;
    std::u16string m_converted;
    bool m_wide = true;
};

// Names a browser reads as the reader's parser does: a name holding '/',
// quotes or the like could end early there and start an attribute.
bool plain_name(const NameText& name)
{
    // An empty name is refused, which also protects the access to the first unit.
    if (name.size() == 0 || !tag_name_start(name[0]))
        return false;
    for (uint32_t i = 0; i < name.size(); ++i)
        if (!tag_name_char(name[i]))
            return false;
    return true;
}

// A name in lower case, after its namespace prefix when local ("svg:script"
// is a script). Only short names are kept: a longer one matches none of the
// filter's names (it keeps its first units for prefixes).
class LowerName {
public:
    LowerName(const NameText& name, bool local)
    {
        uint32_t from = 0, n = name.size();
        // The search runs from the end, so the part after the last colon counts: for "svg:script"
        // from is 4 and six units are kept.
        if (local)
            for (uint32_t i = n; i > 0; --i)
                if (name[i - 1] == ':') {
                    from = i;
                    break;
                }
        // A cut name must not pass for a short one, so is() refuses it. starts_with() still works
        // on the kept units, which is enough to recognise a long "on..." attribute.
        m_longer = n - from > ROOM;
        m_size = std::min(n - from, ROOM);
        for (uint32_t i = 0; i < m_size; ++i)
            m_units[i] = lower(name[from + i]);
    }
    bool starts_with(std::string_view lit) const
    {
        if (lit.size() > m_size)
            return false;
        for (uint32_t i = 0; i < lit.size(); ++i)
            if (m_units[i] != char16_t(uint8_t(lit[i])))
                return false;
        return true;
    }
    bool is(std::string_view lit) const
    {
        return !m_longer && lit.size() == m_size && starts_with(lit);
    }
    bool one_of(std::initializer_list<std::string_view> names) const
    {
        for (std::string_view n : names)
            if (is(n))
                return true;
        return false;
    }

private:
    static constexpr uint32_t ROOM = 24;
    // Units past m_size are not initialised; the comparisons check the size before they read.
    char16_t m_units[ROOM];
    uint32_t m_size = 0;
    bool m_longer = false;
};

// Elements left out with their content, whatever the options.
bool is_removed_element(const LowerName& local)
{
    // The names in these lists must be in lower case and at most 24 units long, or they could not
    // match a LowerName.
    return local.one_of({"script", "object", "applet", "iframe", "frameset", "animate", "set",
        "animatemotion", "animatetransform", "portal"});
}

// Elements without content in HTML, left out without their tags: where the
// repair gave them children, those are the page's text that followed.
bool is_removed_empty_element(const LowerName& local)
{
    return local.one_of({"embed", "frame", "base", "link"});
}

// Attributes whose value is followed as an address.
bool is_reference_attribute(const LowerName& local)
{
    // The prefix is already gone, so "xlink:href" is checked as "href".
    return local.one_of({"href", "src", "action", "formaction", "background", "poster", "lowsrc",
        "dynsrc", "data", "codebase", "srcset", "cite", "longdesc"});
}

// Whether a stored text holds an ASCII unit c: its byte looked for with
// memchr, a UTF-16 unit's at an even offset with a zero byte after it.
bool view_has(const MarkupTextView& v, char c)
{
    if (!v.bytes)
        return false;
    const uint8_t* p = v.bytes;
    // An odd last byte of a UTF-16 text is cut off, so reading the byte after a hit stays within
    // bounds.
    const uint8_t* const end = p + (v.wide() ? v.length / 2 * 2 : v.length);
    while (p < end) {
        const void* found = std::memchr(p, c, size_t(end - p));
        if (!found)
            return false;
        const uint8_t* at = static_cast<const uint8_t*>(found);
        // The position decides for UTF-16: U+3C00 is stored as 00 3C, and its second byte equals
        // '<' but lies at an odd offset, so the search goes on.
        if (!v.wide() || ((at - v.bytes) % 2 == 0 && at[1] == 0))
            return true;
        p = at + 1;
    }
    return false;
}

// A markup text with every '<' written as a reference, so that no text or
// value can become a tag when the page is read again.
// Whether the text holds a '<', looked for in its own units.
bool has_angle(const String& value)
{
    const uint8_t* p = value.range_data();
    uint32_t n = value.range_byte_length();
    if (!p)
        return false;
    // UTF-16 is read in pairs, low byte first, so that half of another character is not taken for
    // '<'.
    if (value.unit_kind() == UNIT_UTF16) {
        for (uint32_t i = 0; i + 1 < n; i += 2)
            if (p[i] == '<' && p[i + 1] == 0)
                return true;
        return false;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] == '<')
            return true;
    return false;
}

bool escape_angle(String& value)
{
    // Returns whether the value was changed, so callers store it back just when needed. Other
    // references are left alone because the text is markup already: "a<b &amp; c" becomes "a&lt;b
    // &amp; c".
    if (!has_angle(value))
        return false;
    std::u16string u = utf16_of(value);
    // The test is repeated on the converted units, since in some code pages a byte equal to '<'
    // can be part of a longer character.
    if (u.find(u'<') == std::u16string::npos)
        return false;
    std::u16string out;
    out.reserve(u.size() + 8);
    for (char16_t c : u) {
        if (c == u'<')
            out += u"&lt;";
        else
            out.push_back(c);
    }
    value = string_of(out);
    return true;
}

// One pass over a page. Nothing is deleted from the tree: nodes are marked, and the writer later
// leaves out a MARK_SKIP node with its content, or just the tags of a MARK_UNWRAP node. The
// members are references or borrowed pointers, so what they refer to must outlive the walk.
struct Walk {
    MarkupDocument& doc;
    const HtmlFilterOptions& options;
    // May be null; pictures are then not queued and keep their addresses.
    PagePipeline* pipeline;
    int32_t page;
    const String& base_url;
    std::u16string scratch; // a reference's units, reused

    LowerName name(uint32_t node, bool local) const
    {
        return LowerName(NameText(doc, doc.node_unchecked(node), false), local);
    }
    void mark(uint32_t node, uint8_t m) { doc.node_unchecked(node).mark = m; }

    // The elements, texts and declarations under the root in document order.
    std::vector<uint32_t> nodes_in_order() const
    {
        // The list is complete before run() changes the tree, so breaks, blanks and letters added
        // later are not visited. The explicit stack keeps deeply nested pages from using up the
        // call stack.
        std::vector<uint32_t> order;
        order.reserve(doc.node_count());
        std::vector<std::pair<uint32_t, uint32_t>> stack {{0, 0}};
        while (!stack.empty()) {
            auto& [node, pos] = stack.back();
            const MarkupNode& n = doc.node_unchecked(node);
            if (pos >= n.child_count()) {
                stack.pop_back();
                continue;
            }
            uint32_t c = n.child(pos++);
            // A link back to the root is ignored as well, since it would start the walk over
            // again.
            if (!doc.valid(c) || c == 0)
                continue;
            const MarkupNode& cn = doc.node_unchecked(c);
            // Attributes are left out here; secure_attributes reaches them through their element.
            if (cn.kind == NODE_ATTRIBUTE)
                continue;
            order.push_back(c);
            if (cn.kind == NODE_ELEMENT)
                stack.push_back({c, 0});
        }
        return order;
    }

    // Whether a reference value may stay: read in place when it needs no
    // decoding, else decoded first.
    bool allowed_value(const MarkupNode& a)
    {
        MarkupTextView v = doc.value_view(a);
        // The direct path needs UTF-16 without '&', because a reference such as "&#58;" could hide
        // a colon until it is decoded.
        if (v.wide() && !view_has(v, '&') && !view_has(v, '<')) {
            scratch.resize(v.unit_count());
            for (uint32_t i = 0; i < v.unit_count(); ++i)
                scratch[i] = char16_t(v.unit(i));
            return HtmlFilter::allowed_reference(scratch);
        }
        String decoded;
        // A value that cannot be decoded cannot be judged, so it is refused.
        if (!markup_decode(doc.value_of(a), decoded))
            return false;
        return HtmlFilter::allowed_reference(utf16_of(decoded));
    }

    void secure_attributes(uint32_t element)
    {
        const MarkupNode& e = doc.node_unchecked(element);
        for (uint32_t i = 0; i < e.child_count(); ++i) {
            uint32_t a = e.child(i);
            if (!doc.valid(a) || doc.node_unchecked(a).kind != NODE_ATTRIBUTE)
                continue;
            NameText raw(doc, doc.node_unchecked(a), true);
            LowerName local(raw, true);
            // The raw name must be plain as a whole, while the handler test uses the part after
            // the prefix. Whatever starts with "on" is dropped, so event attributes need no list.
            bool drop = !plain_name(raw) || local.starts_with("on") || local.is("srcdoc");
            if (!drop && is_reference_attribute(local))
                drop = !allowed_value(doc.node_unchecked(a));
            if (drop) {
                mark(a, MARK_SKIP);
                continue;
            }
            MarkupNode& an = doc.node_unchecked(a);
            // Values without '<' are left as stored, which spares most attributes a copy. A value
            // without bytes goes the longer way.
            if (!view_has(doc.value_view(an), '<') && doc.value_view(an).bytes)
                continue;
            String value = doc.value_of(an);
            // If the escaped value cannot be stored, the attribute is left out rather than written
            // with its '<'.
            if (escape_angle(value) && !doc.set_value_of(an, value))
                mark(a, MARK_SKIP);
        }
    }

    // Every cell but the last of its row gets a blank after its text.
    bool is_last_cell(uint32_t cell) const
    {
        uint32_t row = doc.node_unchecked(cell).parent;
        // A cell without a row counts as the last one and gets no blank.
        if (!doc.valid(row))
            return true;
        const MarkupNode& r = doc.node_unchecked(row);
        bool after = false;
        for (uint32_t i = 0; i < r.child_count(); ++i) {
            uint32_t c = r.child(i);
            if (c == cell) {
                after = true;
                continue;
            }
            // Attributes, texts and other elements behind the cell do not count; just a later td
            // or th makes this one not the last.
            if (!after || !doc.valid(c) || doc.node_unchecked(c).kind != NODE_ELEMENT)
                continue;
            LowerName n = name(c, false);
            if (n.is("td") || n.is("th"))
                return false;
        }
        return true;
    }

    uint32_t add_break(uint32_t parent, int32_t position)
    {
        uint32_t br = doc.add_element(parent, String(u"br"), 0, 0, false);
        // A new element starts as its parent's last child, so a negative position leaves the break
        // at the end.
        if (br != NO_NODE && position >= 0)
            doc.move_node(br, parent, position);
        return br;
    }

    void dissolve_table(uint32_t table)
    {
        mark(table, MARK_UNWRAP);
        const MarkupNode& t = doc.node_unchecked(table);
        for (uint32_t i = 0; i < t.child_count(); ++i) {
            uint32_t c = t.child(i);
            if (!doc.valid(c) || doc.node_unchecked(c).kind != NODE_ELEMENT)
                continue;
            LowerName n = name(c, false);
            // One break goes in front of the first row or body, so that the first row starts on a
            // new line; a caption before it stays in front of the break.
            if (n.is("tbody") || n.is("tr")) {
                add_break(table, int32_t(i));
                // Adding the break changed the list of children being walked, so the loop must end
                // here.
                break;
            }
        }
    }

    void lettrine_or_picture(uint32_t img)
    {
        const MarkupNode& e = doc.node_unchecked(img);
        for (uint32_t i = 0; i < e.child_count(); ++i) {
            uint32_t a = doc.node_unchecked(img).child(i);
            // An attribute already marked by secure_attributes is passed over, so a refused
            // address is not fetched.
            if (!doc.valid(a) || doc.node_unchecked(a).kind != NODE_ATTRIBUTE
                || doc.node_unchecked(a).mark != MARK_NONE
                || !LowerName(NameText(doc, doc.node_unchecked(a), true), true).is("src"))
                continue;
            String decoded;
            // Pattern and download both need the real address, so "&amp;" in the source must first
            // become "&".
            if (!markup_decode(doc.value_of(doc.node_unchecked(a)), decoded))
                continue;
            std::u16string src = utf16_of(decoded);
            if (options.lettrine) {
                // With the pattern "#.gif" the source "t.gif" gives "T".
                char16_t letter = match_lettrine(options.lettrine_pattern, src);
                if (letter) {
                    std::u16string text(1, letter);
                    String escaped;
                    // The letter is added as text inside the img, whose tags are then dropped, so
                    // the letter alone remains. If the text cannot be added, the picture stays as
                    // it was.
                    if (markup_escape(string_of(text), escaped, true)
                        && doc.add_text(img, escaped, false) != NO_NODE)
                        mark(img, MARK_UNWRAP);
                    // A drop cap is not queued as a picture as well. A source that does not match
                    // goes on to the picture branch.
                    return;
                }
            }
            if (options.get_pics && pipeline) {
                String reference = decoded;
                // The pipeline gets a copy that it may change. The attribute is rewritten, escaped
                // again, just when the picture was accepted; otherwise the old address stays.
                if (pipeline->queue_image(page, base_url, reference)) {
                    String escaped;
                    if (markup_escape(reference, escaped, true))
                        (void)doc.set_value_of(doc.node_unchecked(a), escaped);
                }
            }
        }
    }

    void run()
    {
        std::vector<uint32_t> order = nodes_in_order();
        // Nodes under a left-out element are not written: nothing to do.
        std::vector<uint8_t> skipped(doc.node_count(), 0);
        // The table has one entry for each node that existed at the start. The bounds test covers
        // nodes added since, which have higher indices and count as not skipped.
        auto is_skipped = [&](uint32_t i) { return i < skipped.size() && skipped[i]; };
        for (uint32_t node : order) {
            MarkupNode& n = doc.node_unchecked(node);
            // Document order puts a parent before its children, so looking one level up is enough
            // to carry a skip down through a whole subtree.
            if (is_skipped(n.parent) || n.mark == MARK_SKIP) {
                skipped[node] = 1;
                continue;
            }
            if (n.mark != MARK_NONE)
                continue;
            if (n.kind == NODE_DECLARATION) {
                // Comments, doctypes and processing instructions are read
                // differently by different parsers; a page needs none.
                mark(node, MARK_SKIP);
                continue;
            }
            if (n.kind == NODE_TEXT) {
                MarkupTextView v = doc.value_view(n);
                if (v.bytes && !view_has(v, '<'))
                    continue;
                String value = doc.value_of(n);
                // As with attributes, a text that cannot be stored in its escaped form is left
                // out.
                if (escape_angle(value) && !doc.set_value_of(doc.node_unchecked(node), value))
                    mark(node, MARK_SKIP);
                continue;
            }
            if (n.kind != NODE_ELEMENT)
                continue;
            NameText raw(doc, n, false);
            LowerName local(raw, true);
            // Just the presence of http-equiv matters, not its value; such a meta can act like a
            // header, for instance to refresh the page to another address.
            String ignored;
            if (is_removed_element(local)) {
                mark(node, MARK_SKIP);
                skipped[node] = 1;
                continue;
            }
            if (!plain_name(raw) || is_removed_empty_element(local)
                || (local.is("meta")
                    && doc.get_attribute(node, String(u"http-equiv"), ignored, false))) {
                // Its attributes need no check because its tags are not written. Its children are
                // not skipped and are still visited in their turn.
                mark(node, MARK_UNWRAP);
                continue;
            }
            // This must come before the picture step below, which relies on the marks set here to
            // leave refused addresses alone.
            secure_attributes(node);
            if (local.is("img")) {
                if (options.lettrine || options.get_pics)
                    lettrine_or_picture(node);
            } else if (local.is("font")) {
                if (options.no_font)
                    mark(node, MARK_UNWRAP);
            } else if (local.is("form")) {
                // A form loses its tags and keeps its text; the fields in the next branch go
                // together with their content.
                if (options.no_form)
                    mark(node, MARK_UNWRAP);
            } else if (local.one_of({"input", "select", "textarea"})) {
                if (options.no_form) {
                    mark(node, MARK_SKIP);
                    skipped[node] = 1;
                }
            } else if (local.is("html") || local.is("body")) {
                // Just the tags go, so the page's content can stand inside another document.
                mark(node, MARK_UNWRAP);
            } else if (local.is("head")) {
                mark(node, MARK_SKIP);
                skipped[node] = 1;
            } else if (options.no_tables) {
                if (local.is("table")) {
                    dissolve_table(node);
                } else if (local.is("tbody")) {
                    mark(node, MARK_UNWRAP);
                } else if (local.is("tr")) {
                    mark(node, MARK_UNWRAP);
                    // Each row ends in a break. Two rows, the first with the cells a and b and the
                    // second with c, come out as a break, "a b", a break, "c" and a break.
                    add_break(node, -1);
                } else if (local.is("td") || local.is("th")) {
                    mark(node, MARK_UNWRAP);
                    // Without this blank the texts of neighbouring cells would run together as one
                    // word.
                    if (!is_last_cell(node))
                        (void)doc.add_text(node, String(u" "), false);
                }
            }
        }
    }
};

String as_string(const std::u16string& u)
{
    return string_of(u);
}

} // namespace

HtmlFilterOptions HtmlFilterOptions::from_words(const String& words)
{
    // Words apply from left to right, so "no-tables keep-tables" ends with tables kept. Unknown
    // words have no effect.
    HtmlFilterOptions o;
    std::u16string text = utf16_of(words);
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size()
            && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        size_t start = i;
        // An opening parenthesis also ends a word, so that "lettrine(...)" is recognised.
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r'
            && text[i] != '\n' && text[i] != '(')
            ++i;
        String word = string_of(text.substr(start, i - start));
        if (word.equals_text_nocase(u"no-tables"))
            o.no_tables = true;
        else if (word.equals_text_nocase(u"keep-tables"))
            o.no_tables = false;
        else if (word.equals_text_nocase(u"no-font"))
            o.no_font = true;
        else if (word.equals_text_nocase(u"keep-font"))
            o.no_font = false;
        else if (word.equals_text_nocase(u"no-form"))
            o.no_form = true;
        else if (word.equals_text_nocase(u"keep-form"))
            o.no_form = false;
        else if (word.equals_text_nocase(u"get-pics"))
            o.get_pics = true;
        else if (word.equals_text_nocase(u"no-tags"))
            o.no_tags = true;
        else if (word.equals_text_nocase(u"lettrine")) {
            o.lettrine = true;
            o.lettrine_pattern = u"#.gif";
            if (i < text.size() && text[i] == '(') {
                size_t close = text.find(u')', i);
                if (close != std::u16string::npos) {
                    o.lettrine_pattern = text.substr(i + 1, close - i - 1);
                    i = close + 1;
                }
            }
        }
        // Skipping the parenthesis also guarantees progress, as the word loop stops in front of
        // it. One that is not closed takes the rest of the text with it.
        if (i < text.size() && text[i] == '(') {
            // Parentheses after another word are skipped with it.
            size_t close = text.find(u')', i);
            i = close == std::u16string::npos ? text.size() : close + 1;
        }
    }
    return o;
}

HtmlFilterOptions HtmlFilterOptions::from_bits(int32_t bits)
{
    // The bits cover four options. Dropping all tags and drop caps have none, so they can be asked
    // for in words alone.
    HtmlFilterOptions o;
    o.no_tables = bits & FILTER_NO_TABLES;
    o.no_font = bits & FILTER_NO_FONT;
    o.no_form = bits & FILTER_NO_FORM;
    o.get_pics = bits & FILTER_GET_PICS;
    return o;
}

int32_t HtmlFilterOptions::bits() const
{
    // Turning options into bits and back loses no_tags, lettrine and its pattern.
    return (no_tables ? FILTER_NO_TABLES : 0) | (no_font ? FILTER_NO_FONT : 0)
        | (no_form ? FILTER_NO_FORM : 0) | (get_pics ? FILTER_GET_PICS : 0);
}

char16_t match_lettrine(std::u16string_view pattern, std::u16string_view src)
{
    // Backtracking over the last '*' only: linear in practice, bounded by
    // pattern times text in the worst case.
    size_t p = 0, s = 0, star = std::u16string_view::npos, star_s = 0;
    // The captured unit is saved with the star and put back on a retry, so that one taken in an
    // abandoned attempt does not survive.
    char16_t captured = 0, star_captured = 0;
    while (s < src.size()) {
        // '*' takes a run of units, possibly empty; '?' takes one unit; '#' takes one and captures
        // it. Other units are compared with ASCII case ignored.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_s = s;
            star_captured = captured;
        } else if (p < pattern.size()
            && (pattern[p] == '?' || pattern[p] == '#' || lower(pattern[p]) == lower(src[s]))) {
            if (pattern[p] == '#')
                captured = src[s];
            ++p;
            ++s;
        } else if (star != std::u16string_view::npos) {
            // The last star takes one more unit and matching resumes behind it. For "*#.gif" and
            // "img/t.gif", '#' first captures "i" and fails at "m"; the star grows until it holds
            // "img/" and '#' captures "t".
            p = star + 1;
            s = ++star_s;
            captured = star_captured;
        } else {
            return 0;
        }
    }
    // Stars left at the end of the pattern match nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    // The whole source must match, and a pattern without '#' gives 0 even when it does. With
    // several '#' the last one counts.
    if (p != pattern.size() || !captured)
        return 0;
    return captured >= 'a' && captured <= 'z' ? char16_t(captured - 32) : captured;
}

bool HtmlFilter::allowed_reference(std::u16string_view decoded)
{
    // Browsers ignore white space and control characters inside a scheme;
    // what counts is the part before the first '/', '?' or '#'.
    char16_t scheme[8];
    // Up to seven units are kept, one more than the longest accepted scheme. "mailtox" therefore
    // stays different from "mailto", and longer schemes are cut without matching.
    size_t length = 0;
    bool colon = false, amp = false;
    for (char16_t c : decoded) {
        if (c <= ' ' || c == 0x7F)
            continue;
        // The scan ends here, so a colon in a path or query, as in "a/b:c", is not taken for the
        // end of a scheme.
        if (c == '/' || c == '?' || c == '#')
            break;
        // A reference the decoder left undecoded could still spell a scheme.
        amp = amp || c == '&';
        if (c == ':')
            colon = true;
        else if (!colon && length <= 6)
            scheme[length++] = lower(c);
    }
    // Just an '&' before the first '/', '?' or '#' refuses the address; "page.htm?a=1&b=2" passes.
    if (amp)
        return false;
    // Without a colon the address is relative or empty and names no scheme of its own.
    if (!colon)
        return true;
    std::u16string_view s(scheme, length);
    return s == u"http" || s == u"https" || s == u"ftp" || s == u"mailto";
}

std::u16string HtmlFilter::remove_tags(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        if (c != '<') {
            out.push_back(c);
            ++i;
            continue;
        }
        // Comments are tested first, because they may contain '>' and end just at "-->".
        if (text.substr(i, 4) == u"<!--") {
            size_t end = text.find(u"-->", i + 4);
            i = end == std::u16string_view::npos ? text.size() : end + 3;
            continue;
        }
        size_t end = text.find(u'>', i + 1);
        // An unclosed tag or comment drops the rest of the text. "a<b>c" gives "ac"; references
        // such as "&lt;" stay undecoded.
        i = end == std::u16string_view::npos ? text.size() : end + 1;
    }
    return out;
}

void HtmlFilter::apply(const String* text, MarkupDocument* document, String& output,
    const String* words, int32_t bits, PagePipeline* pipeline, int32_t page, const String& base_url,
    HtmlDtd* dtd)
{
    // When words are given the bits are ignored.
    HtmlFilterOptions options
        = words ? HtmlFilterOptions::from_words(*words) : HtmlFilterOptions::from_bits(bits);
    // The removal needs the parsed page in every mode: a script's text left
    // in a plain-text page would still be the script.
    MarkupDocument parsed;
    // A document that is passed in is used instead of parsing text, and the walk changes it in
    // place. The local document is declared outside the branch because this pointer may refer to
    // it until the page is written.
    MarkupDocument* doc = document;
    if (!doc) {
        // A copy is converted and parsed, so the caller's text keeps its encoding and cursor.
        String scan = text ? *text : String();
        (void)scan.to_utf16();
        parsed.set_dtd(dtd);
        parsed.set_parse_mode(PARSE_XML);
        // The parser returns true on failure.
        if (parsed.parse(scan)) {
            // Unparsed text: only its plain text may pass.
            String source = text ? *text : String();
            (void)source.to_utf16();
            output = as_string(remove_tags(utf16_of(source)));
            escape_angle(output);
            return;
        }
        doc = &parsed;
    }
    Walk walk {*doc, options, pipeline, page, base_url, {}};
    // The marks take effect when the document is written, so the walk has to finish before the
    // save below.
    walk.run();
    String written;
    // The page written back is about as long as the page read: one buffer.
    if (text) {
        // The estimate is two bytes per unit plus 64, so 1,000 units reserve 2,064 bytes. It is
        // computed in 64 bits and capped at 256 MiB before it is narrowed to 32 bits.
        uint64_t units
            = text->unit_kind() == UNIT_UTF16 ? text->byte_length() / 2 : text->byte_length();
        (void)written.reserve_bytes(uint32_t(std::min<uint64_t>(2 * units + 64, 256u << 20)));
    }
    doc->save_to_string(
        written, WRITE_SKIP_BLANK | WRITE_UNWRAP | WRITE_NO_EMPTY_SLASH, CODEPAGE_UTF16, String());
    // Tags are stripped from the filtered output rather than from the source, so the content of
    // skipped elements is already gone.
    if (options.no_tags)
        output = as_string(remove_tags(utf16_of(written)));
    else
        output = std::move(written);
}

} // namespace quil
