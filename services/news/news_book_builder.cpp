// The news book builder: data files merged, empty items marked, the book
// template found and rendered, the book source saved in UTF-8.
#include "services/news/news_book_builder.h"

#include "core/files/file_utils.h"
#include "core/text/text_boundary.h"
#include "markup/markup_query.h"

#include <string>

namespace quil {

namespace {

// Only white space outside tags (a raw-text element's one text is markup).
bool blank(const std::u16string& text)
{
    // A '<' without a later '>' hides the rest of the text, so "<p> </p>" and " <b" are both
    // blank, while "<p>a" is not.
    bool in_tag = false;
    for (char16_t c : text) {
        if (in_tag) {
            in_tag = c != u'>';
        } else if (c == u'<') {
            in_tag = true;
        } else if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != u'\f' && c != 0xA0) {
            return false;
        }
    }
    return true;
}

// Whether an element holds text that is not blank: every text below it
// counts, not only a first run that may be the space before the article's
// first paragraph, or its first tag.
bool has_text(const MarkupDocument& doc, uint32_t element)
{
    if (element == NO_NODE)
        return false;
    MarkupChildIterator it;
    for (uint32_t t = doc.first_child(it, true, element, NODE_TEXT); t != NO_NODE;
         t = it.next(true, NODE_TEXT))
        if (!blank(utf16_of(doc.value_of(doc.node_unchecked(t)))))
            return true;
    return false;
}

uint32_t first_child_named(const MarkupDocument& doc, uint32_t node, const char16_t* name)
{
    // A missing parent gives NO_NODE back, so lookups can be chained and only the last result
    // needs a test.
    if (node == NO_NODE || !doc.valid(node))
        return NO_NODE;
    return doc.child_element(node, String(name));
}

} // namespace

void NewsBookBuilder::add_data_file(const String& path)
{
    String wide = path;
    (void)wide.to_utf16();
    wide.select_all();
    m_data_files.append(wide);
}

void NewsBookBuilder::set_image_channel(GrabberChannel* channel, const String& base)
{
    m_template.image_channel = channel;
    m_template.base = base;
}

void NewsBookBuilder::build(GrowArray<uint8_t>& empty)
{
    // Having no data is recorded but does not end the build: the template is still rendered, over
    // an empty document.
    if (m_data_files.count() == 0)
        set_error(NEWS_BOOK_ERR_NO_DATA);
    if (m_data_files.count() > 0) {
        (void)m_merged.load_files(m_data_files, PARSE_XML);
        if (!m_merged.ok()) {
            if (m_merged.node_count() <= 1) {
                set_error(NEWS_BOOK_ERR_NO_CONTENT);
            } else {
                // Part of the data came through, so the build goes on with it; the failure stays
                // on the builder as a condition and is wiped from the merged document.
                set_condition(NEWS_BOOK_COND_DATA_UNREAD);
                m_merged.status().clear();
            }
        }
    }
    if (m_merged.node_count() == 0)
        m_merged.reset();
    // Marked before the template is loaded, so the caller gets the flags even when a missing
    // template ends the build.
    mark_empty_items(empty);

    load_template();
    int32_t loaded = m_template.error();
    // A load error of 40 is recorded as 103 and rendering goes on; the 104 that load_template sets
    // for a missing stylesheet lies outside the range and ends the build.
    if (loaded >= 39 && loaded <= 46) {
        set_error(NEWS_BOOK_ERR_TEMPLATE_WARNING);
    } else if (loaded != 0) {
        set_error(NEWS_BOOK_ERR_NO_TEMPLATE);
        return;
    }

    // The same status is read again after rendering. A load warning of 40 left in it would fall
    // outside 50 to 53 there and be taken for a failed rendering.
    m_template.status().clear();
    MarkupDocument output;
    output.reset();
    m_template.render_node(m_merged, output, 0, 0);
    int32_t rendered = m_template.error();
    if (rendered >= 50 && rendered <= 53) {
        set_error(NEWS_BOOK_ERR_RENDER_WARNING);
    } else if (rendered != 0) {
        set_error(NEWS_BOOK_ERR_RENDER);
        return;
    }

    // Cleared so that the test after the save reports the save alone.
    output.status().clear();
    output.save_to_file(m_html_path, 0, CODEPAGE_UTF8, String(u""));
    if (!output.ok())
        set_error(NEWS_BOOK_ERR_SAVE);
}

void NewsBookBuilder::load_template()
{
    std::u16string script = utf16_of(m_script_path);
    size_t dot = script.find_last_of(u'.');
    size_t slash = script.find_last_of(u"/\\");
    // Only a dot after the last slash starts an extension: "a.b/news.txt" gives "a.b/news.xsl",
    // and so does "a.b/news", which would otherwise be cut to "a.xsl".
    std::u16string beside
        = (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)
                  ? script.substr(0, dot)
                  : script)
        + u".xsl";
    uint32_t size = 0;
    // The size only shows that the file exists. Once it does, the stylesheet inside the script is
    // not tried, even if the file fails to load.
    if (get_file_size(string_of(beside), size)) {
        m_template.load(string_of(beside));
        return;
    }
    MarkupDocument scratch;
    scratch.set_target_code_page(CODEPAGE_UTF16);
    (void)scratch.load_file(m_script_path, PARSE_XML);
    uint32_t config = first_child_named(scratch, 0, u"feedharbor-config");
    uint32_t enews = first_child_named(scratch, config, u"enews");
    uint32_t sheet = first_child_named(scratch, enews, u"xsl:stylesheet");
    uint32_t text = NO_NODE;
    if (sheet != NO_NODE) {
        const MarkupNode& n = scratch.node_unchecked(sheet);
        for (uint32_t i = 0; i < n.child_count() && text == NO_NODE; ++i)
            if (scratch.valid(n.child(i)) && scratch.node_unchecked(n.child(i)).kind == NODE_TEXT)
                text = n.child(i);
    }
    if (text == NO_NODE) {
        m_template.set_error(NEWS_BOOK_ERR_NO_TEMPLATE);
        return;
    }
    // The stored text is only the inside of the stylesheet element, so the element is put back
    // around it before parsing.
    String wrapped
        = string_of(u"<xsl:stylesheet>" + template_decoded(scratch, text) + u"</xsl:stylesheet>");
    wrapped.select_all();
    m_template.status().clear();
    (void)m_template.load_text(wrapped);
}

void NewsBookBuilder::mark_empty_items(GrowArray<uint8_t>& empty)
{
    MarkupQuery query;
    int32_t item_path = query.compile(-1, String(u"enewsitem"), NO_NODE);
    int32_t article_path = query.compile(-1, String(u"article"), NO_NODE);
    int32_t page_path = query.compile(-1, String(u"page"), NO_NODE);
    GrowArray<uint32_t> roots;
    // If the selection or a path fails, no flag is appended, and the caller's array stays as it
    // was.
    if (markup_select(m_merged, String(u"/enews"), 0, roots) != 0 || item_path < 0
        || article_path < 0 || page_path < 0)
        return;
    // Flags run on across the enews roots: with two items in the first root and one in the second,
    // the second root's item gets the third flag.
    for (uint32_t r = 0; r < roots.count(); ++r) {
        GrowArray<uint32_t> items;
        query.evaluate(query.status(), m_merged, item_path, roots.at(r), items, -1, AXIS_CHILDREN);
        for (uint32_t i = 0; i < items.count(); ++i) {
            uint32_t item = items.at(i);
            uint32_t website = first_child_named(m_merged, item, u"website");
            bool is_empty;
            if (website == NO_NODE) {
                GrowArray<uint32_t> articles;
                query.evaluate(
                    query.status(), m_merged, article_path, item, articles, -1, AXIS_CHILDREN);
                // The two counts are independent: one article with only a title and another with
                // only content give 1 and 1, and the item is not empty.
                uint32_t titled = 0, with_content = 0;
                for (uint32_t a = 0; a < articles.count(); ++a) {
                    titled += has_text(
                        m_merged, first_child_named(m_merged, articles.at(a), u"title"));
                    with_content += has_text(
                        m_merged, first_child_named(m_merged, articles.at(a), u"content"));
                }
                is_empty = articles.count() == 0 || titled == 0 || with_content == 0;
            } else {
                GrowArray<uint32_t> pages;
                query.evaluate(
                    query.status(), m_merged, page_path, website, pages, -1, AXIS_CHILDREN);
                bool body = false;
                for (uint32_t p = 0; p < pages.count() && !body; ++p)
                    body = has_text(m_merged, first_child_named(m_merged, pages.at(p), u"body"));
                is_empty = !body;
            }
            // Flags go behind whatever the array already holds, and an item is tied to its flag by
            // position alone.
            empty.append(is_empty ? 1 : 0);
        }
    }
}

} // namespace quil
