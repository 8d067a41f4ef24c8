// BookTemplate: the template of an eNews book, HTML text with the template
// language's "xsl:" instructions, parsed so that only those instructions
// are elements and everything else stays text, with its select paths
// compiled. Rendering walks it over the merged eNews document and appends
// every piece it produces, in order, under the output document's root, so
// the saved book source is the template's text with the pieces in between.
//
// Data never becomes markup by accident: attribute values written by the
// instructions are escaped as attribute text, and a data text is written as
// markup only under an element marked content="raw-text" (filtered by the
// grabber); every other data text is escaped.
//
// Owned by whoever builds the book; used on the update thread.
//
//   BookTemplate t;
//   t.load(path);
//   if (!t.ok()) ... error 55: the file could not be read ...
//   MarkupDocument out;
//   t.render_node(data, out, 0, 0);      // errors and conditions on t
#pragma once

#include "core/text/string.h"
#include "markup/markup_query.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

namespace quil {

// Errors and conditions recorded on the template.
enum BookTemplateStatus : int32_t {
    TEMPLATE_ERR_NODE = 56, // a node outside the template, or one that cannot be rendered
    TEMPLATE_ERR_INSTRUCTION = 57, // an instruction outside the template, or a failed copy
    TEMPLATE_COND_NO_PATH = 22, // an instruction without a path
    TEMPLATE_COND_ANCHOR_TARGETS = 23, // an anchor with no or several targets
    TEMPLATE_COND_UNKNOWN = 24, // an xsl: element that is not an instruction
};

class GrabberChannel;
class RawTextMarks;

inline constexpr int32_t TEMPLATE_ERR_UNREADABLE = 55;

class BookTemplate : public MarkupQuery {
public:
    BookTemplate();
    ~BookTemplate();

    // Reads the file, settles its encoding (the stylesheet's declaration,
    // then a meta charset, else the system ANSI code page), parses it in
    // template mode and compiles its paths.
    void load(const String& path);
    // Parses text as a template (only xsl: tags become elements) and
    // compiles its paths; false when the parse or a path failed (the codes
    // stay on the template).
    bool load_text(String& text);
    // Compiles every select and select-log attribute into a path.
    void compile_template();

    // ---- the renderer ----
    void render_node(
        const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context);
    void render_image(
        const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context);
    void render_anchor(const MarkupDocument& source, MarkupDocument& output, uint32_t node,
        uint32_t context, bool link);
    void render_date(MarkupDocument& output, uint32_t node);
    void queue_include_image(const MarkupDocument& source, uint32_t node, String& reference);
    void fetch_text_images();

    // ---- the instructions that select and copy data ----
    void render_children(
        const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context);
    void render_copy(
        const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context);
    void render_value_of(
        const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context);
    void render_if_exist(const MarkupDocument& source, MarkupDocument& output, uint32_t node,
        uint32_t context, bool wanted);
    void render_for_each(
        const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context);
    void render_context(
        const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context);
    void render_attribute(
        const MarkupDocument& source, MarkupDocument& output, uint32_t node, uint32_t context);

    // The clock of xsl:date, in milliseconds since 1970 (UTC); NaN, the
    // default, is the system's clock.
    void set_clock(double ms) { m_clock_ms = ms; }

    // The channel that fetches the template's images (none: references
    // stay) and the base address of those images.
    GrabberChannel* image_channel = nullptr;
    String base;

    // Deeper instruction nesting than this renders nothing below it (error
    // 56): the walk recurses once per level.
    static constexpr uint32_t MAX_DEPTH = 200;
    // A rendering that has walked this many template nodes stops (error
    // 57), so that loops nested over large selections cannot hold the
    // update for hours; a day's news takes a few hundred thousand.
    static constexpr uint64_t DEFAULT_STEP_LIMIT = 20000000;
    void set_step_limit(uint64_t steps) { m_step_limit = steps; }

protected:
    uint32_t draw_random() override { return uint32_t(m_random()); }

private:
    // The instruction's compiled path, -1 without one.
    int32_t path_of(uint32_t instruction) const;
    // Evaluates the path from context into out; false without a path.
    bool select(const MarkupDocument& source, uint32_t instruction, uint32_t context,
        GrowArray<uint32_t>& out);
    // select, with condition 22 when there is no path.
    bool select_path(const MarkupDocument& source, uint32_t instruction, uint32_t context,
        GrowArray<uint32_t>& out);
    // False, with error 57, for an instruction outside the template.
    bool known_instruction(uint32_t node);
    // The path's nodes, or the context alone when there is no path and the
    // context is not the source root.
    void nodes_or_context(const MarkupDocument& source, uint32_t instruction, uint32_t context,
        GrowArray<uint32_t>& out);
    bool attribute_text(uint32_t node, const char* name, std::u16string& out) const;
    uint32_t max_chars(uint32_t node) const;
    // Appends a text piece under the output root in the instruction's code
    // page; the text is markup as it stands.
    uint32_t append_piece(MarkupDocument& output, uint32_t instruction, const std::u16string& text);
    // Copies a data node with its subtree under the output root (texts cut
    // after limit characters, copied counting them), escaping what the
    // copy must not carry as markup; false when the copy failed.
    bool copy_data(const MarkupDocument& source, uint32_t node, MarkupDocument& output,
        uint32_t limit, uint32_t& copied);

    double m_clock_ms;
    uint32_t m_depth = 0;
    uint64_t m_steps = 0;
    // The marks of the source being rendered, kept for one rendering.
    const MarkupDocument* m_marks_source = nullptr;
    std::unique_ptr<RawTextMarks> m_source_marks;
    RawTextMarks& source_marks(const MarkupDocument& source);
    uint64_t m_step_limit = DEFAULT_STEP_LIMIT;
    std::mt19937 m_random;
};

// ---- texts between data and output (shared by the renderer's files) ----

// The decoded text of a data node's stored text.
std::u16string template_decoded(const MarkupDocument& doc, uint32_t node);
// Whether nodes of a document sit under (or are) an element marked
// content="raw-text"; each element is looked at once, however wide or deep
// the document.
class RawTextMarks {
public:
    explicit RawTextMarks(const MarkupDocument& doc)
        : m_doc(&doc)
    {
    }
    bool under(uint32_t node);

private:
    bool marked(uint32_t element) const;
    const MarkupDocument* m_doc;
    std::unordered_map<uint32_t, bool> m_under;
};
bool template_raw_text(const MarkupDocument& doc, uint32_t node);
// Whether a data element or attribute copied into the book may stay: no
// element or attribute that could run there or lead elsewhere.
bool template_safe_element(const MarkupDocument& doc, uint32_t node);
bool template_safe_attribute(const MarkupDocument& doc, uint32_t node);
// Text escaped for markup or for a double-quoted attribute value.
std::u16string template_escaped(const std::u16string& text);
// Text as a String in a code page (UTF-16 for an unknown one).
String template_text_in(const std::u16string& text, int32_t code_page);

} // namespace quil
