// Program files and folders: the product and library folders made when
// missing, separators, fall-backs and the interface language.
#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "core/program/tests/program_env.h"

#include <atomic>
#include <thread>
#include <vector>

namespace quil {
namespace {

// Checks the folder functions against real directories under the fixture's m_root, with results
// turned into UTF-8 by text() so they compare with std::string. The tests cover creation on first
// request, creation from several threads at once, trailing separators, and the language number
// chosen from the locale variables. Settings changed inside a test are local ScopedEnv objects,
// which end before the fixture's TearDown runs.
std::string text(const String& s)
{
    return path_to_utf8(s);
}

using ProgramFolders = test::ProgramEnvironment;

TEST_F(ProgramFolders, ProductAndLibraryFoldersAreCreated)
{
    String out;
    app_data_folder(out);
    EXPECT_EQ(text(out), (m_root / "data" / "Quillstone").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(m_root / "data" / "Quillstone"));
    ASSERT_TRUE(library_folder(out));
    EXPECT_EQ(text(out), (m_root / "Documents" / "My eBooks").string() + "/");
    ASSERT_TRUE(covers_folder(out));
    EXPECT_EQ(text(out), (m_root / "Documents" / "My eBooks" / "Covers").string() + "/");
    ASSERT_TRUE(news_folder(out));
    EXPECT_TRUE(std::filesystem::is_directory(m_root / "Documents" / "My eBooks" / "News"));
    // Asking again finds what is there.
    ASSERT_TRUE(library_folder(out));
}

// Web jobs ask for the folders from their threads at once: a folder another
// thread made in between is no failure.
TEST_F(ProgramFolders, FoldersAskedForFromManyThreadsAtOnceAreFoundByAll)
{
    for (int round = 0; round < 20; ++round) {
        // Each round starts without the folders, so the threads compete to create them again
        // instead of finding those of the round before.
        std::filesystem::remove_all(m_root / "Documents");
        std::atomic<int> failed {0};
        std::atomic<bool> go {false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                // Holds the threads back until all eight exist, which makes their first calls
                // likely to overlap.
                while (!go)
                    std::this_thread::yield();
                String out;
                if (!covers_folder(out) || !news_folder(out))
                    ++failed;
            });
        go = true;
        for (std::thread& t : threads)
            t.join();
        ASSERT_EQ(failed.load(), 0) << "round " << round;
    }
}

TEST_F(ProgramFolders, SpecialFoldersEndWithOneSeparator)
{
    // Three trailing separators must come out as one.
    test::ScopedEnv data("XDG_DATA_HOME", (m_root / "data///").c_str());
    String out;
    ASSERT_TRUE(special_folder(FOLDER_ID_APPDATA, out));
    EXPECT_EQ(text(out), (m_root / "data").string() + "/");
    EXPECT_FALSE(special_folder(12345, out));
    program_files_folder(out);
    EXPECT_NE(text(out).back(), '/');
    system_folder(out);
    EXPECT_NE(text(out).back(), '/');
    program_folder(out);
    EXPECT_EQ(text(out).back(), '/');
    String file;
    program_file_path(file);
    // A search from the end limited to position 0 is a prefix test: the program file must lie in
    // the program folder.
    EXPECT_EQ(text(file).rfind(text(out), 0), 0u);
    own_module_folder(out);
    EXPECT_EQ(text(out).back(), '/');
}

TEST_F(ProgramFolders, InterfaceLanguageFollowsTheLocale)
{
    EXPECT_EQ(ui_language(), 9);
    test::ScopedEnv french("LANG", "fr_CA.UTF-8");
    EXPECT_EQ(ui_language(), 12);
    // LC_ALL outranks LANG: the answer goes back to 9, the same as for English, although LANG
    // still names French.
    test::ScopedEnv german("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(ui_language(), 9);
}

} // namespace
} // namespace quil
