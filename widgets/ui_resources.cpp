// Interface metrics and colours, resource texts and pictures, device
// images and the input-method state.
#include "widgets/ui_resources.h"

#include "platform/gfx/png_io.h"
#include "platform/ui/input_method.h"
#include "widgets/palette_pixels.h"

#include <cstdlib>
#include <cstring>

namespace quil {

namespace {

struct MetricEntry {
    int32_t key, value;
};
// Keys may be missing: 18 has no entry, so ui_metric(18) gives 0, the same answer that key 11 gets
// from its entry. The order of the entries does not matter, since the lookup scans them all.
constexpr MetricEntry METRICS[] = {{1, 12}, {2, 50}, {3, 16}, {4, 16}, {5, 1}, {6, 1}, {7, 40},
    {8, 40}, {9, 10}, {10, 20}, {11, 0}, {12, 24}, {13, 16}, {14, 6}, {15, 6}, {16, 25}, {17, 50},
    {19, 6}, {20, 10}, {23, 24}, {24, 10}, {42, 6}, {43, 70}};

struct ColourEntry {
    int32_t key;
    uint8_t r, g, b;
};
constexpr ColourEntry COLOURS[] = {{21, 192, 192, 192}, {22, 0, 0, 0}, {25, 204, 107, 59},
    {26, 249, 251, 251}, {27, 255, 255, 255}, {28, 0, 0, 0}, {33, 0, 0, 0}, {34, 224, 149, 82},
    {35, 255, 255, 255}, {36, 200, 200, 200}, {37, 255, 255, 255}, {38, 0, 0, 0}, {39, 128, 0, 0},
    {40, 255, 255, 255}, {41, 0, 192, 192}};

// Not owned: the source must stay alive for as long as it is set. It is null until
// set_resource_source() is called, so every lookup here checks it first.
ResourceSource* g_resources = nullptr;
// Read only when from_icon() picks an entry; images already built do not change when it does.
int32_t g_dpi = 96;

Bitmap decode_resource_png(const uint8_t* data, size_t size)
{
    auto s = std::make_shared<platform::Surface>();
    if (!platform::decode_png(data, size, *s))
        return nullptr;
    return s;
}

// Gives null alike for no source, an unknown id and data that does not decode. Nothing is cached,
// so each call decodes the picture again.
Bitmap load_bitmap_resource(uint32_t id)
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!g_resources || !g_resources->bitmap(id, data, size))
        return nullptr;
    return decode_resource_png(data, size);
}

} // namespace

int32_t ui_metric(int32_t key)
{
    for (const MetricEntry& e : METRICS)
        if (e.key == key)
            return e.value;
    return 0;
}

// An unknown key gives white, so a caller cannot tell a missing entry from one that is white, such
// as 27.
Colour theme_colour(int32_t key)
{
    for (const ColourEntry& e : COLOURS)
        if (e.key == key)
            return Colour::rgb(e.r, e.g, e.b);
    return Colour::rgb(255, 255, 255);
}

// The first variable that is set and not empty decides, even when a later one differs: with
// LC_ALL=C and LANG=fr_FR the answer is 9, not 12.
int32_t interface_language()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return std::strncmp(v, "fr", 2) == 0 ? 12 : 9;
    }
    return 9;
}

void set_resource_source(ResourceSource* source)
{
    g_resources = source;
}

ResourceSource* resource_source()
{
    return g_resources;
}

void set_screen_dpi(int32_t dpi)
{
    g_dpi = dpi;
}

bool load_resource_wstring(uint32_t id, SharedWString& out)
{
    // Emptied before the lookup, so that a failure does not leave the caller's former text in
    // place.
    out.set_empty();
    std::u16string text;
    if (!g_resources || !g_resources->string(id, text))
        return false;
    out = shared_of(text);
    return true;
}

// For callers that need no error: a missing text and an empty one look the same here. Use
// load_resource_wstring() to tell them apart.
SharedWString resource_wstring(uint32_t id)
{
    SharedWString text;
    (void)load_resource_wstring(id, text); // none: the empty value
    return text;
}

bool set_window_text_from_resource(
    platform::WindowHandle window, uint32_t string_id, uint32_t item_id)
{
    std::u16string text;
    // Only item 0, the window itself, is served; another item fails and leaves the window's text
    // alone.
    if (!g_resources || !g_resources->string(string_id, text) || item_id != 0)
        return false;
    return platform::set_window_text(window, text);
}

bool draw_resource_bitmap(platform::DeviceContext& dc, uint32_t bitmap_id, int32_t x, int32_t y,
    int32_t width, int32_t height)
{
    Bitmap b = load_bitmap_resource(bitmap_id);
    if (!b)
        return false;
    platform::DeviceContext mem;
    mem.select_surface(b);
    // If either side is 0, both come from the picture: 100 by 0 for a picture of 16 by 16 draws 16
    // by 16, not a strip 100 wide.
    int32_t w = width == 0 || height == 0 ? b->width() : width;
    int32_t h = width == 0 || height == 0 ? b->height() : height;
    return dc.stretch_blt(x, y, w, h, mem, 0, 0, b->width(), b->height(), platform::SRCCOPY);
}

// An image holds either m_bitmap or m_icon, and draw() chooses its path by which one is set. The
// decoded picture is kept, so drawing does not go back to the resource source.
std::unique_ptr<ResourceImage> ResourceImage::from_bitmap(uint32_t id)
{
    Bitmap b = load_bitmap_resource(id);
    if (!b)
        return nullptr;
    std::unique_ptr<ResourceImage> p(new ResourceImage);
    p->m_bitmap = b;
    p->m_width = b->width();
    p->m_height = b->height();
    return p;
}

std::unique_ptr<ResourceImage> ResourceImage::from_icon(uint32_t id)
{
    std::vector<ResourceSource::IconEntry> entries;
    if (!g_resources || !g_resources->icon_group(id, entries) || entries.empty())
        return nullptr;
    // The second entry is the large one for screens of 130 pixels per inch and more.
    const ResourceSource::IconEntry& e
        = entries.size() >= 2 && g_dpi >= 130 ? entries[1] : entries[0];
    Bitmap icon = decode_resource_png(e.data, e.size);
    if (!icon)
        return nullptr;
    std::unique_ptr<ResourceImage> p(new ResourceImage);
    p->m_icon = icon;
    // A size stated by the entry wins over that of the decoded picture; 0 or less means not
    // stated. Width and height are decided separately.
    p->m_width = e.width > 0 ? e.width : icon->width();
    p->m_height = e.height > 0 ? e.height : icon->height();
    return p;
}

bool ResourceImage::draw(DrawingContext& dc, const Rect& r, const Rect* clip)
{
    // Without a clip the target rectangle itself is the clip. An icon reports the result of
    // draw_icon(), while a bitmap counts as drawn once the call is made.
    if (m_icon)
        return dc.draw_icon(r, clip ? clip : &r, m_icon, {m_width, m_height});
    if (!m_bitmap)
        return false;
    dc.draw_bitmap(m_bitmap, r, clip ? clip : &r);
    return true;
}

// The outputs are filled in either way; the result tells whether there is a picture behind them.
bool ResourceImage::natural_size(
    int32_t& width, int32_t& height, int32_t& may_scale, int32_t& keep_aspect) const
{
    width = m_width;
    height = m_height;
    may_scale = keep_aspect = 1;
    return m_icon || m_bitmap;
}

// The window is taken from the owner once, here, so init() must be called again if it changes.
// With no owner the window is null and the other methods do nothing. A conversion of -1 marks that
// no state has been saved yet.
void InputMethodState::init(DrawingContext* owner)
{
    m_owner = owner;
    m_window = owner ? owner->window() : nullptr;
    m_conversion = -1;
}

void InputMethodState::capture()
{
    platform::InputContext* ic = m_window ? platform::input_context(m_window) : nullptr;
    if (!ic)
        return;
    m_layout = platform::keyboard_layout();
    m_conversion = ic->conversion;
    m_sentence = ic->sentence;
}

void InputMethodState::restore()
{
    platform::InputContext* ic = m_window ? platform::input_context(m_window) : nullptr;
    // Without a saved state there is nothing to put back, and -1 must not be written into the
    // context as if it were a mode.
    if (!ic || m_conversion == -1)
        return;
    ic->open = true;
    ic->conversion = m_conversion;
    ic->sentence = m_sentence;
    ic->requested_mode = platform::INPUT_MODE_NONE;
}

void InputMethodState::switch_mode(uint32_t mode)
{
    // Saves the state before it is changed, so that restore() can undo the switch. A second switch
    // saves what the first one set, so restore() goes back one step only.
    capture();
    platform::InputContext* ic = m_window ? platform::input_context(m_window) : nullptr;
    if (!ic)
        return;
    // m_force_direct overrides whatever mode was asked for. A mode that is none of the three
    // handled here leaves the context as it is.
    if (m_force_direct || mode == uint32_t(platform::INPUT_MODE_DIRECT)) {
        ic->requested_mode = platform::INPUT_MODE_DIRECT;
        ic->conversion = platform::IME_CMODE_NOCONVERSION;
        return;
    }
    if (mode == uint32_t(platform::INPUT_MODE_KATAKANA)
        || mode == uint32_t(platform::INPUT_MODE_HIRAGANA)) {
        // The keyboard layout is not switched (no Linux input method takes
        // such a request); the mode asked for is kept for the input method.
        ic->requested_mode = int32_t(mode);
        ic->open = true;
        ic->conversion = mode == uint32_t(platform::INPUT_MODE_KATAKANA)
            ? platform::IME_CMODE_NATIVE | platform::IME_CMODE_KATAKANA
                | platform::IME_CMODE_FULLSHAPE
            : platform::IME_CMODE_NATIVE | platform::IME_CMODE_FULLSHAPE;
    }
}

// By default the input method places itself: the old position and line height stay in the context
// but are no longer forced. The change is announced in both cases.
void InputMethodState::set_composition_position(
    const Point& p, bool by_default, int32_t line_height)
{
    platform::InputContext* ic = m_window ? platform::input_context(m_window) : nullptr;
    if (!ic)
        return;
    ic->forced_position = !by_default;
    if (!by_default) {
        ic->position = {p.x, p.y};
        ic->line_height = line_height;
    }
    platform::input_context_changed(m_window);
}

void InputMethodState::set_taking_text(bool on, bool secret)
{
    platform::InputContext* ic = m_window ? platform::input_context(m_window) : nullptr;
    // Returns early when nothing would change, so that no needless notice is sent. The secret flag
    // counts only while text is taken: (false, true) is the same state as (false, false).
    if (!ic || (ic->taking_text == on && ic->secret == (on && secret)))
        return;
    ic->taking_text = on;
    ic->secret = on && secret;
    // A half-finished composition must not turn up in the next field that takes text.
    if (!on)
        ic->composition.clear();
    platform::input_context_changed(m_window);
}

bool DeviceImage::build(DataSource& source)
{
    release();
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Has to live until the second build() has read the bytes, since data may lie in it.
    std::vector<uint8_t> copy;
    return image_source_bytes(source, data, size, copy) && build(data, size);
}

// Starts by releasing the old picture and sets m_image only at the end, so after a failure the
// object is empty and does not show the former image.
bool DeviceImage::build(const uint8_t* data, size_t size)
{
    release();
    PaletteImage image;
    if (!decode_palette_image(data, size, image))
        return false;
    Bitmap b = std::make_shared<platform::Surface>();
    if (!b->resize(image.width, image.height)) {
        release();
        return false;
    }
    // Row by row through the palette, as the device bitmap takes them.
    for (int32_t y = 0; y < image.height; ++y) {
        uint32_t* row = b->row(y);
        // Widened before multiplying, so that the offset into a large image does not overflow 32
        // bits.
        const uint8_t* src = image.pixels.data() + size_t(y) * size_t(image.width);
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t i = src[x];
            // An index past the end of the palette takes the colour value 0 instead of reading
            // beyond it: with 16 entries, index 200 gives 0.
            row[x] = platform::argb_from_colorref(i < image.palette.size() ? image.palette[i] : 0);
        }
    }
    m_image = b;
    m_height = image.height;
    return true;
}

// Only shrinks: each side must be at least 1 and no larger than in from. From 100 by 50, a copy of
// 100 by 50 is allowed and one of 120 by 40 refused. The size in from serves this check alone; the
// whole of m_image is scaled. A former copy is dropped even when the call fails.
bool DeviceImage::make_shrunk_copy(const Size& from, const Size& to)
{
    release_copy();
    if (!m_image || to.width > from.width || to.height > from.height || to.width < 1
        || to.height < 1)
        return false;
    Bitmap c = std::make_shared<platform::Surface>();
    if (!c->resize(to.width, to.height))
        return false;
    platform::DeviceContext src, dst;
    src.select_surface(m_image);
    dst.select_surface(c);
    if (!dst.stretch_blt(0, 0, to.width, to.height, src, 0, 0, m_image->width(), m_image->height(),
            platform::SRCCOPY)) {
        release_copy();
        return false;
    }
    m_copy = c;
    return true;
}

// The copy goes with the image, since it was made from it and would otherwise show the old
// picture.
void DeviceImage::release()
{
    m_image.reset();
    m_copy.reset();
    m_height = 0;
}

Rect get_desktop_work_area()
{
    return from_int_rect(platform::get_work_area());
}

} // namespace quil
