// The instructions that select data with a path and copy or test it, and the
// walk over an instruction's children.
#include "services/news/book_template.h"

#include "core/text/text_boundary.h"
#include "core/text/text_scanner.h"

#include <limits>
#include <vector>

namespace quil {

namespace {

// Stands for a missing max-char attribute. max_chars never returns it for a number it parsed, so
// copy_data can use it to choose the unlimited copy.
constexpr uint32_t TEMPLATE_NO_LIMIT = std::numeric_limits<uint32_t>::max();

// The texts of the node's text nodes, in document order, stripped of
// markup and decoded.
std::u16string template_plain_text(const MarkupDocument& doc, uint32_t node)
{
    GrowArray<uint32_t> texts;
    doc.collect_text_nodes(texts, node);
    std::u16string out;
    for (uint32_t i = 0; i < texts.count(); ++i) {
        uint32_t t = texts.data()[i];
        // The collected list is not taken to hold text nodes alone, so each entry's kind is
        // checked again.
        if (!doc.valid(t) || doc.node_unchecked(t).kind != NODE_TEXT)
            continue;
        TextScanner scanner;
        static_cast<String&>(scanner) = doc.value_of(doc.node_unchecked(t));
        scanner.select_all();
        String stripped, decoded;
        // Stripping comes before decoding. A stored "&lt;b&gt;" is no tag at this point and
        // survives as the characters "<b>"; decoded first, it would be stripped as markup. A text
        // whose decoding fails adds nothing.
        scanner.strip_markup(stripped);
        stripped.select_all();
        if (markup_decode(stripped, decoded))
            out += utf16_of(decoded);
    }
    return out;
}

} // namespace

// Reads the leading digits of max-char and stops at the first other character: "120px" gives 120,
// while "px" or an empty value gives 0, which copies no data but still lets the instruction's
// children render.
uint32_t BookTemplate::max_chars(uint32_t node) const
{
    std::u16string text;
    if (!attribute_text(node, "max-char", text))
        return TEMPLATE_NO_LIMIT;
    uint64_t v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        v = v * 10 + uint32_t(c - u'0');
        // Checked after each digit, so v stays below 2^32 before the next multiplication and
        // cannot overflow 64 bits. A huge number becomes the largest real limit, one below the
        // no-limit mark.
        if (v >= TEMPLATE_NO_LIMIT)
            return TEMPLATE_NO_LIMIT - 1;
    }
    return uint32_t(v);
}

bool BookTemplate::copy_data(const MarkupDocument& source, uint32_t node, MarkupDocument& output,
    uint32_t limit, uint32_t& copied)
{
    // Nodes created by the copy get numbers from here on, so the cleaning loop below touches this
    // copy alone and leaves earlier output as it is.
    uint32_t before = output.node_count();
    uint32_t copy;
    if (limit == TEMPLATE_NO_LIMIT) {
        copy = output.copy_subtree_into(0, node, source, false, -1);
    } else {
        // The subtraction is unsigned, so callers must keep copied at or below limit. The result
        // is clamped because the importer takes a signed count.
        int32_t room = int32_t(std::min<uint32_t>(limit - copied, INT32_MAX));
        int32_t used = 0;
        copy = output.import_subtree_limited(source, node, room, used);
        if (copy != NO_NODE) {
            // The limited import does not attach its result, so the copy is linked under the root
            // here; copy_subtree_into is given the root as its target instead.
            output.node_unchecked(copy).parent = 0;
            if (!output.append_child(0, copy))
                return false;
        }
        copied += uint32_t(used);
    }
    if (copy == NO_NODE)
        return false;
    // Nothing read from a feed becomes markup of the book that could run
    // there: elements that could are left out, and so are event attributes
    // and references of other schemes; texts and values that are not
    // raw-text data are escaped again.
    bool raw_above = source_marks(source).under(source.node_unchecked(node).parent);
    // The copy hangs directly under the output root, so a raw-text mark above the source node is
    // not visible from it. raw_above carries that answer over, and copy_marks finds marks inside
    // the copied subtree.
    RawTextMarks copy_marks(output);
    // Goes by node number, not through the tree, so the numbering must stay put while nodes are
    // removed.
    for (uint32_t i = before; i < output.node_count(); ++i) {
        MarkupNode& n = output.node_unchecked(i);
        if (n.kind == NODE_ELEMENT && !template_safe_element(output, i)) {
            output.remove_node(i, false);
            continue;
        }
        if (n.kind == NODE_ATTRIBUTE && !template_safe_attribute(output, i)) {
            output.remove_node(i, false);
            continue;
        }
        if (n.kind != NODE_TEXT && n.kind != NODE_ATTRIBUTE)
            continue;
        // Raw-text marks excuse text nodes only; attribute values are escaped even below a marked
        // element.
        if (n.kind == NODE_TEXT && (raw_above || copy_marks.under(i)))
            continue;
        // Decoding first keeps existing entities from being escaped twice: a stored "&amp;"
        // becomes "&" and then "&amp;" again, not "&amp;amp;".
        std::u16string safe = template_escaped(template_decoded(output, i));
        if (!output.set_value_of(n, template_text_in(safe, output.value_code_page(n))))
            return false;
    }
    return true;
}

void BookTemplate::render_children(
    const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context)
{
    if (!known_instruction(node))
        return;
    // The list is read afresh each time: rendering never changes the
    // template's children, but it may grow the node table.
    for (uint32_t i = 0; i < node_unchecked(node).child_count(); ++i) {
        uint32_t c = node_unchecked(node).child(i);
        // Attributes sit among the children but are the instruction's own parameters, not content.
        // An invalid child number is still passed on to render_node.
        if (valid(c) && node_unchecked(c).kind == NODE_ATTRIBUTE)
            continue;
        render_node(source, output, c, context);
    }
}

void BookTemplate::render_copy(
    const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context)
{
    if (!known_instruction(node))
        return;
    uint32_t limit = max_chars(node);
    GrowArray<uint32_t> nodes;
    nodes_or_context(source, node, context, nodes);
    uint32_t copied = 0;
    // The limit covers the whole selection: with max-char 100, a first node that uses 70 leaves 30
    // for the next. Without a limit copied stays 0 and every selected node is copied.
    for (uint32_t k = 0; k < nodes.count() && copied < limit; ++k)
        copy_data(source, nodes.data()[k], output, limit, copied);
    // Children render after the copied data, with the unchanged context, even when nothing was
    // selected.
    render_children(source, output, node, context);
}

void BookTemplate::render_value_of(
    const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context)
{
    if (!known_instruction(node))
        return;
    uint32_t limit = max_chars(node);
    std::u16string filter;
    // The length test also keeps the loop below within the filter's characters. Case is ignored,
    // so "No-Tags" matches too.
    bool plain = attribute_text(node, "html-filter", filter) && filter.size() == 7;
    if (plain) {
        for (size_t i = 0; i < 7; ++i)
            plain = plain && ascii_lower(filter[i]) == uint32_t(u"no-tags"[i]);
    }
    GrowArray<uint32_t> nodes;
    nodes_or_context(source, node, context, nodes);
    uint32_t copied = 0;
    // Plain text of the whole instruction goes into one text node.
    uint32_t plain_node = NO_NODE;
    std::u16string plain_so_far;
    // Shortens a text to what is left of the limit and counts it: with limit 10 and 7 already
    // copied, a text of 5 is cut to 3 and the loops end. It takes no more than the remainder, so
    // the subtraction does not wrap.
    auto cut = [&](std::u16string& text) {
        if (limit != TEMPLATE_NO_LIMIT && text.size() > limit - copied)
            text.resize(limit - copied);
        if (limit != TEMPLATE_NO_LIMIT)
            copied += uint32_t(text.size());
    };
    for (uint32_t k = 0; k < nodes.count() && copied < limit; ++k) {
        uint32_t s = nodes.data()[k];
        if (!source.valid(s))
            continue;
        const MarkupNode& n = source.node_unchecked(s);
        if (n.kind == NODE_TEXT || n.kind == NODE_ATTRIBUTE) {
            std::u16string text;
            if (n.kind == NODE_TEXT && source_marks(source).under(s)) {
                text = utf16_of(source.value_of(n));
                cut(text);
            } else {
                // The cut falls between decoding and escaping, so an entity counts as one
                // character and is not split: "a &amp; b" with limit 3 gives "a &amp;".
                text = template_decoded(source, s);
                cut(text);
                text = template_escaped(text);
            }
            if (!text.empty())
                append_piece(output, node, text);
            continue;
        }
        // For a node with children only its content is written, not its own tag or attributes;
        // render_copy takes the node itself as well.
        for (uint32_t i = 0; i < n.child_count() && copied < limit; ++i) {
            uint32_t c = n.child(i);
            if (!source.valid(c) || source.node_unchecked(c).kind == NODE_ATTRIBUTE)
                continue;
            if (!plain) {
                copy_data(source, c, output, limit, copied);
                continue;
            }
            std::u16string text = template_plain_text(source, c);
            cut(text);
            if (text.empty())
                continue;
            plain_so_far += template_escaped(text);
            if (plain_node == NO_NODE) {
                // The first non-empty text creates the piece; later ones replace its value with
                // everything gathered so far, already escaped.
                plain_node = append_piece(output, node, plain_so_far);
            } else if (!output.set_value_of(output.node_unchecked(plain_node),
                           template_text_in(plain_so_far,
                               output.value_code_page(output.node_unchecked(plain_node))))) {
                set_error(TEMPLATE_ERR_INSTRUCTION);
            }
        }
    }
    render_children(source, output, node, context);
}

void BookTemplate::render_if_exist(const MarkupDocument& source, MarkupDocument& output,
    uint32_t node, uint32_t context, bool wanted)
{
    if (!known_instruction(node))
        return;
    GrowArray<uint32_t> nodes;
    if (!select_path(source, node, context, nodes))
        return;
    // With wanted false this tests for absence: an empty selection renders the children. They keep
    // the original context, as the selected nodes serve only for the test. Without a path neither
    // form renders anything.
    if ((nodes.count() != 0) == wanted)
        render_children(source, output, node, context);
}

void BookTemplate::render_for_each(
    const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context)
{
    if (!known_instruction(node))
        return;
    GrowArray<uint32_t> nodes;
    if (!select_path(source, node, context, nodes))
        return;
    // The loop's counter is 0 during the first pass and goes up after each one. A nested loop
    // starts again from 0 on every pass of the outer loop, because the reset happens on entry.
    int32_t slot = counter_slot(node);
    bool counted = slot >= 0 && uint32_t(slot) < index_counters.count();
    if (counted)
        *index_counters.slot(uint32_t(slot)) = 0;
    // The selection is kept: rendering the children evaluates other paths.
    std::vector<uint32_t> list(nodes.data(), nodes.data() + nodes.count());
    for (uint32_t s : list) {
        render_children(source, output, node, s);
        if (counted)
            *index_counters.slot(uint32_t(slot)) += 1;
    }
}

void BookTemplate::render_context(
    const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context)
{
    if (!known_instruction(node))
        return;
    GrowArray<uint32_t> nodes;
    if (!select_path(source, node, context, nodes))
        return;
    // Only the first selected node becomes the children's context; an empty selection skips them.
    if (nodes.count() != 0)
        render_children(source, output, node, nodes.data()[0]);
}

void BookTemplate::render_attribute(
    const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context)
{
    if (!known_instruction(node))
        return;
    GrowArray<uint32_t> nodes;
    // This instruction edits text already written instead of appending a piece, so an output
    // holding just its root has nothing to change.
    if (!select_path(source, node, context, nodes) || nodes.count() == 0 || output.node_count() < 2)
        return;
    std::u16string name;
    if (!attribute_text(node, "name", name) || name.empty())
        return;
    // The name comes from the template; one that would end the tag or open
    // another value is not written.
    for (char16_t c : name)
        if (c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'=' || c == u'/' || c == u' '
            || c == u'\t' || c == u'\r' || c == u'\n' || c == u'&')
            return;
    // The end of the most recent start tag written as raw text.
    const MarkupNode& root = output.node_unchecked(0);
    uint32_t target = NO_NODE;
    size_t at = 0;
    std::u16string target_text;
    // Searches backwards through the root's direct text children; copied elements are passed over.
    for (uint32_t k = root.child_count(); k-- > 0 && target == NO_NODE;) {
        uint32_t c = root.child(k);
        if (!output.valid(c) || output.node_unchecked(c).kind != NODE_TEXT)
            continue;
        std::u16string text = utf16_of(output.value_of(output.node_unchecked(c)));
        for (size_t i = text.size(); i-- > 0;) {
            // A ">" right after "/" is skipped: in "<a><br/>" the attribute goes into the "<a>".
            if (text[i] == u'>' && (i == 0 || text[i - 1] != u'/')) {
                target = c;
                at = i;
                target_text = std::move(text);
                break;
            }
        }
    }
    if (target == NO_NODE)
        return;
    uint32_t first = nodes.data()[0];
    std::u16string value;
    // Only the first selected node supplies the value. An element gives its texts joined in
    // document order; a node of another kind leaves the value empty, and the attribute is still
    // written.
    if (source.valid(first)) {
        const MarkupNode& f = source.node_unchecked(first);
        if (f.kind == NODE_TEXT || f.kind == NODE_ATTRIBUTE)
            value = template_decoded(source, first);
        if (f.kind == NODE_ELEMENT || f.kind == NODE_ROOT) {
            GrowArray<uint32_t> texts;
            source.collect_text_nodes(texts, first);
            for (uint32_t i = 0; i < texts.count(); ++i)
                if (source.node_unchecked(texts.data()[i]).kind == NODE_TEXT)
                    value += template_decoded(source, texts.data()[i]);
        }
    }
    // Inserted just before the ">": name "src" and value "a&b" turn "<img>" into "<img
    // src="a&amp;b">". A second attribute for the same tag lands after the first.
    std::u16string insert = u" " + name + u"=\"" + template_escaped(value) + u"\"";
    target_text.insert(at, insert);
    MarkupNode& t = output.node_unchecked(target);
    if (!output.set_value_of(t, template_text_in(target_text, output.value_code_page(t))))
        set_error(TEMPLATE_ERR_INSTRUCTION);
}

} // namespace quil
