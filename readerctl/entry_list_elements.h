// The word-list (vocabulary) and search-history pages of a reader window:
// list panels (browser/list_panel.h) over an entry list, with a title and
// a status line.
//
// EntryListElement is the base: it shows an EntryList in its ListControl,
// says what happened in its status line and is the frame's content of
// kind 4 or 5 (the frame reaches it through RecordListPage).
//
// WordListElement shows one table "wl_" + language of the object database
// "quillstone_wordlist": a word per row with its dictionary ("dict"), its
// marker ("icon" 0, 1, 2) and its display form ("formatted"). It adds the
// word of a lookup after asking, deletes, marks, opens a row at its
// dictionary entry and opens the list of the other language. Words reach
// the table as cell values, never as query text. Closing saves the
// database.
//
// SearchHistoryElement shows the history of lookups; a row opens its entry,
// command 101 clears the history.
//
// Made by the reader controller's list widgets; they live inside the frame
// that shows them. User-interface thread only.
#pragma once

#include "browser/list_pages.h"
#include "browser/list_panel.h"
#include "database/entry_list.h"

#include <cstdint>

namespace quil {

class DbTable;
class HistoryStore;
class ObjectDatabase;
class ReaderController;
class RecordSet;

// How long the word list's flash messages show.
inline constexpr uint32_t WORD_LIST_FLASH_MS = 1000;

// Whether a list name is the search history's: it begins with
// "qstsearchhistory".
bool is_search_history_name(const SharedWString& name);

// The title of a word list: 5265 for "en" and 5264 for "es" when the
// database has more than one table, else 5061, with " (" the table's
// language ")" for other languages of several tables.
SharedWString word_list_title(EntryList& records);

// The link a vocabulary row's dictionary opens: as it stands with a "$",
// else with "$special_table=default" (the dictionary's default table).
SharedWString dictionary_table_link(const SharedWString& dict);

class EntryListElement : public ListPanel, public RecordListPage, public ListEvents {
public:
    EntryListElement(ReaderController* controller, PageFrame& frame, int32_t kind);
    ~EntryListElement() override;

    // Replaces the list shown; a row position is selected.
    void set_source(Ref<EntryList> records, EntryPosition position);
    // The list scrolls to a row and selects it.
    void show_position(EntryPosition position);
    // The status line takes the string (when it is shown).
    void set_status(int32_t string_id);
    int32_t status() const { return m_status; }
    EntryList* records() const { return m_records.get(); }
    ReaderController* controller() const { return m_controller; }
    // The selected row's position; false without one.
    bool selected(EntryPosition& out) { return list().selected_position(out); }

    // ---- the frame's content ----
    int32_t kind() override { return m_kind; }
    Widget* widget() override { return this; }
    bool locate(uint32_t offset) override;
    bool save_state(int32_t position[2], ByteStream& state) override;
    bool restore_state(const int32_t position[2], ByteStream& state) override;
    void refresh_style() override { apply_display_font(); }
    void layout(const Rect& available, Rect& remaining) override
    {
        ListPanel::layout(available, remaining);
    }
    void paint(const Rect* r) override;

    // ---- RecordListPage ----
    bool bind(Ref<EntryList> records, int32_t a, int32_t b, int32_t c) override;
    void set_message(int32_t message) override { set_status(message); }
    void set_added_word(const TitleRedirect& word) override
    {
        m_added = word;
        m_has_added = true;
    }
    int32_t select_word(const TitleRedirect&) override { return -1; }
    bool add_word(const TitleRedirect&) override { return false; }

    // ---- ListEvents ----
    void row_activated(EntryPosition position) override { open_row(position); }
    void row_chosen(EntryPosition) override { }
    bool key_or_outside(uint32_t, char16_t) override { return false; }
    bool wants_key(uint32_t) override { return false; }

protected:
    virtual void open_row(EntryPosition position) { }
    void flash(uint32_t string_id);
    bool ask(uint32_t text_id, uint32_t caption_id, const SharedWString& word);

    ReaderController* m_controller;
    PageFrame& m_frame;
    int32_t m_kind;
    Ref<EntryList> m_records;
    int32_t m_status = -1;
    TitleRedirect m_added;
    bool m_has_added = false;
};

class WordListElement : public EntryListElement {
public:
    WordListElement(ReaderController* controller, PageFrame& frame);
    // Saves the list's database.
    ~WordListElement() override;

    bool bind(Ref<EntryList> records, int32_t a, int32_t b, int32_t c) override;
    // The row of the word (selected then), -1 without.
    int32_t select_word(const TitleRedirect& word) override;
    // Added and selected (status 5114); a word already there is shown
    // (status 5115). False when nothing was added.
    bool add_word(const TitleRedirect& word) override;

    // The word a lookup offers: kept, and command 89 queued.
    void set_pending_word(const TitleRedirect& word);
    const TitleRedirect& pending_word() const { return m_pending; }

    bool on_command(int32_t command) override;
    bool key(const KeyEvent& e) override;

    // ---- the table ----
    // The row of the word (display form, else word; its dictionary told
    // apart up to "$"), -1 when absent.
    int32_t find_word(const TitleRedirect& word);
    // The row added, -1 when none could be.
    int32_t add_row(const TitleRedirect& word);
    // Commands 90 to 93: false without a number column "icon" or a row.
    bool set_marker(int32_t value, bool advance);
    // Command 94: after the question; false when nothing was deleted.
    bool delete_selected();
    // The selected row at its dictionary entry; false (flash 5116) when it
    // cannot be found.
    bool open_dictionary_entry(EntryPosition position);
    // Command 96: false when the database has no other list.
    bool open_other_language();
    RecordSet* record_set() const;
    DbTable* table() const;

private:
    void open_row(EntryPosition position) override { (void)open_dictionary_entry(position); }
    void add_pending_word();
    void add_lookup_word();
    int32_t column(const char16_t* name, bool text) const;
    void show_row(int32_t row);

    TitleRedirect m_pending;
};

class SearchHistoryElement : public EntryListElement {
public:
    SearchHistoryElement(ReaderController* controller, PageFrame& frame);
    bool on_command(int32_t command) override;
    bool show(bool visible) override;
    HistoryStore* history() const;

private:
    void open_row(EntryPosition position) override;
};

} // namespace quil
