// A reader session of headless windows for the browser frame's tests:
// the main window "main1" and the pop-ups its frames open, each window with
// its own recording controller and browser frame, all of them on one
// document manager, script engine and heap.
#pragma once

#include "browser/browser_frame.h"
#include "browser/tests/frame_fixture.h"
#include "script/script_engine.h"

#include <memory>
#include <string>
#include <vector>

namespace quil::test {

class TestSession;

// A window of the test session: its own controller and browser frame.
class TestEntry : public ViewerEntry, public test::RecordingController {
public:
    TestEntry(TestSession& session, const SharedWString& name, bool popup)
        : m_session(session)
        , m_name(name)
        , m_popup(popup)
    {
    }
    const SharedWString& name() override { return m_name; }
    BrowserFrame* frame() override { return browser.get(); }
    bool is_popup() override { return m_popup; }
    void restore_and_move(const Rect& area) override { placed = area; }
    WindowTimers* window_timers() override { return timers; }
    bool execute(int32_t command, int32_t argument) override;

    std::unique_ptr<BrowserFrame> browser;
    Rect placed;
    // The window's timer table, when the test gives the window one.
    WindowTimers* timers = nullptr;

private:
    TestSession& m_session;
    SharedWString m_name;
    bool m_popup;
};

class TestSession : public FrameSession {
public:
    static constexpr int32_t WIDTH = 240, HEIGHT = 160;

    DocumentManager manager;
    test::RecordingController documents_controller;
    ControllerMessages messages {documents_controller};
    DrawingSurfaceWindow surface {nullptr, true};
    ScriptHeap heap;
    ScriptEngine engine;
    std::vector<std::unique_ptr<TestEntry>> entries;
    // Closed windows, kept until the test ends: a window closes from
    // inside its own frame.
    std::vector<std::unique_ptr<TestEntry>> closed;
    bool refuse_windows = false;
    // The timer table pop-up windows made from now on get.
    WindowTimers* popup_timers = nullptr;
    // A closed window is destroyed at once, frame and all, as an owner that
    // frees its windows on close does (else it is kept until the test ends).
    bool free_on_close = false;

    TestSession()
    {
        manager.attach_session(&messages, String(), nullptr, nullptr, nullptr);
        EXPECT_TRUE(surface.create(nullptr, 0, 0, WIDTH, HEIGHT, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        TestEntry& main = add(SharedWString(u"main1"), false);
        main.browser->frame_set().layout({0, 0, WIDTH, HEIGHT}, m_rest);
    }
    ~TestSession()
    {
        for (auto& entry : entries)
            entry->browser->close();
    }

    BrowserFrame& main() { return *entries[0]->browser; }
    ScriptEngine* script_engine() override { return &engine; }
    ScriptHeap* script_heap() override { return &heap; }
    uint32_t entry_count() override { return uint32_t(entries.size()); }
    ViewerEntry* entry(uint32_t i) override { return entries[i].get(); }
    ViewerEntry* create_popup_entry(
        const SharedWString& name, const Rect& rect, int32_t, int32_t) override
    {
        if (refuse_windows)
            return nullptr;
        TestEntry& entry = add(name, true, popup_timers);
        entry.placed = rect;
        return &entry;
    }
    void close(TestEntry* entry)
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].get() == entry) {
                entry->browser->close();
                std::unique_ptr<TestEntry> gone = std::move(entries[i]);
                entries.erase(entries.begin() + std::ptrdiff_t(i));
                if (!free_on_close)
                    closed.push_back(std::move(gone));
                return;
            }
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (auto& entry : entries)
            out.push_back(narrow(entry->name()));
        return out;
    }

private:
    TestEntry& add(const SharedWString& name, bool popup, WindowTimers* timers = nullptr)
    {
        auto entry = std::make_unique<TestEntry>(*this, name, popup);
        entry->timers = timers;
        entry->browser = std::make_unique<BrowserFrame>();
        BrowserFrame& frame = *entry->browser;
        frame.set_document_manager(&manager);
        frame.set_drawing_context(&surface.root_widget());
        frame.set_reader_controller(entry.get());
        frame.set_session(this, entry.get());
        entry->main_frame = &frame;
        EXPECT_TRUE(frame.start(true));
        entries.push_back(std::move(entry));
        return *entries.back();
    }
    Rect m_rest;
};

inline bool TestEntry::execute(int32_t command, int32_t argument)
{
    if (command == RC_CLOSE) {
        m_session.close(this);
        return true;
    }
    return RecordingController::execute(command, argument);
}

} // namespace quil::test
