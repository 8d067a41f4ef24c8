// Fuzz target: opens a book from bytes and reads its special table as the
// reader's forms do: each entry's key found again, the entry read as a form
// with and without following it to its form's entry, and as a field. Any
// answer will do; the target looks for crashes, hangs and leaks.
#include "bookfile/book_file_reader.h"
#include "browser/book_form_index.h"
#include "browser/data_control.h"
#include "database/book_database.h"
#include "fuzz/fuzz_book_input.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    std::vector<uint8_t> image;
    std::unique_ptr<PdbReader> db = fuzz::open_book_input(data, size, image);
    if (!db)
        return 0;
    BookFileReader reader;
    if (reader.open(std::move(db), nullptr, 1252, CODEPAGE_UTF16) != BOOK_OK)
        return 0;
    // The special table: where the book build writes forms.
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(reader.open_index_by_kind(5, nullptr));
    if (!table || !table->is_open())
        return 0;
    BookFormIndex index(table, Ref<PageDocument>());
    const uint32_t entries = table->header().total_entries;
    for (uint32_t n = 0; n < entries && n < 512; ++n) {
        const int32_t number = int32_t(n);
        IndexPosition at = table->number_to_position(number);
        SharedWString key;
        int32_t found = -1;
        if (!table->key_text(at, key))
            (void)index.find_key(key, found);
        FormIndexForm form;
        (void)index.read_form(number, false, form);
        (void)index.read_form(number, true, form);
        Ref<DataControl> field = index.read_field(number);
    }
    FormIndexForm none;
    (void)index.read_form(int32_t(entries), true, none);
    (void)index.read_field(-1);
    return 0;
}
