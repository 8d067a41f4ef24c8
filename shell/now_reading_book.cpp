// The Now Reading view's shown book over the book viewer's reader session:
// the top frame, its document and annotation file, and the reader
// controller that runs the reading commands.
#include "browser/page_frame.h"
#include "browser/reader_session.h"
#include "layout/document_scanner.h"
#include "layout/frame_content.h"
#include "readerctl/reader_controller.h"
#include "shell/book_viewer.h"
#include "shell/shown_book.h"

#include <algorithm>

namespace quil {

namespace {

// Answers the Now Reading view's questions and commands by passing them to the book viewer's
// current frame, display settings or reader controller. Each call looks these up afresh and stores
// none of them, so a book opened or closed in between needs no notice here. When the part a call
// needs is missing, the call does nothing or returns false, zero, null or an empty value. The
// viewer is held by reference and must outlive this object.
class SessionBook final : public ShownBook {
public:
    explicit SessionBook(BookViewer& viewer)
        : m_viewer(viewer)
    {
    }

    // Null unless the viewer has a book and its session has a main entry, so callers test the
    // result before using it.
    PageFrame* frame()
    {
        ReaderSession* session = m_viewer.session();
        SessionEntry* entry = session ? session->main_entry() : nullptr;
        return m_viewer.has_book() && entry ? entry->frame() : nullptr;
    }
    ReaderController* controller() { return m_viewer.controller(); }
    BookDisplayParams* display_params() override
    {
        return m_viewer.has_book() ? display() : nullptr;
    }
    // Unlike display_params this does not ask for an open book, so page arrangement and font
    // smoothing can be read and set as soon as the session has a main entry.
    BookDisplayParams* display()
    {
        ReaderSession* session = m_viewer.session();
        SessionEntry* entry = session ? session->main_entry() : nullptr;
        return entry ? entry->display_params() : nullptr;
    }

    // ---- AnnotationTarget ----
    BookAnnotationFile* annotation_store() override
    {
        PageFrame* f = frame();
        return f ? f->annotation_store() : nullptr;
    }
    bool go_to_annotation(uint32_t id) override
    {
        PageFrame* f = frame();
        if (!f)
            return false;
        // The focus goes to the book first and stays there even if the jump then fails.
        if (ViewerWindow* viewer = m_viewer.viewer())
            (void)platform::set_focus(viewer->window_handle());
        return f->go_to_annotation(nullptr, id, true);
    }
    bool delete_annotation(uint32_t id) override
    {
        PageFrame* f = frame();
        return f && f->delete_annotation(id);
    }

    // ---- ShownBook ----
    int32_t document_kind() override
    {
        PageFrame* f = frame();
        if (!f || !f->document())
            return SHOWN_NONE;
        const int32_t kind = f->content_kind();
        // A frame that has a document but reports no special content is showing an ordinary book.
        return kind == FRAME_CONTENT_NONE ? SHOWN_BOOK : kind;
    }
    bool execute(int32_t reader_command) override
    {
        ReaderController* c = controller();
        return c && c->execute(reader_command, 0);
    }
    bool can_go_back() override
    {
        PageFrame* f = frame();
        return f && f->history().can_back();
    }
    bool go_to_first_page() override
    {
        PageFrame* f = frame();
        return f && f->go_to_first_page();
    }
    bool go_to_last_page() override
    {
        PageFrame* f = frame();
        return f && f->go_to_last_page();
    }
    bool move_pages(int32_t by) override
    {
        PageFrame* f = frame();
        return f && f->move(by);
    }
    bool page_range(uint32_t& start, uint32_t& end) override
    {
        PageFrame* f = frame();
        return f && f->current_range(start, end);
    }
    bool page_has_bookmark() override
    {
        PageFrame* f = frame();
        uint32_t start = 0, end = 0;
        // The bookmark is looked up by the text range of the page shown, so without a range there
        // is no answer but false.
        if (!f || !f->annotation_store() || !page_range(start, end))
            return false;
        return f->find_annotation(TextRange(start, end), ANNOTATION_BOOKMARK)
            != ANNOTATION_NO_RECORD;
    }
    bool is_playing() override
    {
        ReaderController* c = controller();
        return c && c->audio_player().is_playing();
    }
    uint32_t audio_volume() override
    {
        ReaderController* c = controller();
        // Only the low 16 bits of the player's volume are handed on.
        return c ? c->audio_player().volume() & 0xFFFF : 0;
    }
    void set_audio_volume(uint32_t volume) override
    {
        if (ReaderController* c = controller())
            c->set_volume(volume);
    }
    FindResult find(
        const std::u16string& text, int32_t& mode, bool whole_word, bool case_sensitive) override
    {
        PageFrame* f = frame();
        if (!f || text.empty())
            return FindResult::NOT_FOUND;
        std::unique_ptr<DocumentScanner> scanner = f->document_scanner();
        // FAILED means the search could not run or was cancelled; NOT_FOUND means it ran without a
        // hit, or had no book or text to look for.
        if (!scanner)
            return FindResult::FAILED;
        // A position that is negative or zero starts the search at the beginning of the text.
        const int64_t position = f->current_position();
        const FindStart start = find_start(mode, position > 0 ? uint32_t(position) : 0);
        uint32_t from = start.from, to = start.to, match_end = 0;
        uint32_t length = 0;
        // The highest value stands for the end of the text and is replaced by the real length when
        // the frame knows it; otherwise it goes to the scanner as it is.
        if (to == 0xFFFFFFFFu && f->source_text_length(length))
            to = length;
        const SharedWString phrase(text.c_str(), uint32_t(text.size()));
        // The scanner works on a copy, so the caller's mode changes only when something is found.
        int32_t searched = mode;
        if (!scanner->find(phrase, from, to, match_end, !case_sensitive, whole_word, searched))
            return scanner->cancelled() ? FindResult::FAILED : FindResult::NOT_FOUND;
        mode = searched;
        // Forward the match runs from from to its end; backward from to to
        // from.
        const TextRange match
            = searched == FIND_FORWARD ? TextRange(from, match_end) : TextRange(to, from);
        (void)f->show_match(match);
        return FindResult::FOUND;
    }
    std::u16string link_text() override
    {
        PageFrame* f = frame();
        SharedWString text;
        // Command page links and links to parts of a book have no text to give, and neither does a
        // link that cannot be composed.
        if (!f || !f->document() || f->link().is_command_page_or_book_part()
            || !f->link().compose(text, false))
            return {};
        return utf16_of(text);
    }
    void close_document() override
    {
        if (PageFrame* f = frame())
            f->close_document();
    }
    void set_page_arrangement(int32_t arrangement) override
    {
        BookDisplayParams* d = display();
        // Choosing the arrangement already in use returns here, which spares the book a new
        // layout.
        if (!d || d->page_arrangement() == arrangement)
            return;
        d->set_page_arrangement(arrangement);
        // Automatic reading is for one page only, and its menu item goes
        // out of reach: it stops on the page it shows.
        ReaderSession* session = m_viewer.session();
        SessionEntry* entry = session ? session->main_entry() : nullptr;
        if (arrangement >= PAGE_ARRANGEMENT_TWO_PAGES && entry && entry->scroller().is_running())
            entry->scroller().execute_command(RC_STOP_AUTOSCROLL_KEEP_PAGE);
        // The page shown keeps its start and is laid out in the new columns.
        if (PageFrame* f = frame()) {
            // The new layout must come before the repaint, which would otherwise draw the old
            // columns.
            f->relayout();
            f->repaint_area();
        }
    }
    void set_font_smoothing(bool on) override
    {
        if (BookDisplayParams* d = display())
            d->set_cleartype(on);
    }
    bool font_smoothing() override
    {
        BookDisplayParams* d = display();
        return d && d->cleartype();
    }

private:
    BookViewer& m_viewer;
};

} // namespace

void place_book_viewer(BookViewer& viewer, const platform::IntRect& page)
{
    // An empty or inverted page rectangle still gives windows of at least 1 x 1.
    const int32_t w = std::max(1, page.width()), h = std::max(1, page.height());
    if (viewer.message_window())
        (void)platform::move_window(viewer.message_window(), page.left, page.top, w, h, true);
    // This call takes edges where the one above takes a size: a page at left 10 with no width ends
    // at 11.
    if (ViewerWindow* window = viewer.viewer())
        window->move_to(page.left, page.top, page.left + w, page.top + h);
}

std::unique_ptr<ShownBook> make_shown_book(BookViewer& viewer)
{
    return std::make_unique<SessionBook>(viewer);
}

} // namespace quil
