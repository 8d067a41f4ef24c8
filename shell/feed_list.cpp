// The feeds view's list document made from a feed.
#include "shell/feed_list.h"

#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "markup/markup_document.h"
#include "platform/sys/save_file.h"

#include <string>
#include <utility>

namespace quil {

namespace {

// The name after any prefix, ASCII letters folded.
std::u16string feed_local_name(const MarkupDocument& doc, const MarkupNode& node)
{
    // Turns "dc:date" into "date", "rdf:RDF" into "rdf" and "pubDate" into "pubdate", so names are
    // compared below in lower case. The prefix is discarded without being checked.
    std::u16string name = utf16_of(doc.value_of(node));
    const size_t colon = name.rfind(u':');
    if (colon != std::u16string::npos)
        name.erase(0, colon + 1);
    for (char16_t& c : name)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    return name;
}

// The element's text with its runs of white space made one space and the
// characters a list document cannot hold left out.
std::u16string feed_text(const MarkupDocument& doc, uint32_t element)
{
    String text;
    // A failure looks the same as an empty element, so read_item can still fill the field from a
    // later element of that name.
    if (!doc.inner_text(element, text, CODEPAGE_UTF16, true))
        return {};
    text.select_all();
    std::u16string out;
    bool space = false;
    for (char16_t c : utf16_of(text)) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            // Only remembers that a space is due; it is written when another character follows.
            // Leading and trailing white space thus vanish, and "  a \n b " becomes "a b".
            space = !out.empty();
            continue;
        }
        // XML 1.0 does not allow these characters, even escaped.
        if (c < u' ' || c == 0xFFFE || c == 0xFFFF)
            continue;
        if (space)
            out += u' ';
        space = false;
        out += c;
    }
    return out;
}

// Escapes the text while it is UTF-16 and then appends it as UTF-8, the encoding that the
// document's first line declares.
void append_escaped(std::string& out, const std::u16string& text)
{
    String units = string_of(text), escaped;
    units.select_all();
    if (!xml_escape(units, escaped, true))
        escaped = units;
    escaped.select_all();
    out += path_to_utf8(escaped);
}

// One item's four fields: RSS names first, then Atom's.
struct FeedItem {
    std::u16string title, description, link, date;
};

// For each field the first child that yields text wins, since a slot is written only while empty.
// Atom's summary and dates wait in separate variables so that they cannot displace the RSS ones.
FeedItem read_item(const MarkupDocument& doc, uint32_t item)
{
    FeedItem out;
    std::u16string summary, published;
    MarkupChildIterator it;
    for (uint32_t n = doc.first_child(it, false, item, NODE_ELEMENT); n != NO_NODE;
         n = it.next(false, NODE_ELEMENT)) {
        const MarkupNode& node = doc.node_unchecked(n);
        const std::u16string name = feed_local_name(doc, node);
        if (name == u"title" && out.title.empty()) {
            out.title = feed_text(doc, n);
        } else if (name == u"description" && out.description.empty()) {
            out.description = feed_text(doc, n);
        } else if ((name == u"summary" || name == u"content") && summary.empty()) {
            summary = feed_text(doc, n);
        } else if (name == u"link" && out.link.empty()) {
            // Atom keeps the address in href; a link to anything but the
            // item's own page (rel other than "alternate") is not its link.
            String href, rel;
            // An href marks the Atom form. A link with rel "self" leaves out.link empty for a
            // later one to fill, while a missing rel counts as "alternate". Without an href the
            // element's text is the address, as in RSS.
            if (doc.attribute_value(node, String(u"href"), href, true)) {
                href.select_all();
                const bool has_rel = doc.attribute_value(node, String(u"rel"), rel, true);
                rel.select_all();
                if (!has_rel || utf16_of(rel) == u"alternate")
                    out.link = utf16_of(href);
            } else {
                out.link = feed_text(doc, n);
            }
        } else if ((name == u"pubdate" || name == u"date") && out.date.empty()) {
            out.date = feed_text(doc, n);
        } else if ((name == u"published" || name == u"updated") && published.empty()) {
            published = feed_text(doc, n);
        }
    }
    // Decided after the loop so that element order does not matter: an item with content before
    // description still gets its description.
    if (out.description.empty())
        out.description = summary;
    if (out.date.empty())
        out.date = published;
    return out;
}

} // namespace

// Returns false for an unreadable file or an unknown root, and out is untouched then because it is
// first assigned after both checks.
bool feed_list_document(const String& feed_file, std::string& out)
{
    MarkupDocument doc;
    doc.set_target_code_page(CODEPAGE_UTF16);
    (void)doc.load_file(feed_file, PARSE_XML);
    if (!doc.status().ok() || doc.first_element() == NO_NODE)
        return false;
    // Only RSS (0.9x, 2.0 and the RDF form of 1.0) and Atom documents.
    const std::u16string root = feed_local_name(doc, doc.node_unchecked(doc.first_element()));
    if (root != u"rss" && root != u"rdf" && root != u"feed")
        return false;
    out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Items>\n";
    MarkupChildIterator it;
    for (uint32_t n = doc.first_child(it, true, 0, NODE_ELEMENT); n != NO_NODE;
         n = it.next(true, NODE_ELEMENT)) {
        const std::u16string name = feed_local_name(doc, doc.node_unchecked(n));
        // RSS 2.0 keeps its items inside a channel, while Atom entries sit directly under the
        // root, so elements are chosen by name and others are passed over.
        if (name != u"item" && name != u"entry")
            continue;
        const FeedItem item = read_item(doc, n);
        // The pointers refer to this pass's item and must not outlive it. Every Item gets all four
        // elements in this order, empty ones included.
        const std::pair<const char*, const std::u16string*> fields[] = {{"title", &item.title},
            {"description", &item.description}, {"link", &item.link}, {"pubDate", &item.date}};
        out += "<Item>";
        for (const auto& [field, value] : fields) {
            out += std::string("<") + field + ">";
            append_escaped(out, *value);
            out += std::string("</") + field + ">";
        }
        out += "</Item>\n";
    }
    // A valid feed without items still succeeds and gives an empty Items element.
    out += "</Items>\n";
    return true;
}

bool write_feed_list(const String& feed_file, const String& list_file)
{
    std::string document;
    // The save runs only after a successful conversion, so a rejected feed leaves an existing list
    // file as it was.
    return feed_list_document(feed_file, document)
        && platform::save_file(path_to_utf8(list_file), document.data(), document.size());
}

} // namespace quil
