// Sections and their frameset trees, frame documents compiled into the
// frame stream, script functions in the script object index.
#include "core/files/path_text.h"
#include "markup/markup_document.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace quil {

namespace {

String utf8_text(const std::string& text)
{
    String s;
    s.assign(text.data(), uint32_t(text.size()), CODEPAGE_UTF8);
    return s;
}

// A part of -1 makes a plain container and part 0 one that shows the main text; side and depth are
// stored as given.
FrameTreeNode container(int32_t side, int32_t depth, int32_t part)
{
    FrameTreeNode n;
    n.kind = FRAMESET_KIND;
    n.side = side;
    n.depth = depth;
    n.flags = FRAMESET_FLAGS;
    n.part_index = part;
    return n;
}

// A frameset holding the leaf and, before or after it by the split value,
// the frameset that shows the main text; position = the latter's index.
bool frameset_with(const FrameTreeNode& leaf, int32_t split, FrameTreeNode& out, int32_t& position)
{
    // With split 0 or 1 the leaf stays at index 0 and the main text's frameset goes in at 1. With
    // split 2 the main text's frameset goes in at 0 and pushes the leaf to 1. The leaf has to be
    // inserted first for either index to be valid.
    position = split == 0 || split == 1 ? 1 : 0;
    return out.insert_child(leaf, -1) && out.insert_child(container(1, 0, 0), position);
}

} // namespace

bool has_url_scheme(const std::string& path)
{
    size_t colon = path.find(':');
    if (colon == std::string::npos || colon == 0 || path.find('/') < colon)
        return false;
    return std::all_of(path.begin(), path.begin() + colon,
        [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// ---- tree helpers ----

void reset_frameset_root(FrameTreeNode& node, FrameTreeNode*& current, int32_t& position)
{
    // The node's start_position is not touched here. Leaving current null is what tells
    // add_frame_node that the next frame starts the section's frameset.
    node.clear_children();
    node.kind = FRAMESET_KIND;
    node.side = 0;
    node.depth = 0;
    node.part_index = -1;
    FrameTreeNode main;
    main.kind = FRAMESET_KIND;
    main.side = 1;
    main.part_index = 0;
    (void)node.insert_child(main, -1);
    current = nullptr;
    position = -1;
}

void copy_frameset_tree(const FrameTreeNode& source, const FrameTreeNode* current, int32_t position,
    FrameTreeNode& destination, FrameTreeNode*& out_current, int32_t& out_position)
{
    // The assignment gives both trees the same shape, so the walk below can use one child index
    // for both. current is compared by address and must therefore point into source itself, not
    // into an equal tree.
    destination = source;
    out_current = nullptr;
    out_position = 0;
    if (!current)
        return;
    const FrameTreeNode* s = &source;
    FrameTreeNode* d = &destination;
    while (s != current) {
        uint32_t i = 0;
        // Each step goes down into the first child that has children of its own. That is the way
        // add_frame_node nests: leaves stay childless and only the main text's place is turned
        // into a deeper frameset.
        while (i < s->child_count() && !s->child(i).has_children())
            ++i;
        if (i == s->child_count())
            return; // not on the walk: no copy found
        s = &s->child(i);
        d = &d->child(i);
    }
    out_current = d;
    out_position = position;
}

// ---- sections and frames ----

void Publisher::reset_links_and_frames()
{
    m_targets.clear();
    m_references.clear();
    m_sections.clear();
    m_section_stack.clear();
    // This pointer leads into a tree owned by m_sections, so it has to go together with the list.
    m_frameset = nullptr;
    m_frameset_position = -1;
    m_form.reset();
    m_form_counter = 0;
    m_frame_flag = false;
    m_document_count = 0;
    m_book_flags = 0;
    m_notices.clear();
}

// Returns the new section's index, or -1 with the error set when memory runs out. Growing the list
// may move the records, so the reset that follows also drops m_frameset, which may still point
// into an earlier section's tree.
int32_t Publisher::add_section(uint32_t start)
{
    try {
        m_sections.emplace_back();
    } catch (const std::bad_alloc&) {
        m_status.set_error(PUB_ERR_PART_LIST);
        return -1;
    }
    m_sections.back().start = start;
    reset_frameset_root(m_sections.back().root, m_frameset, m_frameset_position);
    return int32_t(m_sections.size() - 1);
}

// Compiles the frame's file with a compiler of its own, straight into the frame stream. The tree
// that references are kept in is the frame's own if it names one, else the publisher's base
// folder; with neither, the compiler keeps its default.
bool Publisher::compile_frame_file(const FrameElement& frame)
{
    SourceCompiler compiler(*this);
    compiler.set_main_text(false);
    if (!frame.source_tree.is_empty())
        compiler.set_source_tree(frame.source_tree);
    else if (!base_folder.is_empty())
        compiler.set_source_tree(base_folder);
    String text;
    int32_t detected = 0;
    if (!compiler.load_source(frame.source, text, detected, frame.code_page))
        return false;
    bool written = compiler.compile(m_frame, text, detected, true, true, false);
    return written && counts_as_compiled(compiler.error());
}

// Writes a frame's content once for each part and then places a leaf for it. When the source
// already has a part, nothing is written and the new leaf shares the existing one.
bool Publisher::write_frame_document(const FrameElement& frame)
{
    bool created = false;
    int32_t part = find_or_add_part(frame.source, created);
    if (part < 0)
        return false;
    if (!created)
        return add_frame_node(frame, part);
    int64_t start = m_frame.seek(0, 1);
    std::string path = path_to_utf8(frame.source);
    bool ok = start >= 0;
    // The start has to be set before the content is compiled, because add_script_function
    // subtracts the last part's start from the offsets of functions outside the text stream.
    if (ok)
        m_parts[size_t(part)].start = int32_t(start);
    if (ok && !frame.source.is_empty()) {
        m_status.set_warning(PUB_PROGRESS_LOADING);
        ok = !has_url_scheme(path) && compile_frame_file(frame);
        if (ok)
            ++m_document_count;
    } else if (ok) {
        String tag = frame.body_start_tag.is_empty() ? String("<body>", CODEPAGE_WINDOWS_1252)
                                                     : frame.body_start_tag;
        ok = m_frame.write(tag.data(), tag.byte_length()) == tag.byte_length();
        // Written once: the text stream does not take them again.
        if (frame.compiler && frame.compiler->valid(frame.node)) {
            ok = ok && frame.compiler->write_part_children(m_frame, frame.node);
            frame.compiler->mark_part_children_written(frame.node);
        } else if (frame.document && frame.document->valid(frame.node)) {
            ok = ok && write_element_children(*frame.document, m_frame, frame.node);
            mark_element_children(*frame.document, frame.node);
        }
    }
    // Both kinds of content are closed here. A short write counts as a failure and takes the same
    // way back as a failed compile.
    ok = ok && m_frame.write("</body>", 7) == 7;
    if (!ok) {
        // No part and no bytes are left of a frame that was not written.
        m_parts.drop_last();
        if (start >= 0)
            (void)m_frame.seek(start, 0);
        m_status.set_error(PUB_ERR_FRAME);
        notice(PUB_ERR_FRAME, path);
        return false;
    }
    m_parts[size_t(part)].end = int32_t(m_frame.seek(0, 1));
    return add_frame_node(frame, part);
}

// Puts a leaf into the last section's tree in one of three ways: as the start of a new frameset,
// beside the main text in the current frameset, or in a frameset nested in the main text's place.
// m_frameset and m_frameset_position name the main text's place before and after each call.
bool Publisher::add_frame_node(const FrameElement& frame, int32_t part)
{
    if (frame.flags & FRAME_FLAG_AUTO_BREADTH)
        m_frame_flag = true;
    if (m_sections.empty())
        return false;
    FrameTreeNode leaf;
    leaf.kind = frame.kind;
    leaf.side = frame.side;
    leaf.depth = frame.depth;
    leaf.flags = uint16_t(frame.flags);
    leaf.name = frame.name;
    leaf.part_index = part;
    SectionRecord& section = m_sections.back();
    if (!m_frameset) {
        FrameTreeNode root = container(0, frame.depth, -1);
        int32_t position = 0;
        if (!frameset_with(leaf, frame.split, root, position))
            return false;
        // The whole root is replaced below, so its start position has to be carried over first.
        root.start_position = section.root.start_position;
        section.root = std::move(root);
        section.has_frameset = 1;
        // The pointer is taken after the move, since it must lead to the stored root and not to
        // the local one.
        m_frameset = &section.root;
        m_frameset_position = position;
        return true;
    }
    if (m_frameset->depth == frame.depth) {
        bool before = frame.split == 0 || frame.split == 1;
        // With the main text at 1, a frame before it goes in at 1 and moves the main text to 2; a
        // frame after it goes in at 2 and the main text stays at 1.
        if (!m_frameset->insert_child(leaf, m_frameset_position + (before ? 0 : 1)))
            return false;
        if (before)
            ++m_frameset_position;
        return true;
    }
    int32_t at = m_frameset_position;
    if (at < 0 || uint32_t(at) >= m_frameset->child_count())
        return false;
    // The other depth needs a frameset of its own. A root holding a left frame and the main text,
    // given a frame above the text, becomes the left frame and a nested frameset of the top frame
    // and the main text.
    FrameTreeNode nested = container(1, frame.depth, -1);
    int32_t position = 0;
    if (!frameset_with(leaf, frame.split, nested, position))
        return false;
    m_frameset->replace_child(uint32_t(at), std::move(nested));
    // On the right m_frameset is still the outer frameset; from here on frames are added to the
    // nested one.
    m_frameset = &m_frameset->child(uint32_t(at));
    m_frameset_position = position;
    return true;
}

bool Publisher::fill_record_packer(RecordPacker& packer)
{
    const uint32_t body = body_length();
    packer.set_body_length(body);
    packer.set_text_length(m_text.file_size());
    for (size_t p = 0; p < m_parts.size(); ++p) {
        // Part 0 lies in the text stream; the other parts count from the frame stream, which
        // follows the body. With a body of 5000 bytes, a frame part that starts at 100 is given as
        // 5100.
        uint32_t base = p == 0 ? 0 : body;
        if (!packer.set_part(int32_t(p), int32_t(base + uint32_t(m_parts[p].start)),
                int32_t(base + uint32_t(m_parts[p].end))))
            return false;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        SectionRecord& s = m_sections[i];
        // A section that is neither kept nor has a frameset is passed on only if its text, up to
        // the next section's start or the end of the body, is not blank.
        if (!s.keep && !s.has_frameset) {
            uint32_t end = i + 1 < m_sections.size() ? m_sections[i + 1].start : body;
            bool blank = true;
            // Read in pieces: the first letter or start tag settles it.
            for (uint32_t at = s.start; blank && at < end;) {
                uint32_t n = std::min<uint32_t>(end - at, 1 << 16);
                bytes.resize(n);
                if (m_text.seek(at, 0) != at || m_text.read(bytes.data(), n) != n)
                    return false;
                // A piece cut inside an end tag goes on with that tag.
                uint32_t cut = n;
                while (cut > 0 && bytes[cut - 1] != '>' && bytes[cut - 1] != ' ')
                    --cut;
                // Without a '>' or space in the piece, or at the section's end, the whole piece is
                // taken. This also guarantees that the loop moves forward.
                if (cut == 0 || at + n == end)
                    cut = n;
                blank = is_blank_span(bytes.data(), cut);
                at += cut;
            }
            if (blank)
                continue;
        }
        if (!packer.add_section_moved(s.root, s.start))
            return false;
    }
    (void)m_text.seek(0, 2);
    return true;
}

// ---- scripts ----

void Publisher::add_script_function(const String& name, uint32_t value, uint32_t start,
    uint32_t end, uint32_t script_start, uint32_t script_end, bool in_text_stream)
{
    if (!m_index)
        return;
    IndexRecordWriter& scripts = m_index->script_object_index();
    int32_t entry = -1;
    std::string key = "{";
    key += path_to_utf8(name);
    bool is_new = scripts.find_key(utf8_text(key), false, entry);
    if (entry < 0) {
        m_status.set_error(PUB_ERR_SCRIPT_VALUES);
        return;
    }
    // A name that is already taken is reported, but its values are still added to the existing
    // entry.
    if (!is_new) {
        m_status.set_error(PUB_ERR_SCRIPT_TWICE);
        notice(PUB_ERR_SCRIPT_TWICE, path_to_utf8(name));
    }
    // Offsets in a frame count from the start of the last part. If that part starts at 100, a
    // function from 340 to 400 is stored as offset 240 and length 60.
    uint32_t base
        = in_text_stream || m_parts.empty() ? 0 : uint32_t(m_parts[m_parts.size() - 1].start);
    uint32_t function[2] = {start - base, end - start};
    uint32_t script[2] = {script_start - base, script_end - script_start};
    // The single bars keep all three calls running even when an earlier one fails.
    bool failed = scripts.add_values(entry, function, SCRIPT_TAG_FUNCTION)
        | scripts.add_values(entry, script, SCRIPT_TAG_SCRIPT)
        | scripts.add_values(entry, &value, SCRIPT_TAG_VALUE);
    if (!in_text_stream) {
        // Only functions outside the text stream get a part value.
        uint32_t part = m_parts.empty() ? 0 : uint32_t(m_parts.size() - 1);
        failed |= scripts.add_values(entry, &part, SCRIPT_TAG_PART);
    }
    if (failed)
        m_status.set_error(PUB_ERR_SCRIPT_VALUES);
}

} // namespace quil
