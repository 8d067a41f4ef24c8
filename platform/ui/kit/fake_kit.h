// The headless dialog kit for tests: it records what the program asked of
// the kit and plays the user. Steps queued with then() run one at a time
// whenever a modal dialog or sheet waits for input; when the steps run out
// the dialog is closed as with Escape (and ended by force when it refuses),
// so a test never hangs. Message boxes and choosers take queued answers.
//
// Constructing one installs it as the kit backend; destroying it removes it.
#pragma once

#include "platform/ui/kit/dialog_kit.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quil::platform {

class FakeDialogKit : public KitBackend {
public:
    FakeDialogKit();
    ~FakeDialogKit() override;
    FakeDialogKit(const FakeDialogKit&) = delete;
    FakeDialogKit& operator=(const FakeDialogKit&) = delete;

    // ---- playing the user ----
    void then(std::function<void()> step);
    // The dialog or sheet that waits for input now (innermost), null when none.
    WindowHandle top() const { return m_running.empty() ? nullptr : m_running.back(); }
    // A control of the top dialog, or of its shown page when it is a sheet.
    WindowHandle item(uint32_t id) const;
    WindowHandle page() const; // the shown page of the top sheet
    void press(uint32_t id) { user_press(item(id)); }
    void type(uint32_t id, const std::u16string& text) { user_type(item(id), text); }
    // Whether the control handled the key itself (user_key).
    bool key(uint32_t id, uint32_t virtual_key) { return user_key(item(id), virtual_key); }
    void select(uint32_t id, int32_t index) { user_select(item(id), index); }
    void close() { user_close(top()); }

    // ---- answers ----
    // Message boxes without a queued answer give their Escape answer
    // (IDOK for MB_OK, IDNO for yes/no, IDCANCEL otherwise).
    void answer_message_box(int answer) { m_box_answers.push_back(answer); }
    // nullopt: the user cancelled.
    void answer_file(std::optional<std::u16string> path) { m_files.push_back(std::move(path)); }
    void answer_folder(std::optional<std::u16string> folder)
    {
        m_folders.push_back(std::move(folder));
    }
    void answer_colour(std::optional<ColorRef> colour) { m_colours.push_back(colour); }

    // ---- what was asked ----
    struct BoxCall {
        WindowHandle owner;
        std::u16string text, caption;
        uint32_t style;
    };
    struct FolderCall {
        WindowHandle owner;
        std::u16string title, initial;
    };
    std::vector<BoxCall> boxes;
    std::vector<FileChooserRequest> file_requests;
    std::vector<FolderCall> folder_requests;
    std::vector<ColorRef> colour_requests; // the colour each chooser started with
    // One line per event: "open <caption>", "page <index>", "closed by fake", ...
    std::vector<std::string> log;
    int moves = 0; // window_moved calls

    void set_font_metrics(int32_t average_width, int32_t height)
    {
        m_average = average_width;
        m_height = height;
    }
    void set_screen(const IntRect& screen) { m_screen = screen; }
    void set_dpi(int32_t dpi) { m_dpi = dpi; }
    std::vector<std::u16string> families; // what font_families gives
    // The custom colours each colour chooser was given.
    std::vector<std::vector<ColorRef>> custom_colours;

    // ---- KitBackend ----
    void dialog_font_metrics(
        const std::u16string& face, int points, int32_t& average_width, int32_t& height) override;
    void dialog_created(WindowHandle dialog) override;
    void page_shown(WindowHandle sheet, WindowHandle page) override;
    void window_moved(WindowHandle dialog) override { ++moves; }
    void run_modal(WindowHandle dialog) override;
    int message_box(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
        uint32_t style) override;
    bool choose_file(const FileChooserRequest& request, std::u16string& path) override;
    bool choose_folder(WindowHandle owner, const std::u16string& title,
        const std::u16string& initial, std::u16string& folder) override;
    bool choose_colour(WindowHandle owner, ColorRef& colour, ColorRef* custom) override;
    IntRect screen_rect() override { return m_screen; }
    int32_t screen_dpi() override { return m_dpi; }
    std::vector<std::u16string> font_families() override { return families; }

private:
    std::deque<std::function<void()>> m_steps;
    std::vector<WindowHandle> m_running;
    std::deque<int> m_box_answers;
    std::deque<std::optional<std::u16string>> m_files, m_folders;
    std::deque<std::optional<ColorRef>> m_colours;
    int32_t m_average = 6, m_height = 13;
    IntRect m_screen {0, 0, 1024, 768};
    int32_t m_dpi = 96;
    KitBackend* m_previous = nullptr;
};

} // namespace quil::platform
