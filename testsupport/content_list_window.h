// A content view's window for the content list's tests and benchmarks: a
// top-level headless window that hands its WM_NOTIFY to the list on it, as
// a content view does, and the owner that hears the list. One at a time.
#pragma once

#include "platform/ui/window_system.h"
#include "shell/content_list_view.h"

namespace quil::test {

class ContentListWindow : public ContentListOwner {
public:
    ContentListWindow(int32_t width, int32_t height)
    {
        platform::WindowClass cls;
        cls.name = "TestContentListView";
        cls.proc = proc;
        (void)platform::register_class(cls);
        m_window = platform::create_window(
            "TestContentListView", "", platform::WS_VISIBLE, 0, 0, width, height, nullptr, nullptr);
        list = std::make_unique<ContentListView>(*this);
        current() = list.get();
        if (list->create(m_window))
            list->move(0, 0, width, height);
    }
    ~ContentListWindow() override
    {
        current() = nullptr;
        list.reset();
        (void)platform::destroy_window(m_window);
    }
    ContentListWindow(const ContentListWindow&) = delete;
    ContentListWindow& operator=(const ContentListWindow&) = delete;

    platform::WindowHandle owner_window() const override { return m_window; }
    platform::WindowHandle window() const { return m_window; }

    std::unique_ptr<ContentListView> list;

private:
    static ContentListView*& current()
    {
        static ContentListView* list = nullptr;
        return list;
    }
    static intptr_t proc(
        platform::WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
    {
        if (message == platform::WM_NOTIFY && current()) {
            const auto* header = reinterpret_cast<const platform::NotifyHeader*>(lparam);
            return current()->on_notify(uint32_t(header->id), header);
        }
        return platform::def_window_proc(h, message, wparam, lparam);
    }

    platform::WindowHandle m_window = nullptr;
};

} // namespace quil::test
