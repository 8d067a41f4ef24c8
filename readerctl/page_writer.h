// PageWriter: writes a page the reader makes itself (the cart page, the
// interactions page) as an e-book database: UTF-16 text in records of 2048
// characters from record 1 on, filled from string-table templates whose
// ###name### placeholders take values by position, internal links whose
// targets are set later ("###HREF###" becomes an eight-digit position), and
// record 0 written last as the book header.
//
// Every value a template takes is escaped for where its placeholder stands
// (page text, attribute value, script string literal); a text value inside
// script code or an unquoted attribute is refused.
//
// Typical use: open, fill_template / write / define_anchor, finish, then
// take_database for the document factory. The first failure sticks: every
// later write does nothing and finish answers failed. User-interface thread.
#pragma once

#include "bookfile/record_database.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "core/text/string.h"
#include "core/util/random_source.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace quil {

// Where a page writer takes its texts from: the string table's lookup.
using PageStrings = const char16_t* (*)(uint32_t id);

// One argument of a template: a text, or a number (none: -1 writes
// nothing).
struct TemplateArgument {
    const char16_t* text = nullptr;
    uint32_t length = 0;
    int32_t number = -1;

    static TemplateArgument of_text(const SharedWString& value)
    {
        return {value.chars() ? value.chars() : u"", value.length(), -1};
    }
    static TemplateArgument of_text(const char16_t* value, uint32_t n) { return {value, n, -1}; }
    static TemplateArgument of_number(int32_t value) { return {nullptr, 0, value}; }
    // An argument that counts as used up: no text and the number 0.
    bool is_empty() const { return !text && number == 0; }
};

class PageWriter {
public:
    static constexpr uint32_t RECORD_BYTES = 4096;
    static constexpr uint32_t RECORD_CHARS = RECORD_BYTES / 2;
    static constexpr uint32_t HEADER_BYTES = 244;
    static constexpr uint32_t HEADER_LENGTH = 228; // the book header's own length field
    static constexpr uint32_t HREF_DIGITS = 8;
    static constexpr uint32_t TYPE_CART_PAGE = 774;
    static constexpr uint32_t TYPE_INTERACTIONS_PAGE = 775;
    static constexpr int32_t TEXT_UTF16 = 65002;
    static constexpr uint32_t MAX_ARGUMENTS = 9;

    // in_memory false writes the database to its path (tests of the file).
    explicit PageWriter(PageStrings string_source, bool in_memory = true);
    // close.
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // Creates the database (creator "QUIL", type "BOOK") with record 0
    // reserved for a title of title_length characters and record 1 as the
    // current text record; true when it FAILED (the writer is closed).
    bool open(const String& path, uint32_t title_length);
    // Appends count UTF-16 units. Book text in UTF-16 is stored big-endian,
    // as the book reader reads it, and so is the title.
    void write(const char16_t* text, uint32_t count);
    // Appends the text of a string-table entry (an unknown id fails).
    void append_string(uint32_t id);
    // Appends a template, its placeholders filled in order by the arguments
    // (at most nine); more arguments than placeholders fail.
    void fill_template(
        const char16_t* text, uint32_t length, std::initializer_list<TemplateArgument> arguments);
    // fill_template of a string-table entry.
    void fill_string(uint32_t id, std::initializer_list<TemplateArgument> arguments);
    // The current position becomes the target of the links with this id.
    void define_anchor(int32_t id);
    // Resolves the links and writes record 0; true when it FAILED (the
    // writer is closed). unique_id -1: a random one.
    bool finish(uint32_t type, int32_t encoding, int32_t unique_id, const char16_t* title,
        uint32_t title_length);
    // The finished database, now the caller's.
    std::unique_ptr<RecordDatabase> take_database();
    // Drops the current record and the database the writer still owns.
    void close();

    bool failed() const { return m_failed; }
    PageStrings strings() const { return m_strings; }
    // The position of the next character written.
    uint32_t position() const { return m_records_full * RECORD_CHARS + m_record_used / 2; }

private:
    struct LinkFixup {
        int32_t placeholder = -1;
        int32_t id = -1;
        int32_t target = -1;
    };

    void fail();
    bool new_text_record();
    void write_placeholder(const TemplateArgument& argument, const char16_t* name,
        uint32_t name_length, const char16_t* text, uint32_t at);
    void add_link(int32_t id);
    bool write_at(uint32_t position, const char16_t* text, uint32_t count);
    bool write_header(uint32_t type, int32_t encoding, int32_t unique_id, const char16_t* title,
        uint32_t title_length);

    PageStrings m_strings;
    bool m_failed = false;
    std::unique_ptr<RecordDatabase> m_database;
    PdbRecord* m_record = nullptr;
    uint8_t* m_record_data = nullptr;
    uint32_t m_record_used = 0;
    uint32_t m_records_full = 0;
    bool m_in_memory = true;
    RandomSource m_random;
    ChunkArray<LinkFixup> m_links;
};

} // namespace quil
