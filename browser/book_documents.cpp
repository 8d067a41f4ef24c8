// The e-book and file documents: their content documents and formatters,
// inner paths, index tables by query text, entry links and record sources.
#include "browser/book_documents.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/document_source.h"
#include "bookfile/oeb_link.h"
#include "bookfile/record_database.h"
#include "browser/data_sources.h"
#include "core/files/byte_filter.h"
#include "core/files/win32_file.h"
#include "database/book_database.h"
#include "database/index_records.h"
#include "layout/html_content_document.h"
#include "layout/page_formatter.h"
#include "layout/plain_text_document.h"

#include <new>

namespace quil {

namespace {

// Serves page documents over a book's reader and over a single file. Both build their layout
// through make_layout, which links source, content document and formatter and passes raw pointers
// to the caller, who gives them back through release_formatter. A book's parts are looked up in
// the document's list first, then opened, named and added, so a part must carry the name or number
// that the next look-up uses. Entry links stay within one index: a key or number finds an entry, a
// tag in it gives another entry's place, and that entry's key text is the answer.
constexpr int32_t TARGET_INNER_PATH = 8;
// The index whose entries link to other entries (entry links).
constexpr int32_t ENTRY_LINK_INDEX = 3;
// follow_entry_link takes either tag and reads the same pair of values under it.
constexpr uint8_t TAG_LINK_BY_NUMBER = 7;
constexpr uint8_t TAG_LINK_BY_KEY = 6;
// Modes of the book's directory look-up.
constexpr int32_t DIRECTORY_PLAIN = 0;
constexpr int32_t DIRECTORY_KEYS = 2;

struct SpecialTable {
    const char16_t* name;
    int32_t kind;
};
// The names accepted after "special_table=", each with the index kind it opens: "naming" leads to
// kind 7.
constexpr SpecialTable SPECIAL_TABLES[] = {{u"naming", 7}, {u"default", 0}, {u"lookup_key", 9}};

bool starts_with(const SharedWString& text, const char16_t* prefix, uint32_t length)
{
    // A text shorter than the prefix is refused before any units are compared.
    return text.length() >= length && text.compare_chars(prefix, length, true) == 0;
}

// The value of a query text: what follows its first "=".
SharedWString query_value(const SharedWString& text)
{
    SharedWString value;
    const uint32_t equals = text.index_of_char(u'=');
    // Only the first "=" splits, so "table=a=b" gives "a=b". A text without one gives an empty
    // value.
    if (equals < text.length())
        value.assign_tail(text, equals + 1);
    return value;
}

bool equals_text(const SharedWString& text, const char16_t* name)
{
    uint32_t n = 0;
    while (name[n])
        ++n;
    // The length must match as well, so a text that merely begins with the name is not equal to
    // it.
    return text.length() == n && text.compare_chars(name, n, false) == 0;
}

// A content document of the kind and, when asked for, its formatter,
// attached to each other and to the source; nothing is kept on failure.
bool make_layout(DocumentSource* source, std::unique_ptr<ContentDocument> document, int32_t mode,
    std::unique_ptr<PageFormatter> formatter, bool want_formatter, ContentDocument** content,
    PageFormatter** formatter_out)
{
    *content = nullptr;
    if (formatter_out)
        *formatter_out = nullptr;
    // A null document or a missing formatter is an allocation that failed in the caller. The
    // unique_ptr arguments free whichever half was made.
    if (!source || !document || (want_formatter && !formatter))
        return false;
    // The document gets its source before the formatter gets the document, so the formatter is
    // attached to one that can already reach its text.
    document->attach(source, uint32_t(mode));
    if (want_formatter) {
        formatter->attach_document(document.get());
        *formatter_out = formatter.release();
    }
    *content = document.release();
    return true;
}

std::unique_ptr<ContentDocument> content_of_kind(bool markup)
{
    if (markup)
        return std::unique_ptr<ContentDocument>(new (std::nothrow) HtmlContentDocument());
    return std::unique_ptr<ContentDocument>(new (std::nothrow) PlainTextDocument());
}

void destroy_layout(ContentDocument* content, PageFormatter* formatter)
{
    if (formatter) {
        // The formatter is detached and deleted first because it refers to the document, which
        // goes below. Either pointer may be null.
        formatter->attach_document(nullptr);
        delete formatter;
    }
    if (content) {
        content->release_buffers();
        delete content;
    }
}

SharedWString decimal_text(int32_t n)
{
    SharedWString text;
    // A negative number and a failed append both give the empty text.
    if (n < 0 || !text.append_unsigned(uint32_t(n)))
        return SharedWString();
    return text;
}

} // namespace

// ---- book document ----

BookPageDocument::BookPageDocument(
    std::unique_ptr<BookFileReader> book, const ByteFilter* filter_factory)
    : m_book(std::move(book))
    , m_filter_factory(filter_factory ? filter_factory->clone() : nullptr)
{
}

// Defined here because the header only declares BookFileReader and ByteFilter, and the unique_ptr
// members need the complete classes to delete them.
BookPageDocument::~BookPageDocument() = default;

DocumentSource* BookPageDocument::source()
{
    return m_book.get();
}

bool BookPageDocument::make_formatter(
    ContentDocument** content, PageFormatter** formatter, int32_t mode)
{
    *content = nullptr;
    if (formatter)
        *formatter = nullptr;
    if (!m_book)
        return false;
    const int32_t kind = m_book->content_kind();
    // Only text and markup can be laid out; a book of another kind leaves both outputs null.
    if (kind != SOURCE_TEXT && kind != SOURCE_MARKUP)
        return false;
    std::unique_ptr<ContentDocument> document = content_of_kind(kind == SOURCE_MARKUP);
    // The cast holds because content_of_kind makes an HtmlContentDocument for just this kind.
    if (document && kind == SOURCE_MARKUP)
        static_cast<HtmlContentDocument*>(document.get())
            ->set_inline_tables_only(m_book->file_version() < FIRST_BLOCK_TABLE_VERSION);
    std::unique_ptr<PageFormatter> made;
    if (formatter) {
        // The formatter and the content document both work on this document's reader, so they must
        // be released before the document is destroyed.
        made.reset(new (std::nothrow) BookFormatter(*m_book));
        const int32_t type = m_book->book_type();
        // A markup book of type 800 falls in the plain range of 768 to 1023 and has its head
        // skipped; one of type 2 does not.
        if (made
            && (kind == SOURCE_TEXT
                || (type >= FIRST_PLAIN_BOOK_TYPE && type <= LAST_PLAIN_BOOK_TYPE)))
            made->set_read_head_information(false);
    }
    return make_layout(m_book.get(), std::move(document), mode, std::move(made),
        formatter != nullptr, content, formatter);
}

void BookPageDocument::release_formatter(ContentDocument* content, PageFormatter* formatter)
{
    destroy_layout(content, formatter);
}

bool BookPageDocument::locate_path(const SharedWString& path, LinkTarget& target)
{
    if (!m_book)
        return false;
    SharedWString inner;
    // The query is cut off before decoding, so an encoded "%3F" stays part of the name.
    // "a%5Cb.gif?x=1" becomes "a%5Cb.gif", then "a\b.gif", and at last "a/b.gif".
    inner.assign_left(path, path.index_of_char(u'?'));
    SharedWString decoded;
    // The text needs units of its own because the loop below changes them in place, and another
    // string could be sharing them.
    if (!link_percent_decode(inner, decoded) || !decoded.make_unique())
        return false;
    char16_t* units = const_cast<char16_t*>(decoded.chars());
    for (uint32_t i = 0; i < decoded.length(); ++i)
        if (units[i] == u'\\')
            units[i] = u'/';
    return m_book->resolve_target(decoded.chars(), decoded.length(), TARGET_INNER_PATH, 0, target);
}

Ref<DataSource> BookPageDocument::open_part(const SharedWString& text, int32_t)
{
    if (Ref<DataSource> found = find_part_by_name(text))
        return found;
    if (!m_book)
        return nullptr;
    static constexpr char16_t TABLE[] = u"table=";
    static constexpr char16_t KEY_TABLE[] = u"key_table";
    static constexpr char16_t TABLE_ID[] = u"tableid=";
    static constexpr char16_t SPECIAL_TABLE[] = u"special_table=";
    static constexpr char16_t EMBEDDED_PART[] = u"eo=";
    Ref<BookDatabase> table;
    if (starts_with(text, TABLE, 6)) {
        table = open_index_by_pair(query_value(text), DIRECTORY_PLAIN);
    } else if (starts_with(text, KEY_TABLE, 9)) {
        // The prefix is matched without its "=", so whatever stands between the two is passed
        // over: "key_tableX=toc" looks up "toc".
        table = open_index_by_pair(query_value(text), DIRECTORY_KEYS);
    } else if (starts_with(text, TABLE_ID, 8)) {
        uint32_t record = 0;
        // The number is decimal and at most 65535: "tableid=12" opens the table at record 12,
        // while "tableid=70000" is refused.
        if (!query_value(text).parse_unsigned(10, record) || record > 0xFFFF)
            return nullptr;
        table = open_index_at(int32_t(record));
    } else if (starts_with(text, SPECIAL_TABLE, 14)) {
        const SharedWString value = query_value(text);
        for (const SpecialTable& special : SPECIAL_TABLES)
            if (equals_text(value, special.name))
                table = open_index(special.kind, nullptr);
    } else if (starts_with(text, EMBEDDED_PART, 3)) {
        SharedWString path;
        path.assign_tail(text, 3);
        return open_embedded_part(text, path);
    }
    // An unknown prefix, an unknown special name and a table that did not open all arrive here as
    // null, and enter_table answers them with null.
    return enter_table(std::move(table), text);
}

Ref<DataSource> BookPageDocument::enter_table(Ref<BookDatabase> table, const SharedWString& text)
{
    if (!table)
        return nullptr;
    table->set_parameters(text);
    // The open_index methods already make this document the owner of an ownerless table, so
    // ownership alone does not show that it is listed. Taking it out before adding it avoids a
    // second entry, and the local reference keeps it alive in between.
    if (table->owner() == this)
        remove_part(table.get());
    if (!add_data_source(table.get()))
        return nullptr;
    return table;
}

Ref<DataSource> BookPageDocument::open_embedded_part(
    const SharedWString& text, const SharedWString& path)
{
    LinkTarget target;
    // open_part has checked m_book before calling, so it is used here without a test.
    RecordDatabase* database = m_book->database();
    if (!database || !locate_path(path, target))
        return nullptr;
    // The part's records follow the record its start names.
    const int64_t first = int64_t(target.position) + 1;
    const int64_t count = target.extra[0];
    // Position 120 with a count of 3 means records 121 to 123, so the database needs at least 124
    // records. The sums are done in 64 bits so that a position near the int32_t limit cannot
    // overflow.
    if (target.position < 0 || count <= 0 || first + count > int64_t(database->record_count()))
        return nullptr;
    Ref<RecordDataSource> part = make_counted<RecordDataSource>();
    if (!part
        || !part->bind(
            database, uint32_t(first), uint32_t(count), RecordFilterMode::PLAIN, nullptr))
        return nullptr;
    // No record has the number -1, so this run of records does not pass for a single one. Its name
    // is the whole query text with "eo=", since open_part looks parts up by that.
    part->set_number(-1);
    part->set_name(text);
    if (!add_data_source(part.get()))
        return nullptr;
    return part;
}

Ref<DataSource> BookPageDocument::record_source(int32_t number, int32_t)
{
    if (Ref<DataSource> found = find_part_by_id(number))
        return found;
    RecordDatabase* database = m_book ? m_book->database() : nullptr;
    // Valid numbers run from 0 to one below the record count.
    if (!database || number < 0 || number >= int32_t(database->record_count()))
        return nullptr;
    Ref<RecordDataSource> record = make_counted<RecordDataSource>();
    // Single records go through the filter when the document was given one; embedded parts are
    // bound plain in either case.
    RecordFilterMode mode = m_filter_factory ? RecordFilterMode::FILTERED : RecordFilterMode::PLAIN;
    if (!record || !record->bind(database, uint32_t(number), 1, mode, m_filter_factory.get()))
        return nullptr;
    record->set_number(number);
    // The digits serve as the name, so record 12 is called "12".
    record->set_name(decimal_text(number));
    if (!add_data_source(record.get()))
        return nullptr;
    return record;
}

bool BookPageDocument::has_index(int32_t kind)
{
    return m_book && m_book->has_index(kind);
}

Ref<BookDatabase> BookPageDocument::open_index(int32_t kind, int32_t* record)
{
    if (!m_book)
        return nullptr;
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(m_book->open_index_by_kind(kind, record));
    // A table that already has an owner keeps it; an ownerless one is tied to this document.
    if (table && !table->owner())
        table->set_owner(this);
    return table;
}

Ref<BookDatabase> BookPageDocument::open_index_at(int32_t record)
{
    if (!m_book)
        return nullptr;
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(m_book->open_index_at(record));
    // As in open_index, the table only gets its owner here; entering it in the part list is left
    // to enter_table.
    if (table && !table->owner())
        table->set_owner(this);
    return table;
}

Ref<BookDatabase> BookPageDocument::open_index_by_pair(const SharedWString& name, int32_t mode)
{
    if (!m_book)
        return nullptr;
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(m_book->open_entry_target(name, mode));
    if (table && !table->owner())
        table->set_owner(this);
    return table;
}

bool BookPageDocument::follow_entry_link(
    const SharedWString* key, int32_t number, uint8_t tag, SharedWString& out)
{
    Ref<BookDatabase> index = open_index(ENTRY_LINK_INDEX, nullptr);
    if (!index)
        return false;
    IndexPosition position;
    // A key takes precedence and the number is then not looked at. A key that is not found ends
    // the search.
    if (key) {
        if (!index->search_key(key->chars(), key->length(), position, true))
            return false;
    } else {
        position = index->number_to_position(number);
    }
    // The look-up by number reports no failure of its own here, so a negative record or entry is
    // the sign that there is no such entry.
    if (position.record < 0 || position.entry < 0)
        return false;
    // The tag's two values are the linked entry's place: its record and
    // its entry there.
    IndexEntryReader reader(*index);
    uint32_t length = 0;
    uint32_t per_group = 0;
    uint32_t values[2] = {};
    // The calls differ in sense: usable and seek answer true on success, find_tag and read_values
    // true on failure. Keep the negations as they are when changing this condition.
    if (!reader.usable() || reader.seek(position) || reader.find_tag(tag, length, per_group)
        || length == 0 || reader.read_values(values, 2, false))
        return false;
    // Values 5 and 17 mean entry 17 of record 5. A value above 0x7FFFFFFF turns negative in the
    // cast and is refused by the next test.
    const IndexPosition target {int32_t(values[0]), int32_t(values[1])};
    if (target.record < 0 || target.entry < 0)
        return false;
    SharedWString text;
    if (index->key_text(target, text)) // true on failure
        return false;
    // The result is assigned only after the last step succeeded, so a failure leaves the caller's
    // text unchanged.
    out = text;
    return true;
}

bool BookPageDocument::entry_link_by_number(int32_t number, SharedWString& out)
{
    return follow_entry_link(nullptr, number, TAG_LINK_BY_NUMBER, out);
}

bool BookPageDocument::entry_link_by_key(
    const SharedWString* key, int32_t number, SharedWString& out)
{
    // An empty link text counts as a failure here but not in entry_link_by_number. By then out has
    // already been set to that empty text.
    return follow_entry_link(key, number, TAG_LINK_BY_KEY, out) && out.length() > 0;
}

// ---- file document ----

FilePageDocument::FilePageDocument(
    std::unique_ptr<DocumentSource> source, const String& path, int32_t type)
    : m_source(std::move(source))
    , m_path(path)
    , m_type(type)
{
}

FilePageDocument::~FilePageDocument() = default;

bool FilePageDocument::make_formatter(
    ContentDocument** content, PageFormatter** formatter, int32_t mode)
{
    std::unique_ptr<PageFormatter> made;
    if (formatter)
        made.reset(new (std::nothrow) PageFormatter());
    // Plain text has no head to read.
    if (made && !is_markup())
        made->set_read_head_information(false);
    // A formatter that could not be allocated is caught in make_layout, which also clears both
    // outputs before its checks.
    return make_layout(m_source.get(), content_of_kind(is_markup()), mode, std::move(made),
        formatter != nullptr, content, formatter);
}

void FilePageDocument::release_formatter(ContentDocument* content, PageFormatter* formatter)
{
    destroy_layout(content, formatter);
}

Ref<DataSource> FilePageDocument::whole_file_source()
{
    if (!provides_data())
        return nullptr;
    // The whole file is the one part this class adds to its list, so the first entry is the source
    // made by an earlier call.
    if (data_source_count() > 0)
        return Ref<DataSource>(data_source(0));
    // A source of its own over the file, which it keeps while it lives.
    auto file = std::unique_ptr<Win32File>(new (std::nothrow) Win32File());
    Ref<FileDataSource> whole = make_counted<FileDataSource>();
    // The order matters: the file must be open before bind takes it over, and the source is listed
    // last, so a failure on the way leaves the list empty.
    if (!file || !whole || !file->open(m_path, OPEN_READ_SHARED, 0)
        || !whole->bind(std::move(file), 0, FileDataSource::TO_END)
        || !add_data_source(whole.get()))
        return nullptr;
    return whole;
}

} // namespace quil
