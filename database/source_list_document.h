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
    Ref<DataSource> open_part(const SharedWString& text, int32_t) override
    {
        return find_part_by_name(text);
    }
};

} // namespace quil
