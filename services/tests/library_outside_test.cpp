// Outside check: a library folder of 2,000 PalmDoc books written by Debian's
// txt2pdbdoc, together with the project's own fixtures (nested folders, a
// symbolic-link cycle, a "News" folder, files that cannot be read, damaged
// books), scans to exactly the entries expected; after 100 files are added,
// 100 renamed and 100 deleted on disk, a rescan gives the same entries as a
// fresh scan of the folder.
#include "services/tests/library_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace quil {
namespace {

using test::BookFile;
using test::pump_messages;
using test::ScratchLibrary;
using test::text_of;
using test::utf8_of;

namespace fs = std::filesystem;

constexpr int TOOL_BOOKS = 2000;
constexpr int CHANGED = 100;

struct Entry {
    int32_t kind;
    std::string title;
    bool operator==(const Entry&) const = default;
};

// Every visible entry by path, with its kind and title.
std::map<std::string, Entry> entries_of(LibraryModel& library)
{
    std::map<std::string, Entry> out;
    std::unique_ptr<LibraryIterator> it = library.iterate_all();
    for (BookEntry* e = it->first(); e; e = it->next()) {
        String p, t;
        e->get_path(p);
        e->title(t);
        out[utf8_of(p)] = Entry {e->kind(), utf8_of(t)};
    }
    return out;
}

std::string shell_quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct OutsideLibrary : ::testing::Test {
    ScratchLibrary dir;
    std::string root = dir.library_path();
    std::map<std::string, Entry> expected;

    std::string at(const std::string& rel) const { return root + "/" + rel; }

    // The tool writes each distinct title once (into a folder beside the
    // library); every book of that title is a copy of its output, so the
    // folder holds 2,000 of the tool's books for 100 runs of it.
    void make_tool_books(const std::vector<std::pair<std::string, std::string>>& books)
    {
        ASSERT_EQ(std::system("command -v txt2pdbdoc > /dev/null 2>&1"), 0)
            << "txt2pdbdoc is missing (Debian package txt2pdbdoc)";
        fs::path made = dir.path("tool");
        fs::create_directories(made);
        std::string script = dir.path("make.sh");
        std::ofstream out(script);
        out << "set -e\n";
        for (const auto& book : books) {
            const std::string& title = book.second;
            fs::path output = made / (title + ".pdb");
            if (m_made.count(title))
                continue;
            m_made.insert(title);
            fs::path text = made / (title + ".txt");
            std::ofstream(text) << "The text of " << title << ".\n";
            out << "txt2pdbdoc " << shell_quoted(title) << ' ' << shell_quoted(text.string()) << ' '
                << shell_quoted(output.string()) << '\n';
        }
        out.close();
        ASSERT_EQ(std::system(("sh " + shell_quoted(script)).c_str()), 0);
        for (const auto& [rel, title] : books) {
            fs::create_directories(fs::path(at(rel)).parent_path());
            fs::copy_file(made / (title + ".pdb"), at(rel));
            expected[at(rel)] = Entry {3, title};
        }
    }
    std::set<std::string> m_made;

    void make_fixtures()
    {
        // Books of the project's own fixture writer, one a dictionary.
        BookFile b;
        b.title = "Own Book";
        dir.write_book("docs/My eBooks/own.prc", b);
        expected[at("own.prc")] = Entry {2, "Own Book"};
        b.title = "Deep Dictionary";
        b.dictionary = std::make_pair(uint16_t(9), uint16_t(12));
        dir.write_book("docs/My eBooks/eBooks/a/b/c/d/dict.PRC", b);
        expected[at("eBooks/a/b/c/d/dict.PRC")] = Entry {2, "Deep Dictionary"};
        dir.write_text("docs/My eBooks/eBooks/a/notes.txt", "plain");
        expected[at("eBooks/a/notes.txt")] = Entry {KIND_TEXT_FILE, "notes"};
        dir.write_text("docs/My eBooks/eBooks/a/b/page.htm", "<p>x</p>");
        expected[at("eBooks/a/b/page.htm")] = Entry {KIND_HTML_FILE, "page"};
        // News books and the "News" folder stay out; a file named News does not.
        b = BookFile {};
        b.type = KIND_ENEWS;
        dir.write_book("docs/My eBooks/eBooks/paper.prc", b);
        b.type = 2;
        b.title = "In News";
        dir.write_book("docs/My eBooks/eBooks/News/inside.prc", b);
        dir.write_book("docs/My eBooks/eBooks/a/news/inside2.prc", b);
        b.title = "Named News";
        dir.write_book("docs/My eBooks/eBooks/News.prc", b);
        expected[at("eBooks/News.prc")] = Entry {2, "Named News"};
        // Outside the folders a scan walks.
        dir.write_book("docs/My eBooks/Elsewhere/away.prc");
        dir.write_book("docs/My eBooks/eBooks/.hidden/secret.prc");
        // A cycle through a link, and a second name for a folder.
        fs::create_directory_symlink(at("eBooks"), at("eBooks/a/b/up"));
        // Damaged books: empty, cut short, a header that lies, not a database.
        dir.write("docs/My eBooks/eBooks/empty.prc", {});
        test::Bytes whole = test::book_bytes(BookFile {});
        dir.write("docs/My eBooks/eBooks/cut.prc", test::Bytes(whole.begin(), whole.begin() + 70));
        test::Bytes lying = whole;
        lying[76] = 0x7F; // a record count far beyond the file
        dir.write("docs/My eBooks/eBooks/lying.pdb", lying);
        dir.write_text("docs/My eBooks/eBooks/words.quil", "just some words, no database");
        // Files that cannot be read as books: a folder named like one, a
        // link to nothing, a pipe (opening it must not wait for a writer).
        fs::create_directories(at("eBooks/folder.prc"));
        fs::create_symlink(at("nowhere.prc"), at("eBooks/dangling.prc"));
        ASSERT_EQ(::mkfifo(at("eBooks/pipe.prc").c_str(), 0600), 0);
    }
};

TEST_F(OutsideLibrary, ToolBooksAndFixturesScanToExactlyTheExpectedEntries)
{
    std::vector<std::pair<std::string, std::string>> books;
    for (int i = 0; i < TOOL_BOOKS; ++i) {
        std::string shelf = "shelf" + std::to_string(i % 20) + "/row" + std::to_string(i % 7);
        std::string rel = i % 50 == 0 ? "top" + std::to_string(i) + ".pdb"
                                      : "eBooks/" + shelf + "/book" + std::to_string(i) + ".pdb";
        books.emplace_back(rel, "Tool Book " + std::to_string(i % 100));
    }
    make_tool_books(books);
    make_fixtures();

    LibraryModel library(nullptr);
    dir.bind(library);
    ASSERT_TRUE(library.scan_pending_folders());
    EXPECT_EQ(entries_of(library), expected);
    EXPECT_EQ(library.dictionary_count(), 1u);

    // On disk: 100 added, 100 renamed, 100 deleted.
    std::vector<std::pair<std::string, std::string>> added;
    for (int i = 0; i < CHANGED; ++i)
        added.emplace_back(
            "eBooks/new/n" + std::to_string(i) + ".pdb", "New " + std::to_string(i % 10));
    make_tool_books(added);
    for (int i = 0; i < CHANGED; ++i) {
        const std::string& gone = books[size_t(i) * 3 + 1].first;
        const std::string& moved = books[size_t(i) * 3 + 2].first;
        fs::remove(at(gone));
        expected.erase(at(gone));
        std::string target = at("eBooks/renamed/r" + std::to_string(i) + ".pdb");
        fs::create_directories(fs::path(target).parent_path());
        fs::rename(at(moved), target);
        expected[target] = expected[at(moved)];
        expected.erase(at(moved));
    }

    // Both ways of rescanning: the folder on the worker, and everything here.
    FolderRecord library_folder;
    ASSERT_TRUE(library.folder_at(0, library_folder));
    ASSERT_TRUE(library.rescan_folder(library_folder.path));
    library.wait_for_workers();
    pump_messages();
    LibraryModel fresh(nullptr);
    dir.bind(fresh);
    ASSERT_TRUE(fresh.scan_pending_folders());
    std::map<std::string, Entry> rescanned = entries_of(library);
    EXPECT_EQ(rescanned, entries_of(fresh));
    EXPECT_EQ(rescanned, expected);
    // Ten more gone, and everything rescanned here.
    for (int i = 0; i < 10; ++i) {
        const std::string& gone = books[size_t(CHANGED) * 3 + size_t(i)].first;
        fs::remove(at(gone));
        expected.erase(at(gone));
    }
    ASSERT_TRUE(library.rescan_all());
    EXPECT_EQ(entries_of(library), expected);
    LibraryModel fresh_again(nullptr);
    dir.bind(fresh_again);
    ASSERT_TRUE(fresh_again.scan_pending_folders());
    EXPECT_EQ(entries_of(library), entries_of(fresh_again));
    FolderRecord a, b;
    library.folder_at(0, a);
    fresh_again.folder_at(0, b);
    EXPECT_EQ(a.byte_total, b.byte_total);
}

} // namespace
} // namespace quil
