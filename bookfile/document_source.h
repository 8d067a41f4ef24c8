// DocumentSource: the one interface through which the page engine reads any
// document (books, plain HTML and text files, server pages): text in blocks
// by position, the title and guide, index look-ups and descriptive values.
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>
#include <functional>

namespace quil {

class RecordDatabase;
class SearchResultSet;
class BookTreeCursor;
class OebLink;

// A piece of text as the page engine receives it. Positions are offsets in
// the decompressed source text; lengths of converted text are target units.
struct TextBlock {
    uint32_t start = 0; // source position, relative to the section start
    const uint8_t* data = nullptr;
    uint32_t length = 0; // in target units
    uint32_t absolute_start = 0; // source start before clipping to the section
    uint32_t skipped_units = 0; // target units skipped at the front by clipping
    uint16_t source_length = 0; // in source units
    uint8_t raw = 0; // source bytes kept unconverted
    uint16_t id = 0; // descriptor slot + 1
};

// An item of the guide (kind 2) or the title (kind 3).
struct LinkTarget {
    static constexpr int32_t USE_LINK = -1; // the link text is a link
    static constexpr int32_t USE_REDIRECT = -2; // the link text is a redirect

    LinkTarget() = default;
    LinkTarget(const LinkTarget& other);
    LinkTarget& operator=(const LinkTarget& other);
    // Position -2: a redirect with the link text; -1: a relative link with
    // the link text; otherwise a link to the text position.
    OebLink to_link() const;

    int32_t kind = 0;
    SharedWString type;
    SharedWString title;
    SharedWString link;
    int32_t position = 0;
    int32_t extra[4] = {-1, -1, -1, -1};
};

// The style a source asks its pages to start from; the formatter applies
// what it holds over the view's own style.
struct SourceStyle {
    // Replaces the view's text size when not 0.
    int32_t font_size_delta = 0;
};

// Content kinds (content_kind): plain text not yet looked at, text, markup.
constexpr int32_t SOURCE_PLAIN_TEXT = 0;
constexpr int32_t SOURCE_TEXT = 1;
constexpr int32_t SOURCE_MARKUP = 2;

// Information kinds a source answers (answer).
constexpr int32_t ANSWER_META_ENTRIES = 2;
constexpr int32_t ANSWER_TITLE = 3;

class DocumentSource {
public:
    virtual ~DocumentSource() = default;
    virtual void close() = 0;
    virtual bool get_block(uint32_t offset, TextBlock* block, uint32_t section, bool raw) = 0;
    virtual void release_block(uint16_t block_id) = 0;
    virtual uint32_t to_source_offset(const TextBlock& block, uint32_t offset) = 0;
    virtual uint32_t to_target_offset(const TextBlock& block, uint32_t offset) = 0;
    virtual uint32_t text_length() = 0;
    virtual int32_t target_encoding() const = 0;
    virtual SearchResultSet* index_entries_at(uint32_t position, int32_t index) { return nullptr; }
    // A new set (the caller's hold) of the entries of the dictionary index
    // table of that number for a table query of the page that starts at
    // start; value is the query's own. None when the source has none: the
    // base gives the entries the table lists at the position. The set's
    // table reads this source's book and holds nothing: a holder that keeps
    // the set past the source gives the table an owner that holds the book.
    virtual SearchResultSet* make_record_set(int32_t table, uint32_t start, int32_t value)
    {
        return index_entries_at(start, table);
    }
    virtual bool index_entry_name_at(uint32_t position, SharedWString& name) { return false; }
    // The path of the part of the book that holds an offset; false when
    // the source cannot name one.
    virtual bool part_name_at(uint32_t offset, SharedWString& name) { return false; }
    virtual int32_t find_marker(uint32_t from, uint32_t to, bool backwards) { return -1; }
    virtual bool has_list(int32_t kind) { return false; }
    virtual int32_t list_count(int32_t kind) { return 0; }
    virtual bool resolve_target(
        const char16_t* text, uint32_t length, int32_t kind, int32_t extra, LinkTarget& target);
    virtual bool list_item(uint32_t index, int32_t kind, LinkTarget& item) { return false; }
    virtual bool title(SharedWString& text);
    // A document request by information kind: the title (kind 3, into
    // text when given), or whether the list of the kind has entries (kind
    // 2 the meta entries or guide items); false for what the source lacks.
    virtual bool answer(int32_t kind, SharedWString* text);
    // Information value n; -1 when the source does not know it (2 is the
    // count frames ask for).
    virtual int32_t info_value(int32_t n) { return -1; }
    // The style the source's pages start from; none when it has none.
    virtual const SourceStyle* default_style() { return nullptr; }
    // Whether the page shown is a reading place worth keeping.
    virtual bool keeps_positions() { return true; }
    // The yes/no answer a frame passes on as its source check.
    virtual bool frame_query() { return true; }
    virtual bool short_name_item(SharedWString& text) { return false; }
    virtual bool short_name(SharedWString& text);
    virtual const uint8_t* font_signature(uint32_t* length)
    {
        *length = 0;
        return nullptr;
    }
    virtual const char* name_bytes(uint32_t* length)
    {
        *length = 0;
        return nullptr;
    }
    virtual bool name(SharedWString& text) { return false; }
    virtual int32_t position_status(uint32_t position) { return 0; }
    virtual bool tree_node_at(uint32_t position, BookTreeCursor* cursor, bool* changed,
        uint32_t previous_position, uint32_t* range)
    {
        return false;
    }
    virtual bool extra_indexes(RecordDatabase** database, uint16_t* extra0, uint16_t* extra1,
        uint16_t* extra2, uint16_t* extra3, uint16_t* extra4)
    {
        return false;
    }
    virtual int32_t content_kind() = 0;
    virtual int32_t locale() = 0;
    virtual void languages(int32_t* input, int32_t* output)
    {
        *input = 0;
        *output = 0;
    }
    virtual int32_t book_type() const { return 2; }
    virtual bool yes_answer() const { return true; }
    virtual bool no_answer() const { return false; }
    virtual bool has_markers() const { return false; }
    virtual int32_t plain_file_answer() const { return 1; }
    virtual bool convert_text(SharedWString& text, const uint8_t* characters, uint32_t count)
    {
        return false;
    }
    virtual int32_t owner_value() const { return 0; }
    virtual int32_t lower_limit() const { return 0; }
    virtual int32_t upper_limit() const { return -1; }
    virtual bool can_refresh() { return false; }
    virtual bool refresh() { return false; }
};

// Hands the text of [start, end) of a source to take window by window, in
// UTF-16 (windows of other code pages widened), reading in the section
// given. The text may end before end. False when a window cannot be read
// or widened, or take refuses one.
bool for_each_source_window(DocumentSource& source, uint32_t section, uint32_t start, uint32_t end,
    const std::function<bool(const char16_t*, uint32_t)>& take);
// The text of [start, end) appended to out; false as above or when out
// cannot grow.
bool read_source_text(
    DocumentSource& source, uint32_t section, uint32_t start, uint32_t end, SharedWString& out);

// How much of a text the markup test reads.
constexpr uint32_t MARKUP_TEST_UNITS = 4096;
// Whether a text begins as markup: after blanks, a byte-order mark, document
// type declarations, processing instructions and comments, an html start
// tag, all within the first MARKUP_TEST_UNITS units. A text that only
// mentions markup further on is text.
bool text_begins_as_markup(DocumentSource& source);

} // namespace quil
