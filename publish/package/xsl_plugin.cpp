// The XSL transform plugin, its stylesheet includes and the checksum
// marker of stylesheet files.
#include "publish/package/xsl_plugin.h"

#include <fstream>

#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "markup/markup_document.h"
#include "markup/markup_query.h"
#include "markup/msxml_support.h"
#include "platform/sys/save_file.h"
#include "publish/package/build_process.h"
#include "publish/package/package_document.h"
#include "publish/package/package_text.h"

namespace quil {

namespace {

// Applies XSL stylesheets to package steps through MSXML and works out which files a step reads
// and writes. parse_step gives check and run the same paths and output kind; check declares them,
// and run loads the stylesheet, merges markup embedded in the step, transforms and saves. init has
// to create m_stylesheet before run, which reuses it, while the source gets a new DOM per run.
// StylesheetIncludes separately follows includes and imports to list them as dependencies. The
// checksum functions compare a marker inside a stylesheet file with a CRC mixed with this
// process-wide key, and check records the outcome in m_all_verified.
uint32_t g_checksum_key = DEFAULT_STYLESHEET_CHECKSUM_KEY;

// The stylesheet a step without a stylesheet file starts from.
std::u16string base_stylesheet()
{
    // It holds no templates; merge_embedded appends the step's add-to-xsl children to it.
    // parse_step refuses a step with neither a stylesheet nor add-to-xsl, so it is not run bare.
    return std::u16string(u"<xsl:stylesheet xmlns:qst=\"") + QST_NAMESPACE
        + u"\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\" "
          u"xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:idx=\""
        + IDX_NAMESPACE + u"\"><xsl:output method=\"xml\"/></xsl:stylesheet>";
}

// The common reflected CRC-32: "123456789" gives CBF43926 in hex.
uint32_t crc32(const std::string& bytes)
{
    static uint32_t table[256];
    // The initialiser of this static fills the table on the first call, and C++ runs it once even
    // if several threads arrive together.
    static bool made = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)made;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool element_is(const MarkupDocument& doc, uint32_t node, const char16_t* name)
{
    const MarkupNode& n = doc.node_unchecked(node);
    return n.kind == NODE_ELEMENT && doc.value_equals(n, String(name));
}

// A missing and an empty attribute both return an empty string. Callers that must tell them apart,
// as parse_step does for an input's href and an output's id, pass present.
std::u16string attribute(
    const MarkupDocument& doc, uint32_t node, const char16_t* name, bool* present = nullptr)
{
    String value;
    bool has = doc.get_attribute(node, String(name), value, false);
    if (present)
        *present = has;
    return has ? utf16_of(value) : std::u16string();
}

// An href as the path of a local file: percent-decoded, resolved against
// base (a file), with "/" separators.
bool local_path(std::u16string& path, const String& base)
{
    String p = percent_decoded(string_of(path));
    // On failure path keeps its old text.
    if (!resolve_against(p, base))
        return false;
    path = utf16_of(p);
    return true;
}

std::u16string extension_of(const std::u16string& path)
{
    size_t slash = path.find_last_of(u"/\\");
    size_t dot = path.rfind(u'.');
    // A dot before the last slash belongs to a folder name: "v1.2/page" has no extension,
    // "v1.2/page.html" has "html".
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

// The encoding the result names: its XML declaration's, else the
// stylesheet's xsl:output's; empty when neither names one.
std::u16string named_encoding(const std::u16string& result, XmlDocument& stylesheet)
{
    if (result.rfind(u"<?xml", 0) == 0) {
        size_t end = result.find(u"?>");
        size_t at = result.find(u"encoding=");
        // "encoding=" has 9 characters, so the quote is at at + 9 and the name starts at at + 10.
        // For encoding="utf-8" the length close - at - 10 is 5. Comparing with end keeps a match
        // in the body from being taken for the declaration's.
        if (at != std::u16string::npos && at < end && at + 10 < result.size()) {
            char16_t quote = result[at + 9];
            size_t close = result.find(quote, at + 10);
            if (close != std::u16string::npos && close < end)
                return result.substr(at + 10, close - at - 10);
        }
    }
    XmlElement root;
    if (stylesheet.get_document_element(root) != XML_S_OK)
        return {};
    XmlNode child;
    // Looks only at direct children of the root and takes the first xsl:output that has an
    // encoding; one without it does not end the search.
    for (XmlResult r = root.first_child(child); r == XML_S_OK && child;
         r = child.next_sibling(child)) {
        std::u16string name;
        XmlElement element;
        if (child.node_name(name) != XML_S_OK || name != u"xsl:output"
            || child.query_element(element) != XML_S_OK)
            continue;
        XmlVariant value;
        if (element.get_attribute(u"encoding", value) == XML_S_OK && value.vt == VT_BSTR)
            return value.text;
    }
    return {};
}

// The text in the code page; a character the page cannot hold becomes a
// character reference.
bool encode_result(const std::u16string& text, int32_t code_page, std::string& out)
{
    // UTF-8 can hold any character, so no character references are needed.
    if (code_page == CODEPAGE_UTF8) {
        out = xml_utf8_from_utf16(text);
        return true;
    }
    String whole = string_of(text);
    // The whole text is tried first; the slower pass below runs only when something in it does not
    // fit the code page.
    if (whole.convert_to(code_page) && whole.condition() != COND_LOSSY) {
        out.assign(reinterpret_cast<const char*>(whole.range_data()), whole.range_byte_length());
        return true;
    }
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        // A surrogate pair is converted as one unit, because neither half is a character by
        // itself.
        size_t n = i + 1 < text.size() && text[i] >= 0xD800 && text[i] < 0xDC00 ? 2 : 1;
        String one = string_of(std::u16string_view(text).substr(i, n));
        if (one.convert_to(code_page) && one.condition() != COND_LOSSY) {
            out.append(reinterpret_cast<const char*>(one.range_data()), one.range_byte_length());
        } else {
            // Joins the pair into its code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, written as "&#128512;".
            uint32_t c = n == 2
                ? 0x10000 + ((uint32_t(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00)
                : text[i];
            out += "&#" + std::to_string(c) + ";";
        }
        // Skips the second half of a pair; the loop itself adds the other 1.
        i += n - 1;
    }
    return true;
}

} // namespace

// Affects marker values computed from now on. A marker made under another key no longer matches.
void set_stylesheet_checksum_key(uint32_t key)
{
    g_checksum_key = key;
}

// The eight digit places must hold zero bytes, not "0" characters, as stylesheet_is_verified
// prepares them.
uint32_t stylesheet_marker_value(const std::string& bytes_with_zero_digits)
{
    return crc32(bytes_with_zero_digits) ^ g_checksum_key;
}

// Looks for "[[CHECKSUM:", eight upper-case hex digits and "]]" in the file's raw bytes. A file
// that cannot be read or has no such marker gives false.
bool stylesheet_is_verified(const String& path)
{
    std::ifstream in(path_to_utf8(path), std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad())
        return false;
    static const std::string OPEN = "[[CHECKSUM:";
    for (size_t at = bytes.find(OPEN); at != std::string::npos; at = bytes.find(OPEN, at + 1)) {
        size_t digits = at + OPEN.size();
        // Eight digits and two brackets make the 10 bytes needed. An opening without its "]]" in
        // the right place is passed over; the first one that has it decides the answer.
        if (digits + 10 > bytes.size() || bytes.compare(digits + 8, 2, "]]") != 0)
            continue;
        uint32_t value = 0;
        bool good = true;
        for (size_t k = 0; k < 8 && good; ++k) {
            char c = bytes[digits + k];
            good = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
            // Takes four bits per digit, first digit highest: "0000001F" gives 31. After a bad
            // character the value is meaningless, but good is then false and it is not used.
            value = value << 4 | uint32_t(c <= '9' ? c - '0' : c - 'A' + 10);
        }
        if (!good)
            return false;
        // The digits cannot be part of their own checksum, so they are blanked in a copy; the rest
        // of the file, brackets included, counts.
        std::string zeroed = bytes;
        for (size_t k = 0; k < 8; ++k)
            zeroed[digits + k] = '\0';
        return stylesheet_marker_value(zeroed) == value;
    }
    return false;
}

// ---- stylesheet includes ----------------------------------------------------------------

bool StylesheetIncludes::scan(const String& path)
{
    // Records a stylesheet and, depth first, those it includes or imports. A path already in
    // m_index returns at once, and since the path is entered before its includes are read,
    // stylesheets that include each other do not recurse forever.
    std::u16string key = utf16_of(path);
    if (m_index.count(key))
        return true;
    // m_paths, m_ranges and m_listing are parallel and share this index, so they must grow
    // together.
    uint32_t index = uint32_t(m_paths.size());
    m_index.emplace(key, index);
    m_paths.push_back(key);
    m_ranges.push_back({});
    m_listing.push_back(0);
    MarkupDocument doc;
    doc.set_target_code_page(CODEPAGE_UTF16);
    (void)doc.load_file(string_of(key), PARSE_XML);
    if (!doc.ok())
        return false;
    GrowArray<uint32_t> hrefs;
    if (markup_select(doc, String(u"//xsl:include/@href|//xsl:import/@href"), 0, hrefs) != 0)
        return false;
    // Collected locally because the nested scans append their own edges to m_edges meanwhile.
    // Adding these afterwards keeps one file's children side by side, as its range requires.
    std::vector<uint32_t> included;
    for (uint32_t i = 0; i < hrefs.count(); ++i) {
        String value;
        if (!doc.inner_text(hrefs.at(i), value, CODEPAGE_UTF16, true))
            return false;
        std::u16string child = utf16_of(value);
        // An include is resolved against the stylesheet that names it, not against the package.
        // One that is empty or fails to load makes the whole scan fail.
        if (child.empty() || !local_path(child, string_of(key)) || child.empty()
            || !scan(string_of(child)))
            return false;
        included.push_back(m_index.at(child));
    }
    // If a includes b and c, and b includes d, then m_edges ends as d, b, c: b has the range 0 to
    // 1 and a has 1 to 3. The end is exclusive.
    m_ranges[index] = {int32_t(m_edges.size()), int32_t(m_edges.size() + included.size())};
    m_edges.insert(m_edges.end(), included.begin(), included.end());
    return true;
}

// Lists a stylesheet and then what it includes, depth first. One reached through two different
// parents is listed twice.
bool StylesheetIncludes::list_from(
    uint32_t index, ChunkArray<BuildFileEntry>& list, bool skip_itself)
{
    // scan stores no negative start, so a negative one means that the range was not filled in.
    if (index >= m_ranges.size() || m_ranges[index].first < 0)
        return false;
    if (!skip_itself) {
        BuildFileEntry e;
        e.kind = BUILD_FILE_DEPENDENCY;
        e.path = string_of(m_paths[index]);
        if (list.append(e) < 0)
            return false;
    }
    // Marks the files on the current path of the walk only. The mark comes off again below, even
    // after a failure, so that the next walk starts without marks.
    m_listing[index] = 1;
    bool ok = true;
    for (int32_t k = m_ranges[index].first; ok && k < m_ranges[index].end; ++k) {
        uint32_t child = m_edges[size_t(k)];
        // A cycle is not an error: the edge is skipped and its two ends are noted. With several
        // cycles the last one found stays.
        if (m_listing[child]) {
            // Stylesheets that include each other: the walk ends here.
            m_cycle_from = m_paths[index];
            m_cycle_to = m_paths[child];
            continue;
        }
        ok = list_from(child, list, false);
    }
    m_listing[index] = 0;
    return ok;
}

// The path must have been scanned before and be spelled the same way, since m_index is searched by
// its text. skip_itself concerns this path alone; the files below it are still listed.
bool StylesheetIncludes::list_dependencies(
    const String& path, ChunkArray<BuildFileEntry>& list, bool skip_itself)
{
    auto found = m_index.find(utf16_of(path));
    return found != m_index.end() && list_from(found->second, list, skip_itself);
}

// A flag of 0 leaves the stylesheet itself out of the list. The cycle fields are cleared first, so
// afterwards they speak of this call only, while earlier scans stay in m_index and are reused.
bool StylesheetIncludes::add_included(
    const String& path, ChunkArray<BuildFileEntry>& list, uint32_t flag)
{
    m_cycle_from.clear();
    m_cycle_to.clear();
    return scan(path) && list_dependencies(path, list, flag == 0);
}

// ---- the plugin ------------------------------------------------------------------------------

bool XslPlugin::create_xml_dom(XmlDocument& dom)
{
    // Takes the first of the two classes that can be created, trying the specific version before
    // the general name.
    for (const char16_t* name : {u"Msxml2.DOMDocument.4.0", u"Msxml2.DOMDocument"}) {
        XmlClassId id;
        if (xml_failed(xml_class_from_prog_id(name, id))
            || xml_failed(XmlDocument::create_instance(id, CLSCTX_INPROC_SERVER, dom)))
            continue;
        auto properties = dom.dispatch();
        // With async off, load returns only when the document is complete, which run relies on
        // when it tests loaded right after. With validateOnParse off, the parser does not validate
        // against a DTD or schema. A property that cannot be set is passed over.
        for (const char16_t* property : {u"async", u"validateOnParse"}) {
            int32_t dispid = 0;
            XmlVariant off = XmlVariant::from_bool(false);
            if (properties && !xml_failed(properties->get_id_of_name(property, dispid)))
                (void)properties->invoke(dispid, DISPATCH_PROPERTYPUT, &off, nullptr);
        }
        return true;
    }
    return false;
}

bool XslPlugin::init()
{
    return create_xml_dom(m_stylesheet);
}

// Drops the stylesheet DOM, so init has to be called again before another run.
bool XslPlugin::release()
{
    m_stylesheet.reset();
    return true;
}

void XslPlugin::log_file(BuildStep& step, const String& path, int32_t which)
{
    m_reporter->report(this, &step, REPORT_INFORMATION, build_file_message(path, which));
}

// When the code has no text, only the file message is reported.
void XslPlugin::log_com_error(BuildStep& step, XmlResult code, const String& path)
{
    log_file(step, path, 0);
    String text;
    if (com_error_text(text, code))
        m_reporter->report(this, &step, REPORT_ERROR, text);
}

// source_name may also be a label, as for XML embedded in the step, which has no path.
void XslPlugin::report_parse_error(BuildStep& step, XmlDocument& dom, const String& source_name)
{
    log_file(step, source_name, 1);
    DomDocumentRef ref;
    ref.document() = dom;
    String text;
    if (dom_parse_error_text(ref, text))
        m_reporter->report(this, &step, REPORT_ERROR, text);
}

// Reads the step's input, stylesheet and output children, each allowed once, and falls back to
// attributes of the step element for what they leave open. The output parameters are set only at
// the very end, so a false return leaves them untouched.
bool XslPlugin::parse_step(BuildStep& step, String& input_path, String& input_idref,
    String& stylesheet_path, String& output_path, String& output_id, int32_t& output_kind)
{
    const MarkupDocument& doc = *step.step_document;
    uint32_t element = uint32_t(step.step_element);
    std::u16string input, idref, sheet, output, id, media;
    bool have_input = false, have_sheet = false, have_output = false, have_embedded = false;
    bool empty_id = false;
    const MarkupNode& e = doc.node_unchecked(element);
    for (uint32_t i = 0; i < e.child_count(); ++i) {
        uint32_t c = e.child(i);
        if (!doc.valid(c))
            continue;
        bool present = false;
        if (element_is(doc, c, u"input")) {
            if (have_input)
                return false;
            have_input = true;
            input = attribute(doc, c, u"href", &present);
            idref = attribute(doc, c, u"idref");
            // An input names its file by an href, or by an idref that the
            // run turns into one.
            if ((present && input.empty()) || (!present && idref.empty()))
                return false;
        } else if (element_is(doc, c, u"stylesheet")) {
            if (have_sheet)
                return false;
            have_sheet = true;
            sheet = attribute(doc, c, u"href");
            if (sheet.empty())
                return false;
        } else if (element_is(doc, c, u"output")) {
            if (have_output)
                return false;
            have_output = true;
            output = attribute(doc, c, u"href");
            media = attribute(doc, c, u"media-type");
            id = attribute(doc, c, u"id", &present);
            // An output with id="" asks for no id, which keeps the step's own id from being used
            // below.
            empty_id = present && id.empty();
        } else if (element_is(doc, c, u"add-to-xsl")) {
            have_embedded = true;
        }
    }
    // A step needs a stylesheet file, an add-to-xsl child, or both.
    if (!have_sheet) {
        sheet = attribute(doc, element, u"stylesheet");
        if (sheet.empty() && !have_embedded)
            return false;
    }
    // An input child that has only an idref leaves input empty; the step's href is not used in its
    // place.
    if (!have_input)
        input = attribute(doc, element, u"href");
    if (id.empty() && !empty_id)
        id = attribute(doc, element, u"id");
    int32_t kind = XSL_OUTPUT_OPEN;
    // Prefix and length together make an exact match that ignores case. "text/html; charset=utf-8"
    // is longer than 9 characters and leaves the kind open.
    if (!media.empty())
        kind = has_prefix_nocase(media, u"text/html") && media.size() == 9 ? XSL_OUTPUT_HTML
            : has_prefix_nocase(media, u"text/xml") && media.size() == 8   ? XSL_OUTPUT_XML
                                                                           : XSL_OUTPUT_OPEN;
    // Without an output href the name comes from the input: "text/a.xml" with no media type
    // becomes "text/a.html". With no input either, it is built from the cache folder and the id,
    // so both must be present.
    if (output.empty()) {
        if (kind == XSL_OUTPUT_OPEN)
            kind = XSL_OUTPUT_HTML;
        if (!input.empty()) {
            output = without_extension(input);
        } else {
            if (step.cache_folder.is_empty() || id.empty())
                return false;
            output = utf16_of(step.cache_folder) + u"/xslapply-" + id;
        }
        output += kind == XSL_OUTPUT_HTML ? u".html" : u".xml";
    } else {
        // "htm" and "html" both count as HTML, any other extension as XML, including "xhtml". A
        // media type that names the other kind is refused, such as text/xml for "a.html".
        int32_t by_name
            = has_prefix_nocase(extension_of(output), u"htm") ? XSL_OUTPUT_HTML : XSL_OUTPUT_XML;
        if (kind == XSL_OUTPUT_OPEN)
            kind = by_name;
        else if (kind != by_name)
            return false;
    }
    // Decoding comes last, so that an output name derived from the input is percent-decoded once,
    // just as the input is.
    if ((!input.empty() && !local_path(input, step.package_path))
        || !local_path(output, step.package_path)
        || (!sheet.empty() && !local_path(sheet, step.package_path)))
        return false;
    input_path = string_of(input);
    input_idref = string_of(idref);
    stylesheet_path = string_of(sheet);
    output_path = string_of(output);
    output_id = string_of(id);
    output_kind = kind;
    return true;
}

// Declares the product first, then the input and the stylesheet file as dependencies. Besides that
// it updates the two flags on stylesheet files.
bool XslPlugin::check(BuildStep& step, ChunkArray<BuildFileEntry>& files)
{
    String input, idref, sheet, output, id;
    int32_t kind;
    if (!parse_step(step, input, idref, sheet, output, id, kind))
        return false;
    if (!sheet.is_empty()) {
        m_used_stylesheet_file = true;
        // One unverified file settles the flag; after that no further stylesheet is read for its
        // checksum.
        if (m_all_verified && !stylesheet_is_verified(sheet))
            m_all_verified = false;
    }
    BuildFileEntry product;
    product.kind = BUILD_FILE_PRODUCT;
    product.path = output;
    product.id = id;
    product.media_type = String(kind == XSL_OUTPUT_HTML ? u"text/html" : u"text/xml");
    if (files.append(product) < 0)
        return false;
    // An input named only by idref is declared with an empty path and its id.
    if (!input.is_empty() || !idref.is_empty()) {
        BuildFileEntry dependency;
        dependency.kind = BUILD_FILE_DEPENDENCY;
        dependency.path = input;
        dependency.id = idref;
        if (files.append(dependency) < 0)
            return false;
    }
    if (!sheet.is_empty()) {
        BuildFileEntry dependency;
        dependency.kind = BUILD_FILE_DEPENDENCY;
        dependency.path = sheet;
        if (files.append(dependency) < 0)
            return false;
    }
    return true;
}

// Appends the children of the step's first element_name child to the root of dom. A step without
// such a child is no error and leaves dom as it was.
bool XslPlugin::merge_embedded(BuildStep& step, const char16_t* element_name, XmlDocument& dom)
{
    const MarkupDocument& doc = *step.step_document;
    const MarkupNode& e = doc.node_unchecked(uint32_t(step.step_element));
    uint32_t found = NO_NODE;
    for (uint32_t i = 0; i < e.child_count() && found == NO_NODE; ++i) {
        uint32_t c = e.child(i);
        if (doc.valid(c) && doc.node_unchecked(c).kind == NODE_ELEMENT
            && doc.value_equals(doc.node_unchecked(c), String(element_name), true))
            found = c;
    }
    if (found == NO_NODE)
        return true;
    XmlDocument scratch;
    if (!create_xml_dom(scratch))
        return false;
    // The markup includes the found element itself, which gives the scratch document the single
    // root that XML needs.
    String markup;
    doc.node_text_in_code_page(found, markup, true, CODEPAGE_UTF16);
    bool loaded = false;
    if (xml_failed(scratch.load_xml(utf16_of(markup), loaded)) || !loaded) {
        report_parse_error(step, scratch, String(u"embedded add-to-xml/xsl"));
        return false;
    }
    XmlElement from, to;
    if (scratch.get_document_element(from) != XML_S_OK || dom.get_document_element(to) != XML_S_OK)
        return false;
    XmlNode child;
    XmlResult r = from.first_child(child);
    while (r == XML_S_OK && child) {
        XmlNode next, moved;
        // The next sibling is fetched before the move, because append_child takes the node out of
        // its old parent and the link would be lost.
        r = child.next_sibling(next);
        if (xml_failed(to.append_child(child, moved)))
            return false;
        child = next;
    }
    return true;
}

// Loads the stylesheet and the source, merges embedded markup into them, transforms, and writes
// the result. Merging has to come before the transform, which reads both DOMs as they then stand.
bool XslPlugin::run(BuildStep& step)
{
    String input, idref, sheet, output, id;
    int32_t kind;
    if (!parse_step(step, input, idref, sheet, output, id, kind))
        return false;
    bool loaded = false;
    XmlResult r = sheet.is_empty()
        ? m_stylesheet.load_xml(base_stylesheet(), loaded)
        : m_stylesheet.load(XmlVariant::from_text(utf16_of(sheet)), loaded);
    // MSXML reports markup it cannot parse through loaded, not through a failing result code, so
    // both are tested.
    if (xml_failed(r) || !loaded) {
        report_parse_error(step, m_stylesheet, sheet);
        return false;
    }
    if (!merge_embedded(step, u"add-to-xsl", m_stylesheet))
        return false;
    XmlDocument source;
    if (!create_xml_dom(source))
        return false;
    // With no input file the step element itself, children included, is the document to transform.
    // add-to-xml is merged only into a source that comes from a file.
    if (input.is_empty()) {
        String markup;
        step.step_document->node_text_in_code_page(
            uint32_t(step.step_element), markup, true, CODEPAGE_UTF16);
        if (xml_failed(source.load_xml(utf16_of(markup), loaded)) || !loaded) {
            report_parse_error(step, source, String(u"embedded XML"));
            return false;
        }
    } else {
        if (xml_failed(source.load(XmlVariant::from_text(utf16_of(input)), loaded)) || !loaded) {
            report_parse_error(step, source, input);
            return false;
        }
        if (!merge_embedded(step, u"add-to-xml", source))
            return false;
    }
    std::u16string result;
    r = source.transform_node(m_stylesheet, result);
    if (xml_failed(r)) {
        log_file(step, input, 0);
        log_com_error(step, r, sheet);
        return false;
    }
    // The file is written in the encoding its text names, and as UTF-16
    // with its byte-order mark only when it names none.
    std::string bytes;
    std::u16string encoding = named_encoding(result, m_stylesheet);
    String probe;
    // UTF-16 itself and a name that gives no code page also take the branch below.
    if (!encoding.empty() && MarkupDocument::charset_to_code_page(probe, string_of(encoding)) == 0
        && probe.code_page() != CODEPAGE_UTF16) {
        (void)encode_result(result, probe.code_page(), bytes);
    } else {
        // The low byte goes first, as the mark FF FE announces: "A" becomes 41 00.
        bytes = "\xFF\xFE";
        for (char16_t u : result) {
            bytes.push_back(char(u & 0xFF));
            bytes.push_back(char(u >> 8));
        }
    }
    bool answer = false;
    platform::SaveFile file;
    // An empty result counts as a failure, and no file is begun for it.
    if (!result.empty() && file.begin(path_to_utf8(output))
        && file.write(bytes.data(), bytes.size()) && file.commit())
        answer = true;
    else
        file.abandon();
    // A failed save also removes the output of an earlier run, so that it is not mistaken for this
    // one's. The stylesheet is kept in the cache folder as badxsl.xsl with its merged parts, which
    // shows what was really applied.
    if (!answer) {
        (void)delete_path(output);
        String bad = string_of(utf16_of(step.cache_folder) + u"/badxsl.xsl");
        (void)m_stylesheet.save(XmlVariant::from_text(utf16_of(bad)));
        log_file(step, input, 0);
    }
    return answer;
}

} // namespace quil
