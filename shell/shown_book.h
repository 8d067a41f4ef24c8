// What the Now Reading view asks of the book it shows: the document's
// kind, the reading commands of the reader controller, page moves, the
// search in the book, its link and its annotations. The view's book is the
// book viewer's reader session (now_reading_book.cpp); this header stays
// free of the main frame's names so that the page browser's can meet it.
// User-interface thread only.
#pragma once

#include "platform/gfx/surface.h"
#include "shell/annotations_pane.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quil {

class BookDisplayParams;
class BookViewer;

// Kinds of the document shown.
constexpr int32_t SHOWN_NONE = 0, SHOWN_BOOK = 1, SHOWN_PAGES = 3, SHOWN_AUDIO = 6;

// Find modes of the search box.
constexpr int32_t FIND_MODE_FIRST = 0, FIND_MODE_PREVIOUS = 1, FIND_MODE_NEXT = 2,
                  FIND_MODE_LAST = 3;
// The range a search of a mode starts with, from the position at the top of
// the page shown (to 0xFFFFFFFF: the document's end).
struct FindStart {
    uint32_t from = 0, to = 0;
};
FindStart find_start(int32_t mode, uint32_t current);

// The reader-controller command a view command runs, -1 for none.
int32_t reader_command_for(uint32_t command);

// The book side of the view.
class ShownBook : public AnnotationTarget {
public:
    // The kind of the document shown (SHOWN_*).
    virtual int32_t document_kind() = 0;
    // A reader-controller command (execute(n, 0)).
    virtual bool execute(int32_t reader_command) = 0;
    virtual bool can_go_back() = 0;
    virtual bool go_to_first_page() = 0;
    virtual bool go_to_last_page() = 0;
    // By spreads: -2 back, +2 forward.
    virtual bool move_pages(int32_t by) = 0;
    virtual bool page_has_bookmark() = 0;
    // The text of the page shown, from its start to where the next page
    // starts (over every column of the page); false without a page.
    virtual bool page_range(uint32_t& start, uint32_t& end) { return false; }
    virtual bool is_playing() = 0;
    // The audio output's volume (0 to 0xffff; 0 while nothing plays), and
    // a new one for both channels.
    virtual uint32_t audio_volume() { return 0; }
    virtual void set_audio_volume(uint32_t volume) { }
    // Searches the document in the mode and goes to the match; the mode
    // goes on from a match (first becomes next, last previous). FAILED: the
    // text could not be searched to the end (no document, a part of the
    // book that cannot be read).
    enum class FindResult : uint8_t { FOUND, NOT_FOUND, FAILED };
    [[nodiscard]] virtual FindResult find(
        const std::u16string& text, int32_t& mode, bool whole_word, bool case_sensitive)
        = 0;
    // The link of the document shown, without query; empty for none.
    virtual std::u16string link_text() = 0;
    virtual void close_document() = 0;
    virtual void set_page_arrangement(int32_t arrangement) = 0;
    // The reader's own surfaces draw smoothed text (on) or as before.
    virtual void set_font_smoothing(bool on) = 0;
    virtual bool font_smoothing() = 0;
    // The display parameters of the open book; null when none is open.
    virtual BookDisplayParams* display_params() { return nullptr; }
};
// The book viewer's windows (the viewer window, or the message window in
// its place) at a rectangle of the view's client area.
void place_book_viewer(BookViewer& viewer, const platform::IntRect& page);
// The shown book of a book viewer.
std::unique_ptr<ShownBook> make_shown_book(BookViewer& viewer);

} // namespace quil
