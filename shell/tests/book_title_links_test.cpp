// A link that names a book by its title, followed in the reader session of
// the main frame on the headless display (the session has both services
// the start-up lends its documents): the book comes from the frame's
// own library (its folder "My eBooks" scanned on the first such link), the
// title matched exactly, and a title the library does not hold opens
// nothing and leaves the book shown.
#include "shell/book_viewer.h"
#include "shell/command_line.h"
#include "shell/main_frame.h"
#include "shell/now_reading_view.h"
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
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::wide;

// Each test gets a main frame of its own, with its settings file, data, temporary files and
// documents folder all under one scratch folder, so the library it searches holds just the two
// books written here.
class BookTitleLinks : public ::testing::Test {
protected:
    // The environment is redirected and both books are on disk before the frame is made, so
    // nothing the frame looks up can lead to the user's own folders.
    void SetUp() override
    {
        init_window_system();
        set_default_work_area(IntRect {0, 0, 1024, 768});
        m_folder = test::scratch_path("book-title-links");
        // The folders must exist before write_book runs, since an ofstream creates a file but not
        // its parent folders.
        for (const char* sub : {"data", "tmp", "docs/My eBooks"})
            fs::create_directories(m_folder / sub);
        m_data = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (m_folder / "data").c_str());
        m_tmp = std::make_unique<test::ScopedEnv>("TMPDIR", (m_folder / "tmp").c_str());
        m_docs
            = std::make_unique<test::ScopedEnv>("XDG_DOCUMENTS_DIR", (m_folder / "docs").c_str());
        m_tides = write_book("docs/My eBooks/tides.prc", "Tide Tables");
        m_harbour = write_book("docs/My eBooks/harbour.prc", "Harbour Charts");
        m_frame = std::make_unique<MainFrame>(default_frame_services(), default_frame_parts(),
            string_of(fs::path(m_folder / "quilreader.xml").u16string()));
        m_frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(m_frame->create_window());
        pump_messages();
    }
    // Undoes SetUp from the frame outwards: the frame goes while the variables still point into
    // the scratch folder, and the folder is removed last.
    void TearDown() override
    {
        m_frame.reset();
        Message m;
        // Messages left in the queue are drained so that the next test does not receive them; a
        // WM_QUIT is taken out but not dispatched.
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                (void)dispatch_message(m);
        m_docs.reset();
        m_tmp.reset();
        m_data.reset();
        fs::remove_all(m_folder);
    }
    // The title goes into the book's full name, which a link's title has to equal, and the
    // returned path is what is_open compares.
    std::string write_book(const std::string& rel, const std::string& title)
    {
        test::BookBuilder b;
        b.spec.full_name = title;
        b.text = "<html><body><p>" + title + " opens with this paragraph.</p></body></html>";
        test::Bytes bytes = b.image().build();
        std::string path = (m_folder / rel).string();
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Null when the host is of another type or has no viewer yet; is_open and open_link
    // dereference the result unchecked, so a test asserts it first.
    ReaderSession* session()
    {
        auto* host = dynamic_cast<ReaderViewHost*>(m_frame->reader_host());
        return host && host->viewer() ? host->viewer()->session() : nullptr;
    }
    bool is_open(const std::string& path) { return test::session_holds_open(*session(), path); }
    bool open_link(const std::u16string& link)
    {
        bool opened = test::open_session_link(*session(), link);
        pump_messages();
        return opened;
    }

    fs::path m_folder;
    std::unique_ptr<test::ScopedEnv> m_data, m_tmp, m_docs;
    std::unique_ptr<MainFrame> m_frame;
    std::string m_tides, m_harbour;
};

TEST_F(BookTitleLinks, TheSessionOpensABookLinkedByItsTitleFromTheFramesLibrary)
{
    // Following a link needs a session, so the other book is opened first.
    ASSERT_TRUE(m_frame->add_and_open_file(string_of(fs::path(m_harbour).u16string())));
    pump_messages();
    ASSERT_NE(session(), nullptr);
    ASSERT_FALSE(is_open(m_tides));

    EXPECT_EQ(test::session_services_missing(*session()), std::vector<std::string> {});

    // With %20 read as a space the title is "Tide Tables", the full name given to tides.prc.
    EXPECT_TRUE(open_link(u"oeb:redirect?title=Tide%20Tables"));
    EXPECT_TRUE(is_open(m_tides));

    // A leading part of a held title, the same title in capitals, and a title no book has.
    for (const char16_t* unknown : {u"oeb:redirect?title=Tide", u"oeb:redirect?title=TIDE%20TABLES",
             u"oeb:redirect?title=Charts%20of%20Nowhere"})
        EXPECT_FALSE(open_link(unknown)) << test::utf8(wide(unknown));
    EXPECT_TRUE(is_open(m_tides)) << "the book shown stays";
}

} // namespace
} // namespace quil
