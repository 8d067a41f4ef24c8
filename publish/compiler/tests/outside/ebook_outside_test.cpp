// Outside check: books written from real texts (the HTML pages of the
// Python documentation, the American English and French word lists, a
// UTF-8 text in Greek, Cyrillic, Chinese and characters beyond the BMP)
// with and without compression, in Windows-1252 and UTF-8, with and
// without boundary and span lists. The reader serves each text byte for
// byte with the trailing entries given; Debian's Palm::PDB reads every
// container as written; txt2pdbdoc decodes every PalmDoc book in 1252
// without trailing entries back into the text.
#include "bookfile/trailing_entries.h"
#include "core/base/byte_order.h"
#include "publish/compiler/tests/book_plan.h"
#include "testsupport/command_output.h"
#include "testsupport/palm_pdb_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace quil {
namespace {

using test::BookFolder;
using test::BookPlan;
using test::Bytes;

// Enough of each source for several hundred records.
constexpr size_t TEXT_LIMIT = 600 * 1024;

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
void add_lists(BookPlan& plan)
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

// The trailing entries of every record read back to the lists given.
void check_entries(BookFileReader& reader, const BookPlan& plan, const std::string& what)
{
    uint32_t size = reader.record_size();
    for (uint16_t r = 1; r <= reader.text_record_count(); ++r) {
        uint32_t start = (r - 1) * size;
        uint64_t end = std::min<uint64_t>(uint64_t(start) + size, plan.text.size());
        // Positions in units of 8 from the record's start, each rounded as
        // flagged from the one before it (never behind it).
        std::vector<uint32_t> want_positions;
        uint32_t base = start;
        for (size_t k = 0; k < plan.boundaries.size(); ++k) {
            uint32_t p = plan.boundaries[k];
            if (p < start || p >= end)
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

        std::set<std::pair<uint32_t, int64_t>> want_spans;
        for (const SpanEntry& s : plan.spans)
            if (s.start < end && uint64_t(s.start) + s.length > start)
                want_spans.insert({s.index_number, s.entry_number});
        content = reader.flagged_entry(r, 1, &length);
        ASSERT_NE(content, nullptr) << what << " record " << r;
        std::vector<SpanItem> items;
        EXPECT_TRUE(read_span_items(content, length, items));
        std::set<std::pair<uint32_t, int64_t>> spans;
        for (const SpanItem& item : items) {
            EXPECT_TRUE(item.has_index);
            for (uint32_t k = 0; k < item.count; ++k)
                spans.insert({item.index_number, item.entry + k});
        }
        EXPECT_EQ(spans, want_spans) << what << " record " << r;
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
                    BookPlan plan;
                    plan.text = source.text;
                    plan.compression = compression;
                    plan.encoding = encoding;
                    plan.full_name = source.name;
                    if (lists)
                        add_lists(plan);
                    std::string path = dir.path("book.prc");
                    test::WriteOutcome out = test::write_plan(plan, path);
                    ASSERT_TRUE(out.saved) << what << " error " << out.error;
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

} // namespace
} // namespace quil
