// The main window's two requests for the lookup popup on the headless
// display: its command shows the popup where it stands, its message shows
// it under the mouse pointer and sets the clipboard's lookup going, and
// without a popup both do nothing.
#include "readerctl/lookup_popup.h"
#include "shell/command_line.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/menu_bar.h"
#include "shell/tests/shell_test_text.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::wide;

// The popup's reader view is the program's to lend; this one holds
// nothing, as the routing needs only the popup's own window (its pages have
// no web view here).
class BlankView : public LookupReaderView {
public:
    bool create(WindowHandle) override { return true; }
    void set_visible(bool) override { }
    bool is_visible() override { return false; }
    void move(int32_t, int32_t, int32_t, int32_t) override { }
    DocumentManager* documents() override { return nullptr; }
    DictionaryShelf* library() override { return nullptr; }
    bool show_dictionary_entry(const SharedWString&, int32_t) override { return false; }
};

struct FixedPointer : PointerPosition {
    bool pointer(int32_t& x, int32_t& y) override
    {
        x = 300;
        y = 200;
        return true;
    }
};

class LookupPopupRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_window_system();
        set_default_work_area(IntRect {0, 0, 1024, 768});
        m_folder = test::scratch_path("lookup-popup-routes");
        for (const char* sub : {"data", "tmp"})
            fs::create_directories(m_folder / sub);
        m_data = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (m_folder / "data").c_str());
        m_tmp = std::make_unique<test::ScopedEnv>("TMPDIR", (m_folder / "tmp").c_str());
        m_frame = std::make_unique<MainFrame>(default_frame_services(), default_frame_parts(),
            string_of(fs::path(m_folder / "quilreader.xml").u16string()));
        m_frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(m_frame->create_window());
        pump_messages();
        ASSERT_FALSE(m_popup.create(m_frame->window()));
    }
    void TearDown() override
    {
        m_frame.reset();
        Message m;
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                (void)dispatch_message(m);
        m_tmp.reset();
        m_data.reset();
        fs::remove_all(m_folder);
    }
    void send(uint32_t message, uintptr_t wparam = 0)
    {
        (void)send_message(m_frame->window(), message, wparam, 0);
        pump_messages();
    }
    IntRect popup_rect()
    {
        IntRect r;
        EXPECT_TRUE(get_window_rect(m_popup.window(), r));
        return r;
    }

    fs::path m_folder;
    std::unique_ptr<test::ScopedEnv> m_data, m_tmp;
    std::unique_ptr<MainFrame> m_frame;
    BlankView m_view;
    FixedPointer m_pointer;
    LookupWindow m_popup {m_view, u"/opt/quil", &m_pointer};
};

TEST_F(LookupPopupRoutes, WithoutAPopupBothRequestsDoNothing)
{
    ASSERT_EQ(m_frame->lookup_popup(), nullptr);
    send(WM_COMMAND, CMD_LOOKUP_POPUP);
    send(MSG_CLIPBOARD_LOOKUP);
    EXPECT_FALSE(is_window_visible(m_popup.window()));
}

TEST_F(LookupPopupRoutes, TheCommandShowsThePopupInPlaceAndTheMessageUnderThePointer)
{
    m_frame->set_lookup_popup(&m_popup);
    const IntRect before = popup_rect();
    send(WM_COMMAND, CMD_LOOKUP_POPUP);
    EXPECT_TRUE(is_window_visible(m_popup.window()));
    EXPECT_EQ(popup_rect().left, before.left);
    EXPECT_EQ(popup_rect().top, before.top);

    (void)show_window(m_popup.window(), SW_HIDE);
    send(MSG_CLIPBOARD_LOOKUP);
    EXPECT_TRUE(is_window_visible(m_popup.window()));
    EXPECT_EQ(popup_rect().left, 300);
    EXPECT_EQ(popup_rect().top, 200 + LOOKUP_POINTER_GAP);
    m_frame->set_lookup_popup(nullptr);
}

} // namespace
} // namespace quil
