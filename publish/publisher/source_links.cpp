// The source compiler's writing hooks: the dispatch of attribute and element
// nodes, the style texts around styled elements, and the handlers of links,
// named anchors and pictures, which write placeholders and register what
// they stand for with the publisher. The dictionary elements go to their
// own handlers (dictionary_markup.cpp) first; the page-break, section and
// frame handlers are in page_structure.cpp, the form handlers in forms.cpp,
// the script handler in scripts.cpp.
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/text/text_utils.h"
#include "markup/computed_style.h"
#include "markup/markup_writer.h"
#include "publish/publisher/dictionary_markup.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

namespace quil {

namespace {

// Entries stay in lower case because starts_with_nocase folds the value and not the prefix. The
// colon is part of each entry, so a relative path such as "httpdocs/a.html" is not taken for an
// address.
const char* const ABSOLUTE_PREFIXES[]
    = {"http:", "https:", "ftp:", "gopher:", "oeb:", "news:", "mailto:"};
// Written without the dot and in lower case, the form in which is_image_extension compares them
// with what extension_of returns.
const char* const IMAGE_EXTENSIONS[] = {"gif", "jpg", "jpeg", "bmp", "png"};

std::string folded(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool starts_with_nocase(const std::string& value, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (value.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != prefix[i])
            return false;
    return true;
}

bool is_absolute_reference(const std::string& value)
{
    for (const char* prefix : ABSOLUTE_PREFIXES)
        if (starts_with_nocase(value, prefix))
            return true;
    return false;
}

// The file extension of a path as it stands ("" when it has none), as
// lower_case_extension finds it.
std::string_view extension_of(std::string_view path)
{
    // A dot in front of the last slash belongs to a folder name: in "v1.2/readme" the dot is at 2
    // and the slash at 4, so there is no extension, while "pics/a.GIF" gives "GIF" with its case
    // kept.
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    // The answer is a view into the caller's text, so that text must outlive it.
    return path.substr(dot + 1);
}

bool equals_nocase(std::string_view text, const char* lower)
{
    // Lengths are compared before the characters, so "jpe" does not pass for "jpeg". The second
    // argument must be in lower case, since the folding is applied to the first one alone.
    size_t n = std::strlen(lower);
    if (text.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i])
            return false;
    return true;
}

bool is_image_extension(std::string_view extension)
{
    for (const char* image : IMAGE_EXTENSIONS)
        if (equals_nocase(extension, image))
            return true;
    return false;
}

// %XX escapes decoded (a '+' stays: file names hold it).
std::string percent_decoded(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // Both digits must be there and be hexadecimal, or the '%' is copied as it stands: "%41b"
        // becomes "Ab", while "100%" and "%zz" come out unchanged. The test also keeps std::stoi
        // from throwing on text that holds no number.
        if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(uint8_t(value[i + 1]))
            && std::isxdigit(uint8_t(value[i + 2]))) {
            out += char(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            // The two digits are passed here and the '%' by the loop's own step. Decoded output is
            // not looked at again, so "%2541" gives "%41" and not "A".
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

String utf16_of(const std::string& utf8)
{
    String s = path_from_utf8(utf8);
    s.convert_to(CODEPAGE_UTF16);
    s.select_all();
    return s;
}

String attr_key(const char* name)
{
    String s(name, CODEPAGE_UTF8);
    s.select_all();
    return s;
}

// A node's value in UTF-8. Plain ASCII in a UTF-8 or Windows-1252 page is
// that already: nearly every link and picture skips the two conversions.
std::string value_utf8(const SourceCompiler& c, const MarkupNode& n)
{
    MarkupTextView v = c.value_view(n);
    // Wide text and other code pages always take the conversion at the end, because their bytes
    // are not UTF-8 as they stand.
    if (v.bytes && !v.wide() && (v.tag == CODEPAGE_UTF8 || v.tag == CODEPAGE_WINDOWS_1252)) {
        // One byte of 0x80 or above is enough to leave the short way: a Windows-1252 page stores
        // such a character in one byte, which UTF-8 would write differently.
        const uint8_t* end = v.bytes + v.length;
        if (std::find_if(v.bytes, end, [](uint8_t b) { return b >= 0x80; }) == end)
            return std::string(reinterpret_cast<const char*>(v.bytes), v.length);
    }
    return path_to_utf8(c.value_of(n));
}

} // namespace

// Turns a reference into a path in three steps whose order matters: character references, then
// percent escapes, then the join with the folder of m_base. With the base "book/ch1.html",
// "img/a%20b.gif" is joined to "book/img/a b.gif" before full_path sees it. Callers that have
// already decoded the character references pass false.
std::string SourceCompiler::resolve(const std::string& reference, bool decode_references) const
{
    std::string value = reference;
    if (decode_references && value.find('&') != std::string::npos) {
        String in = path_from_utf8(value), out;
        in.select_all();
        (void)decode_char_references(in, out, false);
        // An empty result from a text that was not empty counts as a failed decoding, and the
        // undecoded text is used instead.
        value = path_to_utf8(out.is_empty() && !in.is_empty() ? in : out);
    }
    value = percent_decoded(value);
    // An empty reference means the source itself. A link like "#top" gets here with nothing left
    // in front of the '#', and so leads back into its own file.
    if (value.empty())
        return m_base;
    std::string joined;
    if (value[0] == '/') {
        joined = value;
    } else {
        // The base names a file, so its last part is cut off and the slash kept. A base without a
        // slash adds no folder.
        size_t slash = m_base.find_last_of('/');
        joined = (slash == std::string::npos ? std::string() : m_base.substr(0, slash + 1)) + value;
    }
    std::string full;
    // When full_path fails the joined path is returned as it is, so a caller cannot tell from the
    // answer that it was not completed.
    return m_owner.full_path(joined, full) ? full : joined;
}

void SourceCompiler::leave_picture_empty(int64_t position)
{
    // The publisher takes an unsigned position, and a negative one would turn into a huge offset
    // in the cast.
    if (position >= 0)
        m_owner.add_empty_picture(uint32_t(position), m_main_text);
}

bool SourceCompiler::attribute_is_yes(uint32_t element, const char* name) const
{
    const MarkupNode& e = node_unchecked(element);
    // The element is tested here because callers pass a node index without having looked at its
    // kind.
    if (e.kind != NODE_ELEMENT && e.kind != NODE_ROOT)
        return false;
    // The first attribute of the name decides, as get_attribute finds it.
    for (uint32_t i = 0; i < e.child_count(); ++i) {
        uint32_t c = e.child(i);
        if (!valid(c))
            continue;
        const MarkupNode& a = node_unchecked(c);
        // Later attributes of the same name are not reached: with global="no" followed by
        // global="yes" the answer is false.
        if (a.kind == NODE_ATTRIBUTE && name_is(a, name))
            return value_is(a, "yes");
    }
    return false;
}

// The answer tells whether the node itself is to be written. False means that it is left out,
// often because a handler below has already written something in its place. A missing file or an
// invalid node is answered with true, so nothing is dropped for want of a handler.
bool SourceCompiler::accept_node(Win32File* file, uint32_t node)
{
    if (!file || !valid(node))
        return true;
    const MarkupNode& n = node_unchecked(node);
    if (n.kind == NODE_ATTRIBUTE)
        return keep_attribute(*file, node);
    if (n.kind == NODE_ELEMENT) {
        bool keep = true;
        // When the dictionary handler claims the element, its own verdict in keep is final.
        // keep_element is then skipped, and with it the style text and the registering of the
        // element's names as anchors.
        if (m_dictionary->start_element(*file, node, keep))
            return keep;
        return keep_element(*file, node);
    }
    return true;
}

// Decides whether a name or id stays in the output. Form, input and select keep theirs; other
// elements keep it when they also carry href, onclick or title. So the name in <a name="x"> is
// dropped, and the one in <a name="x" href="y.html"> stays.
bool SourceCompiler::name_attribute(uint32_t element)
{
    const MarkupNode& e = node_unchecked(element);
    if (value_is(e, "form") || value_is(e, "input") || value_is(e, "select"))
        return true;
    // The anchor itself is registered by the element's handler.
    for (uint32_t i = 0; i < e.child_count(); ++i) {
        const MarkupNode& c = node_unchecked(e.child(i));
        if (c.kind == NODE_ATTRIBUTE
            && (name_is(c, "href") || name_is(c, "onclick") || name_is(c, "title")))
            return true;
    }
    return false;
}

bool SourceCompiler::keep_attribute(Win32File& file, uint32_t node)
{
    const MarkupNode& a = node_unchecked(node);
    uint32_t element = a.parent;
    if (!valid(element))
        return true;
    // Compared in place: this runs for every attribute of the body.
    const MarkupNode& e = node_unchecked(element);
    // Comes before the tests by element, so a name or id on a link or picture is decided by the
    // same rule as elsewhere.
    if (name_is(a, "name") || name_is(a, "id"))
        return name_attribute(element);
    if (value_is(e, "a") || value_is(e, "reference") || value_is(e, "metadata")) {
        if (name_is(a, "href"))
            return link_attribute(file, node, element);
        // These two steer how links and anchors are registered and are read from the node tree by
        // attribute_is_yes, so leaving them out of the output loses nothing.
        if (name_is(a, "global") || name_is(a, "external"))
            return false;
    }
    if (value_is(e, "img") && (name_is(a, "src") || name_is(a, "losrc") || name_is(a, "hisrc")))
        return image_attribute(file, node, element);
    // Asked for the attributes the tests above have not settled. Its false drops the attribute.
    if (!pagebreak_attribute(node, element))
        return false;
    return !name_is(a, "class");
}

// An href ends in one of four ways. An absolute address or an .asp page is kept as written (true);
// an empty value is dropped; a picture file gets the media placeholder; the rest get the link
// placeholder and a LinkReference. After a placeholder the answer is false even on an error, or
// the original attribute would be written behind it.
bool SourceCompiler::link_attribute(Win32File& file, uint32_t node, uint32_t element)
{
    std::string value = value_utf8(*this, node_unchecked(node));
    if (is_absolute_reference(value))
        return true;
    // Without a '?' find returns npos, and the minimum makes that the whole value. "a.asp?id=3"
    // gives the file part "a.asp", so the query cannot disturb the extension.
    std::string_view file_part(value.data(), std::min(value.find('?'), value.size()));
    std::string_view extension = extension_of(file_part);
    if (equals_nocase(extension, "asp"))
        return true;
    // An empty href leads nowhere: no placeholder, nothing to resolve.
    if (value.empty())
        return false;
    if (is_image_extension(extension)) {
        if (!write_bytes(file, MEDIA_LINK_PLACEHOLDER, 14))
            return false;
        // The position registered is six bytes before the end of the placeholder just written. If
        // its 14 bytes start at 100, the file stands at 114 and 108 is registered. It has to be
        // taken before anything else is written.
        int64_t position = file.position() - 6;
        std::string path = resolve(std::string(file_part), true);
        // The tests run from left to right, so a skipped or refused picture never reaches
        // add_image_reference. Whichever of them fails, the position is still registered, as an
        // empty picture, because the placeholder is already in the file.
        if (m_owner.skip_media || !inside_tree(path)
            || !m_owner.add_image_reference(
                path_from_utf8(path), uint32_t(position), m_main_text, 0, 0))
            leave_picture_empty(position);
        return false;
    }
    if (!write_bytes(file, LINK_PLACEHOLDER, 20))
        return false;
    LinkReference link;
    // Eleven bytes back from the end of the 20-byte placeholder: one that starts at 100 is
    // registered at 109.
    link.position = int32_t(file.position() - 11);
    link.in_text_stream = m_main_text ? 1 : 0;
    bool global = attribute_is_yes(element, "global");
    std::string decoded_text;
    bool references = false;
    // Decoding comes before the search for '#', since a numeric reference holds a '#' of its own.
    // In "caf&#233;.html#p" the raw text would be split inside the reference.
    if (value.find('&') != std::string::npos) {
        String in = path_from_utf8(value), decoded;
        in.select_all();
        (void)decode_char_references(in, decoded, false);
        references = !decoded.is_empty();
        if (references)
            decoded_text = path_to_utf8(decoded);
    }
    std::string_view text = references ? std::string_view(decoded_text) : std::string_view(value);
    size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        // A query behind the fragment is cut from the anchor. "a.html#p?x=1" has its '#' at 6 and
        // its '?' at 8, which leaves one character, "p".
        size_t query = text.find('?', hash + 1);
        link.anchor = utf16_of(std::string(text.substr(hash + 1,
            query == std::string_view::npos ? std::string_view::npos : query - hash - 1)));
    }
    // A global link is registered by its anchor name alone, with no url. anchor_element leaves the
    // url out for global anchors in the same way, so the two sides agree.
    if (!global) {
        std::string_view target = text.substr(0, std::min(hash, text.size()));
        target = target.substr(0, std::min(target.find('?'), target.size()));
        // A source names the same few files again and again.
        auto known = m_resolved_targets.find(target);
        // The key is the reference as the source gives it, not yet joined to a folder, so an entry
        // holds only while m_base stays the same.
        if (known == m_resolved_targets.end()) {
            std::string key(target);
            // The references were decoded above. Decoding here again would change a name whose
            // decoded text happens to look like a reference.
            String resolved = utf16_of(resolve(key, false));
            known = m_resolved_targets.emplace(std::move(key), std::move(resolved)).first;
        }
        link.url = known->second;
    }
    if (m_owner.add_link_reference(std::move(link)) < 0)
        set_error(ERR_ARRAY_MEMORY);
    return false;
}

bool SourceCompiler::image_attribute(Win32File& file, uint32_t node, uint32_t element)
{
    std::string value = value_utf8(*this, node_unchecked(node));
    if (starts_with_nocase(value, "oeb:"))
        return true;
    std::string name = folded(path_to_utf8(name_of(node_unchecked(node))));
    // The leading space parts the placeholder from what stands before it, and "lo" or "hi" marks
    // the variant: a hisrc is written as " hi" followed by the 16 bytes.
    const char* prefix = name == "losrc" ? " lo" : name == "hisrc" ? " hi" : " ";
    if (!write_bytes(file, prefix, uint32_t(std::strlen(prefix)))
        || !write_bytes(file, IMAGE_PLACEHOLDER, 16))
        return false;
    // Counted back from the end, so the length of the prefix does not matter.
    int64_t position = file.position() - 6;
    int32_t width = 0, height = 0;
    if (name == "src" && attribute_is_yes(element, "thumbnail")) {
        // std::atoi reads the leading number and gives 0 when there is none: "120px" is 120 and
        // "auto" is 0. A negative size is raised to 0 below.
        width = std::atoi(attribute_text(element, "width").c_str());
        height = std::atoi(attribute_text(element, "height").c_str());
        // A thumbnail asks for a box; no box given means none.
        width = std::max(width, 0);
        height = std::max(height, 0);
    }
    std::string path = resolve(value, true);
    if (m_owner.skip_media || !inside_tree(path)
        || !m_owner.add_image_reference(
            path_from_utf8(path), uint32_t(position), m_main_text, width, height))
        leave_picture_empty(position);
    return false;
}

// Registers the names of an element as link targets and answers whether its start tag is still to
// be written. A self-closing "a" that holds nothing but name, id, global or external has done its
// work once registered, so <a name="x"/> vanishes from the output, while <a name="x" title="t"/>
// is written.
bool SourceCompiler::anchor_element(Win32File& file, uint32_t node)
{
    const MarkupNode& e = node_unchecked(node);
    if (value_is(e, "form") || value_is(e, "input") || value_is(e, "select"))
        return true;
    bool write = !(value_is(e, "a") && e.self_closing);
    bool named = false;
    for (uint32_t i = 0; i < e.child_count(); ++i) {
        const MarkupNode& c = node_unchecked(e.child(i));
        if (c.kind != NODE_ATTRIBUTE)
            write = true;
        else if (name_is(c, "name") || name_is(c, "id"))
            named = true;
        else if (!name_is(c, "global") && !name_is(c, "external"))
            write = true;
    }
    if (!named)
        return write;
    bool global = attribute_is_yes(node, "global");
    bool publish = attribute_is_yes(node, "external") || value_is(e, "qst:frameset")
        || value_is(e, "qst:section");
    // The start tag is not written yet, so the anchor points in front of it, though behind any
    // style text keep_element has put out. An element with both a name and an id registers two
    // anchors at this one position.
    int64_t position = file.position();
    for (uint32_t i = 0; i < e.child_count(); ++i) {
        const MarkupNode& c = node_unchecked(e.child(i));
        if (c.kind != NODE_ATTRIBUTE || !(name_is(c, "name") || name_is(c, "id")))
            continue;
        std::string value = value_utf8(*this, c);
        // A name written as "#top" is registered as "top", the form link_attribute looks for once
        // it has cut a link at its '#'.
        if (!value.empty() && value[0] == '#')
            value.erase(0, 1);
        LinkFixup anchor;
        anchor.position = int32_t(position);
        anchor.in_text_stream = m_main_text ? 1 : 0;
        if (!global)
            anchor.url = m_base_url16;
        anchor.anchor = utf16_of(value);
        // A published anchor is needed once more below; the others go.
        if ((publish ? m_owner.add_link_target(anchor) : m_owner.add_link_target(std::move(anchor)))
            < 0)
            set_error(ERR_ARRAY_MEMORY);
        if (publish)
            (void)m_owner.add_external_anchor(anchor);
    }
    return write;
}

// Runs the element's steps in a fixed order: style text, structure, anchors, script. A step that
// answers false ends the chain, so an element refused by structure_element registers no anchors
// here, though its style text is already in the file.
bool SourceCompiler::keep_element(Win32File& file, uint32_t node)
{
    // The style step: the cascade's text before the start tag.
    if (m_styles.rule_count() != 0 && m_styles.apply_to_element(*this, node)) {
        ComputedStyle* style = m_styles.top_style_for(*this, node);
        if (style && !style->before_markup.is_empty())
            (void)write_bytes(file, reinterpret_cast<const char*>(style->before_markup.data()),
                style->before_markup.byte_length());
    }
    if (!structure_element(file, node))
        return false;
    if (!anchor_element(file, node))
        return false;
    if (value_is(node_unchecked(node), "script"))
        return script_element(file, node);
    return true;
}

// The style's opening text goes inside the element, right behind the start tag. A self-closing
// element has no inside and gets none.
void SourceCompiler::after_start_tag(MarkupTextWriter& writer, uint32_t node)
{
    if (!valid(node) || node_unchecked(node).self_closing || m_styles.style_depth() == 0)
        return;
    ComputedStyle* style = m_styles.top_style_for(*this, node);
    if (style && !style->open_markup.is_empty())
        writer.write_bytes(style->open_markup.data(), style->open_markup.byte_length(), false);
}

// Runs while the end tag is still unwritten, so the closing texts land inside the element. The
// dictionary handler is called for each valid node, before the kind is looked at.
void SourceCompiler::before_end_tag(Win32File* file, uint32_t node)
{
    if (!file || !valid(node))
        return;
    m_dictionary->before_end(*file, node);
    const MarkupNode& n = node_unchecked(node);
    if ((n.kind == NODE_ELEMENT || n.kind == NODE_END_TAG) && value_is(n, "form"))
        form_end(*file);
    // Narrower than the form test above: the closing style text belongs to an end tag, and a plain
    // element node gets none.
    if (n.kind != NODE_END_TAG || m_styles.style_depth() == 0)
        return;
    ComputedStyle* style = m_styles.top_style_for(*this, node);
    if (style && !style->close_markup.is_empty())
        (void)write_bytes(*file, reinterpret_cast<const char*>(style->close_markup.data()),
            style->close_markup.byte_length());
}

// Closes what keep_element and after_start_tag opened: the style's last text is written, its entry
// is popped, and section_end runs last, whether or not there was a style.
void SourceCompiler::after_end_tag(MarkupTextWriter& writer, uint32_t node)
{
    if (!valid(node))
        return;
    m_dictionary->after_end(writer, node);
    int8_t kind = node_unchecked(node).kind;
    if (kind != NODE_ELEMENT && kind != NODE_END_TAG)
        return;
    if (value_is(node_unchecked(node), "qst:pagebreak"))
        page_break_end(writer, node);
    if (m_styles.style_depth() != 0) {
        ComputedStyle* style = m_styles.top_style_for(*this, node);
        // The pop depends on a style being found for this very node. Popping for an element
        // without one would take away the style of an element around it.
        if (style) {
            if (!style->after_markup.is_empty())
                writer.write_bytes(
                    style->after_markup.data(), style->after_markup.byte_length(), false);
            (void)m_styles.pop_style();
        }
    }
    section_end(writer, node);
}

// Zero means success and also that there was nothing to do: no valid element, no id, or a book
// without an index builder. Another answer comes from define; it is kept as the compiler's error
// and returned as well.
int32_t SourceCompiler::register_element_id(uint32_t element, int32_t value, int32_t target)
{
    String id;
    if (!valid(element) || !get_attribute(element, attr_key("id"), id, false))
        return 0;
    IndexBuilder* index = m_owner.index_builder();
    if (!index)
        return 0;
    std::string bytes = path_to_utf8(id);
    int32_t answer = index->references().define(
        reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), value, target);
    if (answer != 0)
        set_error(answer);
    return answer;
}

} // namespace quil
