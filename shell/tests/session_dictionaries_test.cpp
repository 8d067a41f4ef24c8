// Words looked up in the reader session of the main frame on the headless
// display, started as the program starts: the dictionaries are the ones in
// the frame's own library (its folder "My eBooks" scanned on the first
// lookup), so a word a dictionary there holds opens that dictionary at its
// entry, and a word no dictionary holds leaves the book shown.
#include "shell/book_viewer.h"
#include "shell/command_line.h"
#include "shell/main_frame.h"
#include "shell/now_reading_view.h"
#include "shell/startup.h"
#include "shell/tests/session_links.h"
#include "shell/tests/shell_test_text.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::wide;

class SessionDictionaries : public ::testing::Test {
protected:
    // The variables and the book files come before the frame, so that everything it reads or
    // writes falls inside the scratch folder.
    void SetUp() override
    {
        install_process_services();
        init_window_system();
        set_default_work_area(IntRect {0, 0, 1024, 768});
        m_folder = test::scratch_path("session-dictionaries");
        for (const char* sub : {"data", "tmp", "docs/My eBooks"})
            fs::create_directories(m_folder / sub);
        m_data = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (m_folder / "data").c_str());
        m_tmp = std::make_unique<test::ScopedEnv>("TMPDIR", (m_folder / "tmp").c_str());
        m_docs
            = std::make_unique<test::ScopedEnv>("XDG_DOCUMENTS_DIR", (m_folder / "docs").c_str());
        // Only the dictionary goes into the library's folder; the novel lies outside it and gets
        // into the frame when the case opens it by path.
        m_dictionary = write_file(
            "docs/My eBooks/words.prc", test::english_dictionary_book("Shelf Dictionary"));
        test::BookBuilder novel;
        novel.spec.full_name = "A Novel";
        novel.text = "<html><body><p>The dog sat by the harbour.</p></body></html>";
        m_novel = write_file("novel.prc", novel.image().build());
        m_frame = std::make_unique<MainFrame>(default_frame_services(), default_frame_parts(),
            string_of(fs::path(m_folder / "quilreader.xml").u16string()));
        m_frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(m_frame->create_window());
        pump_messages();
    }
    void TearDown() override
    {
        // The frame goes first, while its folders and variables still stand. The messages it
        // leaves are then dispatched, except WM_QUIT, which is taken off the queue and dropped so
        // that it cannot reach the next case.
        m_frame.reset();
        Message m;
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                (void)dispatch_message(m);
        m_docs.reset();
        m_tmp.reset();
        m_data.reset();
        fs::remove_all(m_folder);
    }
    std::string write_file(const std::string& rel, const std::vector<uint8_t>& bytes)
    {
        std::string path = (m_folder / rel).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Null when the frame's host is of another kind or has no viewer yet. look_up does not test
    // for it, so a case must check session() before its first lookup.
    ReaderSession* session()
    {
        auto* host = dynamic_cast<ReaderViewHost*>(m_frame->reader_host());
        return host && host->viewer() ? host->viewer()->session() : nullptr;
    }
    // Returns what the lookup itself reported, but pumps the messages first, so that the checks
    // after it see the session once the posted work has been handled.
    bool look_up(const std::u16string& word)
    {
        bool shown = test::look_up_in_session(*session(), word);
        pump_messages();
        return shown;
    }

    fs::path m_folder;
    std::unique_ptr<test::ScopedEnv> m_data, m_tmp, m_docs;
    std::unique_ptr<MainFrame> m_frame;
    std::string m_dictionary, m_novel;
};

TEST_F(SessionDictionaries, AWordLookedUpInTheSessionOpensTheLibrarysDictionaryAtItsEntry)
{
    ASSERT_TRUE(m_frame->add_and_open_file(string_of(fs::path(m_novel).u16string())));
    pump_messages();
    ASSERT_NE(session(), nullptr);
    // Kept as the mark of the book shown: the failed lookup must leave exactly the same link.
    const std::u16string novel_link = test::session_shown_link(*session());
    ASSERT_NE(novel_link.find(u"novel.prc"), std::u16string::npos);

    // No dictionary holds the word: the book stays shown.
    EXPECT_FALSE(look_up(u"zebra"));
    EXPECT_EQ(test::session_shown_link(*session()), novel_link);

    EXPECT_TRUE(look_up(u"dog"));
    // The dictionary must be the very file placed in the library folder, and the shown link must
    // have moved from novel.prc to words.prc; an open dictionary alone would not prove that it is
    // shown.
    EXPECT_TRUE(test::session_holds_open(*session(), m_dictionary));
    EXPECT_NE(test::session_shown_link(*session()).find(u"words.prc"), std::u16string::npos);
}

} // namespace
} // namespace quil
