// Page breaks, sections and frames of the source compiler: the marks of
// page breaks and sections that may not be crossed, the section stack of
// "qst:section" and "qst:frameset", and each "qst:slave-frame" read into a
// frame part whose body the publisher compiles into the frame stream (a
// file by a compiler of its own, inline content by the compiler holding it).
#include "publish/publisher/page_structure.h"

#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "markup/markup_writer.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

namespace quil {

namespace {

// Keyword values and the number each stands for.
struct Word {
    const char* text;
    int32_t value;
};

template <size_t N> bool look_up(const std::string& word, const Word (&table)[N], int32_t& out)
{
    for (const Word& w : table)
        if (word == w.text) {
            out = w.value;
            return true;
        }
    return false;
}

const Word DISPLAY_WORDS[] = {{"top", FRAME_DISPLAY_TOP}, {"left", FRAME_DISPLAY_LEFT},
    {"right", FRAME_DISPLAY_RIGHT}, {"bottom", FRAME_DISPLAY_BOTTOM}};
const Word DEVICE_WORDS[] = {{"all", FRAME_DEVICE_ALL}, {"pc", FRAME_DEVICE_PC},
    {"", FRAME_DEVICE_PC}, {"pda", FRAME_DEVICE_PDA}, {"ua", FRAME_DEVICE_UA}};
const Word SCROLLING_WORDS[] = {{"", 0}, {"no", 0}, {"yes", 1}, {"auto", 1}};
const Word SELECTION_WORDS[] = {{"", 0}, {"no", 0}, {"yes", 1}};
const Word UNIT_WORDS[]
    = {{"px", FRAME_UNIT_PIXELS}, {"pt", FRAME_UNIT_PIXELS}, {"%", FRAME_UNIT_PERCENT},
        {"em", FRAME_UNIT_EM}, {"*", FRAME_UNIT_SHARE}, {"", FRAME_UNIT_PERCENT}};

String ascii_key(const char* name)
{
    String s(name, CODEPAGE_UTF8);
    s.select_all();
    return s;
}

// A margin as the value of a double-quoted attribute: a double quote in it
// would end the value and let the rest of the text become markup.
String quoted_value(const String& value)
{
    std::string bytes(reinterpret_cast<const char*>(value.data()), value.byte_length());
    if (value.code_page() == CODEPAGE_UTF16 || bytes.find('"') == std::string::npos)
        return value;
    std::string out;
    for (char c : bytes)
        out += c == '"' ? std::string("&quot;") : std::string(1, c);
    String s;
    s.assign(out.data(), uint32_t(out.size()), value.code_page());
    return s;
}

} // namespace

std::string keyword_of(const String& value)
{
    std::string s = path_to_utf8(value);
    size_t a = s.find_first_not_of(" \t\r\n\f");
    if (a == std::string::npos)
        return {};
    size_t b = s.find_last_not_of(" \t\r\n\f");
    s = s.substr(a, b - a + 1);
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool write_element_children(MarkupDocument& document, Win32File& output, uint32_t element)
{
    ErrorState written;
    MarkupTextWriter writer(&written, &output, CODEPAGE_UNKNOWN, TEXT_STREAM_WRITE_OPTIONS);
    writer.set_after_space(true);
    // Copied first: a handler may add nodes to the table while it runs.
    const MarkupNode& e = document.node_unchecked(element);
    std::vector<uint32_t> children(e.child_data(), e.child_data() + e.child_count());
    for (uint32_t child : children)
        if (document.node_unchecked(child).kind != NODE_ATTRIBUTE)
            document.write_node(writer, child);
    return written.ok();
}

void mark_element_children(MarkupDocument& document, uint32_t element)
{
    const MarkupNode& e = document.node_unchecked(element);
    for (uint32_t i = 0; i < e.child_count(); ++i) {
        MarkupNode& child = document.node_unchecked(e.child(i));
        if (child.kind != NODE_ATTRIBUTE)
            child.mark = MARK_SKIP;
    }
}

// ---- frame parts ----

FramePart::FramePart()
    : name(u"")
    , top_margin(u"")
    , left_margin(u"")
    , bottom_margin(u"")
    , right_margin(u"")
    , source_path(u"")
    , source_tree(u"")
{
}

FramePart::~FramePart() = default;

uint32_t FramePart::flags() const
{
    return (user_selection ? FRAME_FLAG_USER_SELECTION : 0) + (scrolling ? FRAME_FLAG_SCROLLING : 0)
        + (auto_breadth ? FRAME_FLAG_AUTO_BREADTH : 0) + uint32_t(device);
}

bool FramePart::parse_display(const String& value)
{
    if (look_up(keyword_of(value), DISPLAY_WORDS, display))
        return true;
    status.set_condition(FRAME_COND_DISPLAY);
    display = FRAME_DISPLAY_TOP;
    return false;
}

bool FramePart::parse_device(const String& value)
{
    if (look_up(keyword_of(value), DEVICE_WORDS, device))
        return true;
    status.set_condition(FRAME_COND_DEVICE);
    device = FRAME_DEVICE_PC;
    return false;
}

bool FramePart::parse_scrolling(const String& value)
{
    int32_t on = 0;
    bool known = look_up(keyword_of(value), SCROLLING_WORDS, on);
    if (!known)
        status.set_condition(FRAME_COND_SCROLLING);
    scrolling = uint8_t(known ? on : 0);
    return known;
}

bool FramePart::parse_user_selection(const String& value)
{
    int32_t on = 0;
    bool known = look_up(keyword_of(value), SELECTION_WORDS, on);
    if (!known)
        status.set_condition(FRAME_COND_USER_SELECTION);
    user_selection = uint8_t(known ? on : 0);
    return known;
}

bool FramePart::parse_breadth(const String& value)
{
    std::string word = keyword_of(value);
    auto automatic = [this]() {
        auto_breadth = 1;
        breadth = 0;
        breadth_unit = FRAME_UNIT_PIXELS;
    };
    if (word == "auto") {
        automatic();
        return true;
    }
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        negative = word[i++] == '-';
    // Digits past the range of the number are read but change nothing.
    int64_t number = 0;
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) {
        number = std::min<int64_t>(number * 10 + (word[i++] - '0'), INT32_MAX);
    }
    breadth = int32_t(negative ? -number : number);
    while (i < word.size() && std::isspace(static_cast<unsigned char>(word[i])))
        ++i;
    int32_t unit = FRAME_UNIT_PERCENT;
    breadth_unit = look_up(word.substr(i), UNIT_WORDS, unit) ? unit : FRAME_UNIT_PERCENT;
    if (breadth != 0)
        return true;
    if (is_side_frame()) {
        status.set_condition(FRAME_COND_SIDE_BREADTH);
        return false;
    }
    automatic();
    return true;
}

void FramePart::body_start_tag(String& out) const
{
    const int32_t page = code_page == CODEPAGE_UNKNOWN ? CODEPAGE_UTF8 : code_page;
    out = String();
    out.assign("<body ", 6, page);
    const std::pair<const char*, const String*> margins[]
        = {{"topmargin", &top_margin}, {"leftmargin", &left_margin}, {"rightmargin", &right_margin},
            {"bottommargin", &bottom_margin}};
    for (const auto& [attribute, value] : margins) {
        if (value->is_empty())
            continue;
        String word(attribute, page);
        out.append_converted(word);
        out.append_converted(String("=\"", page));
        String text(*value);
        text.select_all();
        out.append_converted(quoted_value(text));
        out.append_converted(String("\" ", page));
    }
    out.append_converted(String(">", page));
    out.select_all();
}

// ---- the compiler's handlers ----

bool SourceCompiler::structure_element(Win32File& file, uint32_t node)
{
    const MarkupNode& e = node_unchecked(node);
    if (value_is(e, "qst:slave-frame"))
        return slave_frame_element(file, node);
    if (value_is(e, "form"))
        return form_element(file, node);
    if (value_is(e, "input") || value_is(e, "select") || value_is(e, "textarea")
        || value_is(e, "button"))
        return control_element(file, node);
    if (value_is(e, "qst:section") || value_is(e, "qst:frameset"))
        return section_element(file, node);
    return true;
}

bool SourceCompiler::pagebreak_attribute(uint32_t node, uint32_t element)
{
    const MarkupNode& a = node_unchecked(node);
    const MarkupNode& e = node_unchecked(element);
    if (!name_is(a, "crossable") || !value_is(e, "qst:pagebreak"))
        return true;
    // A page break whose end tag comes in a later piece keeps its word
    // until then: that end tag carries no attributes.
    if (!e.closed)
        m_open_pagebreak_uncrossable = keyword_of(value_of(a)) == "no";
    return false;
}

void SourceCompiler::page_break_end(MarkupTextWriter& writer, uint32_t node)
{
    bool uncrossable = false;
    if (node_unchecked(node).kind == NODE_END_TAG) {
        uncrossable = m_open_pagebreak_uncrossable;
        m_open_pagebreak_uncrossable = false;
    } else {
        String crossable;
        uncrossable = get_attribute(node, ascii_key("crossable"), crossable, false)
            && keyword_of(crossable) == "no";
    }
    Win32File* file = writer.file();
    // A position in a frame part is no place in the main text.
    if (uncrossable && m_main_text && file) {
        int64_t end = file->position();
        if (end > 0)
            (void)m_owner.add_boundary(uint32_t(end - 1), 0);
    }
    writer.set_after_space(true);
}

bool SourceCompiler::section_element(Win32File& file, uint32_t node)
{
    const MarkupNode& e = node_unchecked(node);
    if (!m_main_text) {
        if (value_is(e, "qst:frameset"))
            set_error(SRC_ERR_FRAMESET_IN_FRAME);
        return true;
    }
    if (e.self_closing) {
        set_error(SRC_ERR_EMPTY_SECTION);
        return false;
    }
    String crossable, additive;
    bool crossable_set = get_attribute(node, ascii_key("crossable"), crossable, false);
    bool additive_set = get_attribute(node, ascii_key("additive"), additive, false);
    int64_t position = file.position();
    m_owner.push_section(uint32_t(std::max<int64_t>(position, 0)),
        !(crossable_set && keyword_of(crossable) == "no"),
        !(additive_set && keyword_of(additive) == "no"));
    return true;
}

void SourceCompiler::section_end(MarkupTextWriter& writer, uint32_t node)
{
    const MarkupNode& n = node_unchecked(node);
    if (!m_main_text || !(value_is(n, "qst:section") || value_is(n, "qst:frameset")))
        return;
    // A self-closed section opened nothing (its tag was refused).
    if (n.kind == NODE_ELEMENT && n.self_closing)
        return;
    Win32File* file = writer.file();
    int64_t position = file ? file->position() : -1;
    m_owner.pop_section(uint32_t(std::max<int64_t>(position, 0)));
    writer.set_after_space(true);
}

bool SourceCompiler::slave_frame_element(Win32File& file, uint32_t node)
{
    // No frame inside a frame: its content is left out with it.
    if (!m_main_text) {
        mark_part_children_written(node);
        return false;
    }
    FramePart part;
    part.position = int32_t(std::max<int64_t>(file.position(), 0));
    part.in_text_stream = 1;
    part.code_page = m_text_code_page;
    part.url = m_base_url16;
    part.source_tree = path_from_utf8(tree_folder());
    bool present = false;
    part.name = attribute_string(node, "name", present);
    // The part keeps its conditions; the build is told of the values that
    // were given and not understood, and of a side frame without breadth
    // (an absent display or device is simply the default).
    auto noticed = [&](bool understood, const char* attribute, const String& value) {
        const int32_t code = part.status.condition();
        if (!understood && (code == FRAME_COND_SIDE_BREADTH || !keyword_of(value).empty()))
            m_owner.notice_condition(code, attribute_text(node, attribute));
    };
    String display = attribute_string(node, "display", present);
    String breadth = attribute_string(node, "breadth", present);
    String device = attribute_string(node, "device", present);
    String scrolling = attribute_string(node, "scrolling", present);
    String selection = attribute_string(node, "user-selection", present);
    part.top_margin = attribute_string(node, "topmargin", present);
    part.left_margin = attribute_string(node, "leftmargin", present);
    part.right_margin = attribute_string(node, "rightmargin", present);
    part.bottom_margin = attribute_string(node, "bottommargin", present);
    noticed(part.parse_display(display), "display", display);
    noticed(part.parse_device(device), "device", device);
    noticed(part.parse_scrolling(scrolling), "scrolling", scrolling);
    noticed(part.parse_breadth(breadth), "breadth", breadth);
    noticed(part.parse_user_selection(selection), "user-selection", selection);

    std::string src = attribute_text(node, "src");
    src.resize(std::min(src.find('#'), src.size()));
    if (!src.empty()) {
        // Another scheme than a file goes to the publisher as it stands,
        // which refuses it.
        std::string path = has_url_scheme(src) ? src : resolve(src, true);
        // Outside the book's tree the frame is left out, noticed with the
        // path; its children stay in the text as for any frame with a file.
        if (!has_url_scheme(src) && !inside_tree(path))
            return false;
        part.source_path = path_from_utf8(path);
        part.source_path.convert_to(CODEPAGE_UTF16);
        part.from_file = 1;
    } else {
        part.from_file = 0;
        part.inline_document = this;
        part.inline_element = node;
    }
    if (!m_owner.compile_frame_part(part))
        set_error(PUB_ERR_FRAME);
    return false;
}

bool SourceCompiler::write_part_children(Win32File& output, uint32_t element)
{
    if (!valid(element))
        return false;
    const bool main_text = m_main_text;
    m_main_text = false;
    const int32_t error_before = error();
    bool written = write_element_children(*this, output, element);
    m_main_text = main_text;
    // A fault the source held before is not this frame's.
    return written && error() == error_before;
}

void SourceCompiler::mark_part_children_written(uint32_t element)
{
    if (valid(element))
        mark_element_children(*this, element);
}

// ---- the publisher's side ----

bool Publisher::compile_frame_part(FramePart& part)
{
    FrameElement frame;
    frame.source = part.from_file ? part.source_path : String(u"");
    frame.name = part.name;
    frame.kind = part.breadth_unit;
    frame.side = part.breadth;
    frame.depth = part.is_side_frame() ? 1 : 0;
    frame.split = part.display;
    frame.flags = part.flags();
    frame.code_page = part.code_page;
    frame.source_tree = part.source_tree;
    if (!part.from_file) {
        frame.compiler = part.inline_document;
        frame.node = part.inline_element;
        part.body_start_tag(frame.body_start_tag);
    }
    return write_frame_document(frame);
}

} // namespace quil
