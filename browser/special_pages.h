// Special pages: the contents a page frame shows in place of laid-out pages
// when the fragment of its link names one. "$" and a number shows that
// picture of the book alone over the whole frame (ImagePage); "$audio"
// shows the audio page; the list markers ("qstindex", "qstideo", "qstsql",
// "qstwordlist", "qstsearchhistory", each with its "&" fields) show the
// index, query, word-list and history pages; any other name leaves the
// page view.
//
// SpecialPages is the maker the frame is given (PageFrame::set_content_maker);
// the audio page and the list pages belong to the reader controller and
// its list pages, which it reaches through SpecialPagesHost. User-interface
// thread only.
#pragma once

#include "browser/page_frame.h"
#include "layout/frame_content.h"
#include "layout/inline_object.h"
#include "resources/string_ids.h"
#include "widgets/drawing_types.h"
#include "widgets/ui_resources.h"
#include "widgets/widget.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class DrawingContext;
class DrawingSurfaceWindow;

// The saved state of an image page.
constexpr uint32_t IMAGE_VIEW_MAGIC = 0x494D5657; // "IMVW"
constexpr uint32_t IMAGE_VIEW_VERSION = 1;

// The image of the object an image page shows: the picture's bytes, decoded
// once, drawn centred and shrunk to fit the page when it is larger.
class PictureHolder {
public:
    explicit PictureHolder(DrawingContext* context)
        : m_image(context)
    {
    }
    // Takes the image of a picture object; false when it has none.
    [[nodiscard]] bool take(InlineObject& object);
    bool has_image() const { return bool(m_image.image()); }
    const Size& natural() const { return m_natural; }
    // Where the picture goes in an area.
    Rect place_in(const Rect& area) const;
    void draw(DrawingContext& dc, const Rect& area, const Rect* clip);
    bool save_state(ByteStream& stream) const;
    bool restore_state(ByteStream& stream) const;

private:
    DeviceImage m_image;
    Size m_natural;
    Size m_shrunk;
};

// A picture of the book over the whole frame (content kind 3).
class ImagePage : public Widget, public FrameContent {
public:
    ImagePage(DrawingContext* window_context, DrawingSurfaceWindow* surface);

    // True when no image could be had from the object.
    bool show_object(InlineObject& object);
    void set_background(Colour c) { m_background = c; }
    Colour background() const { return m_background; }
    void set_position(int64_t offset) { m_position = int32_t(offset); }
    int32_t position() const { return m_position; }
    const Rect& picture_area() const { return m_picture_area; }
    const PictureHolder& picture() const { return m_picture; }

    // FrameContent.
    int32_t kind() override { return FRAME_CONTENT_IMAGE; }
    int64_t current_offset() override { return m_position; }
    bool restore_state(const int32_t position[2], ByteStream& state) override;
    bool save_state(int32_t position[2], ByteStream& state) override;
    Widget* widget() override { return this; }

    // Widget.
    bool hit_test(const Point& p) override { return m_picture_area.contains(p); }
    bool intersects(const Rect& r) override { return m_picture_area.overlaps(r); }
    bool set_hover(bool) override { return false; }
    void paint(const Rect* r) override;
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return -128; }

private:
    Colour m_background = Colour::rgb(255, 255, 255);
    Rect m_area;
    Rect m_picture_area;
    PictureHolder m_picture;
    DrawingContext* m_window_context;
    DrawingSurfaceWindow* m_surface;
    int32_t m_position = -1;
};

// The page of "$audio" while the reader controller gives none: it covers
// the frame in the book's background colour; its place is the page itself
// (no position within it), so a book left on it opens there again.
class AudioMarkerPage : public Widget, public FrameContent {
public:
    explicit AudioMarkerPage(DrawingContext* window_context)
        : m_context(window_context)
    {
    }
    void set_background(Colour c) { m_background = c; }

    int32_t kind() override { return FRAME_CONTENT_AUDIO; }
    bool save_state(int32_t position[2], ByteStream& state) override
    {
        position[0] = -1;
        position[1] = 0;
        return true;
    }
    bool restore_state(const int32_t position[2], ByteStream& state) override { return true; }
    Widget* widget() override { return this; }
    bool hit_test(const Point& p) override { return m_area.contains(p); }
    bool intersects(const Rect& r) override { return m_area.overlaps(r); }
    void paint(const Rect* r) override;
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return -128; }

private:
    DrawingContext* m_context;
    Rect m_area;
    Colour m_background = Colour::rgb(255, 255, 255);
};

// The list markers and their pages' kinds.
enum ListMarker : int32_t {
    NOT_A_LIST_MARKER = 0,
    MARKER_INDEX = 1, // "qstindex"
    MARKER_IDEOGRAM_INDEX = 2, // "qstideo"
    MARKER_QUERY = 3, // "qstsql"
    MARKER_WORD_LIST = 4, // "qstwordlist"
    MARKER_SEARCH_HISTORY = 5, // "qstsearchhistory"
};
// The marker of a name after "$": its word up to the first "&".
ListMarker list_marker_of(const SharedWString& name);

// What the special pages ask of the layers above the browser.
class SpecialPagesHost {
public:
    // The audio page of the frame; none keeps the stand-in page.
    virtual std::unique_ptr<FrameContent> make_audio_page(PageFrame& frame) { return nullptr; }
    // The list page of a marker and its fields; none when it cannot be
    // built (the open then fails).
    virtual std::unique_ptr<FrameContent> make_list_page(
        PageFrame& frame, ListMarker marker, const SharedWString& name)
    {
        return nullptr;
    }

protected:
    virtual ~SpecialPagesHost() = default;
};

class SpecialPages : public FrameContentMaker {
public:
    explicit SpecialPages(SpecialPagesHost* host = nullptr)
        : m_host(host)
    {
    }
    std::unique_ptr<FrameContent> make_marker_content(
        PageFrame& frame, const SharedWString& name, bool& failed) override;
    std::unique_ptr<FrameContent> make_image_content(
        PageFrame& frame, uint32_t n, uint32_t& message) override;

    // The document's link object for element n: the book's picture of that
    // number (the first for 0 as for 1, the numbers its pictures' links
    // carry); none when the document has no such picture.
    virtual Ref<InlineObject> create_link_object(PageFrame& frame, uint32_t n);

private:
    SpecialPagesHost* m_host;
};

} // namespace quil
