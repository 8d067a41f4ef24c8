// The reader window's position bar: made and let go as the content
// changes, and its questions answered from the controller's frame and
// display parameters.
#include "readerctl/controller_position_bar.h"

#include "bookfile/annotation_store.h"
#include "browser/browser_frame.h"
#include "readerctl/reader_controller.h"

#include <algorithm>

namespace quil {

// Creates, hides and destroys the position bar as the window's state changes, and serves as the
// host the bar queries. The bar exists only while update last saw no content, mode 1 and a
// surface; refresh does nothing without one. Each answer fetches the controller's current frame
// anew, so no frame pointer is kept, and a missing frame, store or display gives zero, false or
// white. Annotation indexes follow the store's own bookmark order, which both the count and the
// lookup walk from the start.
void ControllerPositionBar::update(
    bool has_content, int32_t mode, DrawingContext* surface, bool shown)
{
    if (!has_content && mode == 1 && surface) {
        // PositionBarHost is a private base, so the conversion has to happen inside this member;
        // make_unique could not convert "this" itself.
        PositionBarHost* host = this;
        if (!m_bar)
            m_bar = std::make_unique<PositionBar>(host, surface);
        m_bar->set_shown(shown);
    } else if (m_bar) {
        // The bar is hidden while it still exists, then destroyed.
        m_bar->set_shown(false);
        m_bar.reset();
    }
}

void ControllerPositionBar::refresh(bool shown)
{
    if (m_bar) {
        m_bar->set_shown(shown);
        m_bar->refresh();
    }
}

uint32_t ControllerPositionBar::document_length()
{
    BrowserFrame* frame = m_controller.browser_frame();
    uint32_t length = 0;
    // A length that cannot be read counts as 0, the same as having no frame.
    return frame && frame->source_text_length(length) ? length : 0;
}

uint32_t ControllerPositionBar::current_position()
{
    BrowserFrame* frame = m_controller.browser_frame();
    // Held signed and wide, so that -1 can mean "no place" beside the full unsigned range;
    // negatives become 0.
    const int64_t p = frame ? frame->current_position() : -1;
    return p < 0 ? 0 : uint32_t(p);
}

int32_t ControllerPositionBar::current_page()
{
    BrowserFrame* frame = m_controller.browser_frame();
    return frame ? std::max(frame->current_page(), 0) : 0;
}

namespace {

// The id of the store's n-th annotation in its order; ANNOTATION_NO_RECORD past the end.
uint32_t annotation_id_at(BookAnnotationFile& store, uint32_t n)
{
    BookmarkCursor cursor;
    // Index 0 is this first find; index 2 takes two further steps, so the cost grows with n.
    uint32_t id = store.find_bookmark_at(0, 0xFFFFFFFFu, cursor);
    for (uint32_t i = 0; i < n && id != ANNOTATION_NO_RECORD; ++i)
        id = store.next_bookmark(cursor);
    return id;
}

} // namespace

uint32_t ControllerPositionBar::annotation_count()
{
    BrowserFrame* frame = m_controller.browser_frame();
    BookAnnotationFile* store = frame ? frame->annotation_store() : nullptr;
    if (!store)
        return 0;
    BookmarkCursor cursor;
    uint32_t n = 0;
    // The same walk as annotation_id_at, so with a count of 3 the indexes 0 to 2 name bookmarks.
    for (uint32_t id = store->find_bookmark_at(0, 0xFFFFFFFFu, cursor); id != ANNOTATION_NO_RECORD;
         id = store->next_bookmark(cursor))
        ++n;
    return n;
}

bool ControllerPositionBar::annotation(uint32_t index, PositionMark& out)
{
    BrowserFrame* frame = m_controller.browser_frame();
    BookAnnotationFile* store = frame ? frame->annotation_store() : nullptr;
    if (!store)
        return false;
    const uint32_t id = annotation_id_at(*store, index);
    uint32_t start = 0, end = 0, primary = 0, secondary = 0, value = 0;
    // read_bookmark returns true on failure. Either failure leaves the caller's mark untouched.
    if (id == ANNOTATION_NO_RECORD
        || store->read_bookmark(id, start, end, primary, secondary, value))
        return false;
    out.kind = int32_t(bits_of(store->bookmark_kind(id)));
    out.position = start;
    out.id = id;
    return true;
}

Colour ControllerPositionBar::background_colour()
{
    BookDisplayParams* display = m_controller.display();
    if (!display)
        return Colour::rgb(255, 255, 255);
    const uint32_t c = display->colour(BookDisplayParams::BACKGROUND_COLOUR);
    // Red is in the lowest byte: 0x00C0E0FF gives red 255, green 224, blue 192.
    return Colour::rgb(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16));
}

void ControllerPositionBar::run_reader_command(int32_t command)
{
    // A button's command that cannot run does nothing; the bar has no
    // answer to give.
    (void)m_controller.execute(command, 0);
}

// The bar's moves leave the frame where it was when they cannot be made.

void ControllerPositionBar::previous_bookmark()
{
    if (BrowserFrame* frame = m_controller.browser_frame())
        (void)frame->previous_bookmark();
}

void ControllerPositionBar::next_bookmark()
{
    if (BrowserFrame* frame = m_controller.browser_frame())
        (void)frame->next_bookmark();
}

void ControllerPositionBar::go_to_annotation(uint32_t id)
{
    if (BrowserFrame* frame = m_controller.browser_frame())
        (void)frame->go_to_annotation(nullptr, id, true);
}

void ControllerPositionBar::go_to_position_inside(uint32_t position)
{
    if (BrowserFrame* frame = m_controller.browser_frame())
        (void)frame->go_to_position_inside(position);
}

void ControllerPositionBar::refresh_controls()
{
    m_controller.refresh_controls();
}

} // namespace quil
