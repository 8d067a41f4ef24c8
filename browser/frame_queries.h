// FrameQueries: how the select queries of a frame's pages open the books
// they quote (`FROM 'dict.prc' AS tab`, `FROM 'dict.prc?table=words'`). The
// quoted text is resolved against the page's link as any link of the page
// is, and the book opens through the document manager; the link's query
// names the table, the book's default table without one. A quoted text only
// ever opens a table of a book file: command pages, redirects and the other
// kinds of link, and query texts that name no table, open nothing.
//
// The same rules hold for pages that no frame shows (a server page's run):
// their quoted sources open through their document's manager
// (open_quoted_source).
//
// Owned by its page frame. User-interface thread only.
#pragma once

#include "database/select_language.h"

namespace quil {

class DocumentManager;
class PageFrame;

// The table of a book file that a quoted source names, resolved against
// base, opened through the manager; none for every other link and without
// a manager.
Ref<DataSource> open_quoted_source(
    DocumentManager* documents, const SharedWString& text, const OebLink& base);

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
