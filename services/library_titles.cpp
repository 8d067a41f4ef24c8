/*
 * Turns a book title into a file path by walking the library's entries in order, answering false
 * for an empty title, one that does not convert, or no match.
 */
#include "services/library_titles.h"

#include "services/book_entry.h"
#include "services/library_model.h"

namespace quil {

bool LibraryTitles::book_path_by_title(const SharedWString& title, String& path)
{
    String wanted;
    if (title.is_empty() || !title.to_string(wanted))
        return false;
    m_library.scan_pending_folders();
    std::unique_ptr<LibraryIterator> entries = m_library.iterate_all();
    for (BookEntry* e = entries->first(); e; e = entries->next()) {
        String name;
        // An entry whose title cannot be read is passed over; the first match decides, even when
        // its get_path fails.
        if (e->title(name) && name.equals(wanted, false, true))
            return e->get_path(path);
    }
    return false;
}

} // namespace quil
