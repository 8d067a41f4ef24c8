// NewsBookBuilder: the second stage of one subscription's book. The
// grabber has written the item's data files; the builder merges them into
// one document, marks which news items came out empty, renders the
// subscription's book template over the merged data and writes the book
// source, one HTML file that the news manager then compiles.
//
// The template is the ".xsl" file beside the subscription file when there
// is one, else the stylesheet text stored inside the subscription file.
// Each builder renders its template once: the template's own text is
// rewritten while its pictures are queued.
//
// One builder per build, on the stack of the grabber's callback (the
// update thread). The outcome is the builder's ErrorState.
//
//   NewsBookBuilder b;
//   b.add_data_file(data_xml);  b.add_data_file(data0_xml);
//   b.set_script_path(enews);   b.set_html_path(source);
//   GrowArray<uint8_t> empty;
//   b.build(empty);             // b.status().error(): 0 or 101..107
#pragma once

#include "core/text/error_state.h"
#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "markup/markup_document.h"
#include "services/news/book_template.h"

#include <cstdint>

namespace quil {

class GrabberChannel;

enum NewsBookStatus : int32_t {
    NEWS_BOOK_ERR_NO_DATA = 101, // no data file was given
    NEWS_BOOK_ERR_NO_CONTENT = 102, // the data files gave only the root node
    NEWS_BOOK_ERR_TEMPLATE_WARNING = 103, // the template loaded with a warning (39 to 46)
    NEWS_BOOK_ERR_NO_TEMPLATE = 104, // no template, or it does not load; the build ends
    NEWS_BOOK_ERR_RENDER_WARNING = 105, // rendering ended with a warning (50 to 53)
    NEWS_BOOK_ERR_RENDER = 106, // rendering failed; the build ends
    NEWS_BOOK_ERR_SAVE = 107, // the HTML file could not be written
    NEWS_BOOK_COND_DATA_UNREAD = 45, // a data file could not be read, others gave content
};

class NewsBookBuilder : public ErrorState {
public:
    NewsBookBuilder() = default;
    NewsBookBuilder(const NewsBookBuilder&) = delete;
    NewsBookBuilder& operator=(const NewsBookBuilder&) = delete;

    void add_data_file(const String& path);
    void set_script_path(const String& path) { m_script_path = path; }
    void set_html_path(const String& path) { m_html_path = path; }
    // The channel that fetches the template's pictures (none: references
    // stay as written) and the base address they are resolved against.
    void set_image_channel(GrabberChannel* channel, const String& base);

    // Merges, marks, renders and saves; one flag per news item is appended
    // to empty (1: the item came out empty).
    void build(GrowArray<uint8_t>& empty);
    // One flag per enewsitem of the merged data, in document order.
    void mark_empty_items(GrowArray<uint8_t>& empty);

    const MarkupDocument& merged() const { return m_merged; }
    BookTemplate& book_template() { return m_template; }
    uint32_t data_file_count() const { return m_data_files.count(); }

private:
    // The template beside the script, else the one inside it; the
    // template's status says how it went (104 for a missing piece).
    void load_template();

    MarkupDocument m_merged;
    BookTemplate m_template;
    String m_script_path;
    String m_html_path;
    StringArray m_data_files;
};

} // namespace quil
