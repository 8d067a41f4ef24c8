// The index of forms of a book: its special table, into which the book
// build writes every form and control. A form's entry, keyed by its name,
// holds its text range, action, method, enctype, onsubmit and flags; an
// entry keyed "form.field" holds the field's kind, position, value and
// settings (read by DataControl); an entry keyed by a control's position
// names its form's entry. The page frame's form registry opens one for each
// book document it shows; a document without a special table has none.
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
    // The form of the entry of that number (with follow, of the form entry
    // it names); false when the entry cannot be read or has no key.
    bool read_form(int32_t number, bool follow, FormIndexForm& out) override;
    Ref<DataControl> read_field(int32_t position) override;

private:
    Ref<BookDatabase> m_table;
    Ref<PageDocument> m_document;
};

// The registry's maker: the document's special table, or none.
std::unique_ptr<FormIndex> make_book_form_index(PageDocument& document);

} // namespace quil
