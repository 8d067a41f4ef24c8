// The database side of the book reader's index look-ups: book tables opened
// on the reader's records, key search and tag values by entry number.
// Installed once by whoever links both (the program at start-up, tests).
#pragma once

namespace quil {

class BookIndexAccess;

// The implementation the book reader calls; installs it when asked.
BookIndexAccess& book_index_tables();
void install_book_index_tables();

} // namespace quil
