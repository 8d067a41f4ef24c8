// FrameListWidgets: the list widgets of a reader window's list pages. The
// page frame finds the tables and runs the queries of its index and query
// lists and binds the list it is given; this gives it the dictionary lookup
// list page (make_lookup_list_page), with the window's reader controller
// answering what the list asks, and the word-list and search-history pages
// (WordListElement, SearchHistoryElement).
//
// Owned by the reader controller of the window, which outlives the lists
// made. User-interface thread only.
#pragma once

#include "browser/list_pages.h"

#include <memory>

namespace quil {

class ReaderController;

class FrameListWidgets : public ListWidgets {
public:
    explicit FrameListWidgets(ReaderController& controller)
        : m_controller(controller)
    {
    }
    std::unique_ptr<LookupListPage> make_lookup_list(PageFrame& frame) override;
    std::unique_ptr<RecordListPage> make_record_list_page(PageFrame& frame, int32_t kind) override;

private:
    ReaderController& m_controller;
};

} // namespace quil
