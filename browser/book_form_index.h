// The index of forms of a book: the fields a book describes in its main
// index rather than on the page shown. An entry keyed "form.field" holds
// the field's kind, position, value and settings (read by DataControl).
// The page frame's form registry opens one for each book document it
// shows; a document without a main index has none.
//
// User-interface thread only; the index holds the book's table by count.
#pragma once

#include "browser/forms.h"
#include "database/book_database.h"

#include <memory>

namespace quil {

class BookFormIndex : public FormIndex {
public:
    BookFormIndex(Ref<BookDatabase> table, Ref<PageDocument> document);

    // The entry whose key is exactly the text (letter case counts).
    bool find_key(const SharedWString& key, int32_t& position) override;
    // Forms are described on their pages here: an index entry makes none.
    bool read_form(int32_t position, bool follow, FormIndexForm& out) override;
    Ref<DataControl> read_field(int32_t position) override;

private:
    Ref<BookDatabase> m_table;
    Ref<PageDocument> m_document;
};

// The registry's maker: the document's main index, or none.
std::unique_ptr<FormIndex> make_book_form_index(PageDocument& document);

} // namespace quil
