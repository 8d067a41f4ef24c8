/*
 * Turns the library's visible dictionary entries into ShelfDictionary values in a single pass,
 * leaving out an entry whose path cannot be read or stored.
 */
#include "services/library_dictionaries.h"

#include "services/book_entry.h"
#include "services/library_model.h"

namespace quil {

std::vector<ShelfDictionary> LibraryDictionaries::dictionaries()
{
    std::vector<ShelfDictionary> out;
    // Must come before the iterator, which holds the library mutex until this method returns.
    m_library.scan_pending_folders();
    std::unique_ptr<LibraryIterator> entries = m_library.iterate_all();
    for (BookEntry* e = entries->first(); e; e = entries->next()) {
        String path;
        if (!e->is_dictionary() || !e->get_path(path))
            continue;
        ShelfDictionary d;
        if (!d.path.assign_string(path))
            continue;
        d.input_language = e->input_language();
        d.output_language = e->output_language();
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace quil
