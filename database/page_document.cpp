// Page document base and the data-source reference rules.
#include "database/page_document.h"

#include "bookfile/document_source.h"
#include "database/book_database.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quil {

namespace {
// Ties each document to the data sources opened from it, and answers questions about a document by
// passing them to its source(). A DataSource holds its document through a counted Ref, while the
// document keeps only plain pointers back, so the two never keep each other alive. That works
// because a source takes itself off the list in its destructor. The scanner maker is a
// process-wide pointer that must be set before make_scanner can return anything.
ScannerFactory g_scanner_factory = nullptr;
}

void set_scanner_factory(ScannerFactory factory)
{
    g_scanner_factory = factory;
}

ScannerFactory scanner_factory()
{
    return g_scanner_factory;
}

bool DataSource::read_range(uint32_t offset, void* destination, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    uint32_t total = raw_length();
    if (offset >= total)
        return false;
    // offset is below total here, so the subtraction cannot wrap. With total 100, offset 90 and
    // count 20, n is 10.
    uint32_t n = std::min(count, total - offset);
    if (read)
        *read = n;
    // A count of 0 succeeds without reaching raw_read. When raw_read fails, read still holds n, so
    // only the result tells whether bytes arrived.
    return n == 0 || raw_read(offset, destination, n);
}

bool DataSource::length(uint32_t* out)
{
    *out = raw_length();
    return true;
}

bool DataSource::whole_data(const uint8_t** data, uint32_t* size)
{
    *data = nullptr;
    *size = 0;
    return true;
}

void DataSource::set_owner(PageDocument* document)
{
    if (document != m_owner.get())
        m_owner = Ref<PageDocument>(document);
}

DataSource::~DataSource()
{
    // The hold moves into a local so that the document outlives remove_part; it may be destroyed
    // when the local goes out of scope.
    if (Ref<PageDocument> owner = std::move(m_owner))
        owner->remove_part(this);
}

PageDocument::~PageDocument()
{
    if (m_manager)
        m_manager->remove_document(this);
}

void PageDocument::set_link(const OebLink& link)
{
    m_link = link;
    m_link.fragment.release();
}

bool PageDocument::title(SharedWString& text)
{
    DocumentSource* s = source();
    return s ? s->title(text) : false;
}

DocumentScanner* PageDocument::make_scanner()
{
    DocumentSource* s = source();
    if (!s || !g_scanner_factory)
        return nullptr;
    return g_scanner_factory(s->content_kind() == SOURCE_MARKUP, s);
}

Ref<BookDatabase> PageDocument::open_index(int32_t, int32_t*)
{
    return nullptr;
}

Ref<BookDatabase> PageDocument::open_index_at(int32_t)
{
    return nullptr;
}

Ref<BookDatabase> PageDocument::open_index_by_pair(const SharedWString&, int32_t)
{
    return nullptr;
}

bool PageDocument::ask(int32_t kind, SharedWString* text)
{
    DocumentSource* s = source();
    return s && s->answer(kind, text);
}

const SourceStyle* PageDocument::default_style()
{
    DocumentSource* s = source();
    return s ? s->default_style() : nullptr;
}

bool PageDocument::can_keep_file()
{
    DocumentSource* s = source();
    return !s || s->can_refresh();
}

Ref<DataSource> PageDocument::find_part_by_name(const SharedWString& text)
{
    for (DataSource* s : m_sources) {
        // Here 0 means a match. The base match_name and match_id return 1, so a source that
        // overrides neither is never found.
        if (s->match_name(text) == 0)
            return Ref<DataSource>(s);
    }
    return nullptr;
}

Ref<DataSource> PageDocument::find_part_by_id(int32_t number)
{
    for (DataSource* s : m_sources) {
        if (s->match_id(number) == 0)
            return Ref<DataSource>(s);
    }
    return nullptr;
}

bool PageDocument::add_data_source(DataSource* source)
{
    try {
        m_sources.push_back(source);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Ownership is taken only after the list has grown, so a failed add leaves the source with the
    // owner it had.
    source->set_owner(this);
    return true;
}

void PageDocument::remove_part(DataSource* source)
{
    auto it = std::find(m_sources.begin(), m_sources.end(), source);
    if (it != m_sources.end())
        m_sources.erase(it);
}

} // namespace quil
