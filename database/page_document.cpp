// Page document base and the data-source reference rules.
#include "database/page_document.h"

#include "bookfile/document_source.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quil {

namespace {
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

bool DataSource::read_range(uint32_t offset, void* buffer, uint32_t count, uint32_t* read)
{
    uint32_t total = size();
    uint32_t n = offset >= total ? 0 : std::min(count, total - offset);
    if (read)
        *read = 0;
    if (n && !read_at(offset, buffer, n))
        return false;
    if (read)
        *read = n;
    return true;
}

bool DataSource::get_data(const uint8_t** data, uint32_t* size)
{
    *data = nullptr;
    *size = 0;
    return true;
}

void DataSource::set_document(PageDocument* document)
{
    if (document != m_document.get())
        m_document = Ref<PageDocument>(document);
}

DataSource::~DataSource()
{
    if (Ref<PageDocument> owner = std::move(m_document))
        owner->remove_data_source(this);
}

PageDocument::~PageDocument()
{
    if (m_manager)
        m_manager->remove_document(this);
}

void PageDocument::set_link(const DocumentLink& link)
{
    m_link.text = link.text;
    m_link.number_before_kind = link.number_before_kind;
    m_link.kind = link.kind;
    m_link.command = link.command;
    m_link.number_after_command = link.number_after_command;
}

bool PageDocument::title(SharedWString& text)
{
    DocumentSource* s = source();
    return s ? s->title(text) : false;
}

DocumentScanner* PageDocument::create_scanner()
{
    DocumentSource* s = source();
    if (!s || !g_scanner_factory)
        return nullptr;
    return g_scanner_factory(s->content_kind() == 2, s);
}

Ref<DataSource> PageDocument::find_data_source(const SharedWString& parameters)
{
    for (DataSource* s : m_sources) {
        if (s->compare_parameters(parameters) == 0)
            return Ref<DataSource>(s);
    }
    return nullptr;
}

Ref<DataSource> PageDocument::find_data_source_at(int32_t number)
{
    for (DataSource* s : m_sources) {
        if (s->compare_number(number) == 0)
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
    source->set_document(this);
    return true;
}

void PageDocument::remove_data_source(DataSource* source)
{
    auto it = std::find(m_sources.begin(), m_sources.end(), source);
    if (it != m_sources.end())
        m_sources.erase(it);
}

} // namespace quil
