// ReaderLookups: the reader's dictionary lookups. A selected word is looked
// up in the dictionaries of the user's library that fit its language (or
// in the book's preferred dictionary alone), and the answer is shown at the
// selection: the entry itself, a "Multiple matches:" list of one
// dictionary, a "Matches in multiple dictionaries:" list, a manual-search
// offer, or a message. Link actions of pages reach show_dictionary_entry
// and show_matches through the reader controller.
//
// The reader controller owns one per window (set_lookups) and lends it the
// frame that shows the book; the library's dictionaries come through a
// DictionaryShelf the program lends (the library lives above this folder).
//
// Typical use:
//     ReaderLookups lookups(frame, surface, &shelf, user_language(system));
//     lookups.look_up(u"house", anchor, SharedWString(), 0x409, RC_LOOKUP);
//
// User-interface thread only.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/util/geometry.h"
#include "database/book_database.h"
#include "database/page_document.h"
#include "layout/link_action.h"
#include "readerctl/lookup_list.h"
#include "readerctl/reader_controller.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quil {

class PageFrame;

// The part of a dictionary book that holds its default index table.
constexpr char16_t DEFAULT_TABLE[] = u"special_table=default";

// Item flags of the lookup popups.
constexpr uint32_t LOOKUP_ITEM_TEXT = 0;
constexpr uint32_t LOOKUP_ITEM_HEADWORD = 1;
constexpr uint32_t LOOKUP_ITEM_NOTE = 2;
constexpr uint32_t LOOKUP_ITEM_QUESTION = 129;
constexpr uint32_t LOOKUP_ITEM_DICTIONARY = 148;

// Primary languages the lookups name.
constexpr uint16_t LANGUAGE_ENGLISH = 9;
constexpr uint16_t LANGUAGE_FRENCH = 12;
constexpr uint16_t LANGUAGE_LOOKUP_KEYS = 17;
constexpr uint16_t PRIMARY_LANGUAGE_MASK = 0x3FF;

// Index tags a lookup reads.
constexpr uint8_t ENTRY_TAG_TEXT_POSITION = 1;
constexpr uint8_t ENTRY_TAG_PREVIEW_SHORT = 6;
constexpr uint8_t ENTRY_TAG_PREVIEW_FULL = 8;
constexpr uint8_t ENTRY_TAG_REDIRECT_SECOND = 22;
constexpr uint8_t ENTRY_TAG_REDIRECT = 25;
constexpr uint8_t ENTRY_TAG_GRAMMAR = 40;

// The redirect link of a dictionary named by its title.
inline constexpr char16_t REDIRECT_BY_TITLE[] = u"oeb:redirect?title=";

// The user's language: French when the system's default language is
// French, else English.
uint16_t user_language(uint16_t system_language);

// One dictionary of the library: its file and its two language bytes.
struct ShelfDictionary {
    SharedWString path; // UTF-16 file path
    uint8_t input_language = 0;
    uint8_t output_language = 0;
};

// The library's dictionaries as the lookups see them: its pending folders
// scanned first, then every dictionary entry in library order (under the
// library's lock). The library model, which lies above, gives it.
class DictionaryShelf {
public:
    virtual std::vector<ShelfDictionary> dictionaries() = 0;

protected:
    virtual ~DictionaryShelf() = default;
};

// The candidates for a text of the language by the command (43 any, 44
// translation, 45 monolingual): indexes into the list, those whose output
// language is the user's first, each group in list order.
std::vector<int32_t> select_dictionaries(const std::vector<ShelfDictionary>& shelf,
    uint16_t language, int32_t command, uint16_t user_language);

// The word searched in one headword index: its entries and those of its
// base forms (the word's own entries first), else the six headwords most
// like it, best first. True when anything was found.
bool search_index(BookDatabase& table, const SharedWString& word, PositionList& out);

// The word searched in a headword index of index language 17 through its
// lookup-key table (the book's "special_table=lookup_key"), one key flag
// per position found (1: through a lookup key); the plain search of the
// index when the book has no such table. True when anything was found.
bool search_with_lookup_keys(PageDocument& document, BookDatabase& table, const SharedWString& word,
    PositionList& out, std::vector<uint8_t>& key_flags);
// The book's lookup-key table, or none.
Ref<BookDatabase> lookup_key_table(PageDocument& document);

// The grammar groups of an entry (tag 40) as keys of the table's linked
// secondary index, each after sep_first for the first and sep_next for the
// others; empty when it has none.
SharedWString grammar_groups(BookDatabase& table, const IndexPosition& position,
    const char16_t* sep_first, const char16_t* sep_next);

// The outcome of a search over candidates.
struct DictionarySearch {
    std::vector<int32_t> candidates; // indexes into the shelf list, -1 when unusable
    std::vector<SharedWString> paths;
    std::vector<SharedWString> titles;
    std::vector<int32_t> matching; // candidate indexes (into candidates)
    std::vector<uint32_t> match_counts; // per matching dictionary
    PositionList positions {8};
    std::vector<uint8_t> key_flags;
    // The first matching dictionary while it is the only one (or the one
    // candidate, even without matches).
    Ref<PageDocument> first_document;
    Ref<BookDatabase> first_index;
    bool all_unusable() const;
};

// Where the lookups show their answers (the reader controller's surface).
class LookupSurface {
public:
    // The popup placed at the anchor and shown; it ends itself when hidden.
    virtual void show_lookup_popup(std::unique_ptr<PopupList> popup, const Point& anchor) = 0;
    virtual void flash_string(uint32_t id) = 0;
    // An entry shown is recorded in the search history.
    virtual void add_search_history(
        const SharedWString& dictionary_link, int32_t language, int32_t entry)
        = 0;
    // The style value of manual-search items (the display parameters').
    virtual int32_t manual_search_style() { return 0; }
    // The book's preferred dictionary (a path kept in the display
    // parameters' annotation store), empty when it has none.
    virtual SharedWString preferred_dictionary() { return SharedWString(); }
    // Where the texts of its popups come from.
    virtual ResourceSource* string_resources() { return resource_source(); }

protected:
    virtual ~LookupSurface() = default;
};

// Options of show_dictionary_entry.
constexpr uint32_t SHOW_ENTRY_IN_FRAME = 0x1;

class ReaderLookups : public DictionaryLookups {
public:
    ReaderLookups(
        PageFrame& frame, LookupSurface& surface, DictionaryShelf* shelf, uint16_t user_language);

    // Commands 43 to 45 on a selection (the controller hands its text, or
    // the remembered one, and its language): look_up at the anchor set, in
    // the book's preferred dictionary.
    bool lookup(int32_t command, const SharedWString& text, uint16_t language) override;
    void set_anchor(const Point& anchor) override { m_anchor = anchor; }
    // Link actions: the entry inside the frame when the options ask for it
    // (any options text: the record-set key of a lookup list's page).
    bool show_entry(int32_t entry, const Point& anchor, const SharedWString& reference,
        const SharedWString& options) override;
    bool show_match_run(std::span<const LinkEntry> positions, std::span<const uint8_t> key_flags,
        const SharedWString& looked_up, const SharedWString& reference, const Point& anchor,
        bool redirect) override
    {
        return show_matches(positions, key_flags, looked_up, reference, anchor, redirect);
    }
    bool show_index_matches(BookDatabase& table, const PositionList& matches,
        const SharedWString& reference, const SharedWString& out, const Point& anchor) override;
    bool look_up(const SharedWString& text, const Point& anchor, const SharedWString& preferred,
        uint16_t language, int32_t command);
    bool search_dictionaries(const std::vector<SharedWString>& paths, const SharedWString& text,
        DictionarySearch& results);
    std::unique_ptr<PopupList> list_matches_in_dictionary(BookDatabase& index,
        const PositionList& positions, std::span<const uint8_t> key_flags,
        const SharedWString& reference, const SharedWString& out, bool redirect);
    std::unique_ptr<PopupList> list_matching_dictionaries(
        const DictionarySearch& results, const SharedWString& text, bool redirect);
    bool show_dictionary_entry(int32_t entry, const Point& anchor, BookDatabase* index,
        const SharedWString& reference, uint32_t options);
    bool show_matches(std::span<const LinkEntry> positions, std::span<const uint8_t> key_flags,
        const SharedWString& looked_up, const SharedWString& reference, const Point& anchor,
        bool redirect);
    bool redirect_to_entry(int32_t entry, const SharedWString& reference, BookDatabase& index);

private:
    // A dictionary the last search read, held with its headword index: the
    // next lookup finds it open, its key hash and rule index built. The
    // state its file had when it was opened tells whether it is still the
    // file there.
    struct KeptDictionary {
        SharedWString path;
        bool known = false; // the file's state could be read
        uint64_t size = 0;
        uint64_t write_time = 0;
        uint64_t change_time = 0;
        Ref<PageDocument> document;
        Ref<BookDatabase> index;
    };
    // The dictionary at the path; a kept one whose file changed is let go
    // first, so that the file is read again. The state of the file, read
    // before the open, goes into state when given.
    Ref<PageDocument> open_dictionary(const SharedWString& path, KeptDictionary* state = nullptr);
    Ref<PageDocument> open_reference(const SharedWString& reference, bool redirect);
    std::unique_ptr<PopupList> new_popup();
    void add_manual_search(PopupList& popup, const SharedWString& reference,
        const SharedWString& text, const SharedWString& label);

    PageFrame& m_frame;
    LookupSurface& m_surface;
    DictionaryShelf* m_shelf;
    uint16_t m_user_language;
    Point m_anchor;
    std::vector<KeptDictionary> m_kept;
};

} // namespace quil
