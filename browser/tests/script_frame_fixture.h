// What the tests of the frame's script face and of link actions stand on:
// a reading session of browser frames on a shared script heap, each window
// with a controller that records the reader commands it is sent and the
// calls page scripts make of it (as FrameScriptHost), the documents of a
// real manager, and a fixture book of many pages whose page scripts call the host objects.
#pragma once

#include "browser/browser_frame.h"
#include "browser/frame_documents.h"
#include "browser/frame_script_host.h"
#include "browser/frame_script_object.h"
#include "browser/tests/frame_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>

#include <memory>
#include <string>
#include <vector>

namespace quil::script_test {

using test::narrow;
using test::wide;

// Taking int64_t lets the int32_t, uint32_t and uint16_t values of the recorders widen without
// changing, so an unsigned number never prints as negative.
inline std::string number_text(int64_t n)
{
    return std::to_string(n);
}

// The text of a member of a frame's window ("<none>" when it is unset or
// cannot be read).
inline std::string member_text(FrameScriptObject& frame, ScriptHeap& heap, const char16_t* name)
{
    ScriptStatus st;
    MemberRef ref;
    // A failure here is kept in st; the value is then not asked for, because ref may name nothing.
    frame.resolve_member(st, MemberName::from_text(ScriptText(name)), ref, false);
    ScriptValue v = SCRIPT_NONE;
    if (st.ok())
        frame.get_value(st, ref, heap, v, SV_ANY);
    // A failed lookup, a failed read and an unset member all give the same text, so a test cannot
    // tell them apart by it.
    if (!st.ok() || v == SCRIPT_NONE)
        return "<none>";
    ScriptText text;
    (void)heap.to_text(v, text);
    // The value is given back only after to_text has read it. The early return above has no value
    // to release.
    heap.release(v);
    return narrow(text);
}

// Records every call of a page script as one line ("popup t 2").
class RecordingScriptHost : public FrameScriptHost {
public:
    // One line for each recorded call, oldest first. Lines pile up over a whole test, so a test
    // that checks several cases clears the vector between them.
    std::vector<std::string> calls;
    // The answer confirm_program_start gives. It does not affect recording: a refused program
    // still leaves its "confirm" line.
    bool allow_programs = false;
    // While this is empty, selection_text reports that there is no selection.
    SharedWString selection;
    uint16_t selection_language = 0;
    // Called on every recorded call (to look at the frame meanwhile).
    std::function<void()> on_call;

    // The line is stored before on_call runs, so the callback finds the call it is told of at
    // calls.back().
    void record(const std::string& line)
    {
        calls.push_back(line);
        if (on_call)
            on_call();
    }
    // A query, not a command: it leaves no line and does not run on_call. Both outputs are written
    // even when the answer is false.
    bool selection_text(SharedWString& text, uint16_t& language) override
    {
        text = selection;
        language = selection_language;
        return !text.is_empty();
    }
    bool show_text_popup(const SharedWString& text, int32_t placement, const Point& at) override
    {
        // Text "t", placement 2 and the point {7, 9} give "popup t 2 at 7,9".
        record("popup " + narrow(text) + " " + number_text(placement) + " at " + number_text(at.x)
            + "," + number_text(at.y));
        return true;
    }
    void flash_message(const SharedWString& text, uint32_t ms) override
    {
        record("flash " + narrow(text) + " " + number_text(ms));
    }
    // The point is left out of the line, so a test of this call checks the annotation number
    // alone.
    bool show_annotation_popup(int32_t annotation, const Point&) override
    {
        record("annotation popup " + number_text(annotation));
        return true;
    }
    bool edit_annotation_note(int32_t annotation) override
    {
        record("edit note " + number_text(annotation));
        return true;
    }
    bool play_audio_tracks(const SharedWString& tracks) override
    {
        record("tracks " + narrow(tracks));
        return true;
    }
    bool play_audio_tracks_and_record(const SharedWString& tracks) override
    {
        record("tracks and record " + narrow(tracks));
        return true;
    }
    void show_recorder() override { record("recorder"); }
    bool play_audio(const SharedWString& link, int32_t track) override
    {
        record("play " + narrow(link) + " " + number_text(track));
        return true;
    }
    void stop_audio() override { record("stop"); }
    void pause_audio() override { record("pause"); }
    void resume_audio() override { record("resume"); }
    void set_volume(uint32_t level) override { record("volume " + number_text(level)); }
    bool play_audio_track(int32_t track) override
    {
        record("track " + number_text(track));
        return true;
    }
    bool open_media_link(const SharedWString& link, int32_t width, int32_t height) override
    {
        record("media " + narrow(link) + " " + number_text(width) + "x" + number_text(height));
        return true;
    }
    bool open_web_address(const SharedWString& address) override
    {
        record("web " + narrow(address));
        return true;
    }
    bool confirm_program_start(
        const SharedWString& program, const SharedWString& arguments) override
    {
        // The brackets keep empty arguments visible: a program without any ends in " []".
        record("confirm " + narrow(program) + " [" + narrow(arguments) + "]");
        return allow_programs;
    }
    bool cart_add(
        const SharedWString& name, const SharedWString& text, const SharedWString& id) override
    {
        record("cart add " + narrow(name) + "|" + narrow(text) + "|" + narrow(id));
        return true;
    }
    bool cart_remove(const SharedWString& name, int32_t position) override
    {
        record("cart remove " + narrow(name) + "|" + number_text(position));
        return true;
    }
    bool cart_reset(const SharedWString& name) override
    {
        record("cart reset " + narrow(name));
        return true;
    }
    bool cart_submit(const SharedWString& name, const SharedWString& title) override
    {
        record("cart submit " + narrow(name) + "|" + narrow(title));
        return true;
    }
    bool cart_export(const SharedWString& name, const SharedWString& path) override
    {
        record("cart export " + narrow(name) + "|" + narrow(path));
        return true;
    }
    bool show_dictionary_entry(int32_t entry, const Point& anchor, const SharedWString& reference,
        const SharedWString& options) override
    {
        record("entry " + number_text(entry) + " at " + number_text(anchor.x) + ","
            + number_text(anchor.y) + " " + narrow(reference) + "|" + narrow(options));
        return true;
    }
    // The widget and the point are not recorded, so the line is the same wherever the popup would
    // go. The word redirect is added only when the flag is set.
    bool show_matches(uint32_t count, std::span<const LinkEntry> positions,
        std::span<const uint8_t> key_flags, const SharedWString& looked_up,
        const SharedWString& reference, Widget*, const Point&, bool redirect) override
    {
        // count is printed as it was passed, apart from the number of positions listed, so a
        // mismatch between the two shows in the line.
        std::string line = "matches " + number_text(count) + " [";
        // Each position prints as first:second/flag, with a blank before all but the first: {3, 4}
        // and {5, 6} with flags 8 and 7 give "3:4/8 5:6/7". The flags are read by the index of the
        // position, so key_flags must be at least as long as positions; a caller without flags has
        // to pass zeros.
        for (size_t i = 0; i < positions.size(); ++i)
            line += (i ? " " : "") + number_text(positions[i].first) + ":"
                + number_text(positions[i].second) + "/" + number_text(key_flags[i]);
        record(line + "] " + narrow(looked_up) + "|" + narrow(reference)
            + (redirect ? " redirect" : ""));
        return true;
    }
};

class ScriptSession;

// A window of the session: its controller (commands recorded, programs
// recorded) and its browser frame.
class ScriptWindow : public ViewerEntry, public test::RecordingController {
public:
    ScriptWindow(ScriptSession& session, const SharedWString& name, bool popup)
        : m_session(session)
        , m_name(name)
        , m_popup(popup)
    {
    }
    const SharedWString& name() override { return m_name; }
    // Null until ScriptSession::add has made the browser frame, which happens after the window
    // itself is built.
    BrowserFrame* frame() override { return browser.get(); }
    bool is_popup() override { return m_popup; }
    void restore_and_move(const Rect& area) override { placed = area; }
    FrameScriptHost* script_host() override { return &host; }
    bool start_external_app(const SharedWString& app, const SharedWString& argument) override
    {
        // Kept apart from the host's calls: a confirmation shows up there, the start itself here,
        // so a test can check that a refused program was not started.
        started.push_back(narrow(app) + " [" + narrow(argument) + "]");
        return true;
    }

    // Declared before browser and therefore destroyed after it, so the host a frame reaches
    // through script_host() outlives that frame.
    RecordingScriptHost host;
    std::unique_ptr<BrowserFrame> browser;
    std::vector<std::string> started;
    // The last area given, either by create_popup_entry or by a later restore_and_move. It is only
    // noted; the frame is not laid out to it.
    Rect placed;

private:
    ScriptSession& m_session;
    SharedWString m_name;
    bool m_popup;
};

// Owns what the frames share: one document manager, one surface, one script heap and one engine.
// The windows are declared last, so they are destroyed first, while everything their frames point
// to still exists.
class ScriptSession : public FrameSession {
public:
    static constexpr int32_t WIDTH = 240, HEIGHT = 160;

    DocumentManager manager;
    // The messages of the documents (a missing file, a damaged book).
    test::RecordingController documents_controller;
    // Holds on to documents_controller, so it has to be declared after it.
    ControllerMessages messages {documents_controller};
    DrawingSurfaceWindow surface {nullptr, true};
    ScriptHeap heap;
    ScriptEngine engine;
    // The first is the main window, made by the constructor; popups follow in the order of their
    // creation. Frames are given the plain addresses of their windows, so these are held by
    // pointer: growing the vector moves the pointers, not the windows.
    std::vector<std::unique_ptr<ScriptWindow>> windows;

    ScriptSession()
    {
        manager.attach_session(&messages, String(), nullptr, nullptr, nullptr);
        // The surface has to exist before add(), which hands its root widget to the new frame as
        // drawing context.
        EXPECT_TRUE(surface.create(nullptr, 0, 0, WIDTH, HEIGHT, false));
        // Shows the window without activating it, so a test run does not take the focus.
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        ScriptWindow& main = add(SharedWString(u"main"), false);
        Rect rest;
        // Gives the main frame the whole 240 x 160 surface. Only the main window is laid out here.
        main.browser->frame_set().layout({0, 0, WIDTH, HEIGHT}, rest);
    }
    ~ScriptSession()
    {
        // Closes every frame before any window is destroyed, so a frame that closes still finds
        // the other windows, the heap and the engine in place.
        for (auto& window : windows)
            window->browser->close();
    }

    ScriptWindow& main() { return *windows[0]; }
    BrowserFrame& frame() { return *windows[0]->browser; }
    ScriptEngine* script_engine() override { return &engine; }
    ScriptHeap* script_heap() override { return &heap; }
    uint32_t entry_count() override { return uint32_t(windows.size()); }
    // The index is not checked: it must be below entry_count().
    ViewerEntry* entry(uint32_t i) override { return windows[i].get(); }
    ViewerEntry* create_popup_entry(
        const SharedWString& name, const Rect& rect, int32_t, int32_t) override
    {
        // The popup stays owned by the session; the caller gets a plain pointer that holds until
        // the session ends. The two numbers after the rectangle are ignored.
        ScriptWindow& window = add(name, true);
        window.placed = rect;
        return &window;
    }

private:
    // Builds a window in a fixed order: the window first, since its frame is given its address as
    // controller and as session entry, then the frame, then everything the frame works with, and
    // only then start().
    ScriptWindow& add(const SharedWString& name, bool popup)
    {
        auto window = std::make_unique<ScriptWindow>(*this, name, popup);
        window->browser = std::make_unique<BrowserFrame>();
        BrowserFrame& f = *window->browser;
        f.set_document_manager(&manager);
        // Popups get the same root widget as the main window; no second surface is made for them.
        f.set_drawing_context(&surface.root_widget());
        f.set_reader_controller(window.get());
        f.set_session(this, window.get());
        window->main_frame = &f;
        EXPECT_TRUE(f.start(true));
        // The window joins the list only after its frame has started, so during start()
        // entry_count() does not count it yet.
        windows.push_back(std::move(window));
        // The local pointer is empty after the move, so the window is taken from the vector.
        return *windows.back();
    }
};

// A book of many pages whose first paragraph holds links that run page
// scripts, and whose later text holds an anchor named "far".
inline std::string scripted_book_text()
{
    std::string text = "<html><body><p>"
                       "<a onclick=\"document.goto_page(4)\">four</a> "
                       "<a onclick=\"window.alert('from the page')\">alert</a> "
                       "<a onclick=\"history.back()\">refused</a>"
                       "</p>";
    // Sixty numbered paragraphs, 0 to 59, give the book its length.
    for (int k = 0; k < 60; ++k) {
        // The anchor gets a paragraph of its own between paragraphs 39 and 40, well behind the
        // first page, so going to it means leaving that page.
        if (k == 40)
            text += "<p><a name=\"far\">The far anchor.</a></p>";
        text += "<p>Paragraph " + number_text(k)
            + " of the scripted book runs over a few lines so that a small page holds only a "
              "couple of them before the next page begins.</p>";
    }
    return text + "</body></html>";
}

// The session with the scripted book open in its main window.
class ScriptFrameTest : public ::testing::Test {
protected:
    // Declared before the session so that it is destroyed after it: the frames are closed before
    // the folder object goes.
    test::BookFolder folder;
    ScriptSession session;
    std::string book_path;

    void SetUp() override
    {
        book_path = folder.write_book("scripted.prc", scripted_book_text());
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // a frame without its book.
        ASSERT_TRUE(session.frame().open_link(wide(book_path), true));
    }
    BrowserFrame& frame() { return session.frame(); }
    // The path of the book a frame shows.
    static std::string shown(PageFrame& f)
    {
        String path;
        f.link().to_string(path);
        return path_to_utf8(path);
    }
    ScriptWindow& window() { return session.main(); }
    RecordingScriptHost& host() { return session.main().host; }
    // Runs code as a page element's event script of the frame.
    bool run(const std::string& code, const Point& at = Point {7, 9})
    {
        // No element is passed, so the code runs without one behind it; only the point is
        // supplied.
        return frame().run_element_script(nullptr, wide(code), at);
    }
    // The text of a window member the scripts set ("<none>" when unset).
    std::string member(const char16_t* name)
    {
        return member_text(frame().script_object(), session.heap, name);
    }
};

} // namespace quil::script_test
