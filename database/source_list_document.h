// A document that is nothing but its list of data sources: it hands out
// the sources added to it by their parameter text ("table=words",
// "tableid=3", ...). Tools, checks and tests use it to put written index
// tables behind the same open-by-parameters service a book gives.
#pragma once

#include "database/book_database.h"
#include "database/page_document.h"

namespace quil {

class SourceListDocument : public PageDocument {
public:
    bool has_inner_paths() override { return false; }
    Ref<DataSource> open_data_source(const SharedWString& parameters, int32_t) override
    {
        return find_by_name(parameters);
    }
    Ref<DataSource> open_data_source_at(int32_t, int32_t) override { return nullptr; }
    DocumentSource* source() override { return nullptr; }
    bool create_layout(ContentDocument**, PageFormatter**, int32_t) override { return false; }
    void release_layout(ContentDocument*, PageFormatter*) override { }
    Ref<BookDatabase> open_index_by_kind(int32_t, int32_t*) override { return nullptr; }
    Ref<BookDatabase> open_index_at(int32_t) override { return nullptr; }
    Ref<BookDatabase> open_entry_target(const SharedWString&, int32_t) override { return nullptr; }
    int32_t document_kind() override { return 0; }
};

} // namespace quil
