// Special pages: the picture shown full-screen, the audio page's stand-in,
// the list markers and the maker the frame asks by fragment.
#include "browser/special_pages.h"

#include "browser/audio_links.h"
#include "browser/book_documents.h"
#include "core/base/byte_order.h"
#include "layout/book_pictures.h"
#include "layout/embedded_items.h"
#include "layout/inline_objects.h"
#include "resources/string_ids.h"
#include "widgets/drawing_context.h"

#include <algorithm>

namespace quil {

namespace {

// Gives a page frame its content for a link's fragment, and draws a book picture over the whole
// frame. The maker turns first to its host for list and audio pages; a picture it fetches from the
// book itself. The image page must be laid out before it is given the object, because the picture
// is placed in the area that the layout stored. PictureHolder decodes the bytes, finds the place
// and keeps one shrunken copy between paints. Pages draw through the context given to them at
// construction, or else through the root widget found at paint time.
void fill(DrawingContext& dc, const Rect& r, Colour c)
{
    dc.set_line_colour(c);
    dc.set_fill_colour(c);
    dc.draw_rect(r, true);
}

// Null when the root is not a DrawingContext, so both paint methods test the result before they
// draw.
DrawingContext* root_context(Widget& w)
{
    return dynamic_cast<DrawingContext*>(w.find_root());
}

struct MarkerWord {
    const char16_t* word;
    uint32_t length;
    ListMarker marker;
};
// Each length must match its word: list_marker_of compares the lengths before the characters, so a
// wrong one would make the marker unreachable.
constexpr MarkerWord LIST_MARKERS[] = {
    {u"qstindex", 8, MARKER_INDEX},
    {u"qstideo", 7, MARKER_IDEOGRAM_INDEX},
    {u"qstsql", 6, MARKER_QUERY},
    {u"qstwordlist", 11, MARKER_WORD_LIST},
    {u"qstsearchhistory", 16, MARKER_SEARCH_HISTORY},
};

} // namespace

// ---- the picture ----

bool PictureHolder::take(InlineObject& object)
{
    // natural_size serves only as a check here; m_natural is set further down from the decoded
    // image.
    auto* picture = dynamic_cast<PictureObject*>(&object);
    ObjectSizing sizing;
    if (!picture || !picture->natural_size(sizing))
        return false;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!picture->open_image_data(data, size))
        return false;
    bool built = m_image.build(data, size);
    // Closed before the result is looked at, so that a failed build gives the data back too.
    picture->close_image_data(data, size);
    if (!built || !m_image.image())
        return false;
    m_natural = {m_image.image()->width(), m_image.image()->height()};
    // Forgetting the shrunken size makes the next draw that shrinks build a copy of the new image
    // instead of showing the old one's.
    m_shrunk = {};
    return !m_natural.is_empty();
}

Rect PictureHolder::place_in(const Rect& area) const
{
    Size fit = m_natural;
    if (fit.width > area.width || fit.height > area.height) {
        // Shrunk to the area with its proportions kept (in 64 bits).
        int64_t by_width = int64_t(area.width) * m_natural.height;
        int64_t by_height = int64_t(area.height) * m_natural.width;
        // The cross products tell which side limits the picture. For 400 by 200 in a 100 by 100
        // area they are 20000 and 40000, so the width limits and the height becomes 20000 / 400 =
        // 50.
        if (by_width < by_height) {
            fit.width = area.width;
            fit.height = int32_t(by_width / std::max(1, m_natural.width));
        } else {
            fit.height = area.height;
            fit.width = int32_t(by_height / std::max(1, m_natural.height));
        }
        // The division can come to 0 for a long, thin picture: 1000 by 1 in 100 by 100 gives a
        // height of 100 / 1000 = 0, which is raised to 1.
        fit.width = std::max(fit.width, 1);
        fit.height = std::max(fit.height, 1);
    }
    return {area.x + (area.width - fit.width) / 2, area.y + (area.height - fit.height) / 2,
        fit.width, fit.height};
}

void PictureHolder::draw(DrawingContext& dc, const Rect& area, const Rect* clip)
{
    if (!has_image() || area.is_empty())
        return;
    Rect at = place_in(area);
    if (at.width == m_natural.width && at.height == m_natural.height) {
        dc.draw_bitmap(m_image.image(), at, clip);
        return;
    }
    Size want {at.width, at.height};
    // Repaints at one size reuse the copy. m_shrunk is set only after success, so a failed attempt
    // draws nothing and the next paint at that size tries again.
    if (!(m_shrunk == want) || !m_image.shrunk_copy()) {
        if (!m_image.make_shrunk_copy(m_natural, want))
            return;
        m_shrunk = want;
    }
    dc.draw_bitmap(m_image.shrunk_copy(), at, clip);
}

bool PictureHolder::save_state(ByteStream& stream) const
{
    // The state is a mark of eight bytes, two big-endian words; the picture itself is not in it,
    // and restoring only checks the mark.
    uint32_t words[2] = {IMAGE_VIEW_MAGIC, IMAGE_VIEW_VERSION};
    stream.write_u32_array_be(words, 2);
    return stream.is_ok();
}

bool PictureHolder::restore_state(ByteStream& stream) const
{
    uint8_t bytes[8];
    if (stream.remaining() < 8)
        return false;
    stream.read(bytes, 8);
    return stream.is_ok() && read_be32(bytes) == IMAGE_VIEW_MAGIC
        && read_be32(bytes + 4) == IMAGE_VIEW_VERSION;
}

// ---- the image page ----

ImagePage::ImagePage(DrawingContext* window_context, DrawingSurfaceWindow* surface)
    : m_picture(window_context)
    , m_window_context(window_context)
    , m_surface(surface)
{
}

// Answers the other way round from PictureHolder::take. On failure m_picture_area stays as it was.
bool ImagePage::show_object(InlineObject& object)
{
    if (!m_picture.take(object))
        return true;
    m_picture_area = m_picture.place_in(m_area);
    return false;
}

bool ImagePage::save_state(int32_t position[2], ByteStream& state)
{
    // The second slot carries the offset from set_position, or -1 when none was set. restore_state
    // checks the stream alone and leaves m_position as it is.
    position[0] = -1;
    position[1] = m_position;
    return m_picture.save_state(state);
}

bool ImagePage::restore_state(const int32_t position[2], ByteStream& state)
{
    return m_picture.restore_state(state);
}

void ImagePage::layout(const Rect& available, Rect& remaining)
{
    m_area = available;
    // hit_test and intersects go by this rectangle, so it has to follow each new area.
    m_picture_area = m_picture.has_image() ? m_picture.place_in(available) : Rect {};
    remaining = {};
}

void ImagePage::paint(const Rect* r)
{
    DrawingContext* dc = m_window_context ? m_window_context : root_context(*this);
    if (!dc || m_area.is_empty())
        return;
    dc->begin_draw(false);
    dc->push_clip();
    dc->set_origin({0, 0});
    dc->intersect_clip(m_area);
    // The whole page is filled whatever r is; r limits only the picture.
    fill(*dc, m_area, m_background);
    m_picture.draw(*dc, m_area, r);
    dc->pop_clip();
    dc->end_draw();
}

// ---- the audio page's stand-in ----

void AudioMarkerPage::layout(const Rect& available, Rect& remaining)
{
    m_area = available;
    remaining = {};
}

void AudioMarkerPage::paint(const Rect*)
{
    DrawingContext* dc = m_context ? m_context : root_context(*this);
    if (!dc || m_area.is_empty())
        return;
    dc->begin_draw(false);
    dc->push_clip();
    dc->set_origin({0, 0});
    fill(*dc, m_area, m_background);
    dc->pop_clip();
    dc->end_draw();
}

// ---- the maker ----

ListMarker list_marker_of(const SharedWString& name)
{
    // An answer beyond the end is brought back to the length, so that the whole name is then the
    // word. For "qstsql&a" the word ends at 6.
    uint32_t end = name.index_of_char(u'&');
    if (end > name.length())
        end = name.length();
    // Equal lengths are required, so "qstindexes" (10) does not pass for "qstindex" (8).
    for (const MarkerWord& m : LIST_MARKERS)
        if (end == m.length && name.compare_chars(m.word, m.length, true) == 0)
            return m.marker;
    return NOT_A_LIST_MARKER;
}

std::unique_ptr<FrameContent> SpecialPages::make_marker_content(
    PageFrame& frame, const SharedWString& name, bool& failed)
{
    // An empty result with failed still false means that the name is no marker; a list marker
    // without a page sets failed.
    failed = false;
    ListMarker marker = list_marker_of(name);
    if (marker != NOT_A_LIST_MARKER) {
        std::unique_ptr<FrameContent> page;
        // The word list and the search history live in the object database.
        bool needs_database = marker == MARKER_WORD_LIST || marker == MARKER_SEARCH_HISTORY;
        PageDocument* document = frame.document();
        if (m_host && (!needs_database || (document && document->document_kind() == 1)))
            page = m_host->make_list_page(frame, marker, name);
        // Without pages of the window's own the frame builds the list again.
        if (!page && !m_host)
            page = frame.rebuild_list_page(name);
        failed = !page;
        return page;
    }
    if (!is_audio_marker_name(name))
        return nullptr;
    std::unique_ptr<FrameContent> page;
    if (m_host)
        page = m_host->make_audio_page(frame);
    if (!page) {
        auto stand_in = std::make_unique<AudioMarkerPage>(root_context(frame));
        PageDisplaySettings settings;
        frame.fill_display_settings(settings);
        stand_in->set_background(settings.background);
        page = std::move(stand_in);
    }
    return page;
}

std::unique_ptr<FrameContent> SpecialPages::make_image_content(
    PageFrame& frame, uint32_t n, uint32_t& message)
{
    message = 0;
    Ref<InlineObject> object = create_link_object(frame, n);
    if (!object)
        return nullptr;
    auto page = std::make_unique<ImagePage>(root_context(frame), nullptr);
    Rect rest;
    page->layout(frame.area(), rest);
    // show_object answers true when it failed.
    if (page->show_object(*object)) {
        message = STR_NOT_ENOUGH_MEMORY_CANNOT_DISPLAY;
        return nullptr;
    }
    PageDisplaySettings settings;
    frame.fill_display_settings(settings);
    page->set_background(settings.background);
    if (PageFormatter* formatter = frame.formatter())
        page->set_position(formatter->current_page_offset());
    return page;
}

Ref<InlineObject> SpecialPages::create_link_object(PageFrame& frame, uint32_t n)
{
    auto* book = dynamic_cast<BookPageDocument*>(frame.document());
    // A larger number would turn negative in the cast to the signed record number below.
    if (!book || n > uint32_t(INT32_MAX))
        return nullptr;
    BookPictureHost pictures(book->book(), SharedWString());
    Ref<PictureObject> picture = picture_from_record(&pictures, n == 0 ? 1 : int32_t(n));
    return picture;
}

} // namespace quil
