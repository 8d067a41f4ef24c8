// Pictures, resource pictures, rules and reading-log markers as inline
// objects.
#include "layout/inline_objects.h"

#include "bookfile/palette_image.h"
#include "widgets/drawing_context.h"
#include "widgets/palette_pixels.h"
#include "widgets/ui_resources.h"

#include <algorithm>

namespace quil {

// ---- PictureObject ----

bool PictureObject::open_image_data(const uint8_t*& data, size_t& size)
{
    // The outputs are cleared first, so a caller that gets false for lack of a source holds null
    // and zero, not stale values. When the source cannot lend its bytes, they land in m_copy,
    // which must then stay untouched until close_image_data.
    data = nullptr;
    size = 0;
    return m_source && image_source_bytes(*m_source, data, size, m_copy);
}

void PictureObject::close_image_data(const uint8_t*, size_t)
{
    m_copy.clear();
    // clear alone would keep the capacity, so the shrink is what asks for the memory of a large
    // picture back between draws.
    m_copy.shrink_to_fit();
}

bool PictureObject::load(Ref<DataSource> source, const SharedWString& link)
{
    m_source = std::move(source);
    m_link = link;
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool loaded = false;
    if (open_image_data(data, size)) {
        // The header alone: a picture is decoded only when it is drawn.
        PaletteImageDecoder decoder;
        if (decoder.open(data, size, true) && decoder.is_valid() && decoder.width() > 0
            && decoder.height() > 0) {
            uint8_t kind = decoder.source_kind() == IMAGE_SOURCE_GIF ? KIND_GIF
                : decoder.source_kind() == IMAGE_SOURCE_BMP          ? KIND_BMP
                                                                     : 0;
            if (kind) {
                // Only the kind and pending bits are replaced; REDUCED and the two alignment bits
                // keep their values.
                m_flags = uint8_t((m_flags & ~(KIND_BITS | PENDING)) | kind);
                m_natural = {decoder.width(), decoder.height()};
                loaded = true;
            }
        }
        close_image_data(data, size);
    }
    // Dropping the source makes has_source and natural_size answer false from here on.
    if (!loaded)
        m_source.reset();
    return loaded;
}

bool PictureObject::draw(DrawingContext& dc, const Rect& r, const Rect* clip)
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!open_image_data(data, size))
        return false;
    // The alignment fills the top two bits, so the shift alone extracts it: flags 0xA2 (GIF,
    // reduced, alignment 2) give 2.
    bool drawn = dc.draw_paletted_image(r, clip ? clip : &r, data, size, m_flags >> ALIGN_SHIFT);
    close_image_data(data, size);
    return drawn;
}

bool PictureObject::natural_size(ObjectSizing& out)
{
    out.natural = m_natural;
    out.may_scale = true;
    out.keep_aspect = true;
    return bool(m_source);
}

void PictureObject::place(bool, const Size& display, const TextStyle& style)
{
    m_display = display;
    m_action = style.link;
    // One smaller side is enough: a 200 by 100 picture shown at 200 by 80 counts as reduced,
    // unless the style carries a link, which clears the bit.
    bool smaller = display.width < m_natural.width || display.height < m_natural.height;
    m_flags = uint8_t(!m_action && smaller ? m_flags | REDUCED : m_flags & ~REDUCED);
}

void PictureObject::set_rectangle(const Rect& r, Colour, uint32_t alignment)
{
    m_rect = r;
    // The mask keeps alignment within its two bits, so a larger value cannot spill over; 2 is
    // stored as 0x80.
    m_flags = uint8_t((m_flags & ~(3u << ALIGN_SHIFT)) | ((alignment & 3u) << ALIGN_SHIFT));
}

void PictureObject::activate(ObjectFrame& frame, const Point&)
{
    SharedWString text;
    // An activation gives no answer: a link that fails to open has been told
    // to the user by the frame.
    if ((m_flags & REDUCED) && link_text(&text))
        (void)frame.open_link(text, false);
}

bool PictureObject::link_text(SharedWString* out)
{
    if (m_link.is_empty())
        return false;
    if (out)
        *out = m_link;
    return true;
}

// ---- Picture ----

Picture::Picture(std::unique_ptr<ResourceImage> image)
    : m_image(std::move(image))
{
    // The size is copied to the base's m_natural because the inherited place compares the display
    // size with it.
    int32_t w = 0, h = 0, scale = 0, aspect = 0;
    m_image->natural_size(w, h, scale, aspect);
    m_natural = {w, h};
}

// Defined here because the header only declares ResourceImage, and unique_ptr needs the complete
// type to delete it.
Picture::~Picture() = default;

Ref<Picture> Picture::make(std::unique_ptr<ResourceImage> image)
{
    // The constructor dereferences the image, so a null one must stop here.
    if (!image)
        return nullptr;
    return Ref<Picture>::adopt(new (std::nothrow) Picture(std::move(image)));
}

Ref<Picture> Picture::from_bitmap(uint32_t id)
{
    return make(ResourceImage::from_bitmap(id));
}

Ref<Picture> Picture::from_icon(uint32_t id)
{
    return make(ResourceImage::from_icon(id));
}

bool Picture::draw(DrawingContext& dc, const Rect& r, const Rect* clip)
{
    return m_image->draw(dc, r, clip);
}

bool Picture::natural_size(ObjectSizing& out)
{
    int32_t w = 0, h = 0, scale = 0, aspect = 0;
    bool held = m_image->natural_size(w, h, scale, aspect);
    out.natural = {w, h};
    out.may_scale = scale != 0;
    out.keep_aspect = aspect != 0;
    return held;
}

// ---- HorizontalRule ----

void HorizontalRule::set_colour(Colour c)
{
    m_colour1 = Colour(c.get_rgb());
    uint32_t v = m_colour1.value;
    // Integer halving rounds down: components 255, 128 and 64 become 127, 64 and 32.
    m_colour2 = Colour::rgb(
        uint8_t((v & 0xFF) / 2), uint8_t(((v >> 8) & 0xFF) / 2), uint8_t(((v >> 16) & 0xFF) / 2));
}

bool HorizontalRule::natural_size(ObjectSizing& out)
{
    // The aspect is not kept, so fitting the huge width to a line need not shrink the height.
    out.natural = {OBJECT_FULL_WIDTH, RULE_HEIGHT};
    out.may_scale = true;
    out.keep_aspect = false;
    return true;
}

bool HorizontalRule::draw(DrawingContext& dc, const Rect& r, const Rect* clip)
{
    int32_t c = resolve_length(m_width, 0, r.width);
    // The inner max keeps the upper bound of the clamp from falling below zero, which std::clamp
    // does not allow. With a width of 200 and a rule of 190, d is 5 and the first line runs from x
    // + 5 to x + 195.
    int32_t d = (r.width - std::clamp(c, 0, std::max(r.width, 0))) / 2;
    int32_t y = r.y + r.height / 2;
    if (clip) {
        dc.push_clip();
        dc.intersect_clip(*clip);
    }
    dc.set_line_colour(m_colour1);
    dc.draw_line({r.x + d, y}, {r.x + r.width - d, y});
    dc.set_line_colour(m_colour2);
    // One pixel right and down of the first line, which gives the rule its two-tone edge.
    dc.draw_line({r.x + d + 1, y + 1}, {r.x + r.width - d + 1, y + 1});
    if (clip)
        dc.pop_clip();
    return true;
}

// ---- LogMarkObject ----

bool LogMarkObject::draw(DrawingContext&, const Rect&, const Rect*)
{
    // Every draw reports again, and a marker without a log still counts as drawn.
    if (m_log)
        m_log->report(m_text);
    return true;
}

bool LogMarkObject::natural_size(ObjectSizing& out)
{
    out.natural = {0, 0};
    out.may_scale = false;
    out.keep_aspect = false;
    return true;
}

} // namespace quil
