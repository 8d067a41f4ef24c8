// The source compiler's reading side and its compile loop: the source file
// read and its code page decided, the head's style sheets taken into the
// cascade, and the body written piece by piece through the hooks
// (source_links.cpp holds the handlers of links, anchors and pictures).
#include "publish/publisher/source_compiler.h"

#include "core/files/path_text.h"
#include "core/files/string_file.h"
#include "core/files/win32_file.h"
#include "core/text/code_page.h"
#include "markup/computed_style.h"
#include "markup/markup_writer.h"
#include "platform/sys/file_posix.h"
#include "publish/publisher/dictionary_markup.h"
#include "publish/publisher/publisher.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quil {

namespace {

// The hold list of the streaming parse: these are read whole, with their
// content, so that their handlers see the whole subtree.
const char* const HELD_ELEMENTS[] = {"tei-ms:entry", "idx:entry", "select", "textarea", "button",
    "qst:slave-frame", "script", "style", "idx:ext-subentry"};

// How much of a source the code-page probes read.
constexpr size_t PROBE_BYTES = 1 << 20;
// The text stream is written in many small pieces.
constexpr uint32_t OUTPUT_BUFFER_BYTES = 1 << 16;

std::string lower_ascii(std::string s)
{
    // The cast matters: a byte of 0x80 or more may be a negative char, and tolower is undefined
    // for negative values other than EOF.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Keeps the trailing slash: "a/b/c.html" gives "a/b/". A path without a slash gives ".", which has
// none, so a caller that appends a name must allow for both.
std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

String ascii(const char* text)
{
    String s(text, CODEPAGE_UTF8);
    s.select_all();
    return s;
}

// Case-folded search of an ASCII word in the text's bytes from at.
size_t find_nocase(const uint8_t* bytes, size_t length, const char* word, size_t at)
{
    // The bound i + n <= length keeps reads inside the buffer, which needs no terminating zero. A
    // text shorter than the word gives npos at once. Passing the word's own length as the text
    // length turns the search into a prefix test.
    size_t n = std::strlen(word);
    for (size_t i = at; i + n <= length; ++i) {
        size_t k = 0;
        while (k < n && std::tolower(bytes[i + k]) == std::tolower(uint8_t(word[k])))
            ++k;
        if (k == n)
            return i;
    }
    return std::string::npos;
}

bool is_ascii(const uint8_t* bytes, size_t length)
{
    // An empty text counts as ASCII.
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] >= 0x80)
            return false;
    return true;
}

// The short form of the head's declaration, <meta charset="...">, which
// pages of today use instead of the http-equiv one.
bool meta_charset(String& head)
{
    MarkupDocument probe;
    probe.lock_errors();
    probe.set_parse_mode(PARSE_HTML_HEAD);
    head.select_all();
    head.reset_cursor();
    (void)probe.parse(head);
    // Node 0 is the root, so the scan starts at 1. The first meta element with a non-empty charset
    // decides: if its name is not recognised the answer is false and later ones are not tried. The
    // page found is left on head, where the caller reads it.
    for (uint32_t i = 1; i < probe.node_count(); ++i) {
        const MarkupNode& n = probe.node_unchecked(i);
        String name;
        if (n.kind != NODE_ELEMENT || !probe.value_is(n, "meta")
            || !probe.get_attribute(i, ascii("charset"), name, false) || name.is_empty())
            continue;
        name.select_all();
        return MarkupDocument::charset_to_code_page(head, name) == 0
            && head.code_page() != CODEPAGE_UNKNOWN;
    }
    return false;
}

} // namespace

std::string lower_case_extension(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder name: "a.b/c" has its dot at 1 and its slash
    // at 3, so it has no extension. "x/Page.HTML" gives "html".
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return lower_ascii(path.substr(dot + 1));
}

void parse_style_flags(
    String& list, bool& bold, bool& italic, bool& underlined, bool& inactive, bool& numbered)
{
    bold = italic = underlined = inactive = numbered = false;
    // The added comma ends the last word too, so the loop needs no separate step for it. "Bold,
    // italic" becomes "Bold, italic," and yields "Bold" and " italic", which are then trimmed and
    // lowered. An empty list yields one empty word that sets nothing.
    std::string words = path_to_utf8(list) + ",";
    size_t start = 0;
    for (size_t comma; (comma = words.find(',', start)) != std::string::npos; start = comma + 1) {
        std::string word = words.substr(start, comma - start);
        size_t a = word.find_first_not_of(" \t\r\n");
        size_t b = word.find_last_not_of(" \t\r\n");
        // When a is found, b is too, so testing a alone is enough. A word of blanks only becomes
        // empty and matches no flag.
        word = a == std::string::npos ? std::string() : lower_ascii(word.substr(a, b - a + 1));
        if (word == "bold")
            bold = true;
        else if (word == "italic")
            italic = true;
        else if (word == "underlined")
            underlined = true;
        else if (word == "inactive")
            inactive = true;
        else if (word == "numbered")
            numbered = true;
    }
    list.clear_condition();
}

SourceCompiler::SourceCompiler(Publisher& owner)
    : m_owner(owner)
    , m_dictionary(std::make_unique<DictionaryMarkup>(*this, owner))
{
    m_base_path.assign_utf16(u"");
}

// Defined here because the header only forward-declares DictionaryMarkup, and the unique_ptr needs
// the complete type to delete it.
SourceCompiler::~SourceCompiler() = default;

// Refreshes everything derived from the path together. Resolved link targets are dropped because
// they were worked out against the old base, and m_tree_real is emptied so that inside_tree
// resolves the folder again on its next call. If the path cannot be made absolute, m_base stays as
// given, less its fragment.
void SourceCompiler::set_base_path(const String& path, int32_t source_kind)
{
    m_base_path = path;
    m_source_kind = source_kind;
    m_resolved_targets.clear();
    m_base = path_to_utf8(path);
    size_t hash = m_base.find('#');
    if (hash != std::string::npos)
        m_base.resize(hash);
    std::string full;
    if (!m_base.empty() && platform::path_full(m_base, full))
        m_base = full;
    m_base_url16 = path_from_utf8(m_base);
    m_base_url16.convert_to(CODEPAGE_UTF16);
    m_base_url16.select_all();
    m_tree_real.clear();
}

// Relies on m_source_kind, so set_base_path must come first. A text that already has a code page
// keeps it, a declared page comes next, and the system's ANSI page is the last resort. The cursor
// is put back to the start for the parse that follows.
void SourceCompiler::detect_encoding(String& text)
{
    if (!text.ok())
        return;
    text.reset_cursor();
    if (text.code_page() != CODEPAGE_UNKNOWN)
        return;
    const uint8_t* bytes = text.data();
    size_t length = text.byte_length();
    if (m_source_kind == SOURCE_KIND_PLAIN) {
        text.set_code_page(system_ansi_code_page());
        return;
    }
    if (m_source_kind == SOURCE_KIND_SERVER_PAGE) {
        // The directive counts only when "<%@" is the very start of the text. Limiting the first
        // search to 3 bytes makes it a prefix test; the second search starts after those bytes.
        size_t at = length >= 3 && find_nocase(bytes, 3, "<%@", 0) == 0
            ? find_nocase(bytes, length, "codepage=", 3)
            : std::string::npos;
        if (at != std::string::npos) {
            // 9 is the length of "codepage=", so i stands on the first byte of the value.
            size_t i = at + 9;
            if (i < length && std::isdigit(bytes[i])) {
                int64_t number = 0;
                // The limit on number keeps a long run of digits from overflowing: the largest
                // value that can come out is 9999999, which fits int32_t. 65001 is read whole in
                // five steps.
                while (i < length && std::isdigit(bytes[i]) && number < 1000000)
                    number = number * 10 + (bytes[i++] - '0');
                (void)MarkupDocument::is_known_code_page(text, int32_t(number));
            } else {
                uint8_t quote = i < length && (bytes[i] == '"' || bytes[i] == '\'') ? bytes[i] : 0;
                // A quoted name runs to its matching quote and may hold blanks; an unquoted one
                // ends at the first blank. Either also stops at "%" or ">", so a missing closing
                // quote cannot run past the directive's end. With no quote, quote is 0 and a zero
                // byte ends the name.
                size_t start = quote ? i + 1 : i, end = start;
                while (end < length && bytes[end] != quote && bytes[end] != '%' && bytes[end] != '>'
                    && (quote || !std::isspace(bytes[end])))
                    ++end;
                String name(
                    std::string(reinterpret_cast<const char*>(bytes) + start, end - start).c_str(),
                    CODEPAGE_UTF8);
                name.select_all();
                (void)MarkupDocument::charset_to_code_page(text, name);
            }
        }
    } else {
        // The encoding probe, then the HTML head, then an XML declaration
        // without an encoding, which means UTF-8.
        // The declarations stand before the body: the probes read the
        // start of the text only, so a large body costs them nothing.
        String head;
        head.assign(bytes, uint32_t(std::min<size_t>(length, PROBE_BYTES)), CODEPAGE_UNKNOWN);
        // The order is the priority: the first probe that leaves a code page on head ends the
        // loop. Each mode gets a fresh document, so no nodes of an earlier probe are mistaken for
        // its own.
        for (int32_t mode :
            {PARSE_XML_PROLOG_ENCODING, PARSE_HTML_HEAD_CHARSET, PARSE_XML_PROLOG}) {
            if (head.code_page() != CODEPAGE_UNKNOWN)
                break;
            MarkupDocument probe;
            probe.lock_errors();
            probe.set_parse_mode(mode);
            head.select_all();
            head.reset_cursor();
            (void)probe.parse(head);
            // The first two modes deliver their answer through head's code page; only the last
            // needs its nodes examined.
            if (mode != PARSE_XML_PROLOG)
                continue;
            for (uint32_t i = 1; i < probe.node_count(); ++i) {
                const MarkupNode& n = probe.node_unchecked(i);
                if (n.kind != NODE_DECLARATION)
                    continue;
                // Read at its place in the text, after its "<".
                size_t at = n.start_offset;
                // head is a prefix of text, so a node offset found in head is valid in bytes. The
                // length test comes first so that the four-byte comparison stays inside the text.
                if (at + 4 <= length && find_nocase(bytes + at, 4, "?xml", 0) == 0) {
                    head.set_code_page(CODEPAGE_UTF8);
                    break;
                }
            }
        }
        if (head.code_page() == CODEPAGE_UNKNOWN)
            (void)meta_charset(head);
        // Only the code page is carried over from the probed copy; the text's own bytes are
        // untouched.
        if (head.code_page() != CODEPAGE_UNKNOWN)
            text.set_code_page(head.code_page());
        text.clear_condition();
    }
    if (text.code_page() == CODEPAGE_UNKNOWN)
        text.set_code_page(system_ansi_code_page());
    text.reset_cursor();
}

bool SourceCompiler::load_source(
    const String& path, String& text, int32_t& code_page, int32_t wanted_code_page)
{
    std::string p = path_to_utf8(path);
    // The fragment is cut before the extension is taken: "a/Page.HTM#top" gives "htm", where the
    // whole path would give "htm#top" and be treated as a plain file.
    std::string extension = lower_case_extension(p.substr(0, std::min(p.find('#'), p.size())));
    int32_t kind = SOURCE_KIND_PLAIN;
    if (extension == "html" || extension == "htm" || extension == "xml")
        kind = SOURCE_KIND_MARKUP;
    else if (extension == "asp")
        kind = SOURCE_KIND_SERVER_PAGE;
    // Must precede detect_encoding, which chooses its probes by the source kind stored here.
    set_base_path(path, kind);
    load_text_file(text, path, clone_byte_filter());
    if (!text.ok()) {
        set_error(ERR_READ);
        return false;
    }
    detect_encoding(text);
    // Reports the page the source was read in, taken before any conversion below. compile wants
    // this value as its code_page, while the text carries the page converted to.
    code_page = text.code_page() == CODEPAGE_UNKNOWN ? system_ansi_code_page() : text.code_page();
    // ASCII reads the same in every page the book can be written in: it
    // needs no conversion (and no second and third copy of the text).
    if (text.ok() && wanted_code_page != -1 && wanted_code_page != text.code_page()
        && (wanted_code_page == CODEPAGE_UTF8 || wanted_code_page == CODEPAGE_WINDOWS_1252)
        && text.code_page() != CODEPAGE_UTF16 && is_ascii(text.data(), text.byte_length()))
        text.set_code_page(wanted_code_page);
    if (text.ok() && wanted_code_page != -1 && wanted_code_page != text.code_page()) {
        // Conversions go through UTF-16, the common form from which either branch below encodes
        // the wanted page.
        if (!text.convert_to(CODEPAGE_UTF16)) {
            set_error(SRC_ERR_CONVERSION);
            return false;
        }
        // Windows-1252 cannot hold every character. Those it lacks are written as character
        // references, which raises a warning and does not fail the load.
        if (wanted_code_page == CODEPAGE_WINDOWS_1252) {
            String converted;
            if (encode_cp1252_with_references(text, converted))
                set_warning(SRC_WARN_CHARACTER_REFERENCES);
            if (!converted.ok()) {
                set_error(SRC_ERR_CONVERSION);
                return false;
            }
            converted.set_code_page(CODEPAGE_WINDOWS_1252);
            text = std::move(converted);
        } else if (!text.convert_to(wanted_code_page)) {
            set_error(SRC_ERR_CONVERSION);
            return false;
        }
    }
    text.reset_cursor();
    return text.ok();
}

std::string SourceCompiler::element_name(uint32_t node) const
{
    const MarkupNode& n = node_unchecked(node);
    return lower_ascii(path_to_utf8(value_of(n)));
}

std::string SourceCompiler::attribute_text(uint32_t element, const char* name) const
{
    // An absent attribute and an empty one both give ""; attribute_string tells them apart through
    // present.
    String out;
    if (!get_attribute(element, ascii(name), out, false))
        return {};
    return path_to_utf8(out);
}

String SourceCompiler::attribute_string(uint32_t element, const char* name, bool& present) const
{
    String out;
    present = get_attribute(element, ascii(name), out, false);
    if (!present)
        return String(u"");
    out.select_all();
    return out;
}

std::string SourceCompiler::tree_folder() const
{
    return m_source_tree.is_empty() ? folder_of(m_base) : path_to_utf8(m_source_tree);
}

bool SourceCompiler::write_bytes(Win32File& file, const char* bytes, uint32_t length)
{
    // A zero length succeeds without touching the file. A short write counts as a failure and is
    // recorded on the compiler, as compile's own callers of the writer expect.
    if (length != 0 && file.write(bytes, length) != length) {
        set_error(MARKUP_ERR_WRITE);
        return false;
    }
    return true;
}

// Compares resolved paths, so ".." and symbolic links cannot make an outside file look like an
// inside one. A refused path is also reported to the publisher. The resolved folder is kept until
// set_base_path clears it.
bool SourceCompiler::inside_tree(const std::string& path)
{
    if (m_tree_real.empty()) {
        if (!platform::path_real(tree_folder(), m_tree_real))
            m_tree_real = "/nonexistent-tree";
        // The closing slash makes the prefix end at a folder boundary. Without it,
        // "/src/book-2/a.png" would pass for a file inside "/src/book".
        if (m_tree_real.back() != '/')
            m_tree_real += '/';
    }
    std::string real;
    // A file that is not there is not read either: only its place counts.
    if (!platform::path_real(path, real) && !platform::path_full(path, real))
        real.clear();
    if (!real.empty() && real.compare(0, m_tree_real.size(), m_tree_real) == 0)
        return true;
    m_owner.notice_condition(SRC_COND_OUTSIDE_TREE, path);
    return false;
}

void SourceCompiler::find_style_sheet(
    const String& href, int32_t code_page, int32_t target_code_page)
{
    std::string path = resolve(path_to_utf8(href), true);
    std::string chosen;
    // The reference is used only if it resolves to an existing .css file; otherwise the source
    // folder's single style sheet takes its place. Either choice must still pass inside_tree.
    if (!path.empty() && lower_case_extension(path) == "css" && platform::file_exists(path))
        chosen = path;
    else // the one style sheet of the source's folder, when it holds one
        chosen = m_owner.style_sheets().only_style_sheet(folder_of(m_base));
    if (chosen.empty() || !inside_tree(chosen))
        return;
    // The book's other sources have read it already, as a rule.
    if (const StyleSheet* sheet
        = m_owner.style_sheets().sheet(chosen, code_page, target_code_page)) {
        // The publisher's sheet is shared and const, so its rules are copied into this source's
        // cascade. Its error is carried over as well, or a fault found when another source read it
        // would go unseen here.
        m_styles.append_rules(*sheet);
        if (sheet->error() != 0)
            m_styles.set_error(sheet->error());
        return;
    }
    (void)m_styles.load_file(path_from_utf8(chosen), code_page, target_code_page);
}

// Works in two passes over one cursor: pieces up to the body tag feed the cascade, then each body
// piece is parsed, marked, written through the hooks and cleared. Nothing goes to output until a
// body is found. Recoverable markup errors do not stop it, so the caller must also look at
// error(), for which counts_as_compiled exists.
bool SourceCompiler::compile(Win32File& output, String& text, int32_t code_page,
    bool write_body_tag, bool keep_scripts, bool keep_comments)
{
    if (!text.ok())
        return false;
    m_text_code_page = text.code_page();
    set_parse_mode(PARSE_INCREMENTAL);
    for (const char* name : HELD_ELEMENTS)
        if (!add_capture_name(ascii(name))) {
            set_error(ERR_ARRAY_MEMORY);
            return false;
        }
    text.reset_cursor();
    auto first_node = [this]() -> uint32_t {
        const MarkupNode& root = node_unchecked(0);
        return root.child_count() ? root.child(0) : NO_NODE;
    };
    // A piece larger than the limit is a held element that grew too far.
    auto piece_too_large = [&](uint32_t before) {
        // After a parse, NO_POSITION means the text is used up, so it stands for the full length;
        // the cursor lambda below reads the same value as 0, for a starting point. Testing after >
        // before first keeps the unsigned subtraction from wrapping. A piece of exactly 64 MiB
        // passes, one byte more fails.
        uint32_t after = text.cursor() == NO_POSITION ? text.byte_length() : text.cursor();
        if (after > before && after - before > SRC_HELD_PIECE_LIMIT) {
            set_error(SRC_ERR_PIECE_TOO_LARGE);
            return true;
        }
        return false;
    };
    auto cursor = [&]() { return text.cursor() == NO_POSITION ? 0u : text.cursor(); };

    // Head phase: style sheets into the cascade, everything else forgotten.
    bool body = false;
    for (bool end = false; !end && !body;) {
        uint32_t before = cursor();
        end = parse(text);
        if (piece_too_large(before) || error() == MARKUP_ERR_CANCELLED)
            return false;
        uint32_t first = first_node();
        if (first != NO_NODE && node_unchecked(first).kind == NODE_ELEMENT) {
            std::string name = element_name(first);
            // Leaves before clear(), so the body element is still in the document when
            // write_body_tag asks for it below.
            if (name == "body") {
                body = true;
                break;
            }
            if (name == "link") {
                std::string rel = lower_ascii(attribute_text(first, "rel"));
                std::string type = lower_ascii(attribute_text(first, "type"));
                String href;
                if ((rel == "stylesheet" || type == "text/css")
                    && get_attribute(first, ascii("href"), href, false) && !href.is_empty())
                    find_style_sheet(href, code_page, text.code_page());
            } else if (name == "style") {
                String joined;
                const MarkupNode& style = node_unchecked(first);
                for (uint32_t i = 0; i < style.child_count(); ++i) {
                    const MarkupNode& c = node_unchecked(style.child(i));
                    // The tag's attributes are among its children and must not reach the style
                    // parser. Everything else that is not an element is joined in document order.
                    if (c.kind != NODE_ATTRIBUTE && c.kind != NODE_ELEMENT)
                        joined.append(value_of(c));
                }
                joined.select_all();
                (void)m_styles.parse_text(joined);
            }
        }
        // Dropping the piece bounds memory and makes the next piece's first node the root's first
        // child again, which first_node relies on.
        clear();
    }
    if (error() == MARKUP_ERR_CANCELLED)
        return false;
    if (!body) {
        set_error(SRC_ERR_NO_BODY);
        return false;
    }

    output.set_write_buffer(OUTPUT_BUFFER_BYTES);
    // Switches buffering off on every way out, early returns included. It is declared before the
    // writer, so it is destroyed after it.
    struct Unbuffer {
        Win32File& file;
        ~Unbuffer() { file.set_write_buffer(0); }
    } unbuffer {output};
    MarkupTextWriter writer(&status(), &output, text.code_page(), TEXT_STREAM_WRITE_OPTIONS);
    writer.set_after_space(false);
    if (write_body_tag)
        write_node(writer, 0);
    // The body tag's piece is dropped even when it was not written, so the loop below starts with
    // the content.
    clear();
    writer.set_after_space(true);

    for (bool end = false; !end;) {
        uint32_t before = cursor();
        end = parse(text);
        if (piece_too_large(before) || error() == MARKUP_ERR_CANCELLED)
            return false;
        uint32_t first = first_node();
        // The closing body tag ends the work, and text after it is not read. A source without one
        // runs to the end of its text.
        if (first != NO_NODE && node_unchecked(first).kind == NODE_END_TAG
            && value_is(node_unchecked(first), "body"))
            break;
        // Marking must precede write_node, which leaves out marked nodes. Node 0 is the root and
        // is never marked.
        for (uint32_t i = 1; i < node_count(); ++i) {
            MarkupNode& n = node_unchecked(i);
            if ((n.kind == NODE_DECLARATION && !keep_comments)
                || (n.kind == NODE_ELEMENT && !keep_scripts && value_is(n, "script")))
                n.mark = MARK_SKIP;
        }
        write_node(writer, 0);
        clear();
        // Only a failed write ends the loop here; other errors stay recorded while the remaining
        // pieces are still written.
        if (error() == MARKUP_ERR_WRITE)
            return false;
    }
    text.clear_condition();
    // The buffer is flushed here explicitly so that a failed last write shows in the result; the
    // destructor of unbuffer could not report it.
    return write_bytes(output, " ", 1) && output.write_pending();
}

} // namespace quil
