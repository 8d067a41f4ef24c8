// Outside check: PalmDoc documents written by Debian's txt2pdbdoc from texts
// made here open through open_record_database and the book reader and serve
// exactly the original text, block by block.
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "bookfile/tests/test_files.h"
#include "core/text/string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace quil {
namespace {

using test::ScratchFolder;

bool have_tool()
{
    return std::system("command -v txt2pdbdoc > /dev/null 2>&1") == 0;
}

std::string tool_text(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string t;
    const char* words[] = {"quill", "stone", "reader", "the", "of", "\t", "\x01\x07", "caf\xE9"};
    while (t.size() < size) {
        t += words[rng() % 8];
        t += rng() % 9 == 0 ? '\n' : ' ';
    }
    t.resize(size);
    return t;
}

TEST(PalmDocTool, DocumentsOpenAndServeTheOriginalText)
{
    if (!have_tool())
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    ScratchFolder dir;
    struct Case {
        size_t size;
        bool compressed;
    } cases[] = {{1, true}, {4096, true}, {3 * 4096 + 123, true}, {2 * 4096 + 5, false}};
    for (const Case& c : cases) {
        std::string text = tool_text(c.size, uint32_t(c.size));
        dir.write("in.txt", std::vector<uint8_t>(text.begin(), text.end()));
        std::string command = std::string("txt2pdbdoc -b ") + (c.compressed ? "" : "-c ")
            + "Fixture '" + dir.path("in.txt") + "' '" + dir.path("out.pdb") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        int32_t code = -1;
        std::unique_ptr<RecordDatabase> db
            = open_record_database(dir.text_path("out.pdb"), OPEN_READ_SHARED, 0, 0, &code);
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(db->is_read_only());
        BookFileReader reader;
        ASSERT_EQ(reader.open(std::move(db), nullptr, 1252, 1252), BOOK_OK) << c.size;
        EXPECT_EQ(reader.compression(), c.compressed ? 1 : 0);
        EXPECT_EQ(reader.text_length(), text.size());
        std::string served;
        uint32_t offset = 0;
        TextBlock b;
        while (reader.get_block(offset, &b, 0, false)) {
            EXPECT_EQ(b.start, offset);
            served.append(reinterpret_cast<const char*>(b.data), b.length);
            offset = b.start + b.source_length;
            reader.release_block(b.id);
        }
        EXPECT_EQ(served, text) << c.size;
    }
}

} // namespace
} // namespace quil
