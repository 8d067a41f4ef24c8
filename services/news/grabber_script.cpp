// The grabber's script and page helpers.
#include "services/news/grabber_script.h"

#include "core/files/string_file.h"
#include "core/text/code_page.h"
#include "core/text/text_boundary.h"
#include "markup/markup_query.h"
#include "services/news/grabber_channel.h"
#include "services/news/news_grabber.h"
#include "services/web_connector.h"

#include <climits>
#include <new>
#include <vector>

namespace quil {

namespace {

bool is_named(const MarkupDocument& doc, uint32_t node, const char* name)
{
    // The validity test lets callers pass a parent link unchecked, as is_scope_element does when
    // it climbs: a missing parent simply has no name.
    if (!doc.valid(node))
        return false;
    const MarkupNode& n = doc.node_unchecked(node);
    return n.kind == NODE_ELEMENT && doc.value_is(n, name);
}

bool has_control_char(const String& text)
{
    // The units below 0x20 include tab, carriage return and line feed, so a value spread over two
    // lines is reported too. Empty text gives false.
    std::u16string units = utf16_of(text);
    for (char16_t c : units)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Restores the text's position and clears its condition: the failure of
// a text-window operation.
bool fail_restoring(TextScanner& text, const ScanPosition& saved)
{
    // The result is true so that a caller can return this call directly as its own failure value.
    text.restore_position(saved);
    text.clear_condition();
    return true;
}

// The marker in the text's units (a UTF-16 text searches UTF-16 units).
String marker_for(const TextScanner& text, const String& marker)
{
    // A copy is converted, because matching the unit kind changes the string and the caller's
    // marker must stay as it was read.
    String m = marker;
    (void)m.match_unit_kind(text);
    m.select_all();
    return m;
}

// Searches the marker from from; its start and end, false when absent.
bool find_marker(TextScanner& text, uint32_t from, const String& marker, bool exact_case,
    uint32_t& start, uint32_t& end)
{
    // A hit is left as the text's range, from which the two offsets are read. Callers that want
    // just the offsets must restore the position themselves.
    text.set_cursor(from);
    if (!text.find(marker, exact_case))
        return false;
    start = text.range_start();
    end = text.range_end();
    return true;
}

// The first element below node, in document order, that pred accepts
// (NO_NODE when none); the walk keeps its own stack.
template <class Pred>
uint32_t first_descendant_element(const MarkupDocument& doc, uint32_t node, Pred pred)
{
    // Each entry pairs a node with the position of its next child to look at. The start node is
    // not offered to pred, so a caller that accepts it must test it first, as loop_setup does.
    std::vector<std::pair<uint32_t, uint32_t>> walk {{node, 0}};
    while (!walk.empty()) {
        // Both names refer into the vector's last entry, so pos++ moves the stored position on.
        // They must not be used after push_back or pop_back, which can invalidate them.
        auto& [at, pos] = walk.back();
        const MarkupNode& n = doc.node_unchecked(at);
        if (pos >= n.child_count()) {
            walk.pop_back();
            continue;
        }
        uint32_t c = n.child(pos++);
        // Attributes and texts are children as well, so they have to be passed over here.
        if (!doc.valid(c) || doc.node_unchecked(c).kind != NODE_ELEMENT)
            continue;
        // The element is tested before it is pushed, hence before its own children; this is what
        // makes the result the first in document order.
        if (pred(c))
            return c;
        walk.push_back({c, 0});
    }
    return NO_NODE;
}

uint32_t search_start(const TextScanner& text, const TextWindow& window)
{
    // An unset cursor, or one before the window, is moved up to the window's start. A cursor
    // beyond the window's end comes back unchanged, so goto_marker checks that side itself.
    uint32_t c = text.cursor();
    return c == NO_POSITION || c < window.range_start ? window.range_start : c;
}

} // namespace

String first_word(const String& text)
{
    // With empty or blank text both indices stop at the end and the result is an empty string.
    std::u16string units = utf16_of(text);
    size_t a = 0;
    while (a < units.size() && is_blank_char(units[a]))
        ++a;
    size_t b = a;
    while (b < units.size() && !is_blank_char(units[b]))
        ++b;
    return string_of(std::u16string_view(units).substr(a, b - a));
}

bool leading_number(const String& text, int32_t& out)
{
    // Whatever follows the digits is ignored: "12abc" gives 12. The value is capped at each digit,
    // so the 64-bit product cannot overflow; "99999999999" ends at INT32_MAX. On a false result
    // out has still been set to 0.
    std::u16string units = utf16_of(text);
    int64_t value = 0;
    size_t i = 0;
    while (i < units.size() && units[i] >= u'0' && units[i] <= u'9') {
        value = std::min<int64_t>(value * 10 + (units[i] - u'0'), INT32_MAX);
        ++i;
    }
    out = int32_t(value);
    return i > 0;
}

bool action_text(const MarkupDocument& script, uint32_t node, String& out)
{
    if (!script.valid(node))
        return false;
    const MarkupNode& n = script.node_unchecked(node);
    // Attributes are stored among the node's children, so the list is searched for the first one
    // of that name.
    for (uint32_t i = 0; i < n.child_count(); ++i) {
        uint32_t c = n.child(i);
        if (!script.valid(c))
            continue;
        const MarkupNode& a = script.node_unchecked(c);
        if (a.kind == NODE_ATTRIBUTE && script.name_equals(a, String(u"action"))) {
            // When the conversion fails the stored value is handed over unchanged, so true means
            // that the attribute exists, not that its text was converted.
            String value = script.value_of(a);
            if (!markup_escape(value, out, false))
                out = value;
            return true;
        }
    }
    return false;
}

bool has_action(
    const MarkupDocument& script, uint32_t node, std::initializer_list<const char16_t*> names)
{
    String actions;
    if (!action_text(script, node, actions))
        return false;
    // Whole words are compared: "extract-url" does not satisfy a search for "extract". A node
    // without an action attribute has already returned false.
    std::u16string units = utf16_of(actions);
    size_t i = 0;
    while (i < units.size()) {
        while (i < units.size() && is_blank_char(units[i]))
            ++i;
        size_t b = i;
        while (b < units.size() && !is_blank_char(units[b]))
            ++b;
        // Trailing blanks leave b equal to i; there is no word to compare then, and the outer loop
        // ends.
        if (b > i) {
            String word = string_of(std::u16string_view(units).substr(i, b - i));
            for (const char16_t* name : names)
                if (word.equals_text_nocase(name))
                    return true;
        }
        i = b;
    }
    return false;
}

bool script_child_text(
    const MarkupDocument& script, uint32_t element, const char16_t* name, String& out)
{
    // False means that the element is invalid or has no such descendant. A descendant whose text
    // cannot be read counts as present with empty text, so callers report a missing marker just
    // for a missing element.
    if (!script.valid(element))
        return false;
    String wanted(name);
    uint32_t c = first_descendant_element(script, element,
        [&](uint32_t n) { return script.value_equals(script.node_unchecked(n), wanted); });
    if (c == NO_NODE)
        return false;
    if (!script.inner_text(c, out, CODEPAGE_UTF16, true))
        out = String(u"");
    return true;
}

bool is_case_sensitive(const MarkupDocument& script, uint32_t element)
{
    // An element without the attribute is searched with case ignored.
    String value;
    if (!script.get_attribute(element, String(u"case-sens"), value, true))
        return false;
    return !value.equals_text_nocase(u"no");
}

void load_script(GrabberChannel& channel, const String& path)
{
    String text;
    load_text_file(text, path);
    // An unreadable file ends here: the error goes to the script document, while its nodes and the
    // channel's user agent are not touched.
    if (!text.ok()) {
        channel.script.set_error(SCRIPT_ERR_UNREADABLE);
        return;
    }
    {
        // This document is thrown away at the end of the block; it is parsed for its effect on
        // text. It has to run before the conversion to UTF-16, so that what it settles about the
        // text is in force by then.
        MarkupDocument probe;
        probe.set_parse_mode(PARSE_XML_PROLOG_ENCODING);
        (void)probe.parse(text);
    }
    (void)text.to_utf16();
    // The probe has already read from this text, so the cursor is reset before the real parse.
    text.reset_cursor();
    channel.script.set_parse_mode(PARSE_RAW_BLOCKS);
    (void)channel.script.parse(text);
    (void)channel.script.add_text(0, String(u""), false);
    // The default is set before the script is searched, so the early returns below keep it.
    channel.user_agent = String(WEB_USER_AGENT);
    GrowArray<uint32_t> found;
    if (markup_select(channel.script, String(u"/feedharbor-config/enews/user-agent"), 0, found) != 0
        || found.count() == 0)
        return;
    // If the text cannot be read the agent becomes empty; an empty string passes the control
    // character test and replaces the default.
    String agent;
    if (!channel.script.inner_text(found.at(0), agent, CODEPAGE_UTF16, true))
        agent = String(u"");
    // A control character would add header lines to every request.
    if (has_control_char(agent)) {
        channel.script.set_condition(SCRIPT_COND_BAD_USER_AGENT);
        return;
    }
    (void)agent.to_utf16();
    channel.user_agent = agent;
}

void apply_encoding_status(NewsGrabber* grabber, int32_t status, String& text)
{
    // The code page is set before the conversion that follows, because the conversion depends on
    // it. The grabber may be null; the unknown encoding is then not reported, but the text is
    // converted all the same.
    if (status != 0) {
        text.set_code_page(system_ansi_code_page());
        if (status == MARKUP_COND_UNKNOWN_ENCODING && grabber)
            grabber->status().set_condition(GRAB_COND_UNKNOWN_ENCODING);
    }
    (void)text.to_utf16();
}

bool is_scope_element(const MarkupDocument& script, uint32_t node)
{
    // Two kinds of node qualify: an enewsitem on the exact path feedharbor-config, enews,
    // enewsitem directly below the document root, or a node whose action words include iterate or
    // section.
    if (node == NO_NODE || !script.valid(node))
        return false;
    if (is_named(script, node, "enewsitem")) {
        uint32_t p = script.node_unchecked(node).parent;
        if (is_named(script, p, "enews")) {
            uint32_t q = script.node_unchecked(p).parent;
            if (is_named(script, q, "feedharbor-config")) {
                uint32_t r = script.node_unchecked(q).parent;
                if (script.valid(r) && script.node_unchecked(r).kind == NODE_ROOT)
                    return true;
            }
        }
    }
    // An enewsitem found elsewhere in the tree also reaches this line and can still qualify by its
    // action.
    return has_action(script, node, {u"iterate", u"section"});
}

uint32_t scope_root(const MarkupDocument& script, uint32_t node)
{
    // Parent links of a damaged table could loop: no more steps than nodes.
    for (uint32_t steps = 0; node != NO_NODE && script.valid(node) && steps <= script.node_count();
         ++steps) {
        // The node itself is tested before its ancestors, so a scope element is its own scope
        // root.
        if (is_scope_element(script, node))
            return node;
        node = script.node_unchecked(node).parent;
    }
    // Node 0, the document's root, serves as the scope when no ancestor qualifies.
    return 0;
}

uint32_t loop_setup(MarkupDocument& script, uint32_t loop, int32_t& from, int32_t& max)
{
    // A max of -1 means that no usable limit was given, which keeps it apart from max="0".
    from = 0;
    max = -1;
    String value;
    if (script.get_attribute(loop, String(u"from"), value, true) && !leading_number(value, from)) {
        script.set_error(SCRIPT_ERR_FROM);
        from = 0;
    }
    if (script.get_attribute(loop, String(u"max"), value, true) && !leading_number(value, max)) {
        script.set_error(SCRIPT_ERR_MAX);
        // leading_number has already written 0 here, so -1 must be put back; otherwise a max of
        // "abc" would read as a limit of zero.
        max = -1;
    }
    // This test comes after the attributes, so from and max hold usable values even when no break
    // element is found. The root is refused along with nodes that are not elements.
    if (!script.valid(loop) || loop == 0 || script.node_unchecked(loop).kind != NODE_ELEMENT) {
        script.set_error(SCRIPT_ERR_NO_BREAK);
        return NO_NODE;
    }
    String var;
    // With a var attribute a candidate must bear that name and also have one of the listed
    // actions; without it the action alone decides.
    bool with_var = script.get_attribute(loop, String(u"var"), var, true);
    auto candidate = [&](uint32_t n) {
        if (with_var && !script.value_equals(script.node_unchecked(n), var))
            return false;
        return has_action(
            script, n, {u"extract", u"extract-url", u"goto", u"goto-scope", u"erase"});
    };
    // The loop element may be its own break element. It is tested here because the descendant
    // search leaves out its starting node.
    if (candidate(loop))
        return loop;
    uint32_t found = first_descendant_element(script, loop, candidate);
    if (found != NO_NODE)
        return found;
    script.set_error(SCRIPT_ERR_NO_BREAK);
    return NO_NODE;
}

bool goto_marker(MarkupDocument& script, TextScanner& text, TextWindow& window, uint32_t element)
{
    // Moves the cursor to just behind the begin marker and leaves the window alone. A script
    // without the marker gets an error; a marker that is absent from the page is just a failure.
    if (!text.ok())
        return true;
    String begin;
    if (!script_child_text(script, element, u"begin", begin)) {
        script.set_error(SCRIPT_ERR_NO_BEGIN);
        return true;
    }
    ScanPosition saved;
    text.save_position(saved);
    uint32_t from = search_start(text, window);
    if (from >= window.range_end)
        return fail_restoring(text, saved);
    uint32_t a, b;
    // The marker has to start before the window's end but may reach past it: with the end at 100,
    // a five-unit marker at 99 is accepted, counting one byte per unit.
    if (!find_marker(text, from, marker_for(text, begin), is_case_sensitive(script, element), a, b)
        || a >= window.range_end)
        return fail_restoring(text, saved);
    // The search has changed the text's range, so the saved position is put back first and the
    // cursor set afterwards; in the other order the restore would undo the new cursor.
    text.restore_position(saved);
    text.set_cursor(b);
    return false;
}

void goto_top(TextScanner& text, TextWindow& window)
{
    // Makes the whole text the window again, undoing the narrowing of an earlier goto_scope.
    text.status().clear();
    text.select_all();
    text.set_cursor(text.range_start());
    text.save_position(window);
}

namespace {

// Both markers of "goto-scope" and "erase" (errors 72 and 73).
struct MarkerPair {
    String begin, end;
    // One setting serves both markers, as it comes from the element that holds them.
    bool exact = false;
};

bool read_marker_pair(MarkupDocument& script, uint32_t element, MarkerPair& pair)
{
    // The begin marker is checked first, so an element lacking both reports the missing begin.
    if (!script_child_text(script, element, u"begin", pair.begin)) {
        script.set_error(SCRIPT_ERR_NO_BEGIN);
        return false;
    }
    if (!script_child_text(script, element, u"end", pair.end)) {
        script.set_error(SCRIPT_ERR_NO_END);
        return false;
    }
    pair.exact = is_case_sensitive(script, element);
    return true;
}

// From the cursor: the begin marker, then the end marker after it, each
// starting at or before limit. The range between them (with the markers
// when include) becomes the text's range with the cursor at its start.
// True on failure, with the text's position restored.
bool select_between_markers(
    MarkupDocument& script, TextScanner& text, uint32_t element, uint32_t limit, bool include)
{
    // The markers are read before the position is saved: a failure here has not touched the text,
    // so there is nothing to restore.
    MarkerPair pair;
    if (!read_marker_pair(script, element, pair))
        return true;
    ScanPosition saved;
    text.save_position(saved);
    uint32_t from = text.cursor() == NO_POSITION ? 0 : text.cursor();
    uint32_t a, b, c, d;
    // The end marker is searched from b, behind the begin marker, so the two cannot overlap and
    // may even be the same string. In "<b>x</b>" at one byte per character, the markers "<b>" and
    // "</b>" give a=0, b=3, c=4, d=8: the range is 0 to 8 with the markers and 3 to 4 without.
    if (!find_marker(text, from, marker_for(text, pair.begin), pair.exact, a, b) || a > limit
        || !find_marker(text, b, marker_for(text, pair.end), pair.exact, c, d) || c > limit)
        return fail_restoring(text, saved);
    text.set_range(include ? a : b, include ? d : c);
    text.set_cursor(text.range_start());
    return false;
}

} // namespace

bool goto_scope(MarkupDocument& script, TextScanner& text, TextWindow& window, uint32_t element)
{
    // The caller's window end plays no part: the scope may reach past it.
    if (select_between_markers(script, text, element, NO_POSITION, false))
        return true;
    // The narrowed range is stored as the caller's window, so later goto_marker calls are bounded
    // by it.
    text.save_position(window);
    return false;
}

bool erase_range(MarkupDocument& script, TextScanner& text, TextWindow& window, uint32_t element)
{
    // This selects the stretch, markers included, and removes nothing from the text; the window is
    // read for its end and not updated.
    return select_between_markers(script, text, element, window.range_end, true);
}

void seek_fragment(GrabberChannel& channel, TextScanner& text, const String& fragment)
{
    // Without a fragment the cursor stays where the caller left it and no condition is set.
    if (fragment.is_empty())
        return;
    MarkupDocument tags;
    tags.set_parse_mode(PARSE_SINGLE_TAG);
    text.set_cursor(NO_POSITION, 1);
    String name(u"name");
    for (;;) {
        // The node table is emptied once it passes 4096 nodes, so a long page does not build up a
        // tree of all its tags.
        if (tags.node_count() > 4096) {
            tags.reset();
            tags.set_parse_mode(PARSE_SINGLE_TAG);
        }
        // This count is taken after a possible reset, so the loop below looks just at the nodes
        // added by the next parse.
        uint32_t before = tags.node_count();
        uint32_t at = text.cursor();
        // A parse that leaves the cursor in place would repeat forever, so it ends the search just
        // as a failed parse does.
        if (tags.parse(text) || text.cursor() == at)
            break;
        for (uint32_t i = before; i < tags.node_count(); ++i) {
            const MarkupNode& n = tags.node_unchecked(i);
            if (n.kind != NODE_ELEMENT || !tags.value_is(n, "a"))
                continue;
            String value;
            // Case is ignored, so the fragment "Top" finds an anchor named "top". The cursor goes
            // behind the tag and is kept within the text's length.
            if (tags.attribute_value(n, name, value, true) && value.equals_nocase(fragment)) {
                text.set_cursor(std::min(n.end_offset, text.byte_length()));
                return;
            }
            break;
        }
    }
    channel.script.set_condition(SCRIPT_COND_NO_FRAGMENT);
    text.set_cursor(NO_POSITION, 1);
}

bool feed_image_url(TextScanner& text, String& url)
{
    MarkupDocument feed;
    ScanPosition saved;
    // The feed is read from the caller's own text, so its position is saved and put back before
    // any result is returned.
    text.save_position(saved);
    text.set_cursor(NO_POSITION, 1);
    feed.set_parse_mode(PARSE_XML);
    bool failed = feed.parse(text);
    text.restore_position(saved);
    if (failed || !feed.ok())
        return true;
    GrowArray<uint32_t> found;
    // A readable feed without an image returns false with an empty url, so callers must test the
    // url as well as the result.
    url.make_empty();
    (void)markup_select(feed,
        String(u"/rss/channel/image/url|/rdf:RDF/image/url|/rdf:RDF/image@rdf:resource|"
               u"/rdf:RDF/rss:channel/rss:image/rss:url"),
        0, found);
    // This path language reads an attribute step only after a "/".
    if (found.count() == 0)
        (void)markup_select(feed, String(u"/rdf:RDF/image/@rdf:resource"), 0, found);
    if (found.count() == 0)
        return false;
    if (!feed.inner_text(found.at(0), url, CODEPAGE_UTF16, true))
        url = String(u"");
    return false;
}

uint32_t place_output_node(MarkupDocument& page, uint32_t previous_script_node,
    uint32_t script_node, uint32_t output_node, const MarkupDocument& script)
{
    // An invalid node has NO_NODE as its parent, which lets the comparisons below run without
    // further checks.
    auto parent_of = [&](const MarkupDocument& d, uint32_t n) {
        return d.valid(n) ? d.node_unchecked(n).parent : NO_NODE;
    };
    uint32_t script_parent = parent_of(script, script_node);
    uint32_t target;
    // The step taken in the script tree is repeated in the page tree: a sibling of the previous
    // node goes under the same parent as the last output, and a child goes under the last output
    // itself.
    if (script_parent == parent_of(script, previous_script_node)) {
        target = parent_of(page, output_node);
    } else if (script_parent == previous_script_node) {
        target = output_node;
    } else {
        // Otherwise the new node lies higher up. Going from a previous node at depth 4 to one at
        // depth 3 whose parent is at depth 2 counts two levels, and climbing two from the output
        // node reaches the matching depth 2. The count is bounded by the number of nodes.
        uint32_t levels = 0;
        for (uint32_t n = previous_script_node; n != script_parent && n != NO_NODE
             && script.valid(n) && n != 0 && levels <= script.node_count();
             n = parent_of(script, n))
            ++levels;
        target = output_node;
        for (uint32_t i = 0; i < levels && target != 0 && page.valid(target); ++i)
            target = parent_of(page, target);
    }
    // If the climb leaves the page's tree, the new node is placed under the root.
    if (target == NO_NODE || !page.valid(target))
        target = 0;
    // The node is appended without name or content; its index is returned so that the caller can
    // fill it.
    MarkupNode empty;
    empty.kind = NODE_ELEMENT;
    return page.append_node(target, empty, true);
}

void start_section_page(GrabberChannel& channel, uint32_t section, ScriptContext& context)
{
    // A failed allocation is reported on the script; no page is added and the context keeps its
    // values.
    std::unique_ptr<MarkupDocument> doc(new (std::nothrow) MarkupDocument());
    if (!doc) {
        channel.script.set_error(SCRIPT_ERR_NO_PAGE_MEMORY);
        return;
    }
    if (ByteFilter* filter = channel.script.clone_byte_filter())
        doc->set_byte_filter(filter);
    MarkupDocument& script = channel.script;
    // The ancestors from the one below the root down to the section.
    std::vector<uint32_t> chain;
    for (uint32_t n = section;
         n != 0 && n != NO_NODE && script.valid(n) && chain.size() <= script.node_count();
         n = script.node_unchecked(n).parent)
        chain.push_back(n);
    uint32_t parent = 0, copy = 0;
    // The chain was gathered from the section upwards, so it is walked backwards: each parent is
    // then created before the element that goes into it.
    for (size_t i = chain.size(); i-- > 0;) {
        const MarkupNode& src = script.node_unchecked(chain[i]);
        copy = doc->add_element(parent, script.value_of(src), 0, 0, false);
        if (copy == NO_NODE)
            break;
        doc->node(copy).closed = src.closed;
        doc->node(copy).self_closing = src.self_closing;
        // Just the attributes are copied. Texts and other children of these ancestors stay out of
        // the new page.
        for (uint32_t k = 0; k < src.child_count(); ++k) {
            uint32_t a = src.child(k);
            if (!script.valid(a) || script.node_unchecked(a).kind != NODE_ATTRIBUTE)
                continue;
            const MarkupNode& attr = script.node_unchecked(a);
            (void)doc->set_attribute(copy, script.name_of(attr), script.value_of(attr), false);
        }
        if (i + 1 == chain.size() && script.value_is(src, "feedharbor-config"))
            doc->node(copy).mark = MARK_UNWRAP;
        parent = copy;
    }
    OutputPage page;
    page.document = std::move(doc);
    page.started = true;
    // The page remembers where its section lies in the script, as start and end offsets.
    page.source_position[0] = int32_t(script.node_unchecked(section).start_offset);
    page.source_position[1] = int32_t(script.node_unchecked(section).end_offset);
    channel.pages.push_back(std::move(page));
    context.page_index = int32_t(channel.pages.size() - 1);
    // These two form the matching pair that place_output_node needs: with the section as previous
    // node and its copy as output node, the section's first child lands inside the copy.
    context.output_node = int32_t(copy);
    context.previous_script_node = int32_t(section);
}

void skip_section_page(GrabberChannel& channel)
{
    // An empty page keeps the numbering. If index 2 is skipped, data1.xml is not written, but the
    // page at index 3 still becomes data2.xml.
    channel.pages.emplace_back();
}

void add_pending(GrabberChannel& channel, int32_t page)
{
    // An add must be matched by one remove_pending when the job ends, since a count above zero
    // holds back both the page's file and is_ready.
    if (OutputPage* p = channel.page(page))
        ++p->pending;
}

void remove_pending(GrabberChannel& channel, int32_t page)
{
    if (OutputPage* p = channel.page(page))
        --p->pending;
}

String data_file_name(const String& folder, int32_t page)
{
    String name = folder;
    (void)name.to_utf16();
    // An empty folder gets no separator, which leaves a bare file name. "news/a" with page 0 gives
    // "news/a/data.xml", and with page 3 "news/a/data2.xml".
    if (!name.is_empty()) {
        std::u16string units = utf16_of(name);
        if (units.back() != u'/' && units.back() != u'\\')
            name.append_char('/');
    }
    name.append_utf16(u"data");
    if (page > 0)
        name.append_unsigned(uint32_t(page - 1));
    name.append_utf16(u".xml");
    name.select_all();
    return name;
}

void write_finished_pages(GrabberChannel& channel)
{
    // Before the script is fully interpreted a count of zero proves nothing, because more jobs may
    // still be added to a page.
    if (!channel.interpreted)
        return;
    for (size_t i = 0; i < channel.pages.size(); ++i) {
        OutputPage& page = channel.pages[i];
        if (!page.document || page.pending > 0)
            continue;
        if (!channel.item_folder.is_empty()) {
            MarkupDocument& doc = *page.document;
            (void)doc.mark_blank_subtree(0);
            doc.save_to_file(data_file_name(channel.item_folder, int32_t(i)), 7, -1, String(u""));
            if (!doc.ok())
                channel.script.set_error(SCRIPT_ERR_SAVE);
        }
        // Dropping the document also marks the page as done, so a later call passes over it. This
        // happens even when there is no item folder or the save failed, so a page is not tried
        // twice.
        page.document.reset();
    }
}

bool is_ready(const GrabberChannel& channel)
{
    if (!channel.interpreted)
        return false;
    // Just the pending counts are tested, not whether the files were written. An interpreted
    // channel without pages is ready.
    for (const OutputPage& page : channel.pages)
        if (page.pending > 0)
            return false;
    return true;
}

} // namespace quil
