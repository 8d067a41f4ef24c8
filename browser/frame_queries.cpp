#include "browser/frame_queries.h"

#include "browser/page_frame.h"

namespace quil {

namespace {

// The table parameters a quoted source may carry; anything else in its query
// is no table.
constexpr const char16_t* TABLE_PARAMETERS[]
    = {u"table=", u"key_table=", u"tableid=", u"special_table="};

bool names_table(const SharedWString& query)
{
    for (const char16_t* prefix : TABLE_PARAMETERS) {
        uint32_t length = uint32_t(std::char_traits<char16_t>::length(prefix));
        if (query.length() > length && query.compare_chars(prefix, length, true) == 0)
            return true;
    }
    return false;
}

} // namespace

Ref<DataSource> FrameQueries::open_link(const SharedWString& text, const OebLink& base)
{
    return open_quoted_source(m_frame.document_manager(), text, base);
}

Ref<DataSource> open_quoted_source(
    DocumentManager* documents, const SharedWString& text, const OebLink& base)
{
    OebLink link;
    if (!documents || !link.resolve(text, base) || link.kind != LINK_FILE)
        return nullptr;
    // The query names the table; the book itself is opened without it, so
    // that every table of one book shares its document.
    SharedWString table(u"special_table=default");
    uint32_t mark = link.text.index_of_char(u'?');
    if (mark < link.text.length()) {
        table.assign_tail(link.text, mark + 1);
        if (!names_table(table))
            return nullptr;
        link.text.assign_left(link.text, mark);
    }
    link.fragment.release();
    Ref<PageDocument> document = documents->open(link, &base);
    return document ? document->open_part(table, 0) : nullptr;
}

} // namespace quil
