// RecordListContent: the word-list and search-history pages of a frame. A
// page holds two lists: a heading line with the message the page was given
// (a word added, a word already there, a read-only list) and the records,
// one row each, showing the record's display text. A word-list row opens
// the dictionary link the word was added with, a search-history row the
// entry it looked up; the word added last is the selected row.
//
// Typical use (the reader controller's list widgets):
//     auto page = std::make_unique<RecordListContent>(frame, FRAME_CONTENT_WORD_LIST);
//     page->bind(records, 0, 0, 0);
//     page->set_message(int32_t(STR_THE_WORD_HAS_BEEN_ADDED));
//
// User-interface thread only. The page lives inside the frame that made it.
#pragma once

#include "browser/list_pages.h"
#include "browser/rich_text_list.h"
#include "database/entry_list.h"
#include "resources/string_ids.h"
#include "widgets/widget.h"

#include <cstdint>
#include <vector>

namespace quil {

class RecordListContent : public ContainerWidget, public RecordListPage {
public:
    // The most rows a page shows.
    static constexpr int32_t MAX_ROWS = 5000;

    // kind FRAME_CONTENT_WORD_LIST or FRAME_CONTENT_SEARCH_HISTORY.
    RecordListContent(PageFrame& frame, int32_t kind);
    ~RecordListContent() override;

    // ---- the frame's content ----
    int32_t kind() override { return m_kind; }
    Widget* widget() override { return this; }
    // The offset is a row: it becomes the selected one.
    bool locate(uint32_t offset) override;
    // The position words are the selected row and 0.
    bool save_state(int32_t position[2], ByteStream& state) override;
    bool restore_state(const int32_t position[2], ByteStream& state) override;
    // The heading takes the lines it needs, the rows the rest.
    void layout(const Rect& available, Rect& remaining) override;

    // ---- the page ----
    bool bind(Ref<EntryList> records, int32_t a, int32_t b, int32_t c) override;
    void set_message(int32_t message) override;
    void set_added_word(const TitleRedirect& word) override;
    int32_t select_word(const TitleRedirect& word) override;
    // A word already in the list is selected and the page tells so; the
    // answer is then false, as it is when the records are no word list.
    bool add_word(const TitleRedirect& word) override;

    RichTextList& heading() { return m_heading; }
    RichTextList& rows() { return m_rows; }
    int32_t message() const { return m_message; }
    int32_t row_count() const { return int32_t(m_row_entries.size()); }
    // The key text of a row; empty outside the rows.
    SharedWString row_key(int32_t row);
    int32_t selected_row() const { return m_rows.selected_item(); }

private:
    // The rows read again from the records; false when memory ran out.
    bool fill_rows();
    void select_row(int32_t row);
    // The lists laid out again in the last area given, after a change.
    void relayout();

    int32_t m_kind;
    RichTextList m_heading;
    RichTextList m_rows;
    Ref<EntryList> m_records;
    int32_t m_values[3] = {};
    int32_t m_message = -1;
    TitleRedirect m_added;
    bool m_has_added = false;
    // The record position of each row.
    std::vector<EntryPosition> m_row_entries;
    Rect m_area;
    bool m_has_area = false;
};

} // namespace quil
