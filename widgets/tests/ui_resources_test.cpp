// Interface metrics and colours, resource texts and pictures, device
// images and the input-method modes.
#include "platform/gfx/png_io.h"
#include "platform/ui/input_method.h"
#include "testsupport/image_fixtures.h"
#include "testsupport/scratch_path.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/ui_resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quil {
namespace {

using namespace platform;

// Checks the resource side of the widgets: table lookups, texts and pictures from a resource
// source, input-method modes, device images and the desktop work area. Resources and ImageBytes
// play the sources and answer from memory, so pictures of known colours can be followed to single
// pixels. The resource source, screen resolution and work area are set through free functions and
// outlast a test, so tests set them again before they end.
TEST(UiTables, MetricsAndColoursWithTheirDefaults)
{
    struct M {
        int32_t key, value;
    } metrics[] = {
        {1, 12}, {4, 16}, {11, 0}, {12, 24}, {43, 70}, {18, 0}, {21, 0}, {25, 0}, {41, 0}, {-1, 0}};
    for (const M& m : metrics)
        EXPECT_EQ(ui_metric(m.key), m.value) << m.key;
    EXPECT_EQ(theme_colour(25), Colour::rgb(204, 107, 59));
    EXPECT_EQ(theme_colour(41), Colour::rgb(0, 192, 192));
    EXPECT_EQ(theme_colour(23), Colour::rgb(255, 255, 255));
    EXPECT_EQ(theme_colour(4), Colour::rgb(255, 255, 255));
}

// Goes through a scratch file because save_png writes to a path. Calls follow one another, and
// each reads its file back in full before removing it.
std::vector<uint8_t> png_of(int w, int h, uint32_t pixel)
{
    Surface s(w, h, pixel);
    const std::string path = quil::test::scratch_path("quil-res-icon").string() + ".png";
    save_png(s, path);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

// Knows one text (5028), one bitmap (400) and one icon group (7); other ids are refused. The
// picture pointers lead into its own vectors, so the object must outlive whatever reads them.
struct Resources : ResourceSource {
    // The small picture is red and the large one blue, so both size and colour tell which entry
    // was used.
    std::vector<uint8_t> small = png_of(16, 16, 0xFFFF0000u), large = png_of(32, 32, 0xFF0000FFu);
    // Set to 1, the icon group offers the 16 x 16 entry alone.
    int entries = 2;
    bool string(uint32_t id, std::u16string& out) override
    {
        if (id != 5028)
            return false;
        out = u"Could not open: %1%2";
        return true;
    }
    bool bitmap(uint32_t id, const uint8_t*& data, size_t& size) override
    {
        if (id != 400)
            return false;
        data = large.data();
        size = large.size();
        return true;
    }
    bool icon_group(uint32_t id, std::vector<IconEntry>& out) override
    {
        if (id != 7)
            return false;
        out.push_back({16, 16, small.data(), small.size()});
        if (entries > 1)
            out.push_back({32, 32, large.data(), large.size()});
        return true;
    }
};

TEST(UiResources, StringsAndPictures)
{
    Resources res;
    set_resource_source(&res);
    SharedWString s;
    EXPECT_TRUE(load_resource_wstring(5028, s));
    EXPECT_EQ(utf16_of(s), u"Could not open: %1%2");
    EXPECT_EQ(utf16_of(resource_wstring(5028)), u"Could not open: %1%2");
    EXPECT_FALSE(load_resource_wstring(1, s));
    // A failed load empties the string: the text of 5028 was in it before. The same is checked
    // below with a string built from "old".
    EXPECT_EQ(s.length(), 0u);
    EXPECT_TRUE(resource_wstring(1).is_empty());
    SharedWString w(u"old");
    EXPECT_FALSE(load_resource_wstring(1, w));
    EXPECT_EQ(w.length(), 0u);
    auto bmp = ResourceImage::from_bitmap(400);
    ASSERT_TRUE(bmp);
    int32_t pw, ph, scale, aspect;
    EXPECT_TRUE(bmp->natural_size(pw, ph, scale, aspect));
    EXPECT_EQ(pw, 32);
    EXPECT_EQ(scale, 1);
    EXPECT_FALSE(ResourceImage::from_bitmap(401));
    // Icon groups: the second entry only on screens of 130 dpi and more,
    // and a group of one is loaded at its own size everywhere.
    struct Case {
        int dpi, entries, size;
    } cases[] = {{96, 2, 16}, {144, 2, 32}, {144, 1, 16}};
    // With two entries, 96 dpi gives 16 and 144 dpi gives 32; with one entry, 144 dpi still gives
    // 16 because there is no other to pick.
    for (const Case& c : cases) {
        set_screen_dpi(c.dpi);
        res.entries = c.entries;
        auto icon = ResourceImage::from_icon(7);
        ASSERT_TRUE(icon);
        EXPECT_TRUE(icon->is_icon());
        icon->natural_size(pw, ph, scale, aspect);
        EXPECT_EQ(pw, c.size) << c.dpi << " " << c.entries;
    }
    // Puts the resolution back for the tests that follow; the next one expects the 16 x 16 entry.
    set_screen_dpi(96);
    // The source is a local object, so it is unset before it goes out of scope.
    set_resource_source(nullptr);
}

TEST(UiResources, PictureDrawsIntoItsRectangle)
{
    Resources res;
    set_resource_source(&res);
    DrawingSurfaceWindow surface(nullptr, true);
    ASSERT_TRUE(surface.create(nullptr, 0, 0, 40, 40, false));
    show_window(surface.window_handle(), SW_SHOWNA);
    auto icon = ResourceImage::from_icon(7);
    ASSERT_TRUE(icon);
    DrawingContext& dc = surface.root_widget();
    dc.begin_draw(false);
    EXPECT_TRUE(icon->draw(dc, {0, 0, 32, 32}, nullptr)); // 16 x 16, centred
    dc.end_draw();
    const Surface* s = window_surface(surface.window_handle());
    // The margin is (32 - 16) / 2 = 8, so the icon covers 8 to 23 both ways. Pixel 7 is still
    // background and 23 is the last one covered.
    EXPECT_EQ(s->pixel(8, 8), 0xFFFF0000u);
    EXPECT_EQ(s->pixel(7, 7), 0xFFFFFFFFu);
    EXPECT_EQ(s->pixel(23, 23), 0xFFFF0000u);
    set_resource_source(nullptr);
}

TEST(UiInputMethod, ModesAndRestore)
{
    DrawingSurfaceWindow surface(nullptr, true);
    ASSERT_TRUE(surface.create(nullptr, 0, 0, 10, 10, false));
    InputMethodState ime;
    ime.init(&surface.root_widget());
    // A known layout to start from, so the check below can tell that switching the mode left it
    // alone.
    activate_keyboard_layout(0x409);
    InputContext* ic = input_context(surface.window_handle());
    ASSERT_NE(ic, nullptr);
    ic->conversion = 0;
    ime.switch_mode(0x20000);
    // The mode is kept for the input method; no keyboard layout is forced.
    EXPECT_EQ(keyboard_layout(), 0x409u);
    EXPECT_EQ(ic->requested_mode, INPUT_MODE_HIRAGANA);
    EXPECT_EQ(ic->conversion, 9);
    ime.switch_mode(0x10000);
    EXPECT_EQ(ic->requested_mode, INPUT_MODE_KATAKANA);
    // Differs from the 9 of hiragana by the bit of value 2.
    EXPECT_EQ(ic->conversion, 11);
    ime.set_force_direct(true);
    // With direct input forced, mode 0 turns conversion off. This switch also captures the 11 in
    // force before it, which is what restore() brings back, not the 0 from the start.
    ime.switch_mode(0);
    EXPECT_EQ(ic->conversion, IME_CMODE_NOCONVERSION);
    ime.set_composition_position({4, 5}, false);
    EXPECT_TRUE(ic->forced_position);
    ime.restore(); // the modes captured by the last switch
    EXPECT_EQ(ic->conversion, 11);
    EXPECT_EQ(ic->requested_mode, INPUT_MODE_NONE);
    InputMethodState unbound;
    unbound.switch_mode(0x10000); // no window: nothing happens
    // Never bound by init(), so the conversion mode stays at -1.
    EXPECT_EQ(unbound.conversion_mode(), -1);
}

TEST(UiDeviceImage, BuildsAndShrinksOnlyDownwards)
{
    DrawingContext dc;
    DeviceImage image(&dc);
    test::BmpSpec spec; // 100 x 100 in the one colour of its palette
    spec.width = 100;
    spec.height = 100;
    // The one palette entry is red 1, green 2, blue 3, which reads back as 0xFF010203.
    spec.palette = {1, 2, 3};
    spec.pixels.assign(100 * 100, 0);
    std::vector<uint8_t> data = test::make_bmp(spec);
    EXPECT_FALSE(image.build(data.data(), 1)); // cut short
    ASSERT_TRUE(image.build(data.data(), data.size()));
    EXPECT_EQ(image.height(), 100);
    EXPECT_EQ(image.image()->pixel(50, 50), 0xFF010203u);
    // The height would shrink but the width would grow from 100 to 120, so no copy is made.
    EXPECT_FALSE(image.make_shrunk_copy({100, 100}, {120, 80}));
    EXPECT_FALSE(image.shrunk_copy());
    ASSERT_TRUE(image.make_shrunk_copy({100, 100}, {50, 40}));
    EXPECT_EQ(image.shrunk_copy()->width(), 50);
    // The image has one colour, so this pixel is the same however the shrinking blends its
    // neighbours.
    EXPECT_EQ(image.shrunk_copy()->pixel(10, 10), 0xFF010203u);
    image.release();
    EXPECT_FALSE(image.image());
}

// Image bytes that a source lends, or only lets be read.
struct ImageBytes : DataSource {
    std::vector<uint8_t> bytes;
    // When false, the bytes can be had through raw_read() alone.
    bool lends = true;
    // Reports success even when nothing is lent; the null pointer and zero size tell the reader to
    // fetch the bytes itself.
    bool whole_data(const uint8_t** data, uint32_t* size) override
    {
        *data = lends ? bytes.data() : nullptr;
        *size = lends ? uint32_t(bytes.size()) : 0;
        return true;
    }
    uint32_t raw_length() override { return uint32_t(bytes.size()); }
    bool raw_read(uint32_t offset, void* buffer, uint32_t count) override
    {
        // The first test keeps the subtraction from going below zero, and subtracting avoids a sum
        // that could wrap. With 10 bytes, offset 8 and count 3 fail because 2 are left.
        if (offset > bytes.size() || count > bytes.size() - offset)
            return false;
        std::memcpy(buffer, bytes.data() + offset, count);
        return true;
    }
};

TEST(UiDeviceImage, BuildsFromAnImageSource)
{
    test::BmpSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.palette = {9, 8, 7};
    spec.pixels.assign(6, 0);
    // The same picture is built once from lent memory and once by reading, and both must give the
    // same result.
    for (bool lends : {true, false}) {
        DrawingContext dc;
        DeviceImage image(&dc);
        Ref<ImageBytes> source = make_counted<ImageBytes>();
        source->lends = lends;
        // An empty source is refused, and the same image object can still be built once the bytes
        // are there.
        EXPECT_FALSE(image.build(*source)) << lends; // empty
        source->bytes = test::make_bmp(spec);
        ASSERT_TRUE(image.build(*source)) << lends;
        EXPECT_EQ(image.height(), 2);
        EXPECT_EQ(image.image()->pixel(2, 1), 0xFF090807u);
    }
}

TEST(UiWorkArea, DesktopWorkAreaIsTheWindowSystems)
{
    set_default_work_area({0, 0, 800, 560});
    EXPECT_EQ(get_desktop_work_area(), (Rect {0, 0, 800, 560}));
    // Leaves a fixed full-size area for later tests; the value from before the test is not saved.
    set_default_work_area({0, 0, 1920, 1040});
}

} // namespace
} // namespace quil
