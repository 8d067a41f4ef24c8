// LookupListContent: the dictionary lookup list as the content of a
// frame's index or query list page. The frame finds the tables or runs the
// select and binds the page; the page hands the binding to its LookupList,
// whose window side is the reader controller (ControllerLookupHost).
//
// Typical use (the reader controller's list widgets):
//     std::unique_ptr<LookupListPage> page = make_lookup_list_page(controller, frame);
//     page->bind_table(table);
//     page->set_flags(flags, false);
//
// User-interface thread only. The page lives inside the frame that made
// it, and the controller outlives it.
#pragma once

#include "browser/list_pages.h"
#include "readerctl/controller_lookup_host.h"
#include "readerctl/lookup_list.h"

#include <memory>

namespace quil {

class LookupListContent : public LookupListPage {
public:
    LookupListContent(ReaderController& controller, PageFrame& frame);
    ~LookupListContent() override;

    // ---- the frame's content ----
    Widget* widget() override { return &m_list; }
    // The position words are the level and its selected row; the list's
    // state record follows in the stream.
    bool save_state(int32_t position[2], ByteStream& state) override;
    bool restore_state(const int32_t position[2], ByteStream& state) override;
    void refresh_style() override { m_list.refresh(); }
    // A text the page's scripts seek: the list moves to it.
    bool list_command(const SharedWString& text) override;

    // ---- the binding ----
    void bind_table(BookDatabase& table) override { m_list.bind_table(&table); }
    void bind_linked_tables(BookDatabase& first, BookDatabase& second, int32_t field) override;
    void bind_linked_tables_at(
        BookDatabase& first, BookDatabase& second, int32_t field, int32_t entry) override;
    void bind_result_set(SearchResultSet& results, const SharedWString& row_template,
        const SharedWString& statement) override
    {
        m_list.bind_result_set(&results, row_template, statement);
    }
    void set_flags(int32_t flags, bool ideogram) override;
    void set_bullet(int32_t icon, bool flag) override { m_list.set_match_marker(icon, flag); }
    // The filter is the name of the page's record set: a row opened runs
    // its element script over that set (the list keeps the name followed by
    // "(__global_recordset)" as its key).
    void set_filter(const SharedWString& filter) override { m_list.set_recordset_name(filter); }
    void set_start_key(const SharedWString& key) override { m_list.set_word(key); }
    void set_templates(
        const SharedWString& row_template, const SharedWString& second_template) override;

    LookupList& list() { return m_list; }
    bool ideogram() const { return m_ideogram; }

private:
    ControllerLookupHost m_host;
    LookupList m_list;
    bool m_ideogram = false;
};

// The lookup list page of a frame, over the controller's window.
std::unique_ptr<LookupListPage> make_lookup_list_page(
    ReaderController& controller, PageFrame& frame);

} // namespace quil
