// The renderer's dispatch, anchors, images, the date, the template's own
// images, and the texts shared by every instruction.
#include "services/news/book_template.h"

#include "core/files/string_file.h"
#include "core/text/code_page.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "core/time/date_time.h"
#include "core/time/locale_format.h"
#include "services/news/html_filter.h"
#include "services/news/page_pipeline.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace quil {

// ---------------------------------------------------------------------------
// Texts

std::u16string template_decoded(const MarkupDocument& doc, uint32_t node)
{
    // An invalid node and a value that does not decode both give empty text, so callers cannot
    // tell them from an empty value.
    if (!doc.valid(node))
        return {};
    String decoded;
    if (!markup_decode(doc.value_of(doc.node_unchecked(node)), decoded))
        return {};
    return utf16_of(decoded);
}

// Attributes are child nodes of their element, so only direct children are looked at;
// content="raw-text" sets the mark.
bool RawTextMarks::marked(uint32_t element) const
{
    const MarkupNode& e = m_doc->node_unchecked(element);
    for (uint32_t i = 0; i < e.child_count(); ++i) {
        uint32_t c = e.child(i);
        if (!m_doc->valid(c))
            continue;
        const MarkupNode& a = m_doc->node_unchecked(c);
        if (a.kind == NODE_ATTRIBUTE && m_doc->name_is(a, "content")
            && m_doc->value_is(a, "raw-text"))
            return true;
    }
    return false;
}

// Climbs from the node towards the root and remembers the answer for each element passed, so
// asking again for siblings in a large subtree stops at their shared parent. Node 0 itself is not
// examined.
bool RawTextMarks::under(uint32_t node)
{
    // Up to the first element already known (or the root), then every
    // element passed on the way is known too.
    std::vector<uint32_t> path;
    bool raw = false;
    uint32_t n = node;
    // The step count ends the climb even if the parent links ran in a circle.
    for (uint32_t steps = 0; n != 0 && m_doc->valid(n) && steps < m_doc->node_count(); ++steps) {
        auto known = m_under.find(n);
        if (known != m_under.end()) {
            raw = known->second;
            break;
        }
        const MarkupNode& e = m_doc->node_unchecked(n);
        if (e.kind == NODE_ELEMENT) {
            path.push_back(n);
            if (marked(n)) {
                raw = true;
                break;
            }
        }
        n = e.parent;
    }
    // An element marked itself is raw, and so is everything below it.
    for (uint32_t element : path)
        m_under[element] = raw;
    return raw;
}

// Builds its memory for a single question; BookTemplate::source_marks keeps one across many.
bool template_raw_text(const MarkupDocument& doc, uint32_t node)
{
    RawTextMarks marks(doc);
    return marks.under(node);
}

std::u16string template_escaped(const std::u16string& text)
{
    // A failed escape gives empty text, not the unescaped input.
    String escaped;
    if (!xml_escape(string_of(text), escaped, true))
        return {};
    escaped.select_all();
    return utf16_of(escaped);
}

namespace {

// Drops any prefix and the case, so "SVG:Script" becomes "script" and the lists below need only
// bare lower-case names.
std::u16string template_local_name(const std::u16string& name)
{
    size_t colon = name.rfind(u':');
    std::u16string local = colon == std::u16string::npos ? name : name.substr(colon + 1);
    for (char16_t& c : local)
        c = char16_t(ascii_lower(c));
    return local;
}

// An empty name fails, as does one with a character outside ASCII letters, digits and "-", "_",
// ":", ".".
bool template_plain_name(const std::u16string& name)
{
    if (name.empty())
        return false;
    for (char16_t c : name) {
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && !(c >= u'0' && c <= u'9') && c != u'-' && c != u'_' && c != u':'
            && c != u'.')
            return false;
    }
    return true;
}

bool template_listed(const std::u16string& name, std::initializer_list<const char16_t*> names)
{
    for (const char16_t* n : names)
        if (name == n)
            return true;
    return false;
}

} // namespace

// For an element the node's value is its name; for an attribute, as in template_safe_attribute,
// the name is held apart from the value.
bool template_safe_element(const MarkupDocument& doc, uint32_t node)
{
    std::u16string name = utf16_of(doc.value_of(doc.node_unchecked(node)));
    return template_plain_name(name)
        && !template_listed(template_local_name(name),
            {u"script", u"object", u"applet", u"iframe", u"frameset", u"frame", u"embed", u"base",
                u"link", u"meta", u"animate", u"set", u"animatemotion", u"animatetransform",
                u"portal"});
}

// Decides in two stages: names that begin with "on" and a few others are refused whatever they
// hold, and attributes that carry a reference depend on their value. Any other plain name passes
// unseen.
bool template_safe_attribute(const MarkupDocument& doc, uint32_t node)
{
    std::u16string name = utf16_of(doc.name_of(doc.node_unchecked(node)));
    std::u16string local = template_local_name(name);
    if (!template_plain_name(name) || local.starts_with(u"on") || local == u"srcdoc"
        || local == u"http-equiv")
        return false;
    if (!template_listed(local,
            {u"href", u"src", u"action", u"formaction", u"background", u"poster", u"lowsrc",
                u"dynsrc", u"data", u"codebase", u"srcset", u"cite", u"longdesc"}))
        return true;
    // The value is judged after decoding, since character references could otherwise hide what it
    // says.
    return HtmlFilter::allowed_reference(template_decoded(doc, node));
}

String template_text_in(const std::u16string& text, int32_t code_page)
{
    String s = string_of(text);
    if (code_page != CODEPAGE_UTF16 && code_page != CODEPAGE_UNKNOWN) {
        // Converts a copy, so that a failed conversion can still return the UTF-16 text whole.
        String converted = s;
        if (converted.convert_to(code_page) && converted.ok())
            return converted;
    }
    return s;
}

// ---------------------------------------------------------------------------
// The template

BookTemplate::BookTemplate()
    : m_clock_ms(std::numeric_limits<double>::quiet_NaN())
    , m_random(std::random_device {}())
{
}

BookTemplate::~BookTemplate() = default;

void BookTemplate::compile_template()
{
    compile_attribute_paths();
}

// A file that does not open sets TEMPLATE_ERR_UNREADABLE and nothing is parsed. When the code page
// is unknown, a probe document looks first for an encoding declared in the template, then for a
// charset in an HTML head, before the real parse runs.
void BookTemplate::load(const String& path)
{
    String text;
    load_text_file(text, path);
    if (!text.ok()) {
        set_error(TEMPLATE_ERR_UNREADABLE);
        return;
    }
    if (text.code_page() == CODEPAGE_UNKNOWN) {
        MarkupDocument probe;
        probe.set_parse_mode(PARSE_XSL_ENCODING);
        (void)probe.parse(text);
        if (probe.condition() == MARKUP_COND_NO_ENCODING) {
            // The probe is used twice; its nodes and status are cleared so that the condition
            // tested below belongs to the second parse.
            probe.reset();
            probe.status().clear();
            probe.set_parse_mode(PARSE_HTML_HEAD_CHARSET);
            text.set_cursor(NO_POSITION, 1);
            (void)probe.parse(text);
            // Bytes without any declared encoding are read as the system's
            // ANSI page: taking them as UTF-16 units would garble every
            // character.
            if (probe.condition() == MARKUP_COND_NO_ENCODING)
                text.set_code_page(system_ansi_code_page());
        }
    }
    (void)load_text(text);
}

// The parse result is not looked at: the paths are compiled either way, and ok() reports an error
// from either step.
bool BookTemplate::load_text(String& text)
{
    text.set_cursor(NO_POSITION, 1);
    set_parse_mode(PARSE_XSL_TEMPLATE);
    (void)parse(text);
    compile_template();
    return ok();
}

// The first attribute with a compiled path decides, whatever its name; -1 means that there is
// none.
int32_t BookTemplate::path_of(uint32_t instruction) const
{
    if (!valid(instruction))
        return -1;
    const MarkupNode& n = node_unchecked(instruction);
    for (uint32_t i = 0; i < n.child_count(); ++i) {
        uint32_t c = n.child(i);
        if (valid(c) && node_unchecked(c).kind == NODE_ATTRIBUTE && query_step(c) >= 0)
            return query_step(c);
    }
    return -1;
}

// The answer says whether the instruction has a path, not whether it found anything: a path
// without matches gives true and an empty list. The list is emptied before either answer.
bool BookTemplate::select(
    const MarkupDocument& source, uint32_t instruction, uint32_t context, GrowArray<uint32_t>& out)
{
    out.reset(5);
    int32_t step = path_of(instruction);
    if (step < 0)
        return false;
    evaluate(status(), source, step, context, out, -1, AXIS_CHILDREN);
    // Counts how often each step is used; a step beyond the end of the counters is not counted.
    if (uint32_t(step) < usage_counters.count())
        *usage_counters.slot(uint32_t(step)) += 1;
    return true;
}

// The memory is recognised by the document's address alone, so it must not outlive a render:
// another document could later stand at the same address. render_node drops it when a render
// starts at the root.
RawTextMarks& BookTemplate::source_marks(const MarkupDocument& source)
{
    if (!m_source_marks || m_marks_source != &source) {
        m_source_marks = std::make_unique<RawTextMarks>(source);
        m_marks_source = &source;
    }
    return *m_source_marks;
}

bool BookTemplate::known_instruction(uint32_t node)
{
    if (valid(node))
        return true;
    set_error(TEMPLATE_ERR_INSTRUCTION);
    return false;
}

// As select, but an instruction without a path also leaves TEMPLATE_COND_NO_PATH for the caller.
bool BookTemplate::select_path(
    const MarkupDocument& source, uint32_t instruction, uint32_t context, GrowArray<uint32_t>& out)
{
    if (select(source, instruction, context, out))
        return true;
    set_condition(TEMPLATE_COND_NO_PATH);
    return false;
}

// The context stands in only when the instruction has no path at all. A path that matches nothing
// leaves the list empty, and so does a context of 0.
void BookTemplate::nodes_or_context(
    const MarkupDocument& source, uint32_t instruction, uint32_t context, GrowArray<uint32_t>& out)
{
    if (select(source, instruction, context, out))
        return;
    if (context != 0 && source.valid(context))
        out.append(context);
}

// Takes the first attribute of that name, decoded. On false the output text is left as it was,
// which lets render_date tell a missing format from an empty one.
bool BookTemplate::attribute_text(uint32_t node, const char* name, std::u16string& out) const
{
    if (!valid(node))
        return false;
    const MarkupNode& n = node_unchecked(node);
    for (uint32_t i = 0; i < n.child_count(); ++i) {
        uint32_t c = n.child(i);
        if (valid(c) && node_unchecked(c).kind == NODE_ATTRIBUTE
            && name_is(node_unchecked(c), name)) {
            out = template_decoded(*this, c);
            return true;
        }
    }
    return false;
}

// Adds the text below the output's root, in the code page of the instruction's own value. Markup
// is written as plain pieces, so an opening and a closing tag are separate calls, and callers
// escape what they insert. NO_NODE tells of failure.
uint32_t BookTemplate::append_piece(
    MarkupDocument& output, uint32_t instruction, const std::u16string& text)
{
    int32_t page
        = valid(instruction) ? value_code_page(node_unchecked(instruction)) : CODEPAGE_UNKNOWN;
    return output.add_text(0, template_text_in(text, page), false);
}

// ---------------------------------------------------------------------------
// Dispatch

void BookTemplate::render_node(
    const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context)
{
    if (!valid(node)) {
        set_error(TEMPLATE_ERR_NODE);
        return;
    }
    // Only a call for the root from outside any element starts a new render; nested calls go on
    // with the same step count and raw-text memory.
    if (m_depth == 0 && node == 0) {
        m_steps = 0;
        m_source_marks.reset();
    }
    // The limit covers the whole render, so loops inside loops stop at a fixed amount of work even
    // when the nesting is shallow.
    if (m_steps >= m_step_limit) {
        set_error(TEMPLATE_ERR_INSTRUCTION);
        return;
    }
    ++m_steps;
    if (output.node_count() == 0)
        output.reset();
    const MarkupNode& n = node_unchecked(node);
    // The template's own text and declarations go to the output as they stand, without looking at
    // the source.
    if (n.kind == NODE_TEXT || n.kind == NODE_DECLARATION) {
        if (output.copy_subtree_into(0, node, *this, false, -1) == NO_NODE)
            set_error(TEMPLATE_ERR_INSTRUCTION);
        return;
    }
    if (n.kind == NODE_ROOT) {
        // Has to come before the children are rendered: it rewrites the template's text nodes,
        // which are then copied into the output.
        fetch_text_images();
        for (uint32_t i = 1; i < node_count(); ++i) {
            const MarkupNode& e = node_unchecked(i);
            // Only the first stylesheet element in node order is rendered; anything outside it
            // produces no output.
            if (e.kind == NODE_ELEMENT && value_is(e, "xsl:stylesheet")) {
                render_children(source, output, i, context);
                break;
            }
        }
        return;
    }
    if (n.kind != NODE_ELEMENT) {
        set_error(TEMPLATE_ERR_NODE);
        return;
    }
    // Rendering children comes back to this method, so the limit bounds the call stack. No branch
    // below returns early, which keeps the increment and decrement paired.
    if (m_depth >= MAX_DEPTH) {
        set_error(TEMPLATE_ERR_NODE);
        return;
    }
    ++m_depth;
    // Matches so that a comment yields nothing and is not reported as an unknown instruction.
    if (value_is(n, "xsl:comment")) {
    } else if (value_is(n, "xsl:copy")) {
        render_copy(source, output, node, context);
    } else if (value_is(n, "xsl:value-of")) {
        render_value_of(source, output, node, context);
    } else if (value_is(n, "xsl:if-exist")) {
        render_if_exist(source, output, node, context, true);
    } else if (value_is(n, "xsl:if-not-exist")) {
        render_if_exist(source, output, node, context, false);
    } else if (value_is(n, "xsl:for-each")) {
        render_for_each(source, output, node, context);
    } else if (value_is(n, "xsl:context")) {
        render_context(source, output, node, context);
    } else if (value_is(n, "xsl:img")) {
        render_image(source, output, node, context);
    } else if (value_is(n, "xsl:ahref")) {
        render_anchor(source, output, node, context, true);
    } else if (value_is(n, "xsl:aname")) {
        render_anchor(source, output, node, context, false);
    } else if (value_is(n, "xsl:date")) {
        render_date(output, node);
    } else if (value_is(n, "xsl:attribute")) {
        render_attribute(source, output, node, context);
    } else {
        // The element's children are not rendered either, and the render goes on with only the
        // condition set.
        set_condition(TEMPLATE_COND_UNKNOWN);
    }
    --m_depth;
}

// ---------------------------------------------------------------------------
// The date

void BookTemplate::render_date(MarkupDocument& output, uint32_t node)
{
    if (!known_instruction(node))
        return;
    DateTime now;
    // NaN, the constructor's value, means the current time; any other value fixes the date that is
    // written.
    if (std::isnan(m_clock_ms))
        now.set_now();
    else
        now.set_value(m_clock_ms);
    DateFields fields;
    if (!now.fields(false, fields))
        return;
    std::u16string picture;
    // Without a format attribute the formatter gets a null picture, which is different from an
    // empty one.
    bool pictured = attribute_text(node, "format", picture);
    String text;
    if (!format_date_picture(text, pictured ? picture.c_str() : nullptr, fields, user_locale()))
        return;
    append_piece(output, node, template_escaped(utf16_of(text)));
}

// ---------------------------------------------------------------------------
// Anchors

void BookTemplate::render_anchor(const MarkupDocument& source, MarkupDocument& output,
    uint32_t node, uint32_t context, bool link)
{
    if (!known_instruction(node))
        return;
    // A link and a name both take their text from element_path_id of the target, so an "#"
    // reference made by one instruction meets the name made by another for the same element.
    GrowArray<uint32_t> targets;
    nodes_or_context(source, node, context, targets);
    bool opened = false;
    if (targets.count() == 0) {
        set_condition(TEMPLATE_COND_ANCHOR_TARGETS);
    } else {
        // The same condition covers no target and too many; with several, the first is used.
        if (targets.count() > 1)
            set_condition(TEMPLATE_COND_ANCHOR_TARGETS);
        String name;
        source.element_path_id(targets.data()[0], name);
        std::u16string value = link ? u"#" : u"";
        value += utf16_of(name);
        std::u16string tag = u"<a ";
        tag += link ? u"href" : u"name";
        tag += u"=\"" + template_escaped(value) + u"\" >";
        // Remembered so that "</a>" is written only if its opening tag was. The children are
        // rendered in either case.
        opened = append_piece(output, node, tag) != NO_NODE;
    }
    render_children(source, output, node, context);
    if (opened)
        append_piece(output, node, u"</a>");
}

// ---------------------------------------------------------------------------
// Images

void BookTemplate::queue_include_image(
    const MarkupDocument& source, uint32_t node, String& reference)
{
    // Without a channel the reference stays as it is and nothing is fetched.
    if (!image_channel)
        return;
    std::u16string base_text, section;
    bool have_base = false, have_section = false;
    uint32_t n = node;
    // Climbs from the image's text through the root, and the nearest incurl and the nearest incsec
    // are taken independently, so they may come from different elements. The step count bounds the
    // climb.
    for (uint32_t steps = 0; source.valid(n) && steps <= source.node_count(); ++steps) {
        const MarkupNode& e = source.node_unchecked(n);
        if (e.kind == NODE_ELEMENT) {
            for (uint32_t i = 0; i < e.child_count(); ++i) {
                uint32_t c = e.child(i);
                if (!source.valid(c) || source.node_unchecked(c).kind != NODE_ATTRIBUTE)
                    continue;
                const MarkupNode& a = source.node_unchecked(c);
                if (!have_base && source.name_is(a, "incurl")) {
                    base_text = template_decoded(source, c);
                    have_base = true;
                } else if (!have_section && source.name_is(a, "incsec")) {
                    section = template_decoded(source, c);
                    have_section = true;
                }
            }
        }
        if (n == 0)
            break;
        n = e.parent;
    }
    // Reads the leading digits: "12a" gives 12, and no digits give 0. Stopping once the value
    // reaches 100000000 caps it at 999999999, which still fits the signed number passed on.
    uint32_t page = 0;
    for (char16_t c : section) {
        if (c < u'0' || c > u'9' || page >= 100000000u)
            break;
        page = page * 10 + uint32_t(c - u'0');
    }
    PagePipeline(*image_channel).queue_image(int32_t(page), string_of(base_text), reference);
}

void BookTemplate::render_image(
    const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context)
{
    if (!known_instruction(node))
        return;
    // The select and select-log paths, each the first of its name.
    int32_t image_step = -1, log_step = -1;
    const MarkupNode& n = node_unchecked(node);
    for (uint32_t i = 0; i < n.child_count(); ++i) {
        uint32_t c = n.child(i);
        if (!valid(c) || node_unchecked(c).kind != NODE_ATTRIBUTE || query_step(c) < 0)
            continue;
        if (image_step < 0 && name_is(node_unchecked(c), "select"))
            image_step = query_step(c);
        else if (log_step < 0 && name_is(node_unchecked(c), "select-log"))
            log_step = query_step(c);
    }
    auto run = [&](int32_t step, GrowArray<uint32_t>& out) {
        out.reset(5);
        evaluate(status(), source, step, context, out, -1, AXIS_CHILDREN);
        if (uint32_t(step) < usage_counters.count())
            *usage_counters.slot(uint32_t(step)) += 1;
    };
    // Without a select path the context node is taken as the image; the log text has no such
    // fallback.
    GrowArray<uint32_t> images, logs;
    if (image_step >= 0)
        run(image_step, images);
    else if (context != 0 && source.valid(context))
        images.append(context);
    if (log_step >= 0)
        run(log_step, logs);
    // The first text child of the image nodes, in list order.
    auto first_text = [&](const GrowArray<uint32_t>& list) -> uint32_t {
        // A selected text or attribute node is its own answer. For an element only direct text
        // children count, so text nested deeper is not found and the next node in the list is
        // tried.
        for (uint32_t k = 0; k < list.count(); ++k) {
            uint32_t s = list.data()[k];
            if (!source.valid(s))
                continue;
            const MarkupNode& e = source.node_unchecked(s);
            if (e.kind == NODE_TEXT || e.kind == NODE_ATTRIBUTE)
                return s;
            for (uint32_t i = 0; i < e.child_count(); ++i) {
                uint32_t c = e.child(i);
                if (source.valid(c) && source.node_unchecked(c).kind == NODE_TEXT)
                    return c;
            }
        }
        return NO_NODE;
    };
    uint32_t text = first_text(images);
    String reference;
    if (text != NO_NODE) {
        reference = string_of(template_decoded(source, text));
        // Handed the reference itself, not a copy; the check and the tag below use whatever this
        // call leaves in it.
        queue_include_image(source, text, reference);
    }
    // A reference the book could follow elsewhere is not written.
    if (text != NO_NODE && HtmlFilter::allowed_reference(utf16_of(reference))) {
        std::u16string tag = u"<img src=\"" + template_escaped(utf16_of(reference)) + u"\" ";
        uint32_t log = first_text(logs);
        // The logas attribute is left out when no log text was found; it never keeps the image
        // from being written.
        if (log != NO_NODE)
            tag += u"logas=\"" + template_escaped(template_decoded(source, log)) + u"\" ";
        tag += u"/>";
        append_piece(output, node, tag);
    }
    // Runs whether or not an image was written, so the content of the instruction is kept.
    render_children(source, output, node, context);
}

namespace {

// Everything but blanks and the characters that shape a tag counts, quotes included, so malformed
// names are read on without stopping.
bool template_name_char(char16_t c)
{
    return c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != u'>' && c != u'/'
        && c != u'=' && c != u'<';
}

bool template_blank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Both texts must end together: "im" against "img" agrees on two characters and still fails.
bool template_same_nocase(const std::u16string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (ascii_lower(a[i]) != ascii_lower(uint32_t(uint8_t(b[i]))))
            return false;
    return i == a.size() && !b[i];
}

} // namespace

// Finds img tags in the template's literal text, hands each src to the pipeline and writes the
// reference back in its place. Each text node is scanned alone. In the scan, i is where the next
// tag is looked for, p moves within a tag, and done marks how much of the text has been copied to
// out.
void BookTemplate::fetch_text_images()
{
    if (!image_channel)
        return;
    PagePipeline pipeline(*image_channel);
    for (uint32_t t = 1; t < node_count(); ++t) {
        const MarkupNode& n = node_unchecked(t);
        if (n.kind != NODE_TEXT)
            continue;
        std::u16string text = utf16_of(value_of(n));
        if (text.find(u'<') == std::u16string::npos)
            continue;
        std::u16string out;
        size_t done = 0, i = 0;
        bool changed = false;
        const size_t end = text.size();
        while (i < end) {
            size_t lt = text.find(u'<', i);
            if (lt == std::u16string::npos)
                break;
            // Images inside a comment are not fetched; a comment that is never closed ends the
            // scan of this node.
            if (text.compare(lt, 4, u"<!--") == 0) {
                size_t close = text.find(u"-->", lt + 4);
                i = close == std::u16string::npos ? end : close + 3;
                continue;
            }
            size_t p = lt + 1;
            size_t name_start = p;
            while (p < end && template_name_char(text[p]))
                ++p;
            // A closing tag gives an empty name here, because "/" is no name character, and so
            // never counts as an image.
            bool image = template_same_nocase(text.substr(name_start, p - name_start), "img");
            // The attributes, to the tag's end.
            while (p < end && text[p] != u'>') {
                // One attribute for each round; the "/" of a self-closing tag is skipped like a
                // blank.
                while (p < end && (template_blank(text[p]) || text[p] == u'/'))
                    ++p;
                size_t a = p;
                while (p < end && template_name_char(text[p]))
                    ++p;
                std::u16string attribute = text.substr(a, p - a);
                // No name here means a stray "=" or "<". Stepping over it keeps the loop moving;
                // at ">" or the end the loop condition stops it.
                if (p == a) {
                    if (p < end && text[p] != u'>')
                        ++p;
                    continue;
                }
                size_t q = p;
                while (q < end && template_blank(text[q]))
                    ++q;
                // An attribute without a value: p still stands right after its name, and the next
                // round carries on from there.
                if (q >= end || text[q] != u'=')
                    continue;
                ++q;
                while (q < end && template_blank(text[q]))
                    ++q;
                // The value's bounds, without its quotes. Quoted values are jumped over whole, so
                // the ">" in alt="a>b" does not end the tag.
                size_t vs = q, ve = q;
                if (q < end && (text[q] == u'"' || text[q] == u'\'')) {
                    char16_t quote = text[q];
                    vs = q + 1;
                    ve = text.find(quote, vs);
                    // An unclosed quote takes the rest of the text as its value.
                    if (ve == std::u16string::npos)
                        ve = end;
                    p = ve < end ? ve + 1 : end;
                } else {
                    while (ve < end && !template_blank(text[ve]) && text[ve] != u'>')
                        ++ve;
                    p = ve;
                }
                // An empty src is left alone. Other tags have their attributes read as well, only
                // to find where the tag ends.
                if (image && ve > vs && template_same_nocase(attribute, "src")) {
                    String decoded;
                    String value = string_of(text.substr(vs, ve - vs));
                    // A value that does not decode is used as written.
                    std::u16string reference_text = markup_decode(value, decoded)
                        ? utf16_of(decoded)
                        : text.substr(vs, ve - vs);
                    String reference = string_of(reference_text);
                    pipeline.queue_image(0, base, reference);
                    // In <img src="a.gif"> the value runs from 10 to 15: the first ten characters
                    // are copied, then the new reference, and done becomes 15, so the closing
                    // quote comes with the next copy.
                    out += text.substr(done, vs - done);
                    out += template_escaped(utf16_of(reference));
                    done = ve;
                    changed = true;
                }
            }
            i = p < end ? p + 1 : end;
        }
        // Nodes without a rewritten image keep their value untouched; the others get it back in
        // their own code page.
        if (!changed)
            continue;
        out += text.substr(done);
        if (!set_value_of(node_unchecked(t), template_text_in(out, value_code_page(n))))
            set_error(TEMPLATE_ERR_INSTRUCTION);
    }
}

} // namespace quil
