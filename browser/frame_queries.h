// FrameQueries: how the select queries of a frame's pages open the books
// they quote (`FROM 'dict.prc' AS tab`, `FROM 'dict.prc?table=words'`). The
// quoted text is resolved against the page's link as any link of the page
// is, and the book opens through the frame's documents; the link's query
// names the table, the book's default table without one. A quoted text only
// ever opens a table of a book file: command pages, redirects and the other
// kinds of link, and query texts that name no table, open nothing.
//
// Owned by its page frame. User-interface thread only.
#pragma once

#include "database/select_language.h"

namespace quil {

class PageFrame;

class FrameQueries : public QueryLinkOpener {
public:
    explicit FrameQueries(PageFrame& frame)
        : m_frame(frame)
    {
    }

    // The field lookups go through the naming and directory tables of the
    // book (query_field_tag).
    QueryServices services() { return {this, nullptr}; }

    Ref<DataSource> open_link(const SharedWString& link, const OebLink& base) override;

private:
    PageFrame& m_frame;
};

} // namespace quil
