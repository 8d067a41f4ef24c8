// The headless dialog kit: recorded calls, queued user steps and answers.
#include "platform/ui/kit/fake_kit.h"

#include "platform/loop/event_loop.h"

#include <string>

namespace quil::platform {

namespace {
std::string narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// Handles what is queued for this thread (posted button presses and the like).
void drain_queue()
{
    Message m;
    while (peek_message(m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            post_quit_message(int(m.wparam)); // kept for the program's own loop
            return;
        }
        dispatch_message(m);
    }
}
} // namespace

// kit_backend() is read in the initialiser, before the body replaces it; read afterwards,
// m_previous would point at this object itself.
FakeDialogKit::FakeDialogKit()
    : m_previous(kit_backend())
{
    set_kit_backend(this);
}

// Puts back the backend found at construction, so nested fakes must be destroyed in reverse order
// of creation.
FakeDialogKit::~FakeDialogKit()
{
    set_kit_backend(m_previous);
}

void FakeDialogKit::then(std::function<void()> step)
{
    m_steps.push_back(std::move(step));
}

WindowHandle FakeDialogKit::page() const
{
    WindowHandle t = top();
    int32_t i = t ? sheet_active_page(t) : -1;
    return i >= 0 ? sheet_page(t, uint32_t(i)) : nullptr;
}

// The dialog's own controls are searched before those of the shown page, so an id used in both
// gives the dialog's control.
WindowHandle FakeDialogKit::item(uint32_t id) const
{
    WindowHandle t = top();
    if (!t)
        return nullptr;
    if (WindowHandle h = get_dlg_item(t, id))
        return h;
    WindowHandle p = page();
    return p ? get_dlg_item(p, id) : nullptr;
}

void FakeDialogKit::dialog_font_metrics(
    const std::u16string& face, int points, int32_t& average_width, int32_t& height)
{
    average_width = m_average;
    height = m_height;
}

void FakeDialogKit::dialog_created(WindowHandle dialog)
{
    log.push_back((is_sheet(dialog) ? "sheet " : "open ") + narrow(kit_text(dialog)));
}

void FakeDialogKit::page_shown(WindowHandle sheet, WindowHandle page)
{
    log.push_back("page " + std::to_string(sheet_active_page(sheet)));
}

void FakeDialogKit::run_modal(WindowHandle dialog)
{
    // top() reads the back of this stack, so a dialog opened from within a step becomes the one
    // that steps act on until its own run_modal pops it.
    m_running.push_back(dialog);
    for (;;) {
        // Messages are handled before the end check, so a press posted by one step can end the
        // dialog before another step is used up.
        drain_queue();
        if (dialog_ended(dialog))
            break;
        if (m_steps.empty()) {
            log.push_back("closed by fake");
            user_close(dialog);
            drain_queue();
            if (!dialog_ended(dialog)) {
                log.push_back("ended by fake");
                end_dialog(dialog, 0);
            }
            break;
        }
        // The step leaves the queue before it runs, because it may call then() or open another
        // dialog whose run_modal takes the following steps from the same queue.
        auto step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
    }
    m_running.pop_back();
}

int FakeDialogKit::message_box(
    WindowHandle owner, const std::u16string& text, const std::u16string& caption, uint32_t style)
{
    boxes.push_back({owner, text, caption, style});
    log.push_back("box " + narrow(text));
    if (!m_box_answers.empty()) {
        int a = m_box_answers.front();
        m_box_answers.pop_front();
        return a;
    }
    switch (style & MB_TYPEMASK) {
    case MB_OK:
        return int(IDOK);
    case MB_YESNO:
        return int(IDNO);
    default:
        return int(IDCANCEL);
    }
}

bool FakeDialogKit::choose_file(const FileChooserRequest& request, std::u16string& path)
{
    file_requests.push_back(request);
    // An empty queue and a queued nullopt both mean cancel, but the nullopt is used up. The path
    // is left as it was.
    if (m_files.empty() || !m_files.front()) {
        if (!m_files.empty())
            m_files.pop_front();
        return false;
    }
    path = *m_files.front();
    m_files.pop_front();
    return true;
}

bool FakeDialogKit::choose_folder(WindowHandle owner, const std::u16string& title,
    const std::u16string& initial, std::u16string& folder)
{
    folder_requests.push_back({owner, title, initial});
    if (m_folders.empty() || !m_folders.front()) {
        if (!m_folders.empty())
            m_folders.pop_front();
        return false;
    }
    folder = *m_folders.front();
    m_folders.pop_front();
    return true;
}

bool FakeDialogKit::choose_colour(WindowHandle owner, ColorRef& colour, ColorRef* custom)
{
    colour_requests.push_back(colour);
    // Copies 16 entries, so a non-null custom must point to at least that many. Null gives an
    // empty list, which keeps this vector in step with colour_requests.
    custom_colours.emplace_back(custom, custom ? custom + 16 : custom);
    if (m_colours.empty() || !m_colours.front()) {
        if (!m_colours.empty())
            m_colours.pop_front();
        return false;
    }
    colour = *m_colours.front();
    m_colours.pop_front();
    return true;
}

} // namespace quil::platform
