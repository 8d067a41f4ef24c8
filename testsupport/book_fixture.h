// Test-side writer of Palm databases and e-books from the formats the reader
// reads: the container, record 0 with its header and metadata block, text
// records in the three compressions with trailing entries and the UTF-8
// multibyte tail. Not product code; tests build every fixture with it.
#pragma once

#include "testsupport/bytes.h"
#include "testsupport/huff_fixture.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quil::test {

struct PdbImage {
    std::string name = "fixture";
    std::string type = "BOOK";
    std::string creator = "QUIL";
    uint32_t seed = 0;
    std::vector<Bytes> records;
    std::vector<uint32_t> ids; // optional, one per record

    Bytes build() const;
};

// PalmDoc compression good enough for fixtures: back-references found by a
// small window search, space pairs and literal runs.
Bytes palmdoc_compress(const Bytes& in);

// The forward-readable size integer of a trailing entry as it stands at the
// entry's end (first byte in file order has bit 7 set).
Bytes trailing_size(uint32_t value);

// A trailing entry holding payload, its size integer at the end.
Bytes trailing_entry(const Bytes& payload);

struct BookSpec {
    int compression = 1; // 1 none, 2 PalmDoc, 17480 Huffman/dictionary
    uint32_t encoding = 1252;
    uint32_t version = 6;
    uint32_t record_size = 4096;
    uint32_t trailing_flags = 0; // version 6 and later
    std::string full_name = "A Fixture Book";
    std::vector<std::pair<uint32_t, Bytes>> metadata;
    uint16_t word12 = 0;
    uint32_t header_length = 0; // 0: the version's minimum
    uint32_t book_type = 2;
};

// Splits text into records of record_size; in UTF-8 books each record that
// ends inside a character carries the rest of it as its multibyte tail.
struct BookBuilder {
    BookSpec spec;
    std::string text;
    const HuffFixture* huff = nullptr;
    // Payload of the trailing entry of each flagged bit (all records).
    std::vector<std::pair<uint32_t, Bytes>> trailing_payloads;

    Bytes record0() const;
    uint32_t text_records() const;
    Bytes compress(const Bytes& piece) const;
    Bytes text_record(uint32_t k) const;
    // Record 0, the text records, the Huffman records when there are any,
    // and one record after them.
    PdbImage image() const;
};

// Markup of a long book, at least `bytes` long: numbered paragraphs, each
// opening with the word and carrying a few inline styles.
std::string long_book_markup(const std::string& word, size_t bytes);

// A PalmDoc document (type TEXt, creator REAd) as the classic tools write it.
PdbImage palmdoc_document(const std::string& text, bool compressed, uint32_t record_size = 4096);

} // namespace quil::test
