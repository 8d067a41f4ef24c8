// Sections and their frameset trees, frame documents in the frame stream,
// script functions and forms in the script object index.
#include "core/files/path_text.h"
#include "markup/markup_document.h"
#include "markup/markup_writer.h"
#include "publish/publisher/publisher.h"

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
    position = split == 0 || split == 1 ? 1 : 0;
    return out.insert_child(leaf, -1) && out.insert_child(container(1, 0, 0), position);
}

// A src that names something other than a local file.
bool has_url_scheme(const std::string& path)
{
    size_t colon = path.find(':');
    if (colon == std::string::npos || colon == 0 || path.find('/') < colon)
        return false;
    return std::all_of(path.begin(), path.begin() + colon,
        [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// A frame document as the frame stream takes it: its body start tag and
// content, without its end tag and what follows.
std::string frame_body(const std::string& text)
{
    std::string low(text);
    for (char& c : low)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t start = low.find("<body");
    if (start == std::string::npos)
        return "<body>" + text;
    size_t end = low.find("</body", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string base36(uint32_t n)
{
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    do {
        out.insert(out.begin(), digits[n % 36]);
        n /= 36;
    } while (n);
    return out;
}

} // namespace

// ---- tree helpers ----

void reset_frameset_root(FrameTreeNode& node, FrameTreeNode*& current, int32_t& position)
{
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
    destination = source;
    out_current = nullptr;
    out_position = 0;
    if (!current)
        return;
    const FrameTreeNode* s = &source;
    FrameTreeNode* d = &destination;
    while (s != current) {
        uint32_t i = 0;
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

// ---- form records ----

void FormRecord::reset()
{
    position = -1;
    end = -1;
    auto_submit = 0;
    persistent = 0;
    for (String* text : {&name, &action, &method, &enctype, &onsubmit})
        *text = String(u"");
    controls.clear();
}

void FormRecord::take(FormRecord& other)
{
    static_cast<LinkFixup&>(*this) = other;
    end = other.end;
    auto_submit = other.auto_submit;
    persistent = other.persistent;
    name = other.name;
    action = other.action;
    method = other.method;
    enctype = other.enctype;
    onsubmit = other.onsubmit;
    controls = std::move(other.controls);
    other.controls.clear();
}

// ---- sections and frames ----

void Publisher::reset_links_and_frames()
{
    m_targets.clear();
    m_references.clear();
    m_sections.clear();
    m_frameset = nullptr;
    m_frameset_position = -1;
    m_form.reset();
    m_form_counter = 0;
    m_frame_flag = false;
    m_document_count = 0;
    m_book_flags = 0;
    m_notices.clear();
}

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

bool Publisher::write_frame_document(const FrameElement& frame)
{
    bool created = false;
    int32_t part = find_or_add_part(frame.source, created);
    if (!created)
        return add_frame_node(frame, part);
    int64_t start = m_frame.seek(0, 1);
    std::string path = path_to_utf8(frame.source);
    bool ok = start >= 0;
    if (ok)
        m_parts[size_t(part)].start = int32_t(start);
    if (ok && !frame.source.is_empty()) {
        m_status.set_warning(PUB_PROGRESS_LOADING);
        std::string text;
        ok = !has_url_scheme(path) && load_document(frame.source, 0, text);
        if (ok) {
            std::string body = frame_body(text);
            ok = m_frame.write(body.data(), uint32_t(body.size())) == body.size();
            ++m_document_count;
        }
    } else if (ok) {
        String tag = frame.body_start_tag.is_empty() ? String("<body>", CODEPAGE_WINDOWS_1252)
                                                     : frame.body_start_tag;
        String children;
        children.set_code_page(CODEPAGE_UTF8);
        MarkupDocument* doc = frame.document;
        if (doc && doc->valid(frame.node)) {
            MarkupTextWriter writer(&m_status, &children, -1, 26);
            writer.set_after_space(true);
            const MarkupNode& element = doc->node(frame.node);
            std::vector<uint32_t> kids(
                element.child_data(), element.child_data() + element.child_count());
            for (uint32_t child : kids)
                if (doc->node(child).kind != NODE_ATTRIBUTE)
                    doc->write_node(writer, child);
            // The text stream does not take them again.
            for (uint32_t child : kids)
                if (doc->node(child).kind != NODE_ATTRIBUTE)
                    doc->node(child).mark = MARK_SKIP;
        }
        ok = m_status.ok() && m_frame.write(tag.data(), tag.byte_length()) == tag.byte_length()
            && m_frame.write(children.data(), children.byte_length()) == children.byte_length();
    }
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
        root.start_position = section.root.start_position;
        section.root = std::move(root);
        section.has_frameset = 1;
        m_frameset = &section.root;
        m_frameset_position = position;
        return true;
    }
    if (m_frameset->depth == frame.depth) {
        bool before = frame.split == 0 || frame.split == 1;
        if (!m_frameset->insert_child(leaf, m_frameset_position + (before ? 0 : 1)))
            return false;
        if (before)
            ++m_frameset_position;
        return true;
    }
    int32_t at = m_frameset_position;
    if (at < 0 || uint32_t(at) >= m_frameset->child_count())
        return false;
    FrameTreeNode nested = container(1, frame.depth, -1);
    int32_t position = 0;
    if (!frameset_with(leaf, frame.split, nested, position))
        return false;
    m_frameset->replace_child(uint32_t(at), std::move(nested));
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
        uint32_t base = p == 0 ? 0 : body;
        if (!packer.set_part(int32_t(p), int32_t(base + uint32_t(m_parts[p].start)),
                int32_t(base + uint32_t(m_parts[p].end))))
            return false;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        SectionRecord& s = m_sections[i];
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
    if (!is_new) {
        m_status.set_error(PUB_ERR_SCRIPT_TWICE);
        notice(PUB_ERR_SCRIPT_TWICE, path_to_utf8(name));
    }
    uint32_t base
        = in_text_stream || m_parts.empty() ? 0 : uint32_t(m_parts[m_parts.size() - 1].start);
    uint32_t function[2] = {start - base, end - start};
    uint32_t script[2] = {script_start - base, script_end - script_start};
    bool failed = scripts.add_values(entry, function, SCRIPT_TAG_FUNCTION)
        | scripts.add_values(entry, script, SCRIPT_TAG_SCRIPT)
        | scripts.add_values(entry, &value, SCRIPT_TAG_VALUE);
    if (!in_text_stream) {
        uint32_t part = m_parts.empty() ? 0 : uint32_t(m_parts.size() - 1);
        failed |= scripts.add_values(entry, &part, SCRIPT_TAG_PART);
    }
    if (failed)
        m_status.set_error(PUB_ERR_SCRIPT_VALUES);
}

// ---- forms ----

bool Publisher::make_form_name(FormRecord& form)
{
    IndexRecordWriter& table = m_index->script_object_index();
    for (int tries = 0; tries < 1000; ++tries) {
        String name = utf8_text(base36(m_form_counter + 1) + "__form");
        ++m_form_counter;
        int32_t entry = -1;
        if (table.find_key(name, false, entry) && entry >= 0) {
            form.name = name;
            return true;
        }
    }
    form.name = String(u"");
    return false;
}

void Publisher::begin_form(FormRecord& form)
{
    if (m_form.position != -1) {
        notice(PUB_COND_FORM_OPEN, path_to_utf8(form.name));
        return;
    }
    if (m_index) {
        if (form.name.is_empty()) {
            (void)make_form_name(form);
        } else {
            int32_t entry = -1;
            if (!m_index->script_object_index().find_key(form.name, false, entry)) {
                std::string given = path_to_utf8(form.name);
                (void)make_form_name(form);
                notice(PUB_COND_FORM_NAME_TAKEN, given);
            }
        }
    }
    m_form.take(form);
}

int32_t Publisher::add_form_control(const FormControlRecord& control)
{
    if (m_form.position == -1) {
        notice(PUB_COND_CONTROL_OUTSIDE, path_to_utf8(control.name));
        return -1;
    }
    try {
        m_form.controls.push_back(control);
    } catch (const std::bad_alloc&) {
        m_status.set_error(PUB_ERR_PART_LIST);
        return -1;
    }
    return int32_t(m_form.controls.size() - 1);
}

void Publisher::write_form(FormRecord& form)
{
    IndexRecordWriter& table = m_index->script_object_index();
    bool failed = false;
    auto text_values = [&](int32_t entry, uint32_t code, const String& text) {
        uint32_t length = 0;
        int32_t ref = table.add_pool_text(text, &length);
        uint32_t values[3] = {code, uint32_t(ref), length};
        failed |= ref < 0 || table.add_values(entry, values, FORM_TAG_TEXT);
    };
    auto pair = [&](int32_t entry, uint32_t tag_word, uint32_t a, uint32_t b) {
        uint32_t values[2] = {a, b};
        failed |= table.add_values(entry, values, tag_word);
    };
    auto one = [&](int32_t entry, uint32_t tag_word, uint32_t value) {
        failed |= table.add_values(entry, &value, tag_word);
    };
    int32_t form_entry = -1;
    (void)table.find_key(form.name, false, form_entry);
    if (form_entry < 0) {
        m_status.set_error(PUB_ERR_SCRIPT_VALUES);
        return;
    }
    if (form.in_text_stream)
        pair(form_entry, FORM_TAG_RANGE, uint32_t(form.position), uint32_t(form.end));
    one(form_entry, FORM_TAG_KIND, 1);
    text_values(form_entry, 0, form.action);
    text_values(form_entry, 2, form.method);
    text_values(form_entry, 1, form.enctype);
    if (form.auto_submit)
        pair(form_entry, FORM_TAG_FLAG, 7, form.auto_submit);
    if (form.persistent)
        pair(form_entry, FORM_TAG_FLAG, 9, form.persistent);
    if (!form.onsubmit.is_empty())
        text_values(form_entry, 8, form.onsubmit);
    const std::string form_name = path_to_utf8(form.name);
    for (const FormControlRecord& c : form.controls) {
        int32_t entry = -1;
        (void)table.find_key(utf8_text(form_name + "." + path_to_utf8(c.name)), false, entry);
        if (entry < 0) {
            failed = true;
            continue;
        }
        if (c.in_text_stream)
            one(entry, FORM_TAG_POSITION, uint32_t(c.position));
        one(entry, FORM_TAG_KIND, uint32_t(c.kind));
        if (!c.value.is_empty())
            text_values(entry, 3, c.value);
        if (c.kind == 12 && c.selected != 0)
            pair(entry, FORM_TAG_FLAG, 6, uint32_t(c.selected));
        if ((c.kind == 11 || c.kind == 4) && c.checked)
            pair(entry, FORM_TAG_FLAG, 5, uint32_t(c.checked));
        one(entry, FORM_TAG_FORM, uint32_t(form_entry));
        if (c.in_text_stream) {
            int32_t at = -1;
            (void)table.find_key(
                String(std::to_string(c.position).c_str(), CODEPAGE_WINDOWS_1252), false, at);
            if (at < 0) {
                failed = true;
                continue;
            }
            one(at, FORM_TAG_FORM, uint32_t(form_entry));
            one(at, FORM_TAG_CONTROL, uint32_t(entry));
        }
    }
    if (failed)
        m_status.set_error(PUB_ERR_SCRIPT_VALUES);
}

void Publisher::end_form(int32_t end)
{
    if (m_form.position == -1) {
        if (m_index)
            notice(PUB_COND_FORM_END, std::string());
        return;
    }
    // Without an index builder nothing is written, but the form still
    // closes: the next form is no form inside this one.
    if (m_index && !m_form.name.is_empty()) {
        m_form.end = end;
        write_form(m_form);
    }
    m_form.reset();
}

} // namespace quil
