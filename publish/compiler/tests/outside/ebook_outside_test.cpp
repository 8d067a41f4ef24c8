// Outside check: books written from real texts (the HTML pages of the
// Python documentation, the American English and French word lists, a
// UTF-8 text in Greek, Cyrillic, Chinese and characters beyond the BMP)
// with and without compression, in Windows-1252 and UTF-8, with and
// without boundary and span lists. The reader serves each text byte for
// byte with the trailing entries given; Debian's Palm::PDB reads every
// container as written; txt2pdbdoc decodes every PalmDoc book in 1252
// without trailing entries back into the text. Books of the Huffman/
// dictionary kind, from the Python pages, WordNet's glosses and the editor
// tutorials in thirty languages, read back the same way, and Palm::PDB
// reads their code and dictionary records with the layout written.
#include "bookfile/trailing_entries.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "core/text/text_utils.h"
#include "publish/compiler/ebook_builder.h"
#include "testsupport/book_file_records.h"
#include "testsupport/command_output.h"
#include "testsupport/file_text.h"
#include "testsupport/palm_pdb_dump.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

namespace quil {
namespace {

using test::BookFolder;
using test::Bytes;
using test::file_text;

// A real text with the lists the writer takes beside it.
struct TextBook {
    std::string text;
    uint16_t compression = COMPRESSION_NONE_KIND;
    int32_t encoding = CODEPAGE_WINDOWS_1252;
    std::string full_name;
    std::vector<uint32_t> boundaries;
    std::vector<uint8_t> round_up;
    std::vector<SpanEntry> spans;
};

// The book written through the writer's own calls: span lists of any
// index and entry numbers come out of no compile, and the writer's
// messages stay inside the compile driver. False with the writer's error.
bool write_text_book(const TextBook& book, const std::string& path, int32_t& error,
    std::vector<EbookBuilder::Message>* messages = nullptr)
{
    EbookBuilder b;
    const auto* text = reinterpret_cast<const uint8_t*>(book.text.data());
    const auto length = uint32_t(book.text.size());
    bool saved = b.open_output(path_from_utf8(path), book.compression);
    if (saved) {
        String name;
        name.assign(book.full_name.data(), uint32_t(book.full_name.size()), book.encoding);
        b.set_full_name(name);
        b.set_text_length(length);
        b.set_book_type(2, book.encoding, 9);
        b.close_image_part();
        b.close_index_part();
        saved = b.set_index_spans(book.spans) == ListFailed::NO
            && b.set_boundaries(book.boundaries, book.round_up) == ListFailed::NO;
    }
    if (saved)
        b.compress_text(text, length);
    saved = saved && b.status().ok() && b.write_book(true, text, length);
    saved = b.close_output() && saved;
    error = b.status().error();
    if (messages)
        *messages = b.messages();
    return saved;
}

bool has_message(const std::vector<EbookBuilder::Message>& messages, int32_t code)
{
    for (const EbookBuilder::Message& m : messages)
        if (m.code == code)
            return true;
    return false;
}

// Enough of each source for several hundred records.
constexpr size_t TEXT_LIMIT = 600 * 1024;

std::string python_pages()
{
    std::vector<std::string> pages;
    for (const auto& e :
        std::filesystem::directory_iterator("/usr/share/doc/python3-doc/html/library"))
        if (e.path().extension() == ".html")
            pages.push_back(e.path().string());
    std::sort(pages.begin(), pages.end());
    std::string text;
    for (const std::string& p : pages) {
        if (text.size() >= TEXT_LIMIT)
            break;
        text += file_text(p);
    }
    return text.substr(0, TEXT_LIMIT);
}

std::string word_list(const std::string& path)
{
    std::string text = file_text(path);
    // Cut at a line end, so that a UTF-8 list stays whole.
    if (text.size() > TEXT_LIMIT)
        text.resize(text.rfind('\n', TEXT_LIMIT) + 1);
    return text;
}

std::string scripts_text()
{
    const char* lines[] = {"\xCE\x9F \xCF\x80\xCF\x81\xCF\x8E\xCF\x84\xCE\xBF\xCF\x82 "
                           "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82. ",
        "\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB0\xD1\x8F "
        "\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0. ",
        "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0 "
        "\xE4\xB9\xA6\xE7\x9A\x84\xE6\x96\x87\xE5\xAD\x97\xE3\x80"
        "\x82",
        "\xF0\x9D\x84\x9E \xF0\x9F\x93\x96 \xF0\xA0\x80\x8B\xF0\xA0\x80\x8C ",
        "Latin words, "
        "and caf\xC3\xA9.\n"};
    std::string text;
    for (size_t k = 0; text.size() < 200 * 1024; ++k)
        text += lines[k * 7 % 5];
    return text;
}

// The glosses of WordNet's nouns, one a line.
std::string wordnet_glosses(size_t limit)
{
    std::ifstream in("/usr/share/wordnet/data.noun", std::ios::binary);
    std::string text;
    std::string line;
    while (text.size() < limit && std::getline(in, line)) {
        size_t bar = line.find(" | ");
        if (line.empty() || line[0] == ' ' || bar == std::string::npos)
            continue; // the licence lines at the top
        text += line.substr(bar + 3);
        text += '\n';
    }
    return text;
}

// The editor's tutorial in every language it has in UTF-8, in name order:
// Latin, Greek, Cyrillic, Japanese, Korean and Chinese text.
std::string tutorials(size_t limit)
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/vim/vim90/tutor"))
        if (e.path().extension() == ".utf-8")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::string text;
    for (const std::string& f : files)
        text += file_text(f);
    if (text.size() > limit)
        text.resize(text.rfind('\n', limit) + 1);
    return text;
}

struct TextSource {
    const char* name;
    std::string text;
};

const std::vector<TextSource>& text_sources()
{
    static const std::vector<TextSource> all = {
        {"python3-doc", python_pages()},
        {"wamerican", word_list("/usr/share/dict/american-english")},
        {"wfrench", word_list("/usr/share/dict/french")},
        {"scripts", scripts_text()},
    };
    return all;
}

// Boundaries at the line ends (every third rounded up), and spans: every
// line an entry of index 0 or 1, and a few long entries of index 2.
void add_lists(TextBook& plan)
{
    const std::string& t = plan.text;
    uint32_t line = 0;
    uint32_t entry[3] = {0, 0, 0};
    for (uint32_t at = 0; at < t.size();) {
        size_t end = t.find('\n', at);
        if (end == std::string::npos)
            end = t.size();
        plan.boundaries.push_back(uint32_t(end));
        plan.round_up.push_back(line % 3 == 0);
        uint32_t index = line % 2;
        plan.spans.push_back({at, uint32_t(end - at), index, entry[index]++});
        if (line % 50 == 0)
            plan.spans.push_back({at, 30000, 2, entry[2]++});
        at = uint32_t(end + 1);
        ++line;
    }
}

using EntryKeys = std::vector<std::pair<uint32_t, int64_t>>;

int compare_keys(const void* x, const void* y)
{
    const auto& a = *static_cast<const std::pair<uint32_t, int64_t>*>(x);
    const auto& b = *static_cast<const std::pair<uint32_t, int64_t>*>(y);
    if (a.first != b.first)
        return a.first < b.first ? -1 : 1;
    return a.second < b.second ? -1 : a.second > b.second;
}

// Sorted, each pair once. Sorted by the C library, which is compiled
// optimised: a sort instantiated in unoptimised test code calls a function
// for every step, and these lists are sorted for every record of 32 books.
void sort_unique(EntryKeys& keys)
{
    if (keys.empty())
        return;
    std::qsort(keys.data(), keys.size(), sizeof keys[0], compare_keys);
    size_t kept = 1;
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i] != keys[kept - 1])
            keys[kept++] = keys[i];
    keys.resize(kept);
}

// The (index, entry) pairs of the spans that touch each text record (start
// before the record's end, end after its start), sorted; each span is
// tried only on the records from the one that holds its start.
std::vector<EntryKeys> spans_by_record(const TextBook& plan, uint32_t size, uint16_t records)
{
    std::vector<EntryKeys> out(records + 1);
    for (const SpanEntry& s : plan.spans) {
        const uint64_t span_end = uint64_t(s.start) + s.length;
        for (uint64_t r = s.start / size + 1; r <= records; ++r) {
            const uint64_t start = (r - 1) * size;
            const uint64_t end = std::min<uint64_t>(start + size, plan.text.size());
            if (start >= span_end)
                break;
            if (s.start < end && span_end > start)
                out[r].push_back({s.index_number, s.entry_number});
        }
    }
    for (EntryKeys& keys : out)
        sort_unique(keys);
    return out;
}

// The trailing entries of every record read back to the lists given.
void check_entries(BookFileReader& reader, const TextBook& plan, const std::string& what)
{
    uint32_t size = reader.record_size();
    const std::vector<EntryKeys> want_spans
        = spans_by_record(plan, size, uint16_t(reader.text_record_count()));
    // The boundaries are in text order: each record's come after the last's.
    ASSERT_TRUE(std::is_sorted(plan.boundaries.begin(), plan.boundaries.end())) << what;
    size_t k = 0;
    for (uint16_t r = 1; r <= reader.text_record_count(); ++r) {
        uint32_t start = (r - 1) * size;
        uint64_t end = std::min<uint64_t>(uint64_t(start) + size, plan.text.size());
        // Positions in units of 8 from the record's start, each rounded as
        // flagged from the one before it (never behind it).
        std::vector<uint32_t> want_positions;
        uint32_t base = start;
        for (; k < plan.boundaries.size() && plan.boundaries[k] < end; ++k) {
            uint32_t p = plan.boundaries[k];
            if (p < start)
                continue;
            uint32_t d = (p > base ? p - base : 0) + (plan.round_up[k] ? 7 : 0);
            base += d & ~7u;
            want_positions.push_back(base);
        }
        uint32_t length = 0;
        const uint8_t* content = reader.flagged_entry(r, 2, &length);
        ASSERT_NE(content, nullptr) << what << " record " << r;
        std::vector<uint32_t> positions;
        EXPECT_TRUE(read_boundary_positions(content, length, start, positions));
        EXPECT_EQ(positions, want_positions) << what << " record " << r;

        content = reader.flagged_entry(r, 1, &length);
        ASSERT_NE(content, nullptr) << what << " record " << r;
        std::vector<SpanItem> items;
        EXPECT_TRUE(read_span_items(content, length, items));
        EntryKeys spans;
        for (const SpanItem& item : items) {
            EXPECT_TRUE(item.has_index);
            for (uint32_t i = 0; i < item.count; ++i)
                spans.push_back({item.index_number, item.entry + i});
        }
        sort_unique(spans);
        EXPECT_EQ(spans, want_spans[r]) << what << " record " << r;
    }
}

TEST(EbookOutside, RealTextsReadBackThroughTheReaderPalmPdbAndTxt2pdbdoc)
{
    ASSERT_EQ(std::system("command -v txt2pdbdoc > /dev/null 2>&1"), 0)
        << "txt2pdbdoc is not installed (scripts/install-deps.sh)";
    BookFolder dir;
    int books = 0;
    for (const TextSource& source : text_sources()) {
        ASSERT_GT(source.text.size(), 100000u) << source.name;
        for (uint16_t compression : {COMPRESSION_NONE_KIND, COMPRESSION_PALMDOC_KIND}) {
            for (int32_t encoding : {CODEPAGE_WINDOWS_1252, CODEPAGE_UTF8}) {
                for (bool lists : {false, true}) {
                    std::string what = std::string(source.name) + " compression "
                        + std::to_string(compression) + " encoding " + std::to_string(encoding)
                        + (lists ? " with lists" : "");
                    TextBook plan;
                    plan.text = source.text;
                    plan.compression = compression;
                    plan.encoding = encoding;
                    plan.full_name = source.name;
                    if (lists)
                        add_lists(plan);
                    std::string path = dir.path("book.prc");
                    int32_t error = 0;
                    ASSERT_TRUE(write_text_book(plan, path, error)) << what << " error " << error;
                    ++books;

                    std::unique_ptr<RecordDatabase> db = test::open_book(path);
                    ASSERT_NE(db, nullptr) << what;
                    BookFileReader reader;
                    ASSERT_EQ(reader.open(*db, nullptr, encoding, encoding), BOOK_OK) << what;
                    std::vector<uint32_t> starts;
                    std::string served = test::served_text(reader, &starts);
                    EXPECT_EQ(starts.size(), reader.text_record_count()) << what;
                    EXPECT_TRUE(served == plan.text)
                        << what << ": first difference at "
                        << test::first_difference(served, plan.text) << " of " << served.size()
                        << " and " << plan.text.size();
                    if (lists)
                        check_entries(reader, plan, what);

                    // Palm::PDB sees the container as written.
                    std::vector<Bytes> records = test::book_records(path);
                    int status = -1;
                    std::vector<std::string> lines = test::palm_pdb_lines(path, status);
                    ASSERT_EQ(status, 0) << what << " (libpalm-pdb-perl)";
                    ASSERT_GE(lines.size(), 9 + records.size()) << what;
                    EXPECT_EQ(lines[1], "type=BOOK") << what;
                    EXPECT_EQ(lines[2], "creator=QUIL") << what;
                    EXPECT_EQ(lines[0], "name=" + std::string(db->name())) << what;
                    EXPECT_EQ(lines[9], "records=" + std::to_string(records.size())) << what;
                    for (size_t i = 0; i < records.size(); ++i) {
                        const std::string& l = lines[10 + i];
                        std::string want = "record " + std::to_string(i) + " ";
                        EXPECT_EQ(l.compare(0, want.size(), want), 0) << what << " " << i;
                        EXPECT_NE(l.find(" flags= length=" + std::to_string(records[i].size())
                                      + " data=" + test::hex(records[i])),
                            std::string::npos)
                            << what << " record " << i;
                    }

                    // An independent PalmDoc decoder takes the books it can.
                    if (compression == COMPRESSION_PALMDOC_KIND && encoding == CODEPAGE_WINDOWS_1252
                        && !lists) {
                        std::string decoded = dir.path("decoded.txt");
                        int code = -1;
                        std::string said
                            = test::command_output("txt2pdbdoc -d -D " + test::shell_quoted(path)
                                    + " " + test::shell_quoted(decoded) + " 2>&1",
                                code);
                        EXPECT_EQ(code, 0) << what << ": " << said;
                        // The tool takes every record after record 0 for text, not
                        // the text record count of the header: the source comes
                        // out whole, then what the padding and end records decode
                        // to (the end record's back-reference reaches before its
                        // own start, so the tool copies a few bytes of its buffer).
                        std::string back = file_text(decoded);
                        size_t behind = records.size() - 1 - reader.text_record_count();
                        EXPECT_EQ(back.compare(0, plan.text.size(), plan.text), 0)
                            << what << ": " << back.size() << " bytes of " << plan.text.size()
                            << ", first difference at " << test::first_difference(back, plan.text);
                        EXPECT_LE(back.size(), plan.text.size() + 16 * behind) << what;
                        std::filesystem::remove(decoded);
                    }
                }
            }
        }
    }
    EXPECT_EQ(books, 32);
}

// A record's bytes as Palm::PDB printed them (data=...), up to the first
// pair that is not hex. Decoded through pointers: a number parse per byte
// costs more than the rest of the check.
Bytes palm_pdb_record(const std::string& line)
{
    size_t at = line.find(" data=");
    Bytes out;
    if (at == std::string::npos)
        return out;
    out.resize((line.size() - at - 6) / 2);
    const char* in = line.data() + at + 6;
    uint8_t* put = out.data();
    for (size_t i = 0; i < out.size(); ++i, in += 2) {
        uint8_t high = 0, low = 0;
        if (!hex_digit_value(char16_t(in[0]), high) || !hex_digit_value(char16_t(in[1]), low)) {
            out.resize(i);
            break;
        }
        put[i] = uint8_t(high << 4 | low);
    }
    return out;
}

uint32_t be32_at(const Bytes& b, size_t at)
{
    return at + 4 <= b.size() ? read_be32(b.data() + at) : 0xFFFFFFFF;
}

uint64_t text_record_bytes(const std::vector<Bytes>& records, uint16_t count)
{
    uint64_t total = 0;
    for (uint16_t i = 1; i <= count && i < records.size(); ++i)
        total += records[i].size();
    return total;
}

TEST(EbookOutside, HuffmanBooksOfRealTextsReadBackAndPalmPdbReadsTheirTables)
{
    BookFolder dir;
    constexpr size_t HUFF_TEXT_LIMIT = 400 * 1024;
    const std::vector<TextSource> sources = {
        {"python3-doc", python_pages().substr(0, HUFF_TEXT_LIMIT)},
        {"wordnet glosses", wordnet_glosses(HUFF_TEXT_LIMIT)},
        {"tutorials", tutorials(HUFF_TEXT_LIMIT)},
    };
    for (const TextSource& source : sources) {
        ASSERT_GT(source.text.size(), 300000u) << source.name;
        uint64_t sizes[2] = {0, 0}; // text records, then the dictionary's records
        for (uint16_t compression : {COMPRESSION_PALMDOC_KIND, COMPRESSION_HUFFMAN_KIND}) {
            std::string what
                = std::string(source.name) + " compression " + std::to_string(compression);
            bool huffman = compression == COMPRESSION_HUFFMAN_KIND;
            TextBook plan;
            plan.text = source.text;
            plan.compression = compression;
            plan.encoding = CODEPAGE_UTF8;
            plan.full_name = source.name;
            std::string path = dir.path("book.prc");
            int32_t error = 0;
            std::vector<EbookBuilder::Message> messages;
            ASSERT_TRUE(write_text_book(plan, path, error, &messages))
                << what << " error " << error;
            if (huffman) {
                EXPECT_TRUE(has_message(messages, EBOOK_MSG_READ_BACK)) << what;
            }

            std::unique_ptr<RecordDatabase> db = test::open_book(path);
            ASSERT_NE(db, nullptr) << what;
            BookFileReader reader;
            ASSERT_EQ(reader.open(*db, nullptr, plan.encoding, plan.encoding), BOOK_OK) << what;
            EXPECT_EQ(reader.compression(),
                huffman ? BookFileReader::COMPRESSION_HUFF : BookFileReader::COMPRESSION_PALMDOC)
                << what;
            std::vector<uint32_t> starts;
            std::string served = test::served_text(reader, &starts);
            EXPECT_EQ(starts.size(), reader.text_record_count()) << what;
            EXPECT_TRUE(served == plan.text)
                << what << ": first difference at " << test::first_difference(served, plan.text);

            std::vector<Bytes> records = test::book_records(path);
            ASSERT_FALSE(records.empty()) << what;
            EXPECT_EQ(read_be16(records[0].data()), compression) << what;
            sizes[huffman ? 1 : 0] = text_record_bytes(records, reader.text_record_count());
            int status = -1;
            std::vector<std::string> lines = test::palm_pdb_lines(path, status);
            ASSERT_EQ(status, 0) << what << " (libpalm-pdb-perl)";
            ASSERT_GE(lines.size(), 10 + records.size()) << what;
            EXPECT_EQ(lines[9], "records=" + std::to_string(records.size())) << what;
            for (size_t i = 0; i < records.size(); ++i)
                EXPECT_EQ(palm_pdb_record(lines[10 + i]), records[i]) << what << " record " << i;
            if (!huffman)
                continue;

            // The code record and the dictionary records as Palm::PDB sees them.
            const Bytes r0 = palm_pdb_record(lines[10]);
            const uint32_t first = be32_at(r0, 112);
            const uint32_t count = be32_at(r0, 116);
            ASSERT_GE(count, 2u) << what;
            ASSERT_LE(uint64_t(first) + count, records.size()) << what;
            const Bytes huff = palm_pdb_record(lines[10 + first]);
            ASSERT_EQ(huff.size(), 2584u) << what;
            EXPECT_EQ(std::string(huff.begin(), huff.begin() + 4), "HUFF") << what;
            EXPECT_EQ(be32_at(huff, 4), 24u) << what;
            EXPECT_EQ(be32_at(huff, 8), 24u) << what;
            EXPECT_EQ(be32_at(huff, 12), 1048u) << what;
            EXPECT_EQ(be32_at(huff, 16), 1304u) << what;
            EXPECT_EQ(be32_at(huff, 20), 2328u) << what;
            // The code table and the limits in both byte orders.
            for (uint32_t i = 0; i < 256; ++i)
                ASSERT_EQ(be32_at(huff, 24 + 4 * i), read_le32(&huff[1304 + 4 * i]))
                    << what << " " << i;
            for (uint32_t i = 0; i < 64; ++i)
                ASSERT_EQ(be32_at(huff, 1048 + 4 * i), read_le32(&huff[2328 + 4 * i]))
                    << what << " " << i;
            uint32_t entries = 0;
            uint32_t k = 0;
            uint32_t seen = 0;
            for (uint32_t r = first + 1; r < first + count; ++r) {
                const Bytes cdic = palm_pdb_record(lines[10 + r]);
                sizes[1] += cdic.size();
                ASSERT_GE(cdic.size(), 16u) << what << " record " << r;
                EXPECT_EQ(std::string(cdic.begin(), cdic.begin() + 4), "CDIC") << what;
                EXPECT_EQ(be32_at(cdic, 4), 16u) << what;
                if (r == first + 1) {
                    entries = be32_at(cdic, 8);
                    k = be32_at(cdic, 12);
                    ASSERT_LT(k, 16u) << what;
                }
                EXPECT_EQ(be32_at(cdic, 8), entries) << what;
                EXPECT_EQ(be32_at(cdic, 12), k) << what;
                // 2^k slots after the header, each the even offset of an
                // entry (from the slots) that lies inside the record.
                const uint32_t here = std::min(1u << k, entries - seen);
                ASSERT_GE(cdic.size(), 16 + 2 * (size_t(1) << k)) << what;
                for (uint32_t i = 0; i < here; ++i) {
                    uint32_t offset = read_be16(&cdic[16 + 2 * i]);
                    EXPECT_EQ(offset % 2, 0u) << what << " record " << r << " entry " << i;
                    ASSERT_LE(16 + offset + 2, cdic.size()) << what << " entry " << i;
                    uint32_t word = read_be16(&cdic[16 + offset]);
                    EXPECT_LE(16 + offset + 2 + (word & 0x7FFF), cdic.size()) << what;
                }
                seen += here;
            }
            EXPECT_EQ(seen, entries) << what;
            EXPECT_EQ(count - 1, (entries + (1u << k) - 1) >> k) << what;
            sizes[1] += huff.size();
        }
        std::cout << source.name << ": " << source.text.size() << " bytes of text; PalmDoc "
                  << sizes[0] << " bytes of text records; Huffman/dictionary " << sizes[1]
                  << " bytes of text, code and dictionary records ("
                  << 100 * sizes[1] / std::max<uint64_t>(sizes[0], 1) << " % of PalmDoc)\n";
    }
}

} // namespace
} // namespace quil
