// The top bar and the tray icon in the main frame.
#include "shell/top_bar_frame.h"

#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "shell/main_frame.h"
#include "shell/top_bar.h"
#include "shell/tray_icon.h"

namespace quil {

namespace {

// Fits the top bar and the tray icon to the part interfaces that the main frame holds. FrameView
// answers the bar's questions by asking the frame, and FrameBoundTopBar owns that adapter, the bar
// and the toolbar and passes the frame's calls on to them. The factories hand out the parts as
// interfaces, and the *_of functions cast a part back to reach the object inside. The parts come
// without windows; create() makes them.
class FrameView : public TopBarFrame {
public:
    explicit FrameView(MainFrame& frame)
        : m_frame(frame)
    {
    }
    TopBarView* current_view() override
    {
        // The cast gives null both when the frame has no view and when the view does not implement
        // TopBarView.
        return dynamic_cast<TopBarView*>(m_frame.current_view());
    }
    platform::WindowHandle main_window() override { return m_frame.window(); }
    void search(const String& text) override { m_frame.search(text); }
    intptr_t on_command(uintptr_t wparam, intptr_t lparam) override
    {
        return m_frame.on_command(wparam, lparam) ? 1 : 0;
    }

private:
    MainFrame& m_frame;
};

class FrameBoundTopBar : public FrameTopBar {
public:
    explicit FrameBoundTopBar(MainFrame& frame)
        : m_view(frame)
        , m_bar(m_view)
    {
    }
    ~FrameBoundTopBar() override = default;

    bool create(platform::WindowHandle main_window) override
    {
        // The toolbar first, so that it lies below the bar's window.
        (void)m_toolbar.create(main_window);
        // Success depends on the bar's window alone. A toolbar that failed is ignored here, and
        // toolbar() then answers null.
        if (!m_bar.create(main_window))
            return false;
        // The images belong to the bar, so this waits until the bar's create has succeeded.
        m_toolbar.set_image_list(m_bar.toolbar_images());
        m_bar.set_full_size(TOP_BAR_HEIGHT);
        m_bar.slide(true, false);
        return true;
    }
    MainToolbar* toolbar() override { return m_toolbar.window() ? &m_toolbar : nullptr; }
    void refresh_from_view() override { m_bar.refresh_from_view(); }
    void show_search_cue() override { m_bar.show_search_cue(); }
    TopBarTasks* tasks() override { return &m_bar; }
    TopBar& bar() { return m_bar; }
    platform::WindowHandle window() const override { return m_bar.window(); }
    bool is_visible() const override { return m_bar.is_visible(); }
    void show(bool visible) override { m_bar.slide(visible, false); }
    void move(const platform::IntRect& r) override { m_bar.move(r.left, r.top, r.right, r.bottom); }

private:
    // Declared before the bar because the bar is constructed with it. Destruction runs in reverse,
    // so the view outlives the bar.
    FrameView m_view;
    TopBar m_bar;
    MainToolbar m_toolbar;
};

class FrameBoundTray : public FrameTrayIcon {
public:
    bool create(platform::WindowHandle main_window) override { return m_tray.create(main_window); }
    void on_notify(uintptr_t icon, intptr_t mouse_message) override
    {
        m_tray.on_notify(icon, mouse_message);
    }
    TrayIcon& icon() { return m_tray; }

private:
    TrayIcon m_tray;
};

} // namespace

std::unique_ptr<FrameTopBar> make_frame_top_bar(MainFrame& frame)
{
    return std::make_unique<FrameBoundTopBar>(frame);
}

std::unique_ptr<FrameTrayIcon> make_frame_tray_icon(MainFrame&)
{
    return std::make_unique<FrameBoundTray>();
}

TrayIcon* tray_icon_of(FrameTrayIcon* part)
{
    // A null part and a part of another class both come out as null.
    auto* tray = dynamic_cast<FrameBoundTray*>(part);
    return tray ? &tray->icon() : nullptr;
}

TopBar* top_bar_of(FrameTopBar* part)
{
    auto* bar = dynamic_cast<FrameBoundTopBar*>(part);
    return bar ? &bar->bar() : nullptr;
}

ViewTaskBar* view_task_bar_of(FrameTopBar* part)
{
    return top_bar_of(part);
}

} // namespace quil
