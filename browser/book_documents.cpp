// The e-book and file documents: their content documents and formatters,
// inner paths, index tables and record sources.
#include "browser/book_documents.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/document_source.h"
#include "bookfile/oeb_link.h"
#include "bookfile/record_database.h"
#include "browser/data_sources.h"
#include "core/files/byte_filter.h"
#include "database/book_database.h"
#include "layout/html_content_document.h"
#include "layout/page_formatter.h"

#include <new>

namespace quil {

namespace {

constexpr int32_t CONTENT_MARKUP = 2;
constexpr int32_t TARGET_INNER_PATH = 8;

// A content document of the kind and, when asked for, its formatter,
// attached to each other and to the source; nothing is kept on failure.
bool make_layout(DocumentSource* source, bool markup, int32_t mode,
    std::unique_ptr<PageFormatter> formatter, bool want_formatter, ContentDocument** content,
    PageFormatter** formatter_out)
{
    *content = nullptr;
    if (formatter_out)
        *formatter_out = nullptr;
    if (!source || !markup)
        return false;
    std::unique_ptr<ContentDocument> document(new (std::nothrow) HtmlContentDocument());
    if (!document || (want_formatter && !formatter))
        return false;
    document->attach(source, uint32_t(mode));
    if (want_formatter) {
        formatter->attach_document(document.get());
        *formatter_out = formatter.release();
    }
    *content = document.release();
    return true;
}

void destroy_layout(ContentDocument* content, PageFormatter* formatter)
{
    if (formatter) {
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
    if (n < 0 || !text.append_unsigned(uint32_t(n)))
        return SharedWString();
    return text;
}

} // namespace

// ---- e-book document ----

EbookDocument::EbookDocument(std::unique_ptr<BookFileReader> book, const ByteFilter* filter_factory)
    : m_book(std::move(book))
    , m_filter_factory(filter_factory ? filter_factory->clone() : nullptr)
{
}

EbookDocument::~EbookDocument() = default;

DocumentSource* EbookDocument::source()
{
    return m_book.get();
}

bool EbookDocument::make_formatter(
    ContentDocument** content, PageFormatter** formatter, int32_t mode)
{
    if (!m_book)
        return false;
    int32_t kind = m_book->content_kind();
    std::unique_ptr<PageFormatter> made;
    if (formatter)
        made.reset(new (std::nothrow) BookFormatter(*m_book));
    return make_layout(m_book.get(), kind == CONTENT_MARKUP, mode, std::move(made),
        formatter != nullptr, content, formatter);
}

void EbookDocument::release_formatter(ContentDocument* content, PageFormatter* formatter)
{
    destroy_layout(content, formatter);
}

bool EbookDocument::locate_path(const SharedWString& path, LinkTarget& target)
{
    if (!m_book)
        return false;
    SharedWString inner;
    inner.assign_left(path, path.index_of_char(u'?'));
    SharedWString decoded;
    if (!link_percent_decode(inner, decoded) || !decoded.make_unique())
        return false;
    char16_t* units = const_cast<char16_t*>(decoded.chars());
    for (uint32_t i = 0; i < decoded.length(); ++i)
        if (units[i] == u'\\')
            units[i] = u'/';
    return m_book->resolve_target(decoded.chars(), decoded.length(), TARGET_INNER_PATH, 0, target);
}

Ref<DataSource> EbookDocument::open_sub_table(const SharedWString& text, int32_t)
{
    if (Ref<DataSource> found = find_by_name(text))
        return found;
    static constexpr char16_t TABLE_ID[] = u"tableid=";
    constexpr uint32_t TABLE_ID_LENGTH = 8;
    if (!m_book || text.compare_chars(TABLE_ID, TABLE_ID_LENGTH, true) != 0)
        return nullptr;
    SharedWString number;
    number.assign_tail(text, TABLE_ID_LENGTH);
    uint32_t record = 0;
    if (!number.parse_unsigned(10, record) || record > 0xFFFF)
        return nullptr;
    Ref<BookDatabase> table = open_index_at(int32_t(record));
    if (!table)
        return nullptr;
    table->set_parameters(text);
    if (!table->owner() && !add_data_source(table.get()))
        return nullptr;
    return table;
}

Ref<DataSource> EbookDocument::open_data_source_at(int32_t number, int32_t)
{
    if (Ref<DataSource> found = find_by_number(number))
        return found;
    RecordDatabase* database = m_book ? m_book->database() : nullptr;
    if (!database || number < 0 || number >= int32_t(database->record_count()))
        return nullptr;
    Ref<BookRecordSource> record = make_counted<BookRecordSource>();
    RecordFilterMode mode = m_filter_factory ? RecordFilterMode::FILTERED : RecordFilterMode::PLAIN;
    if (!record || !record->bind(database, uint32_t(number), 1, mode, m_filter_factory.get()))
        return nullptr;
    record->set_number(number);
    record->set_name(decimal_text(number));
    if (!add_data_source(record.get()))
        return nullptr;
    return record;
}

bool EbookDocument::has_index(int32_t kind)
{
    return m_book && m_book->has_index(kind);
}

Ref<BookDatabase> EbookDocument::open_index(int32_t kind, int32_t* record)
{
    if (!m_book)
        return nullptr;
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(m_book->open_index_by_kind(kind, record));
    if (table && !table->owner())
        table->set_owner(this);
    return table;
}

Ref<BookDatabase> EbookDocument::open_index_at(int32_t record)
{
    if (!m_book)
        return nullptr;
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(m_book->open_index_at(record));
    if (table && !table->owner())
        table->set_owner(this);
    return table;
}

// ---- file document ----

FileDocument::FileDocument(std::unique_ptr<DocumentSource> source, int32_t open_mode)
    : m_source(std::move(source))
    , m_open_mode(open_mode)
{
}

FileDocument::~FileDocument() = default;

bool FileDocument::make_formatter(
    ContentDocument** content, PageFormatter** formatter, int32_t mode)
{
    std::unique_ptr<PageFormatter> made;
    if (formatter)
        made.reset(new (std::nothrow) PageFormatter());
    return make_layout(m_source.get(), is_markup(), mode, std::move(made), formatter != nullptr,
        content, formatter);
}

void FileDocument::release_formatter(ContentDocument* content, PageFormatter* formatter)
{
    destroy_layout(content, formatter);
}

} // namespace quil
