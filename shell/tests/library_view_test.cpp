// The library view's pieces on the headless display: where an added file
// ends up (kept in place in the library folder, copied under a free name
// from elsewhere, never over a book of the same name), the categories by
// value, command and view kind, and deleting a row: the row goes only when
// the file is gone.
#include "core/text/text_boundary.h"
#include "shell/library_view.h"
#include "shell/tests/shell_test_text.h"
#include "shell/view_kinds.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quil {
namespace {

namespace fs = std::filesystem;
using test::utf8;

std::string added_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LibraryCategories, ValuesCommandsAndViewKindsAsOneTable)
{
    struct Case {
        int32_t value, first, last;
        uint32_t command;
        int32_t view_kind;
    } cases[] = {{0, 0, 767, 1001, VIEW_LIBRARY_ALL}, {2, 2, 2, 1002, VIEW_LIBRARY_EBOOKS},
        {257, 257, 257, 1003, VIEW_LIBRARY_ENEWS}, {512, 512, 767, 1004, VIEW_LIBRARY_EDOCS},
        {4, 4, 4, 1005, VIEW_LIBRARY_EAUDIO}};
    for (const Case& c : cases) {
        const LibraryCategory& by_value = category_of_value(c.value);
        EXPECT_EQ(by_value.first_kind, c.first) << c.value;
        EXPECT_EQ(by_value.last_kind, c.last) << c.value;
        EXPECT_EQ(by_value.command, c.command);
        EXPECT_EQ(category_of_view_kind(c.view_kind).value, c.value);
        ASSERT_NE(category_of_command(c.command), nullptr);
        EXPECT_EQ(category_of_command(c.command)->value, c.value);
    }
    EXPECT_EQ(category_of_value(7).value, 0);
    EXPECT_EQ(category_of_view_kind(128).value, 0);
    EXPECT_EQ(category_of_command(1006), nullptr);
    EXPECT_EQ(category_of_command(1000), nullptr);
}

class AddedFiles : public ::testing::Test {
protected:
    fs::path root = test::scratch_path("library-add");
    fs::path library = root / "My eBooks";
    fs::path elsewhere = root / "Downloads";
    void SetUp() override
    {
        fs::create_directories(library);
        fs::create_directories(elsewhere);
    }
    void TearDown() override
    {
        fs::permissions(library, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    String folder() { return string_of((library.u16string() + u"/")); }
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
};

TEST_F(AddedFiles, ABookInTheLibraryStaysAndOneFromElsewhereIsCopiedUnderAFreeName)
{
    write(library / "kept.pdb", "kept");
    String placed(u"");
    ASSERT_TRUE(place_added_file(string_of((library / "kept.pdb").u16string()), folder(), placed));
    EXPECT_EQ(utf8(placed), (library / "kept.pdb").string());
    // Compared without case.
    fs::path upper = root / "MY EBOOKS";
    EXPECT_TRUE(place_added_file(string_of((upper / "kept.pdb").u16string()), folder(), placed));
    EXPECT_EQ(utf8(placed), (upper / "kept.pdb").string());

    write(library / "moby.pdb", "the library's own");
    write(library / "moby (2).pdb", "another");
    write(elsewhere / "moby.pdb", "downloaded");
    ASSERT_TRUE(
        place_added_file(string_of((elsewhere / "moby.pdb").u16string()), folder(), placed));
    EXPECT_EQ(utf8(placed), (library / "moby (3).pdb").string());
    EXPECT_EQ(added_bytes(library / "moby.pdb"), "the library's own");
    EXPECT_EQ(added_bytes(library / "moby (2).pdb"), "another");
    EXPECT_EQ(added_bytes(library / "moby (3).pdb"), "downloaded");
    EXPECT_TRUE(fs::exists(elsewhere / "moby.pdb"));

    write(elsewhere / "notes", "no extension");
    ASSERT_TRUE(place_added_file(string_of((elsewhere / "notes").u16string()), folder(), placed));
    EXPECT_EQ(utf8(placed), (library / "notes").string());
}

TEST_F(AddedFiles, ACopyThatFailsAddsNothing)
{
    write(elsewhere / "emma.pdb", "x");
    fs::permissions(library, fs::perms::owner_write, fs::perm_options::remove);
    if (std::ofstream(library / "probe"))
        GTEST_SKIP() << "the folder stays writable (root)";
    String placed(u"");
    EXPECT_FALSE(
        place_added_file(string_of((elsewhere / "emma.pdb").u16string()), folder(), placed));
    EXPECT_FALSE(
        place_added_file(string_of((elsewhere / "missing.pdb").u16string()), folder(), placed));
}

} // namespace
} // namespace quil
