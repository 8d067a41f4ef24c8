// The outside check set of whole books: real texts of this machine (the
// licence texts, manual pages as `man -P cat` renders them, the word lists,
// the packages' change logs; UTF-8 texts as they stand and some of them
// turned into Windows-1252 by iconv) made into PalmDoc books by txt2pdbdoc,
// compressed and not, and into the reader's own markup books (the text
// HTML-escaped into paragraphs). The letters a page must show are read from
// the source text by iconv, not by the reader's own decoders.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quil::test {

enum class TextCode { UTF8, CP1252 };

struct SourceText {
    std::string name;
    std::string bytes;
    TextCode code = TextCode::UTF8; // the markup book names it
};

// The whole set, or the sample the test build runs (a few texts of each
// kind, the same ones on every run). Texts that are missing on this machine
// are not in it; none is dropped for what the reader makes of it.
std::vector<SourceText> outside_book_texts(bool whole);

// The text as UTF-16 by iconv. A text of the machine that is not valid
// UTF-8 throughout is a Windows-1252 text, as a PalmDoc reader takes it (a
// byte that names no character stands for the C1 control of its value).
std::u16string decoded_text(const SourceText& text);

// The characters a page must show: no white space, no control character,
// no invisible format character (soft hyphen, zero widths, byte-order mark).
bool is_letter(char16_t c);
std::u16string letters_of(const std::u16string& text);

enum class BookKind { PALMDOC_COMPRESSED, PALMDOC_UNCOMPRESSED, MARKUP };
const char* book_kind_name(BookKind kind);

// Writes the book of the text into the folder; its path, or empty with a
// message.
std::filesystem::path write_book(
    const SourceText& text, BookKind kind, const std::filesystem::path& folder, std::string& error);

} // namespace quil::test
