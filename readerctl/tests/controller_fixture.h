// What the reader controller's tests stand on: a ControllerUi that records
// what the controller shows and starts and answers from queues, a browser
// frame that records the commands handed to its command handler, a frame
// host that hears every command, a scroller link that records the
// auto-scroller's commands, and a rig that wires a controller to them over
// a headless window, with real books and their annotation files.
#pragma once

#include "bookfile/annotation_store.h"
#include "browser/browser_frame.h"
#include "browser/frame_documents.h"
#include "browser/tests/frame_fixture.h"
#include "readerctl/reader_controller.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quil::test {

class RecordingUi : public ControllerUi {
public:
    struct Box {
        std::u16string text, caption;
        uint32_t type;
    };
    struct Started {
        std::string program;
        std::vector<std::string> args;
    };
    struct Media {
        std::string path;
        Rect area;
        bool flash;
    };

    std::vector<Box> boxes;
    // One answer is used up per box, in the order the boxes appear.
    std::deque<int> box_answers; // none queued: Cancel (2)
    std::vector<AnnotationRequest> notes;
    std::vector<std::vector<PopupItem>> popups;
    // Counts the calls, whether or not a popup was open at the time.
    int popups_closed = 0;
    std::vector<std::vector<std::pair<uint32_t, std::u16string>>> menus;
    // None queued: 0, no item chosen.
    std::deque<uint32_t> menu_answers;
    std::vector<std::u16string> copied;
    std::vector<std::string> opened;
    std::vector<Started> started;
    std::vector<Media> media;
    std::vector<std::string> playlists;
    // False plays the part of a machine without a player; the path is recorded all the same.
    bool playlist_plays = true;
    // Decides which form the controller writes: the Asx one when true, the Pocket one when false.
    bool asx = true;
    // One answer for every question, not a queue; it stays until a test changes it.
    int32_t page_answer = -1;
    std::vector<Point> recorders;
    // None queued: the choice is cancelled and the caller's path stays untouched.
    std::deque<std::u16string> files;

    int message_box(
        const std::u16string& text, const std::u16string& caption, uint32_t type) override
    {
        // Recorded before the answer is looked up, so a box that nobody expected is still seen.
        boxes.push_back({text, caption, type});
        if (box_answers.empty())
            return 2;
        // Copied out first, since the reference from front() ends with the pop.
        int a = box_answers.front();
        box_answers.pop_front();
        return a;
    }
    bool choose_file(const std::vector<std::pair<std::u16string, std::u16string>>& filters,
        std::u16string& path) override
    {
        filter_lists.push_back(filters);
        if (files.empty())
            return false;
        path = files.front();
        files.pop_front();
        return true;
    }
    int32_t go_to_page(ReaderController&, int32_t count, int32_t current) override
    {
        page_questions.push_back({count, current});
        return page_answer;
    }
    void open_note(ReaderController&, const AnnotationRequest& request) override
    {
        notes.push_back(request);
    }
    bool show_popup(ReaderController&, const std::vector<PopupItem>& items, const Point& at,
        bool centre, bool focus) override
    {
        // The items and their point are stored together, so the same index finds both. The centre
        // and focus flags are not kept; centring shows only in the point.
        popups.push_back(items);
        popup_points.push_back(at);
        return true;
    }
    void close_popup(ReaderController&) override { ++popups_closed; }
    uint32_t track_menu(
        const std::vector<std::pair<uint32_t, std::u16string>>& items, const Point&) override
    {
        menus.push_back(items);
        if (menu_answers.empty())
            return 0;
        uint32_t a = menu_answers.front();
        menu_answers.pop_front();
        return a;
    }
    bool copy_text(const std::u16string& text) override
    {
        copied.push_back(text);
        return true;
    }
    bool open_document(const std::string& target) override
    {
        opened.push_back(target);
        return true;
    }
    bool start_program(const std::string& program, const std::vector<std::string>& args) override
    {
        started.push_back({program, args});
        return true;
    }
    bool play_media(const std::string& path, const Rect& area, bool flash) override
    {
        media.push_back({path, area, flash});
        return true;
    }
    bool play_playlist(const std::string& path) override
    {
        playlists.push_back(path);
        return playlist_plays;
    }
    bool media_player_takes_asx() override { return asx; }
    void show_recorder(const Point& at) override { recorders.push_back(at); }

    std::vector<std::vector<std::pair<std::u16string, std::u16string>>> filter_lists;
    std::vector<std::pair<int32_t, int32_t>> page_questions;
    std::vector<Point> popup_points;
};

// The frame's command handler and its enabled answers, recorded.
class RecordingFrame : public BrowserFrame {
public:
    std::vector<int> handled;
    // Empty at the start, so each command counts as disabled until a test adds it.
    std::set<int> enabled;
    // While this is false a command ends in the list and the frame itself does not act on it.
    bool pass_on = false; // also run the frame's own handler
    void do_command(int command) override
    {
        handled.push_back(command);
        if (pass_on)
            BrowserFrame::do_command(command);
    }
    bool is_command_enabled(int command) override { return enabled.count(command) != 0; }
};

// Hears the frame's commands and annotation notices in place of a real host. Its one answer goes
// back for every command until a test changes it.
class CommandHost : public FrameHost {
public:
    std::vector<int32_t> commands;
    // Runs after the command is in the list, so the callback finds it there as the last entry.
    std::function<void(int32_t)> on_command;
    bool answer = true;
    std::vector<std::pair<int32_t, bool>> annotation_notices;
    bool command(int32_t command, uint32_t) override
    {
        commands.push_back(command);
        if (on_command)
            on_command(command);
        return answer;
    }
    void annotation_changed(BrowserFrame&, uint32_t, int32_t annotation, bool added) override
    {
        // Keeps the annotation and whether it was added; the frame and the number before it are
        // dropped.
        annotation_notices.emplace_back(annotation, added);
    }
};

// The auto-scroller as the drawing context sees it; only its commands count.
class RecordingScroller final : public ScrollerLink {
public:
    std::vector<int> commands;
    void bind_target(DrawingContext&) override { }
    void flush() override { }
    // This and the other answers are fixed: nothing scrolls, there is no page buffer, and points
    // and rectangles come back as they went in, so drawing is not shifted by this scroller.
    bool is_scrolling() override { return false; }
    void scroll_transform(Transform2D& out) override { out = Transform2D(); }
    void command(int command) override { commands.push_back(command); }
    void dirty_rect(const Rect&) override { }
    // A null rectangle gives an empty one and is not followed.
    Rect invalidation_rect(const Rect* r) override { return r ? *r : Rect {}; }
    Point convert_point(const Point& p) override { return p; }
    bool has_page_buffer() override { return false; }
    OffscreenBuffer* page_buffer() override { return nullptr; }
    Rect convert_rect(const Rect& r) override { return r; }
    int orientation() override { return 0; }
    void repaint(const Rect&) override { }
};

// A controller wired to a recording frame over a headless window, the
// frame showing real books through a document manager.
struct ControllerRig {
    // The size of both the window and the view rectangle, so a centred popup lands at 120, 80.
    static constexpr int32_t WIDTH = 240, HEIGHT = 160;

    // First member, so destroyed last: the folder is still there while the objects below it let go
    // of their book files.
    BookFolder folder;
    RecordingUi ui;
    DocumentManager manager;
    DrawingSurfaceWindow surface {nullptr, true};
    BookDisplayParams display;
    RecordingScroller scroller;
    CommandHost host;
    std::unique_ptr<ReaderController> controller;
    std::unique_ptr<ControllerMessages> messages;
    std::unique_ptr<RecordingFrame> frame;

    // A ui passed in is used instead of the recording one and has to outlive the rig.
    explicit ControllerRig(
        ReaderEnvironment environment = {}, ControllerUi* shown_through = nullptr)
    {
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(surface.create(nullptr, 0, 0, WIDTH, HEIGHT, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        // Handles what creating and showing the window queued, so it does not arrive in the middle
        // of a test.
        platform::pump_messages();
        // Only empty folders are filled in. Pointing them at the rig's folder keeps the files a
        // test writes out of real ones, while a folder the test gave is kept.
        if (environment.pages_folder.is_empty())
            environment.pages_folder = path_from_utf8(folder.path(""));
        if (environment.program_folder.is_empty())
            environment.program_folder = path_from_utf8(folder.path(""));
        controller = std::make_unique<ReaderController>(
            environment, shown_through ? *shown_through : static_cast<ControllerUi&>(ui));
        display.set_defaults();
        // Needs the controller it shows through, and must exist before the manager is given its
        // pointer.
        messages = std::make_unique<ControllerMessages>(*controller);
        manager.attach_session(messages.get(), String(), nullptr, nullptr, nullptr);
        frame = std::make_unique<RecordingFrame>();
        // All links are made before start(), which already runs commands through the frame and its
        // host.
        frame->set_document_manager(&manager);
        frame->set_drawing_context(&surface.root_widget());
        frame->set_reader_controller(controller.get());
        frame->set_host(&host, 0);
        surface.root_widget().set_auto_scroller(&scroller);
        controller->set_surface(&surface.root_widget());
        controller->set_documents(&manager);
        controller->set_display(&display);
        controller->set_frame(frame.get());
        EXPECT_TRUE(frame->start(true));
        EXPECT_TRUE(controller->apply_view_rect({0, 0, WIDTH, HEIGHT}, true));
        host.commands.clear(); // what starting the frame ran
    }
    ~ControllerRig()
    {
        // The scroller member is destroyed before the surface, so the widget has to forget it
        // first.
        surface.root_widget().set_auto_scroller(nullptr);
        if (frame) {
            // The frame closes its book while the manager, the host and the controller it is
            // linked to are all still alive.
            frame->close();
            frame->detach();
        }
        if (controller)
            controller->unwire();
        frame.reset();
        // The manager outlives the messages object, so its pointer is cleared before that goes.
        // The controller comes last, because the messages object refers to it.
        manager.attach_session(nullptr, String(), nullptr, nullptr, nullptr);
        messages.reset();
        controller.reset();
    }

    // Writes the book and returns its path; showing it is left to open().
    std::string book(const std::string& name = "novel.prc", int paragraphs = 60)
    {
        return folder.write_book(name, long_text(paragraphs));
    }
    void open(const std::string& path)
    {
        // A failed ASSERT leaves only this helper, and the calling test goes on without a book.
        ASSERT_TRUE(frame->open_link(wide(path), true));
        ASSERT_NE(frame->annotation_store(), nullptr);
        frame->paint(nullptr);
    }
    // Valid only while a book is open, since the pointer is not checked here.
    BookAnnotationFile& store() { return *frame->annotation_store(); }
    // Selects the first words of the page shown; its range.
    TextRange select_first_words(int words)
    {
        PageSelector& selector = frame->page_view().selector();
        frame->paint(nullptr);
        selector.clear_selection();
        EXPECT_TRUE(selector.word_cursor_command(WORD_NEXT));
        selector.anchor_from_word_cursor(ANCHOR_START, false);
        // The first step above reached the first word, so words - 1 steps remain: for 3 words the
        // start is set after one step and the end after two more. For 1 the loop does not run and
        // both anchors come from the same word.
        for (int i = 1; i < words; ++i)
            EXPECT_TRUE(selector.word_cursor_command(WORD_NEXT));
        selector.anchor_from_word_cursor(ANCHOR_END, false);
        TextRange range;
        selector.selection_offsets(range);
        EXPECT_LT(range.start, range.end);
        return range;
    }
    // A selection of the text and language ends at the anchor, over the
    // range the frame's page view selects now.
    void end_selection(const SharedWString& text, uint16_t language, const Point& anchor)
    {
        // When the page view has no selection the range keeps its default value.
        Selection selection;
        selection.text = text;
        selection.language = language;
        if (std::optional<Selection> shown = frame->selection())
            selection.range = shown->range;
        controller->on_selection_end(selection, anchor);
    }
    // Kind and style word of every annotation over the range, in store order.
    std::vector<std::pair<AnnotationKind, uint32_t>> marks_over(const TextRange& range)
    {
        std::vector<std::pair<AnnotationKind, uint32_t>> out;
        BookmarkCursor cursor;
        // The find fills the cursor and next_bookmark goes on from it, until ANNOTATION_NO_RECORD
        // ends the walk; nothing in the range gives an empty list.
        for (uint32_t id = store().find_bookmark_at(range.start, range.end, cursor);
             id != ANNOTATION_NO_RECORD; id = store().next_bookmark(cursor)) {
            uint32_t start = 0, end = 0, primary = 0, secondary = 0, value = 0;
            // read_bookmark returns false when it succeeds, hence the EXPECT_FALSE.
            EXPECT_FALSE(store().read_bookmark(id, start, end, primary, secondary, value));
            out.emplace_back(store().bookmark_kind(id), value);
        }
        return out;
    }
    std::u16string note_of(uint32_t id)
    {
        uint32_t count = 0;
        // The length comes from the count and not from a closing zero; a null pointer gives an
        // empty string.
        const char16_t* units = store().bookmark_note(id, count);
        return units ? std::u16string(units, count) : std::u16string();
    }
};

} // namespace quil::test
