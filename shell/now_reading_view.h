// The Now Reading view: the content view of the main window that shows the
// open book. It holds the book viewer (the reader session and its viewer
// window) at the page rectangle of the chosen layout, the annotations pane
// in a strip at its right, the find options of the top bar's search box,
// the toolbar of the shown document's kind, and the reading commands of the
// menus and the toolbar, which go to the reader controller.
//
// The book side is behind ShownBook (now_reading_book.cpp, over the reader
// session), so that the page browser's names stay out of the shell's
// files. The main frame makes one view while it builds its window and opens
// every book through it. User-interface thread only.
#pragma once

#include "core/text/string.h"
#include "platform/gfx/surface.h"
#include "platform/loop/window.h"
#include "shell/annotations_pane.h"
#include "shell/main_frame_parts.h"
#include "shell/shown_book.h"
#include "shell/shown_reading.h"
#include "shell/toolbar.h"
#include "shell/top_bar_view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil {

class MainFrame;
class ProgressTask;

// Page layouts.
constexpr int32_t LAYOUT_PAPER_BOOK = 0, LAYOUT_FULL_WIDTH = 1, LAYOUT_TWO_PAGES = 2,
                  LAYOUT_NEWSPAPER = 3;
constexpr int32_t ANNOTATIONS_PANE_WIDTH = 200;

// The page inside a book area: 10 pixels above and below, centred, as wide
// as the area less 20, and for the paper-book layout no wider than three
// quarters of the height less 20.
platform::IntRect page_rectangle(int32_t layout, const platform::IntRect& area);
// The view's rectangle less the annotations pane's strip while it is shown.
platform::IntRect book_area(const platform::IntRect& view, bool pane_shown);
// The page arrangement of a layout: 1 one page, 2 two pages, 3 newspaper.
int32_t page_arrangement(int32_t layout);

// The toolbar of a document kind; bookmarked: the page shown carries a
// bookmark (the book's Add Bookmark button turns into Remove); playing: the
// audio book plays.
std::vector<ToolbarButtonSpec> now_reading_toolbar(int32_t kind, bool bookmarked, bool playing);

// The Table of contents menu of a document with several sources: an item
// per source (5000 + i, its name), an item per track of an audio document
// after them (the numbering goes on), a separator and "First page" (1).
constexpr uint32_t SOURCE_ITEM_FIRST = 5000;
constexpr uint32_t SOURCE_ITEM_FIRST_PAGE = 1;
std::unique_ptr<platform::Menu> sources_popup(
    const std::vector<std::u16string>& sources, const std::vector<std::u16string>& tracks);

// The view and the main frame's reader host in one.
class ReaderViewHost : public ViewWindow, public FrameReaderHost {
public:
    explicit ReaderViewHost(MainFrame& frame);
    // A view over another shown book (tests); without a reading side the
    // view has no reading task, sources or tracks.
    ReaderViewHost(MainFrame& frame, std::unique_ptr<ShownBook> book,
        std::unique_ptr<ShownReading> reading = nullptr);
    ~ReaderViewHost() override;

    // ---- FrameReaderHost ----
    bool create(platform::WindowHandle main_window) override;
    ViewWindow& view() override { return *this; }
    bool open_book(const String& path) override;
    void expect_book() override { m_book_awaited = true; }
    void apply_page_layout() override { apply_page_layout(m_layout); }
    void show_annotations_pane(bool shown) override;
    bool annotations_pane_shown() const override { return m_pane_shown; }
    bool page_has_bookmark() override;
    bool execute_reader_command(int32_t command) override { return m_book->execute(command); }
    uint32_t volume() override { return m_book->audio_volume(); }
    void set_volume(uint32_t volume) override { m_book->set_audio_volume(volume); }

    void apply_page_layout(int32_t layout);
    bool has_open_book();
    bool open_book_link(String& out) override;
    bool close_book_if_open(const String& path) override;
    BookDisplayParams* display_params() override { return m_book->display_params(); }
    // The task in the top bar that shows where the reader is: the page of
    // a book, the playing position of an audio book; it follows the kind
    // of the document shown.
    void refresh_reading_task();
    // The top bar of the reading task and the search box; by default the
    // main frame's (tests give one of their own).
    void set_top_bar(ViewTaskBar* bar) { m_top_bar = bar; }
    // A reader inside another view (the feeds view's newspaper reader)
    // keeps the main window's view when a book does not open: the reason
    // shows in its own window.
    void set_embedded(bool embedded) { m_embedded = embedded; }

    // ---- ViewWindow ----
    bool create_window(platform::WindowHandle parent, const platform::IntRect& r) override;
    platform::WindowHandle window() const override { return m_window; }
    void show(bool visible) override;
    void move(const platform::IntRect& r) override;
    void close() override;
    std::vector<ToolbarButtonSpec> toolbar_buttons() override;
    bool set_search_text(const String& text) override;
    bool selected_file(String& path, String& key) override;
    int32_t mode() const override { return 0; }
    void update_details(bool) override { }
    bool command(uintptr_t wparam, intptr_t lparam) override;

    // ---- TopBarView ----
    uint32_t search_flags() override { return 1; }
    void get_titles(String& title, String& status) override;
    std::unique_ptr<platform::Menu> search_scope_menu() override;
    bool get_progress(ViewProgress&) override { return false; }
    int32_t search_field() override { return 0; }
    void set_search_field(int32_t) override { }
    // A click or drag on the indicator of the reading task: the audio
    // player seeks, or the book goes to the page at that ratio.
    void go_to_position(const ScaleRatio& ratio) override;
    // A click on the numbers of the top bar's caption: the go-to-page
    // dialog, unless an audio book is shown.
    void on_caption_click() override;

    // The notices of the book's top frame: after a reader command ran, and
    // when the page shown changed.
    void after_reader_command(int32_t command);
    void page_shown();

    int32_t layout() const { return m_layout; }
    int32_t find_mode() const { return m_find_mode; }
    bool whole_word() const { return m_whole_word; }
    bool case_sensitive() const { return m_case_sensitive; }
    const platform::IntRect& page_rect() const { return m_page_rect; }
    AnnotationsPane& annotations_pane() { return m_pane; }
    ShownBook& book() { return *m_book; }
    // Null for a view made without a reading side.
    ShownReading* reading() { return m_reading.get(); }
    ProgressTask* reading_task() const { return m_task; }
    int32_t reading_task_kind() const { return m_task_kind; }
    BookViewer* viewer() { return m_viewer.get(); }

private:
    static intptr_t proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    void paint_window();
    void place_children();
    void layout_menu(intptr_t lparam);
    // The sources menu at the command's screen position; false when the
    // document has a single source (or none).
    bool sources_menu(intptr_t lparam);
    void after_annotation_command();
    // Showing without a book: the user is told and taken to the library.
    void tell_no_book();
    // The main window goes to the library view of the kind (no filters).
    void post_library(int32_t kind);
    ViewTaskBar* top_bar();

    MainFrame& m_frame;
    std::unique_ptr<BookViewer> m_viewer;
    std::unique_ptr<ShownBook> m_book;
    std::unique_ptr<ShownReading> m_reading;
    AnnotationsPane m_pane;
    platform::WindowHandle m_window = nullptr;
    platform::IntRect m_rect;
    platform::IntRect m_page_rect;
    int32_t m_layout = LAYOUT_FULL_WIDTH;
    bool m_saved_smoothing = false;
    bool m_pane_shown = false;
    int32_t m_find_mode = FIND_MODE_FIRST;
    bool m_whole_word = false;
    bool m_case_sensitive = false;
    String m_search;
    ViewTaskBar* m_top_bar = nullptr;
    // The reading task (the top bar's) and the document kind it was made for.
    ProgressTask* m_task = nullptr;
    int32_t m_task_kind = SHOWN_NONE;
    // A book named at the start has yet to be opened.
    bool m_book_awaited = false;
    // Whether the toolbar last made carries Remove bookmark.
    bool m_toolbar_bookmarked = false;
    bool m_embedded = false;
};

} // namespace quil
