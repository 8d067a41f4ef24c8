// The table-of-contents plugin: its sources in spine order, the entries of
// project items and of headings, and the anchors it writes into headings.
#include "publish/package/toc_plugin.h"

#include <algorithm>
#include <string>

#include "core/files/path_text.h"
#include "core/files/string_file.h"
#include "core/text/code_page.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "markup/markup_document.h"
#include "platform/sys/save_file.h"
#include "publish/package/package_document.h"
#include "publish/package/package_text.h"

namespace quil {

namespace {

// Turns a package's project items and content documents into one XML file of nested item elements.
// Both check and run start from gather_sources, which reads the step's levels and merges the two
// kinds of source by position. run then lets item_entry or heading_entries fill a fresh
// MarkupDocument per source and appends it to the output as UTF-8. heading_entries may also
// rewrite the content document it reads: an id that begins with this prefix counts as the plugin's
// own and can be renumbered or removed, while other ids are kept.
constexpr const char16_t* ANCHOR_PREFIX = u"qst_toc_";

// A document's <meta charset="..."> (the short form of the content type)
// sets the text's code page; false when it has none that names one.
bool meta_charset_attribute(const MarkupDocument& doc, String& text)
{
    for (uint32_t n = 1; n < doc.node_count(); ++n) {
        const MarkupNode& node = doc.node_unchecked(n);
        String charset;
        // A charset that gives no code page does not end the search; a later meta element can
        // still match.
        if (node.kind == NODE_ELEMENT && doc.value_equals(node, String(u"meta"))
            && doc.get_attribute(n, String(u"charset"), charset, false)
            && MarkupDocument::charset_to_code_page(text, trimmed(charset)) == 0)
            return true;
    }
    return false;
}

// Whether the element is a heading of the level.
bool matches(const MarkupDocument& doc, uint32_t element, const TocLevel& level)
{
    const MarkupNode& n = doc.node_unchecked(element);
    // A level without a tag matches on its attribute alone. gather_sources refuses a level with
    // neither, which would match every element here.
    if (!level.tag.is_empty() && !doc.value_equals(n, level.tag))
        return false;
    if (level.attribute.is_empty())
        return true;
    String value;
    if (!doc.get_attribute(element, level.attribute, value, true))
        return false;
    // An empty value asks only that the attribute be there. Otherwise the whole value must match,
    // ignoring case: "Title" accepts class="title" but not class="title big".
    return level.value.is_empty() || value.equals_nocase(level.value);
}

// Anchors count in base 16, so the seventeenth one (counter 16) ends in "10".
std::u16string hex_of(uint32_t n)
{
    String text(u"");
    text.append_unsigned(n, 16);
    text.select_all();
    return utf16_of(text);
}

// The path relative to the package file's folder, when it lies below it.
std::u16string relative_to_package(const std::u16string& path, const String& package_path)
{
    std::u16string package = slashed(utf16_of(package_path));
    size_t slash = package.rfind(u'/');
    // The folder keeps its final slash, so that "C:/book2/x.html" is not taken to lie below
    // "C:/book". With the package at "C:/book/a.opf", "C:/book/text/c1.html" becomes
    // "text/c1.html".
    std::u16string folder = slash == std::u16string::npos ? u"" : package.substr(0, slash + 1);
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0)
        return path.substr(folder.size());
    return path;
}

} // namespace

// The calls here pass 1 before a file is read, 0 after reading, 2 before writing and 3 after
// writing.
void XmlMakeTocPlugin::log_file(BuildStep& step, const String& path, int32_t which)
{
    m_reporter->report(this, &step, REPORT_INFORMATION, build_file_message(path, which));
}

bool XmlMakeTocPlugin::gather_sources(BuildStep& step, String& file_path, String& step_id,
    ChunkArray<TocSource>& sources, ChunkArray<TocLevel>& levels)
{
    levels.clear();
    (void)read_toc_levels(*step.step_document, step.step_element, levels);
    // The message counts levels from 1, so the first bad level is reported as 1 although its index
    // is 0.
    for (uint32_t i = 0; i < levels.count(); ++i)
        if (levels[i].tag.is_empty() && levels[i].attribute.is_empty()) {
            m_reporter->report(this, &step, REPORT_ERROR,
                string_of(u"XmlMakeTocPlugin: level for TOC extraction defined incorrectly: "
                    + utf16_of(String(std::to_string(i + 1).c_str(), CODEPAGE_UTF8))));
            return false;
        }
    step_id = String(u"");
    (void)step.step_document->get_attribute(
        uint32_t(step.step_element), String(u"id"), step_id, false);
    file_path = string_of(utf16_of(step.cache_folder) + u"/toc-" + utf16_of(step_id) + u".xml");
    if (!resolve_against(file_path, step.package_path))
        return false;
    ChunkArray<TocSource> items, documents;
    String href_path(u"@href");
    if (!step.owner
        || !step.owner->select_items(String(u"/package/manifest/item[@media-type='text/"
                                            u"x-qst-manifest-item' and @ui-item-type and @href]"),
            &href_path, items)
        || !step.owner->select_items(
            String(u"/package/manifest/item[@media-type='text/x-oeb1-document' and @href]"),
            &href_path, documents))
        return false;
    // Drops entries with a negative position or an empty value, then sorts by position. The sort
    // is stable, so entries with equal positions stay in the order select_items gave them.
    auto sorted = [](ChunkArray<TocSource>& list) {
        std::vector<TocSource> v;
        for (uint32_t i = 0; i < list.count(); ++i)
            if (list[i].position >= 0 && !list[i].value.is_empty())
                v.push_back(list[i]);
        std::stable_sort(v.begin(), v.end(),
            [](const TocSource& a, const TocSource& b) { return a.position < b.position; });
        return v;
    };
    std::vector<TocSource> project = sorted(items), docs = sorted(documents);
    sources.clear();
    size_t p = 0, d = 0;
    // Merges the two sorted lists. Project items at 0 and 3 with documents at 1 and 2 come out as
    // item, document, document, item. The test is a strict less-than, so on equal positions the
    // project item goes first.
    while (p < project.size() || d < docs.size()) {
        bool take_document
            = d < docs.size() && (p >= project.size() || docs[d].position < project[p].position);
        TocSource source = take_document ? docs[d++] : project[p++];
        source.value = percent_decoded(source.value);
        // From here on position holds the source kind and no longer the order, which now lies in
        // the sequence of sources alone.
        source.position = take_document ? TOC_SOURCE_DOCUMENT : TOC_SOURCE_PROJECT_ITEM;
        if (sources.append(source) < 0)
            return false;
    }
    return true;
}

// Declares what run will produce and what it depends on, without writing anything. The package
// itself is a dependency because its manifest selects the sources.
bool XmlMakeTocPlugin::check(BuildStep& step, ChunkArray<BuildFileEntry>& files)
{
    String file_path, step_id;
    ChunkArray<TocSource> sources;
    ChunkArray<TocLevel> levels;
    if (!gather_sources(step, file_path, step_id, sources, levels))
        return false;
    BuildFileEntry product;
    product.kind = BUILD_FILE_PRODUCT;
    product.path = file_path;
    product.id = step_id;
    product.media_type = String(u"text/xml");
    BuildFileEntry package;
    package.kind = BUILD_FILE_DEPENDENCY;
    package.path = step.package_path;
    if (files.append(product) < 0 || files.append(package) < 0)
        return false;
    for (uint32_t i = 0; i < sources.count(); ++i) {
        // Without levels run takes no entries from content documents, so they are no dependencies
        // either. The two tests must stay in step.
        if (sources[i].position != TOC_SOURCE_PROJECT_ITEM && levels.count() == 0)
            continue;
        BuildFileEntry source;
        source.kind = BUILD_FILE_DEPENDENCY;
        source.id = sources[i].id;
        if (files.append(source) < 0)
            return false;
    }
    return true;
}

// Loads a project item's file into scratch and points its top-level item element at the item's
// page: a source with id "intro" gets href "intro.html". A failed load shows up in scratch.ok(),
// not in the ignored return value.
bool XmlMakeTocPlugin::item_entry(
    BuildStep& step, const TocSource& source, const String& path, MarkupDocument& scratch)
{
    log_file(step, path, 1);
    (void)scratch.load_file(path, PARSE_XML);
    // run places this markup inside its toc element, where an XML declaration is not allowed.
    scratch.remove_xml_declaration();
    log_file(step, path, 0);
    uint32_t item = scratch.child_element(0, String(u"item"));
    if (!scratch.ok() || item == NO_NODE)
        return false;
    return scratch.set_attribute(
        item, String(u"href"), string_of(utf16_of(source.id) + u".html"), false);
}

// Walks a content document in node order and adds an item to toc for each heading that matches a
// level, nested by level. Headings without a usable id get an anchor, and the document is saved
// again if that changed it.
bool XmlMakeTocPlugin::heading_entries(BuildStep& step, const TocSource& source, const String& path,
    const ChunkArray<TocLevel>& levels, MarkupDocument& toc)
{
    (void)source;
    log_file(step, path, 1);
    String text;
    load_text_file(text, path);
    if (!text.ok())
        return true; // a document that cannot be read gives no entries
    MarkupDocument doc;
    // This first parse only serves to find the charset. The code page comes from the meta content
    // type, then from a meta charset attribute, then from what the text already has, and last from
    // the system's ANSI page.
    doc.set_parse_mode(PARSE_HTML_HEAD);
    text.set_cursor(NO_POSITION, 1);
    text.select_all();
    doc.parse(text);
    if (doc.detect_meta_charset(text) != 0 && !meta_charset_attribute(doc, text)
        && text.code_page() == CODEPAGE_UNKNOWN)
        text.set_code_page(system_ansi_code_page());
    // Kept for the save at the end, so that a changed document goes back in the encoding it was
    // read with.
    int32_t kept_code_page = text.code_page();
    // The head parse is dropped and the text parsed again as XML; the node indexes used below
    // belong to this second parse.
    doc.reset();
    doc.status().clear();
    doc.lock_errors();
    doc.set_parse_mode(PARSE_XML);
    text.set_cursor(NO_POSITION, 1);
    text.select_all();
    doc.parse(text);
    doc.unlock_errors();
    log_file(step, path, 0);

    // Entries link to the document relative to the package's folder.
    std::u16string link = utf16_of(
        percent_encoded(string_of(relative_to_package(utf16_of(path), step.package_path))));
    // depth is the level of the latest entry, 0 before the first one, and current is that entry's
    // node in toc. counter numbers the plugin's own anchors within this document.
    uint32_t depth = 0, counter = 0;
    uint32_t current = 0;
    bool changed = false;
    for (uint32_t n = 1; n < doc.node_count(); ++n) {
        const MarkupNode& node = doc.node_unchecked(n);
        if (node.kind != NODE_ELEMENT)
            continue;
        uint32_t level = 0;
        // Only levels up to one deeper than the latest entry are tried, so nesting never skips a
        // level. With h1 and h2 as levels, an h2 that comes before the first h1 gives no entry.
        for (uint32_t k = 0; k < levels.count() && k <= depth; ++k)
            if (matches(doc, n, levels[k])) {
                level = k + 1;
                break;
            }
        String id_value;
        bool has_id = doc.get_attribute(n, String(u"id"), id_value, false);
        std::u16string id = has_id ? utf16_of(id_value) : std::u16string();
        if (level == 0) {
            // An element that gives no entry loses an anchor left by an earlier run, which could
            // otherwise clash with a newly numbered one.
            if (has_prefix_nocase(id, ANCHOR_PREFIX)) {
                doc.remove_attribute(n, String(u"id"));
                changed = true;
            }
            continue;
        }
        std::u16string anchor = id;
        // The plugin's own anchors are renumbered from 0 in document order. A further run over the
        // same headings finds the same ids, leaves changed false and does not touch the file.
        if (id.empty() || has_prefix_nocase(id, ANCHOR_PREFIX)) {
            anchor = ANCHOR_PREFIX + hex_of(counter++);
            if (!equal_nocase(id, anchor)) {
                if (!doc.set_attribute(n, String(u"id"), string_of(anchor), false))
                    return false;
                changed = true;
            }
        }
        // Climbs to the parent of the new entry. From depth 3 to level 2 takes 3 - 2 + 1 = 2
        // steps, ending at the level 1 entry; an equal level takes one step and gives a sibling; a
        // deeper level takes none and gives a child.
        if (level <= depth)
            for (uint32_t up = 0; up < depth - level + 1 && current != 0; ++up)
                current = toc.node_unchecked(current).parent;
        uint32_t entry = toc.add_element(current, String(u"item"), NO_POSITION, NO_POSITION, false);
        if (entry == NO_NODE)
            return false;
        toc.node(entry).closed = 1;
        toc.node(entry).self_closing = 0;
        current = entry;
        depth = level;
        String title, decoded;
        if (!doc.inner_text(n, title, CODEPAGE_UTF16, true))
            title = String(u"");
        if (!decode_char_references(title, decoded, false))
            decoded = title;
        if (!toc.set_attribute(entry, String(u"href"), string_of(link + u"#" + anchor), true)
            || !toc.set_attribute(entry, String(u"title"), decoded, true))
            return false;
    }
    if (changed) {
        log_file(step, path, 2);
        // Cleared so that ok() below reports on the save and not on errors left from parsing.
        doc.status().clear();
        doc.save_to_file(path, 0, kept_code_page, String());
        if (!doc.ok())
            return false;
        log_file(step, path, 3);
    }
    return true;
}

bool XmlMakeTocPlugin::run(BuildStep& step)
{
    String file_path, step_id;
    ChunkArray<TocSource> sources;
    ChunkArray<TocLevel> levels;
    if (!gather_sources(step, file_path, step_id, sources, levels))
        return false;
    log_file(step, file_path, 2);
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<toc>\n";
    bool result = true;
    // A source that fails is left out and makes the result false, but the remaining sources are
    // still written.
    for (uint32_t i = 0; i < sources.count(); ++i) {
        String path = sources[i].value;
        if (!resolve_against(path, step.package_path)) {
            result = false;
            continue;
        }
        MarkupDocument scratch;
        // With no levels a content document counts as made and its scratch stays empty.
        bool made = sources[i].position == TOC_SOURCE_PROJECT_ITEM
            ? item_entry(step, sources[i], path, scratch)
            : levels.count() == 0 || heading_entries(step, sources[i], path, levels, scratch);
        if (!made) {
            result = false;
            continue;
        }
        String entries;
        scratch.save_to_string(entries, 1, CODEPAGE_UTF8, String());
        entries.convert_to(CODEPAGE_UTF8);
        out.append(
            reinterpret_cast<const char*>(entries.range_data()), entries.range_byte_length());
    }
    out += "\n</toc>\n";
    platform::SaveFile file;
    if (!file.begin(path_to_utf8(file_path)) || !file.write(out.data(), out.size())
        || !file.commit()) {
        // Reached when begin, write or commit fails; the pending file is given up and the step
        // fails.
        file.abandon();
        return false;
    }
    log_file(step, file_path, 3);
    // This can be false although the file was written, when one of the sources failed.
    return result;
}

} // namespace quil
