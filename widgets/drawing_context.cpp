// Drawing context: passes, lazily made drawing objects, the font cache,
// clipping, text, shapes, bitmaps and buffers.
#include "widgets/drawing_context.h"

#include "widgets/palette_pixels.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace quil {

using platform::DeviceContext;
using platform::IntPoint;
using platform::IntRect;

namespace {

// A platform colour value must have a zero top byte, so whatever a Colour keeps there is masked
// off: 0xFF102030 becomes 0x00102030.
platform::ColorRef colorref(Colour c)
{
    return c.value & 0x00FFFFFFu;
}

} // namespace

DrawingContext::DrawingContext()
{
    // The first intersect_clip intersects with this value, so it must start without bounds; from
    // an empty rectangle every later clip would come out empty.
    m_clip.set_unbounded();
}

// Teardown runs from dependants to what they depend on: the window DC goes back before its window
// is destroyed, and the double-buffer DC goes before the bitmap selected into it. The window is
// destroyed only if this object owns it.
DrawingContext::~DrawingContext()
{
    if (m_window_dc) { // destroyed inside a pass
        platform::release_dc(m_window, m_window_dc);
        m_window_dc = nullptr;
    }
    if (m_owns_window && m_window) {
        // Destroying a window sends it messages before the call returns. Unbinding first keeps
        // those from being routed to an object that is already being torn down.
        platform::unbind_window_object(m_window);
        platform::destroy_window(m_window);
    }
    m_double_dc.reset();
    m_double_bitmap.reset();
    // The own buffer belongs to this object from set_own_buffer onwards, so it is both released
    // and deleted here.
    if (m_own_buffer) {
        m_own_buffer->release();
        delete m_own_buffer;
    }
    for (auto& e : m_font_cache)
        e.font.reset();
    m_clip_stack.clear();
}

// ---- widget operations ----

bool DrawingContext::capture_mouse(bool hover)
{
    m_captured = true;
    on_capture(true);
    return true;
}

bool DrawingContext::release_mouse(int flag)
{
    // The capture is given up only while this window still holds it. If another window has taken
    // it in the meantime, just the flag is cleared and on_capture is not called.
    if (m_window && platform::get_capture() == m_window)
        on_capture(false);
    m_captured = false;
    return true;
}

// The platform capture is changed first and the base class is told afterwards; its answer is the
// result. Without a window just the base class takes part.
bool DrawingContext::on_capture(bool captured)
{
    if (captured) {
        if (m_window)
            platform::set_capture(m_window);
        return ContainerWidget::on_capture(true);
    }
    // Releasing the capture acts on whichever window of the thread holds it, so ownership is
    // tested first to leave another window's capture alone.
    if (m_window && platform::get_capture() == m_window)
        platform::release_capture();
    return ContainerWidget::on_capture(false);
}

bool DrawingContext::show(bool visible)
{
    // SW_SHOWNA makes the window visible without activating it, so the focus stays where it was.
    platform::show_window(m_window, visible ? platform::SW_SHOWNA : platform::SW_HIDE);
    return true;
}

// One complete pass around the children. Between begin_paint and end_paint the pass draws on the
// DC handed over there; otherwise begin_draw fetches one from the window.
void DrawingContext::paint(const Rect* r)
{
    begin_draw(false);
    paint_children(r);
    end_draw();
}

// Repeated requests for the same kind return early, which keeps frequent pointer moves cheap. A
// kind outside 0 to 3 loads the arrow, yet the number asked for is what gets remembered and
// compared next time.
void DrawingContext::set_cursor(int kind)
{
    if (kind == m_cursor_kind)
        return;
    static constexpr platform::CursorHandle kinds[]
        = {platform::IDC_ARROW, platform::IDC_HAND, platform::IDC_IBEAM, platform::IDC_WAIT};
    platform::CursorHandle c
        = platform::load_cursor(kind >= 0 && kind < 4 ? kinds[kind] : platform::IDC_ARROW);
    // The system falls back on the class cursor when the pointer moves over the window, so setting
    // just the current cursor would last until the next move.
    if (m_window)
        platform::set_class_cursor(m_window, c);
    platform::set_cursor(c);
    m_cursor_kind = kind;
}

// The result is the default transform unless the inner placement is asked for and the scroller is
// scrolling; then the scroller fills in its transform.
void DrawingContext::placement(Transform2D& out, bool outer)
{
    out = Transform2D();
    if (!outer && m_scroller && m_scroller->is_scrolling())
        m_scroller->scroll_transform(out);
}

void DrawingContext::set_active_child(Widget* w)
{
    // Setting the focus delivers focus messages before the call returns. The flag is up for that
    // whole stretch, including the change of active child, so it must be cleared after both steps.
    // The widget passed in must not be null.
    m_focus_hand_over = true;
    if (m_window)
        platform::set_focus(m_window);
    if (!w->is_focused())
        ContainerWidget::set_active_child(w);
    m_focus_hand_over = false;
}

// ---- passes ----

DrawingContext* DrawingContext::begin_draw(bool offscreen)
{
    // Remembers the depth at which the first offscreen pass starts, for end_draw to recognise it.
    // Starting one inside a running pass of depth 1 stores 2; further offscreen passes nested
    // within it leave the value alone.
    if (offscreen && m_offscreen_level < 0)
        m_offscreen_level = m_depth + 1;
    if (m_depth > 0) {
        ++m_depth;
        return this;
    }
    m_clip.set_unbounded();
    m_area = {};
    m_origin = {};
    m_depth = 1;
    // A window DC is fetched only if nothing else has been named to draw on, and end_draw has to
    // give it back.
    if (!m_paint_dc && !m_target_buffer && !m_target_dc && m_window)
        m_window_dc = platform::get_dc(m_window);
    // An explicit target wins over the paint DC, which wins over the window DC. restore_target_dc
    // repeats this order, so the two must be changed together. The result may be null, and the
    // drawing methods test for that.
    m_dc = m_target_dc ? m_target_dc : m_paint_dc ? m_paint_dc : m_window_dc;
    if (m_dc) {
        // The DC may carry an origin, a clip or a raster mode from earlier use; these are brought
        // in line with the state just reset above.
        m_dc->set_viewport_origin(0, 0);
        m_dc->select_clip_rect(nullptr);
        m_dc->set_rop2(m_invert_mode & 1 ? platform::R2_NOT : platform::R2_COPYPEN);
    }
    if (m_scroller)
        m_scroller->bind_target(*this);
    return this;
}

// Returns true when the outermost pass has ended, or when none was running, and false while outer
// passes remain.
bool DrawingContext::end_draw()
{
    if (m_depth <= 0)
        return true;
    // The comparison needs the depth before it is lowered. The flag stays true for the outermost
    // pass only if that pass was itself the offscreen one, and then the scroller is not flushed.
    bool offscreen = m_depth == m_offscreen_level;
    if (offscreen)
        m_offscreen_level = -1;
    if (--m_depth > 0)
        return false;
    m_origin = {};
    if (m_dc) {
        m_dc->set_viewport_origin(0, 0);
        m_dc->select_clip_rect(nullptr);
    }
    m_clip.set_unbounded();
    // The displaced font, brush and pen must go back into the DC before it is released and before
    // m_dc is cleared, since the method reaches them through m_dc.
    release_gdi_objects();
    if (m_window_dc) {
        platform::release_dc(m_window, m_window_dc);
        m_window_dc = nullptr;
    }
    m_dc = nullptr;
    // The scroller is flushed last, once the pass has let go of its DC. During a window paint or
    // after an offscreen pass the flush is left out.
    if (!offscreen && m_scroller && !m_paint_dc)
        m_scroller->flush();
    return true;
}

// With double buffering on, m_paint_dc is pointed at a memory DC and the real one is kept in
// m_real_paint_dc until end_paint copies the picture over. Passes begun in between therefore land
// in the bitmap without knowing it.
void DrawingContext::begin_paint(DeviceContext* dc)
{
    m_paint_dc = dc;
    if (!m_double_buffer || !dc)
        return;
    IntRect client;
    platform::get_client_rect(m_window, client);
    // A minimised window can have an empty client area; one pixel is the least size asked of the
    // surface.
    int32_t w = std::max(1, client.width()), h = std::max(1, client.height());
    // The bitmap is kept from one paint to the next and is replaced only when the client size has
    // changed. The DC around it is made anew each time.
    if (!m_double_bitmap || m_double_bitmap->width() != w || m_double_bitmap->height() != h) {
        m_double_bitmap = std::make_shared<platform::Surface>();
        if (!m_double_bitmap->resize(w, h)) {
            m_double_bitmap.reset();
            m_double_buffer = false; // paint straight to the window
            return;
        }
    }
    m_double_dc = std::make_unique<DeviceContext>();
    m_double_dc->select_surface(m_double_bitmap);
    m_real_paint_dc = dc;
    m_paint_dc = m_double_dc.get();
}

void DrawingContext::end_paint()
{
    // All three are set only if begin_paint managed to set up double buffering. With direct
    // painting the picture is already on the window and there is nothing to copy.
    if (m_real_paint_dc && m_double_dc && m_double_bitmap) {
        m_real_paint_dc->bit_blt(0, 0, m_double_bitmap->width(), m_double_bitmap->height(),
            *m_double_dc, 0, 0, platform::SRCCOPY);
        m_double_dc.reset();
    }
    m_real_paint_dc = nullptr;
    m_paint_dc = nullptr;
}

// Takes effect for the DC at the next outermost begin_draw, as m_dc itself is not touched.
// add_dirty_rect uses the buffer at once to collect what has changed. The pointer is borrowed, not
// owned.
void DrawingContext::set_target_buffer(OffscreenBuffer* buffer)
{
    m_target_buffer = buffer;
    m_target_dc = buffer ? buffer->dc.get() : nullptr;
}

// Diverts drawing to another DC, in the middle of a pass too. There is one slot for the previous
// target, so a second call before restore_target_dc would lose the first one's saved value: the
// pairs must not nest.
void DrawingContext::set_target_dc(DeviceContext* dc)
{
    m_saved_target_dc = m_target_dc;
    m_target_dc = dc;
    if (m_depth > 0 && dc)
        m_dc = dc;
}

void DrawingContext::restore_target_dc()
{
    m_target_dc = m_saved_target_dc;
    m_saved_target_dc = nullptr;
    // Inside a pass the DC in use is chosen again by the same order of preference as in
    // begin_draw. Outside a pass it stays untouched.
    if (m_depth > 0)
        m_dc = m_target_dc ? m_target_dc : m_paint_dc ? m_paint_dc : m_window_dc;
}

// ---- origin and clipping ----

void DrawingContext::apply_origin()
{
    if (m_dc)
        m_dc->set_viewport_origin(m_origin.x, m_origin.y);
}

void DrawingContext::set_origin(const Point& p)
{
    m_origin = p;
    apply_origin();
}

void DrawingContext::shift_origin(const Point& offset)
{
    m_origin.x += offset.x;
    m_origin.y += offset.y;
    apply_origin();
}

// Saves clip, area and origin together. The clip is stored in surface coordinates, with the origin
// already added, which pop_clip has to take into account.
void DrawingContext::push_clip()
{
    m_clip_stack.push_back({m_clip, m_area, m_origin});
}

void DrawingContext::pop_clip()
{
    if (m_clip_stack.empty())
        return;
    ClipState s = m_clip_stack.back();
    m_clip_stack.pop_back();
    m_area = s.area;
    // The saved clip already includes its origin, and intersect_clip adds the current one. With
    // the origin at zero the rectangle passes through unshifted; the saved origin follows
    // afterwards. Restoring in another order would shift the clip twice.
    set_origin({0, 0});
    set_clip_rect(s.clip);
    set_origin(s.origin);
}

void DrawingContext::reset_clip()
{
    if (m_dc)
        m_dc->select_clip_rect(nullptr);
    m_clip.set_unbounded();
}

// Replaces the clip instead of narrowing it: both the DC's region and m_clip are opened fully
// before the rectangle is applied.
void DrawingContext::set_clip_rect(const Rect& r)
{
    reset_clip();
    intersect_clip(r);
}

// Narrows the clip in two places. The DC takes r as it is, because its viewport origin does the
// shifting, while m_clip is kept in surface coordinates. With the origin at (10, 20), a 50 by 50
// rectangle at (0, 0) is intersected into m_clip as one at (10, 20).
void DrawingContext::intersect_clip(const Rect& r)
{
    if (m_dc)
        m_dc->intersect_clip_rect(r.x, r.y, r.x + r.width, r.y + r.height);
    Rect shifted {r.x + m_origin.x, r.y + m_origin.y, r.width, r.height};
    Rect out;
    m_clip.intersect(shifted, out);
    m_clip = out;
}

// ---- invalidation ----

void DrawingContext::invalidate(const Rect* r)
{
    if (!m_window)
        return;
    if (m_scroller) {
        Rect w = m_scroller->invalidation_rect(r);
        IntRect ir = to_int_rect(w);
        platform::invalidate_rect(m_window, &ir, false);
        return;
    }
    IntRect ir = r ? to_int_rect(*r) : IntRect {};
    platform::invalidate_rect(m_window, r ? &ir : nullptr, false);
}

// Records a drawn area, shifted to surface coordinates, with the scroller and with the target
// buffer. A null rectangle marks the complete target buffer as changed and tells the scroller
// nothing.
void DrawingContext::add_dirty_rect(const Rect* r)
{
    Rect shifted;
    if (r)
        shifted = {r->x + m_origin.x, r->y + m_origin.y, r->width, r->height};
    if (m_scroller && r)
        m_scroller->dirty_rect(shifted);
    if (m_target_buffer) {
        if (r)
            m_target_buffer->changed.unite(shifted);
        else
            m_target_buffer->changed = {0, 0, m_target_buffer->width, m_target_buffer->height};
    }
}

// Orientations 1 and 2 are the quarter turns, as in draw_buffer_turned, so width and height change
// places for them. Passing true gives the client size as the window has it.
Size DrawingContext::surface_size(bool unrotated)
{
    IntRect c;
    platform::get_client_rect(m_window, c);
    Size s {c.width(), c.height()};
    if (m_scroller && !unrotated) {
        int o = m_scroller->orientation();
        if (o == 1 || o == 2)
            std::swap(s.width, s.height);
    }
    return s;
}

// Offsets from client to screen coordinates. Without a window, or if the conversion fails, the
// default transform is returned.
Transform2D DrawingContext::screen_transform()
{
    Transform2D t;
    IntPoint p;
    if (m_window && platform::client_to_screen(m_window, p)) {
        t.tx = p.x;
        t.ty = p.y;
    }
    return t;
}

// ---- state ----

void DrawingContext::set_font(const FontSpec& spec)
{
    // The font in force stays selected when it is asked for again.
    if (m_font_valid && spec == m_font_spec)
        return;
    m_font_spec = spec;
    m_font_valid = false;
    // draw_decoration_gap reads this to skip gaps between words when there is no underline or
    // strike-out to continue.
    m_decoration = (spec.style & (FONT_UNDERLINE | FONT_STRIKE)) != 0;
}

void DrawingContext::set_plain_font(uint8_t face, int8_t size)
{
    set_font({size, FONT_PLAIN_STYLE, face});
}

void DrawingContext::set_text_colour(Colour c)
{
    // Text colour needs no drawing object, so it goes to the DC directly, where pen and brush wait
    // for ensure_pen and ensure_brush.
    if (m_dc)
        m_dc->set_text_colour(colorref(c));
    m_text_colour = c;
}

// Marks the pen as outdated; ensure_pen builds the new one when a shape next needs it. An
// unchanged colour keeps the selected pen.
void DrawingContext::set_line_colour(Colour c)
{
    if (c == m_line_colour)
        return;
    m_line_colour = c;
    m_pen_valid = false;
}

void DrawingContext::set_fill_colour(Colour c)
{
    if (c == m_fill_colour)
        return;
    m_fill_colour = c;
    m_brush_valid = false;
    if (!m_dc)
        return;
    // The fill colour also serves as the background behind text. A colour of none leaves the
    // pixels between glyphs alone, any other one is painted behind them.
    if (c.is_none()) {
        m_dc->set_bk_mode(platform::TRANSPARENT);
    } else {
        m_dc->set_bk_mode(platform::OPAQUE);
        m_dc->set_bk_colour(colorref(c));
    }
}

// Only the lowest bit counts: when set, pens and brushes invert the pixels they meet instead of
// painting their colour. The old mode is returned so that a caller can put it back, and begin_draw
// applies the stored mode to each new DC.
int DrawingContext::set_invert_mode(int mode)
{
    int old = m_invert_mode;
    m_invert_mode = mode;
    if (m_dc)
        m_dc->set_rop2(mode & 1 ? platform::R2_NOT : platform::R2_COPYPEN);
    return old;
}

// Face 0 stands for all faces. The loaded bitmap face is closed under the same condition, and
// clearing m_font_valid makes the next use of text look its font up again.
void DrawingContext::drop_cached_fonts(uint8_t face)
{
    for (auto& e : m_font_cache)
        if (e.font && (face == 0 || e.spec.face == face)) {
            e.font.reset();
            e.spec = {};
            e.stamp = 0;
        }
    if (face == 0 || face == m_loaded_bitmap_face) {
        m_bitmap_font.close_font();
        m_loaded_bitmap_face = 0;
    }
    m_font_valid = false;
}

// Gives the DC back the objects it held before the pass first replaced them. A DC must not be
// released with foreign objects still selected.
void DrawingContext::release_gdi_objects()
{
    if (m_dc) {
        if (m_font_selected)
            m_dc->select_font(m_displaced_font);
        if (m_brush_selected)
            m_dc->select_brush(m_displaced_brush);
        if (m_pen_selected)
            m_dc->select_pen(m_displaced_pen);
    }
    m_displaced_font.reset();
    m_font_selected = m_brush_selected = m_pen_selected = false;
    m_brush_valid = m_pen_valid = m_font_valid = false;
    // Setting the line or fill colour returns early when it equals the stored one. Going back to
    // UNSET makes the next pass's first ordinary colour count as a change, so that it reaches the
    // new DC.
    m_fill_colour = m_text_colour = m_line_colour = Colour(Colour::UNSET);
}

// Makes the brush for the current fill colour at first need and returns false only without a DC. A
// colour of none gives a hollow brush, so filled shapes keep their outline but no interior.
bool DrawingContext::ensure_brush()
{
    if (!m_dc)
        return false;
    if (m_brush_valid)
        return true;
    platform::Brush b = m_fill_colour.is_none() ? platform::Brush::hollow()
                                                : platform::Brush::solid(colorref(m_fill_colour));
    platform::Brush old = m_dc->select_brush(b);
    // Only the first brush displaced in a pass is the DC's own. Later ones were selected here, and
    // storing them would make release_gdi_objects restore the wrong one.
    if (!m_brush_selected) {
        m_displaced_brush = old;
        m_brush_selected = true;
    }
    m_brush_valid = true;
    return true;
}

// Works like ensure_brush, with its own valid and selected flags. A line colour of none is passed
// on as the pen's first field, which lets shapes be filled without an outline.
bool DrawingContext::ensure_pen()
{
    if (!m_dc)
        return false;
    if (m_pen_valid)
        return true;
    platform::Pen p {m_line_colour.is_none(), colorref(m_line_colour)};
    platform::Pen old = m_dc->select_pen(p);
    if (!m_pen_selected) {
        m_displaced_pen = old;
        m_pen_selected = true;
    }
    m_pen_valid = true;
    return true;
}

// Brings the recorded font into force, either as a bitmap face drawn by m_bitmap_font or as a
// platform font selected into the DC. Text methods call it first, and after it uses_bitmap_face
// tells them which way to go.
bool DrawingContext::select_font()
{
    if (!m_dc)
        return false;
    if (m_font_valid)
        return true;
    const FontFaceEntry* e = m_font_table ? m_font_table->entry(m_font_spec.face) : nullptr;
    m_bitmap_selected = false;
    if (e && e->bitmap_face) {
        if (select_bitmap_face(*e))
            return true;
        // The face's data cannot be loaded or has no fitting glyph set.
        m_font_spec.face = 1;
    }
    platform::FontRef f = find_font(m_font_spec);
    if (!f)
        return false;
    platform::FontRef old = m_dc->select_font(f);
    if (!m_font_selected) {
        m_displaced_font = std::move(old);
        m_font_selected = true;
    }
    m_dc->text_metrics(m_metrics);
    m_font_valid = true;
    int hi = m_font_spec.style >> 4;
    // The high four bits of the style choose a vertical shift of a third of the size. For size
    // -12, value 6 gives 4 and value 7 gives -4. The ascent loses the shift and the descent gains
    // it, so the line height stays the same.
    m_baseline_shift = hi == 6 ? m_font_spec.size / -3 : hi == 7 ? m_font_spec.size / 3 : 0;
    return true;
}

// Opens the face's data if another face is loaded, then picks the glyph set for size and style.
// open_font and select_size report failure with a true value, hence the inverted tests. False
// sends select_font on to a platform font.
bool DrawingContext::select_bitmap_face(const FontFaceEntry& entry)
{
    if (m_loaded_bitmap_face != m_font_spec.face) {
        // Cleared before opening, so that a failed attempt does not leave the former face marked
        // as loaded.
        m_loaded_bitmap_face = 0;
        if (m_bitmap_font.open_font(entry.name))
            return false;
        m_loaded_bitmap_face = m_font_spec.face;
    }
    // The size may be negative, as platform font heights can be, while the bitmap font looks for a
    // plain magnitude.
    uint32_t size = uint32_t(std::abs(int32_t(m_font_spec.size)));
    if (m_bitmap_font.select_size(size, m_font_spec.style & FONT_ITALIC,
            m_font_spec.style & FONT_BOLD, BitmapFontRenderer::DRAWN_DEPTH))
        return false;
    m_font_valid = true;
    m_bitmap_selected = true;
    int hi = m_font_spec.style >> 4;
    m_baseline_shift = hi == 6 ? m_font_spec.size / -3 : hi == 7 ? m_font_spec.size / 3 : 0;
    return true;
}

// Renders bitmap glyphs into an 8-bit staging buffer, then copies the inked pixels to the DC one
// by one. The callback receives the x position at which to draw. Without a DC or palette, or with
// a width outside 1 to 16384, nothing is drawn.
template <class Draw> void DrawingContext::draw_staged(const Point& p, int32_t width, Draw draw)
{
    constexpr int32_t MARGIN = 4;
    int32_t height = 0, ascent = 0;
    m_bitmap_font.font_metrics(height, ascent);
    const uint8_t* palette = m_bitmap_font.palette();
    if (!m_dc || !palette || width <= 0 || height <= 0 || width > 16384)
        return;
    // Eight pixels wider and taller than the text, so that bearings, slant
    // and the underline row have room.
    const int32_t pitch = width + 2 * MARGIN, rows = height + 2 * MARGIN;
    // A text 10 wide and 16 high gets 18 by 24 cells, 432 bytes. All start with the background
    // index, which later marks the cells no glyph has touched.
    m_staging.assign(size_t(pitch) * size_t(rows), m_bitmap_font.background_index());
    m_bitmap_font.bind_target(m_staging.data(), pitch, rows, BitmapFontRenderer::DRAWN_DEPTH);
    draw(MARGIN);
    // The target must be detached before m_staging is assigned anew, as that can move its storage.
    m_bitmap_font.unbind_target();
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < pitch; ++x) {
            uint8_t index = m_staging[size_t(y) * size_t(pitch) + size_t(x)];
            // Untouched cells are skipped, so what was on the surface before shows through between
            // the glyphs.
            if (index == m_bitmap_font.background_index())
                continue;
            const uint8_t* c = palette + 4 * index;
            // The callback drew at x = MARGIN, so subtracting it puts the text's left edge at p.x.
            // Rows are not shifted: the callbacks draw at row 0, and the extra rows all lie below.
            m_dc->set_pixel(p.x - MARGIN + x, p.y + y, colorref(Colour::rgb(c[0], c[1], c[2])));
        }
}

// Finds a font in the fixed-size cache or creates it. Each use stamps the entry from a growing
// counter, so the smallest stamp belongs to the font unused for longest. Null is returned if
// creation still fails with the cache emptied.
platform::FontRef DrawingContext::find_font(const FontSpec& spec)
{
    for (auto& e : m_font_cache)
        if (e.font && e.spec == spec) {
            e.stamp = ++m_use_counter;
            return e.font;
        }
    // An empty slot is preferred; with none left, the entry with the lowest stamp has to make
    // room.
    auto victim_of = [this]() -> FontCacheEntry* {
        FontCacheEntry* oldest = nullptr;
        for (auto& e : m_font_cache) {
            if (!e.font)
                return &e;
            if (!oldest || e.stamp < oldest->stamp)
                oldest = &e;
        }
        return oldest;
    };
    FontCacheEntry* victim = victim_of();
    victim->font.reset();
    platform::LogFont lf;
    lf.height = spec.size;
    lf.weight = spec.style & FONT_BOLD ? platform::FW_BOLD : platform::FW_NORMAL;
    lf.italic = spec.style & FONT_ITALIC;
    lf.underline = spec.style & FONT_UNDERLINE;
    lf.strike_out = spec.style & FONT_STRIKE;
    const FontFaceEntry* e = m_font_table ? m_font_table->entry(spec.face) : nullptr;
    if (e && e->name.code_page() == CODEPAGE_UTF16) {
        // The name is stored as 16-bit units, so half its byte length is the character count.
        // Names in other code pages are first converted by appending them to a UTF-16 string.
        lf.face_name.assign(e->name.wide_data(), e->name.byte_length() / 2);
    } else if (e) {
        String u(u"");
        u.append_converted(e->name);
        lf.face_name.assign(u.wide_data(), u.byte_length() / 2);
    } else {
        lf.face_name = u"Arial";
    }
    // The platform's font description holds 32 characters for the face name, the terminator
    // included.
    if (lf.face_name.size() > 31)
        lf.face_name.resize(31);
    // Each failed round frees one cached font, so the loop ends at the latest when none is left.
    // The chosen slot is empty by now and is never freed again here.
    for (;;) {
        platform::FontRef f = platform::create_font(lf);
        if (f) {
            victim->font = f;
            victim->spec = spec;
            victim->stamp = ++m_use_counter;
            return f;
        }
        // Free the least recently used font and try again.
        FontCacheEntry* oldest = nullptr;
        for (auto& c : m_font_cache)
            if (c.font && (!oldest || c.stamp < oldest->stamp))
                oldest = &c;
        if (!oldest)
            return nullptr;
        oldest->font.reset();
    }
}

// ---- shapes ----

void DrawingContext::draw_line(const Point& from, const Point& to)
{
    if (!ensure_pen())
        return;
    IntPoint pts[] = {{from.x, from.y}, {to.x, to.y}};
    m_dc->polyline(pts, 2);
    // A polyline stops short of its last point, so the end pixel is set separately. For a line
    // from x = 2 to x = 5 the polyline covers 2 to 4 and this call adds 5.
    if (!m_line_colour.is_none())
        m_dc->set_pixel(to.x, to.y, colorref(m_line_colour));
}

void DrawingContext::draw_polyline(const Point* points, uint32_t count)
{
    // Fewer than two points make no line, and the count must fit the int that the platform call
    // takes. If the copy cannot be allocated, nothing is drawn.
    if (count < 2 || count > uint32_t(INT32_MAX) || !ensure_pen())
        return;
    std::unique_ptr<IntPoint[]> pts(new (std::nothrow) IntPoint[count]);
    if (!pts)
        return;
    for (uint32_t i = 0; i < count; ++i)
        pts[i] = {points[i].x, points[i].y};
    m_dc->polyline(pts.get(), int(count));
}

void DrawingContext::draw_rect(const Rect& r, bool filled)
{
    add_dirty_rect(&r);
    if (filled) {
        if (!ensure_pen() || !ensure_brush())
            return;
        // Right and bottom are exclusive here, so x + width covers exactly width pixels, the
        // outline included.
        m_dc->rectangle(r.x, r.y, r.x + r.width, r.y + r.height);
        return;
    }
    if (!ensure_pen())
        return;
    // The outline goes through pixel positions, hence the -1: x = 10 and width 5 give a right edge
    // at 14. Returning to the first corner closes the figure, and the omitted last pixel is
    // already drawn.
    IntPoint pts[] = {{r.x, r.y}, {r.x + r.width - 1, r.y}, {r.x + r.width - 1, r.y + r.height - 1},
        {r.x, r.y + r.height - 1}, {r.x, r.y}};
    m_dc->polyline(pts, 5);
}

void DrawingContext::draw_round_rect(const Rect& r, int32_t radius)
{
    add_dirty_rect(&r);
    if (!ensure_pen() || !ensure_brush())
        return;
    // The platform takes the width and height of the corner ellipse, which is twice the radius.
    m_dc->round_rect(r.x, r.y, r.x + r.width, r.y + r.height, 2 * radius, 2 * radius);
}

void DrawingContext::draw_circle(const Point& c, int32_t radius, bool filled)
{
    if (!ensure_pen())
        return;
    if (!filled || !ensure_brush())
        return;
    m_dc->ellipse(c.x - radius, c.y - radius, c.x + radius, c.y + radius);
}

// Uses the own buffer as a backdrop if it is ready, otherwise the plain background colour. The
// caller's fill colour is put back after the plain fill.
void DrawingContext::fill_background(const Rect& r)
{
    if (m_own_buffer && m_own_buffer->is_ready()) {
        // The buffer is laid out in surface coordinates, so the origin is added on the source side
        // only. With r.x = 5 and an origin of 100 the copy starts at buffer column 105, which
        // keeps the backdrop in place when a child is drawn.
        if (m_dc)
            m_dc->bit_blt(r.x, r.y, r.width, r.height, *m_own_buffer->dc, r.x + m_origin.x,
                r.y + m_origin.y, platform::SRCCOPY);
        return;
    }
    Colour previous = m_fill_colour;
    set_fill_colour(m_background);
    draw_rect(r, true);
    set_fill_colour(previous);
}

void DrawingContext::fill_gradient(const Rect& r, Colour c1, Colour c2, bool vertical)
{
    if (m_dc)
        m_dc->gradient_fill(to_int_rect(r), colorref(c1), colorref(c2), vertical);
}

// ---- text ----

bool DrawingContext::measure_text(const char16_t* text, int32_t length, Size& out)
{
    out = {};
    if (!select_font())
        return false;
    if (uses_bitmap_face()) {
        int32_t ascent = 0;
        out.width = m_bitmap_font.run_width(text, length);
        m_bitmap_font.font_metrics(out.height, ascent);
        return true;
    }
    return m_dc->text_extent(text, length, out.width, out.height);
}

// Gives the number of characters that fit into the width. It is 0 without a font, when the DC
// cannot tell, and for bitmap faces, which are not measured here.
int32_t DrawingContext::fit_text(const char16_t* text, int32_t length, int32_t width)
{
    int fit = 0;
    if (!select_font() || uses_bitmap_face() || !m_dc->text_extent_fit(text, length, width, fit))
        return 0;
    return fit;
}

int32_t DrawingContext::font_ascent()
{
    select_font();
    if (uses_bitmap_face()) {
        int32_t height = 0, ascent = 0;
        m_bitmap_font.font_metrics(height, ascent);
        // A positive shift moves the text down relative to its line, so less of it stands above.
        // An ascent of 10 with a shift of 4 reports 6, and font_descent reports 4 more.
        return ascent - m_baseline_shift;
    }
    return m_metrics.ascent - m_baseline_shift;
}

int32_t DrawingContext::font_descent()
{
    select_font();
    if (uses_bitmap_face()) {
        int32_t height = 0, ascent = 0;
        m_bitmap_font.font_metrics(height, ascent);
        return height - ascent + m_baseline_shift;
    }
    return m_metrics.descent + m_baseline_shift;
}

// Bitmap faces go through draw_staged, wide enough for the measured run and with the underline
// drawn by the renderer. A platform font has its decoration built in, so text_out is enough.
void DrawingContext::draw_text(const char16_t* text, int32_t length, const Point& p)
{
    if (!select_font())
        return;
    if (uses_bitmap_face()) {
        bool underline = m_font_spec.style & FONT_UNDERLINE;
        draw_staged(p, m_bitmap_font.run_width(text, length),
            [&](int32_t x) { m_bitmap_font.draw_run(x, 0, text, length, underline); });
        return;
    }
    m_dc->text_out(p.x, p.y, text, length);
}

// Carries underline or strike-out across a gap of the given width, so that the line does not break
// between separately drawn pieces of text.
void DrawingContext::draw_decoration_gap(const Point& p, int32_t width)
{
    if (!m_decoration || !select_font())
        return;
    if (uses_bitmap_face()) {
        draw_staged(p, width, [&](int32_t x) { m_bitmap_font.draw_underline(x, x + width, 0); });
        return;
    }
    // A decorated font draws its line under spaces as well. The rectangle ends at p.x + width, and
    // its height of 1000 merely leaves ample room for the font.
    static const std::u16string spaces(64, u' ');
    m_dc->draw_text_in({p.x, p.y, p.x + width, p.y + 1000}, spaces.data(), 64);
}

// ---- bitmaps ----

void DrawingContext::draw_bitmap(const Bitmap& bitmap, const Rect& r, const Rect* clip)
{
    if (!m_dc || !bitmap)
        return;
    Rect visible = r;
    if (clip && !r.intersect(*clip, visible))
        return;
    if (visible.is_empty())
        return;
    DeviceContext mem;
    mem.select_surface(bitmap);
    // Clipping moves the start inside the bitmap by the same amount as on the target: with r.x =
    // 10 and a clip beginning at 25, copying starts at bitmap column 15. Nothing is scaled.
    m_dc->bit_blt(visible.x, visible.y, visible.width, visible.height, mem, visible.x - r.x,
        visible.y - r.y, platform::SRCCOPY);
}

// The result tells whether there is an icon to show, not whether it was painted: without a DC it
// is still true. An icon smaller than the rectangle is centred at its own size, never enlarged.
bool DrawingContext::draw_icon(
    const Rect& r, const Rect* clip, const Bitmap& icon, const Size& size)
{
    if (!icon || icon->is_empty())
        return false;
    if (!m_dc)
        return true;
    Size s = size.is_empty() ? Size {icon->width(), icon->height()} : size;
    Size fit = s;
    if (fit.width > r.width || fit.height > r.height) {
        // Scale down to the rectangle, keeping the aspect ratio.
        int64_t sw = int64_t(r.width) * s.height, sh = int64_t(r.height) * s.width;
        // Cross-multiplying compares the two scale factors without fractions, in 64 bits against
        // overflow. A 64 by 32 icon in a 32 by 32 rectangle gives 1024 < 2048, so the width
        // decides: 32 by 16, placed 8 pixels down.
        if (sw < sh) {
            fit.width = r.width;
            fit.height = int32_t(int64_t(s.height) * r.width / std::max(1, s.width));
        } else {
            fit.height = r.height;
            fit.width = int32_t(int64_t(s.width) * r.height / std::max(1, s.height));
        }
    }
    Rect target {
        r.x + (r.width - fit.width) / 2, r.y + (r.height - fit.height) / 2, fit.width, fit.height};
    // The extra clip is applied to the DC alone and m_clip does not learn of it, so the DC's
    // region must be restored before returning.
    DeviceContext::ClipSave saved = m_dc->save_clip();
    if (clip)
        m_dc->intersect_clip_rect(clip->x, clip->y, clip->x + clip->width, clip->y + clip->height);
    DeviceContext mem;
    mem.select_surface(icon);
    m_dc->alpha_blend(target.x, target.y, target.width, target.height, mem, 0, 0, icon->width(),
        icon->height(), 255, true);
    m_dc->restore_clip(saved);
    add_dirty_rect(&r);
    return true;
}

// False means that the data could not be decoded or the pixel buffer not allocated. A valid image
// with nothing visible, or no DC, counts as success.
bool DrawingContext::draw_paletted_image(
    const Rect& r, const Rect* clip, const uint8_t* data, size_t size, int alignment)
{
    PaletteImage image;
    if (!decode_palette_image(data, size, image) || !image.is_valid())
        return false;
    Rect visible = r;
    if (clip && !r.intersect(*clip, visible))
        return true;
    if (visible.is_empty() || !m_dc)
        return true;
    std::vector<uint32_t> palette = image.palette;
    // The transparent index is not left out when drawing; its palette entry is given a solid
    // colour. The fill colour comes first, then the background, then white, passing over those
    // that are none or unset.
    if (image.transparent >= 0 && size_t(image.transparent) < palette.size()) {
        Colour c = !m_fill_colour.is_none() && m_fill_colour.value != Colour::UNSET ? m_fill_colour
            : !m_background.is_none() && m_background.value != Colour::UNSET
            ? m_background
            : Colour::rgb(255, 255, 255);
        palette[size_t(image.transparent)] = colorref(c);
    }
    // Rows of 8-bit pixels are padded to a multiple of four bytes, as the platform expects: a
    // width of 10 takes 12 bytes.
    int32_t stride = (r.width + 3) & ~3;
    std::vector<uint8_t> bits;
    try {
        // The buffer covers all of r, not just the image. Starting with the transparent index
        // gives the area around the image the same colour as its transparent pixels.
        bits.assign(size_t(stride) * size_t(r.height),
            uint8_t(image.transparent >= 0 ? image.transparent : 0));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Alignment 2 centres the image, and other values use the offsets from its data. A 40-pixel
    // image in a width of 100 starts at 30; one of 120 starts at -10 and loses ten columns on each
    // side to the range checks below.
    int32_t ox = alignment == 2 ? (r.width - image.width) / 2 : image.offset_x;
    int32_t oy = alignment == 2 ? (r.height - image.height) / 2 : image.offset_y;
    for (int32_t y = 0; y < image.height; ++y) {
        int32_t ty = y + oy;
        if (ty < 0 || ty >= r.height)
            continue;
        for (int32_t x = 0; x < image.width; ++x) {
            int32_t tx = x + ox;
            if (tx >= 0 && tx < r.width)
                bits[size_t(ty) * size_t(stride) + size_t(tx)]
                    = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
        }
    }
    // The pointer starts at the first visible pixel while the stride stays that of the full
    // buffer, so clipping needs no second copy.
    m_dc->set_bits_8(visible.x, visible.y, visible.width, visible.height,
        bits.data() + size_t(visible.y - r.y) * size_t(stride) + size_t(visible.x - r.x), stride,
        palette.data(), int(palette.size()));
    add_dirty_rect(&r);
    return true;
}

// ---- buffers ----

Bitmap DrawingContext::create_dib_section(const Size& size)
{
    auto s = std::make_shared<platform::Surface>();
    // A size of zero or less is raised to one pixel per side, so an empty request still yields a
    // usable surface. Null is returned only if the resize fails.
    if (!s->resize(std::max(1, size.width), std::max(1, size.height), 0xFF000000u))
        return nullptr;
    return s;
}

// Whatever the buffer held is released first, so after a failure it is empty. True means success,
// the opposite of what the draw_buffer methods return.
bool DrawingContext::create_buffer(OffscreenBuffer& buffer, const Size& size)
{
    buffer.release();
    Bitmap b = create_dib_section(size);
    if (!b)
        return false;
    buffer.dc = std::make_unique<DeviceContext>();
    // The surface that the new DC held before is kept in the buffer next to the one replacing it.
    buffer.displaced = buffer.dc->select_surface(b);
    buffer.bitmap = b;
    // The dimensions come from the surface, not from the request, and so include the minimum of
    // one pixel.
    buffer.width = b->width();
    buffer.height = b->height();
    return true;
}

bool DrawingContext::copy_area_to_buffer(OffscreenBuffer& buffer, const Rect& r)
{
    buffer.release();
    if (!m_dc || !create_buffer(buffer, {r.width, r.height}))
        return false;
    // If the copy fails the buffer is released again, so that is_ready cannot vouch for one
    // without the wanted picture.
    if (!buffer.dc->bit_blt(0, 0, r.width, r.height, *m_dc, r.x, r.y, platform::SRCCOPY)) {
        buffer.release();
        return false;
    }
    return true;
}

// Returns true when nothing was drawn, for want of a ready buffer or a DC, and false after
// drawing. The buffer is released only after it has been copied, and only on request.
bool DrawingContext::draw_buffer(OffscreenBuffer& buffer, const Rect& r, bool release)
{
    if (!buffer.is_ready() || !m_dc)
        return true;
    m_dc->bit_blt(r.x, r.y, r.width, r.height, *buffer.dc, 0, 0, platform::SRCCOPY);
    if (release)
        buffer.release();
    add_dirty_rect(&r);
    return false;
}

void DrawingContext::draw_buffer_part(
    OffscreenBuffer& buffer, const Rect& source, const Rect& target)
{
    if (!buffer.is_ready() || !m_dc)
        return;
    // The target alone sets the size; from the source just the top left corner is used, so the
    // copy is one to one.
    m_dc->bit_blt(target.x, target.y, target.width, target.height, *buffer.dc, source.x, source.y,
        platform::SRCCOPY);
}

// Copies one to one like draw_buffer_part, but leaves out pixels of the key colour. True again
// means that nothing was drawn.
bool DrawingContext::draw_buffer_keyed(
    OffscreenBuffer& buffer, const Rect& source, const Rect& target, Colour key)
{
    if (!buffer.is_ready() || !m_dc)
        return true;
    m_dc->transparent_blt(target.x, target.y, target.width, target.height, *buffer.dc, source.x,
        source.y, target.width, target.height, colorref(key));
    return false;
}

bool DrawingContext::draw_buffer_over_background(OffscreenBuffer& buffer, const Rect& r, Colour key)
{
    if (!buffer.is_ready() || !m_dc)
        return true;
    // The backdrop has to come first, since it shows through wherever the buffer holds the key
    // colour.
    fill_background(r);
    draw_buffer_keyed(buffer, {0, 0, r.width, r.height}, r, key);
    add_dirty_rect(&r);
    return false;
}

// Draws part of a buffer turned within the frame of the whole buffer. 0 and 255 mean no turn, 1 a
// quarter turn anticlockwise, 2 a quarter turn clockwise and 3 a half turn; other values draw
// nothing.
void DrawingContext::draw_buffer_turned(
    OffscreenBuffer& buffer, const Rect& source, const Rect& target, int orientation)
{
    if (orientation == 0 || orientation == 255) {
        draw_buffer_part(buffer, source, target);
        return;
    }
    if (orientation < 1 || orientation > 3 || !buffer.is_ready() || !m_dc)
        return;
    const platform::Surface& b = *buffer.bitmap;
    int32_t W = b.width(), H = b.height();
    Rect area {source.x, source.y, target.width, target.height};
    Rect inside;
    // Cutting the area to the buffer keeps the pixel reads below within its bounds.
    if (!area.intersect({0, 0, W, H}, inside))
        return;
    // Maps an unturned position to its turned one. In a 100 by 50 buffer the corner (0, 0) goes to
    // (0, 99) for 1, to (49, 0) for 2 and to (99, 49) for 3.
    auto turn = [&](int32_t x, int32_t y) -> Point {
        switch (orientation) {
        case 1:
            return {y, W - 1 - x};
        case 2:
            return {H - 1 - y, x};
        default:
            return {W - 1 - x, H - 1 - y};
        }
    };
    // Bands of 32 rows bound the size of the turned strip.
    for (int32_t band = inside.y; band < inside.bottom(); band += 32) {
        int32_t band_end = std::min(inside.bottom(), band + 32);
        Point a = turn(inside.x - source.x + target.x, band - source.y + target.y);
        Point c
            = turn(inside.right() - 1 - source.x + target.x, band_end - 1 - source.y + target.y);
        // Turning can swap which corner is top left, so the box is built from minimum and
        // distance. For orientation 1, the first band of a 100-wide buffer drawn in place has
        // corners (0, 99) and (31, 0), giving a box 32 wide and 100 high.
        Rect box {std::min(a.x, c.x), std::min(a.y, c.y), std::abs(a.x - c.x) + 1,
            std::abs(a.y - c.y) + 1};
        auto strip = std::make_shared<platform::Surface>(box.width, box.height, 0xFF000000u);
        for (int32_t sy = band; sy < band_end; ++sy)
            for (int32_t sx = inside.x; sx < inside.right(); ++sx) {
                Point d = turn(sx - source.x + target.x, sy - source.y + target.y);
                // Subtracting the box position makes the turned point relative to the strip. The
                // box is exactly the turned band, so each of its pixels is written once.
                strip->set_pixel(d.x - box.x, d.y - box.y, b.pixel(sx, sy));
            }
        DeviceContext mem;
        mem.select_surface(strip);
        m_dc->bit_blt(box.x, box.y, box.width, box.height, mem, 0, 0, platform::SRCCOPY);
    }
}

void DrawingContext::blit_from(DeviceContext* dc, const Point& source, const Rect& target)
{
    if (!m_dc || !dc)
        return;
    m_dc->bit_blt(target.x, target.y, target.width, target.height, *dc, source.x, source.y,
        platform::SRCCOPY);
}

// Unlike blit_from, this takes a full source rectangle and scales it to the target when the sizes
// differ.
void DrawingContext::stretch_from(DeviceContext* dc, const Rect& source, const Rect& target)
{
    if (!m_dc || !dc)
        return;
    m_dc->stretch_blt(target.x, target.y, target.width, target.height, *dc, source.x, source.y,
        source.width, source.height, platform::SRCCOPY);
}

// Moves pixels by v in one of two ways: within the DC when it is the explicit target, otherwise on
// the window itself.
void DrawingContext::scroll_rect(const Rect& r, const Point& v)
{
    if (m_dc && m_target_dc && m_dc == m_target_dc) {
        IntRect ir = to_int_rect(r);
        m_dc->scroll(v.x, v.y, ir, nullptr, nullptr);
        // The moved pixels lie in a buffer: they reach the window with
        // what is drawn.
        add_dirty_rect(&r);
        return;
    }
    if (!m_window)
        return;
    // Window scrolling knows nothing of the DC's viewport origin, so it is added by hand.
    // SW_INVALIDATE then has the uncovered strip repainted.
    IntRect ir {r.x + m_origin.x, r.y + m_origin.y, r.x + m_origin.x + r.width,
        r.y + m_origin.y + r.height};
    platform::scroll_window_ex(m_window, v.x, v.y, &ir, nullptr, nullptr, platform::SW_INVALIDATE);
}

// Draws the line twice, first into the scroller's page buffer at converted coordinates and then on
// the current target, so that both hold it. Without a page buffer just the second happens.
void DrawingContext::draw_line_mirrored(const Point& from, const Point& to)
{
    if (m_scroller && m_scroller->has_page_buffer() && m_scroller->page_buffer()) {
        OffscreenBuffer* page = m_scroller->page_buffer();
        set_target_dc(page->dc.get());
        draw_line(m_scroller->convert_point(from), m_scroller->convert_point(to));
        restore_target_dc();
    }
    draw_line(from, to);
}

void DrawingContext::scroll_rect_mirrored(const Rect& r, const Point& v)
{
    if (m_scroller && m_scroller->has_page_buffer() && m_scroller->page_buffer()) {
        OffscreenBuffer* page = m_scroller->page_buffer();
        set_target_dc(page->dc.get());
        Rect cr = m_scroller->convert_rect(r);
        Point cv = m_scroller->convert_point(v);
        Point c0 = m_scroller->convert_point({0, 0});
        // v is a distance, not a position, so the converted zero point is subtracted to drop the
        // conversion's offset. If it adds 200 to y, a move of 10 becomes 210 - 200 = 10 again.
        scroll_rect(cr, {cv.x - c0.x, cv.y - c0.y});
        restore_target_dc();
    }
    scroll_rect(r, v);
}

// Takes ownership: the buffer must come from new, and it is deleted on replacement or in the
// destructor. Null just drops the present one.
void DrawingContext::set_own_buffer(OffscreenBuffer* buffer)
{
    // Passing the buffer already held must do nothing, as it would otherwise be deleted and then
    // stored.
    if (m_own_buffer == buffer)
        return;
    if (m_own_buffer) {
        m_own_buffer->release();
        delete m_own_buffer;
    }
    m_own_buffer = buffer;
}

// ---- window and pointer ----

bool DrawingContext::track_mouse_leave()
{
    return m_window && platform::track_mouse_leave(m_window);
}

// Like the two methods after it, this converts the window position with to_widgets before the
// widget handler sees it.
void DrawingContext::pointer_down(const Point& p)
{
    mouse_down(to_widgets(p));
}

void DrawingContext::pointer_up(const Point& p)
{
    mouse_up(to_widgets(p));
}

void DrawingContext::pointer_move(uint32_t buttons, const Point& p)
{
    mouse_move(buttons, to_widgets(p));
}

} // namespace quil
