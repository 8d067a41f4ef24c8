// Display preferences: defaults, loading from and saving to the GPAR record
// (every field at its fixed payload offset), and the text-size and font
// choices the reader controller changes by command.
#include "bookfile/display_params.h"

#include "bookfile/annotation_store.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "core/text/text_utils.h"
#include "platform/sys/folders_sys.h"

#include <cstring>

namespace quil {

namespace {

// Keeps the preferences in memory and moves them to and from the GPAR record. load takes the
// host's metrics first and then, given a store, lays the stored values over them; save writes the
// fields back. The payload offsets are repeated in gpar_creation_payload, load and save, so a
// change to one must be made in all three. Fonts, metrics and link tests go to the attached host
// or else to g_plain_host, and the setters change fields without saving them.
constexpr uint32_t GPAR = ANNOTATION_FIRST_RECORD;
// Payload offsets of the five colours, in ColourSlot order.
constexpr uint32_t COLOUR_OFFSETS[5] = {20, 24, 16, 76, 72};
// Offsets of the twelve view bytes.
constexpr uint32_t VIEW_BYTE_OFFSETS[VIEW_BYTE_COUNT]
    = {259, 260, 261, 262, 284, 285, 286, 287, 288, 289, 290, 291};
// View words A B C D E F G I J: offsets and the defaults of failed reads.
constexpr char VIEW_WORD_NAMES[9] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'I', 'J'};
constexpr uint32_t VIEW_WORD_OFFSETS[9] = {80, 84, 88, 92, 96, 104, 264, 280, 292};
// Used only when a read fails. G, for instance, is 15 in a new record and in set_defaults, but 0
// after a failed read.
constexpr uint32_t VIEW_WORD_READ_DEFAULTS[9] = {0, 0, 0, 1, 2127, 0, 0, 0, 0};

constexpr char BITMAP_FONT_FILE[] = "quiltype.prc";

String utf16_text(const char* ascii)
{
    return path_from_utf8(ascii);
}

} // namespace

// The buffer must hold GPAR_PAYLOAD bytes. Everything is cleared first, so only values other than
// zero need setting below.
void gpar_creation_payload(uint8_t* p)
{
    std::memset(p, 0, GPAR_PAYLOAD);
    auto word = [p](uint32_t offset, uint32_t value) { write_u32_be(p + offset, value); };
    auto colour = [p](uint32_t offset, uint8_t r, uint8_t g, uint8_t b) {
        p[offset] = r;
        p[offset + 1] = g;
        p[offset + 2] = b;
        p[offset + 3] = 0;
    };
    word(8, ANNOTATION_NO_RECORD);
    word(12, CODEPAGE_UTF16);
    colour(16, 255, 255, 255);
    colour(20, 0, 0, 0);
    colour(24, 0, 85, 170);
    p[29] = 1;
    // For the text fields among these the value means no linked text. At 56, the second margin, it
    // makes load keep the host's default, as it does for the first margin at 8.
    for (uint32_t offset : {32u, 36u, 40u, 44u, 48u, 52u, 56u, 64u, 100u, 252u})
        word(offset, ANNOTATION_NO_RECORD);
    word(60, 1);
    p[69] = 1;
    colour(72, 255, 255, 0);
    colour(76, 255, 0, 0);
    word(96, 2127);
    p[256] = p[257] = p[258] = 1;
    for (uint32_t offset : {259u, 260u, 261u, 262u})
        p[offset] = 255;
    p[263] = 1;
    word(264, 15);
    word(268, 1);
    word(272, 1);
    // Together with 259 to 262 above, these are the twelve view bytes of VIEW_BYTE_OFFSETS.
    for (uint32_t offset = 284; offset < 292; ++offset)
        p[offset] = 255;
}

int32_t DisplayParamsHost::ui_metric(int32_t key)
{
    switch (key) {
    case 1:
        return 12;
    case 2:
        return 50;
    case 3:
        return 16;
    case 5:
        return 1;
    case 7:
    case 8:
        return 40;
    default:
        return 0;
    }
}

bool DisplayParamsHost::set_font_face(int32_t, bool, const String& name)
{
    return name.ok();
}

void DisplayParamsHost::own_files_folder(String& out)
{
    program_folder(out);
}

namespace {
// The host everything falls back to when none is attached.
class PlainHost final : public DisplayParamsHost { };
// The base class has a protected destructor, so an object of it needs a derived class.
PlainHost g_plain_host;
} // namespace

BookDisplayParams::BookDisplayParams()
{
    m_home.assign(u"", 0, CODEPAGE_UTF16);
    m_view_text.assign(u"", 0, CODEPAGE_UTF16);
    set_defaults();
}

// Sizes and margins are not set here; they come from the host's metrics in load and are 0 until it
// has run.
void BookDisplayParams::set_defaults()
{
    m_alignment = TEXT_ALIGN_JUSTIFIED;
    m_font_kind = FONT_KIND_DEFAULT;
    m_colours[TEXT_COLOUR] = colour_rgb(0, 0, 0);
    m_colours[LINK_COLOUR] = colour_rgb(0, 0, 128);
    m_colours[BACKGROUND_COLOUR] = colour_rgb(255, 255, 255);
    m_colours[MARK_COLOUR] = colour_rgb(255, 0, 0);
    m_colours[HIGHLIGHT_COLOUR] = colour_rgb(255, 255, 0);
    m_code_page = CODEPAGE_UTF16;
    m_layout_count = 1;
    for (uint32_t& w : m_view_words)
        w = 0;
    set_view_word('G', 15);
    set_view_word('E', 2127);
    m_line_spacing = 0;
    m_option_a = false;
    m_unstored[0] = m_unstored[1] = m_unstored[3] = true;
    m_unstored[2] = false;
}

// Null for an unknown letter such as 'H', which set_view_word then ignores.
uint32_t* BookDisplayParams::view_word_slot(char name)
{
    for (uint32_t i = 0; i < 9; ++i)
        if (VIEW_WORD_NAMES[i] == name)
            return &m_view_words[i];
    return nullptr;
}

uint32_t BookDisplayParams::view_word(char name) const
{
    for (uint32_t i = 0; i < 9; ++i)
        if (VIEW_WORD_NAMES[i] == name)
            return m_view_words[i];
    return 0;
}

void BookDisplayParams::set_view_word(char name, uint32_t value)
{
    if (uint32_t* slot = view_word_slot(name))
        *slot = value;
}

// The metrics are read before the store is looked at, so defaults_only succeeds without a store.
bool BookDisplayParams::load(bool defaults_only)
{
    DisplayParamsHost& host = m_host ? *m_host : g_plain_host;
    m_smallest = host.ui_metric(1);
    m_largest = host.ui_metric(2);
    m_default_size = host.ui_metric(3);
    m_fourth_metric = host.ui_metric(5);
    m_margin_defaults[0] = host.ui_metric(7);
    m_margin_defaults[1] = host.ui_metric(8);
    m_margins[0] = m_margin_defaults[0];
    m_margins[1] = m_margin_defaults[1];
    m_text_size = m_default_size;
    m_defaults_used = true;
    if (defaults_only)
        return true;
    if (!m_store)
        return false;
    AnnotationStore& s = *m_store;
    m_defaults_used = false;

    uint8_t rgb[5][3];
    // The store's read calls return true on failure. All fifteen bytes go into a local array
    // first, so a failure midway leaves m_colours unchanged.
    for (int i = 0; i < 5; ++i)
        for (uint32_t k = 0; k < 3; ++k)
            if (s.read_u8(GPAR, COLOUR_OFFSETS[i] + k, rgb[i][k], TAG_GPAR))
                return false;
    for (int i = 0; i < 5; ++i)
        m_colours[i] = colour_rgb(rgb[i][0], rgb[i][1], rgb[i][2]);

    auto word = [&s](uint32_t offset, uint32_t fallback) {
        uint32_t v = fallback;
        // On failure the fallback itself is returned, whatever the call left in v.
        return s.read_u32(GPAR, offset, v, TAG_GPAR) ? fallback : v;
    };
    auto byte = [&s](uint32_t offset, uint8_t fallback) {
        uint8_t v = fallback;
        return s.read_u8(GPAR, offset, v, TAG_GPAR) ? fallback : v;
    };
    auto linked_text = [&s](uint32_t field, String& out) {
        // Turns the store's convention round: linked_text is true when the text was read.
        return !s.read_text_into(
            [&](uint32_t& count) {
                return s.get_linked_text(GPAR, field, TAG_GPAR, TAG_DATA, count);
            },
            out);
    };

    if (!linked_text(36, m_bitmap_path)) {
        host.own_files_folder(m_bitmap_path);
        std::string path = path_to_utf8(m_bitmap_path);
        // Adds a separator only where the folder lacks one, so "/books" and "/books/" both give
        // "/books/quiltype.prc".
        if (!path.empty() && path.back() != '/' && path.back() != '\\')
            path += '/';
        m_bitmap_path = path_from_utf8(path + BITMAP_FONT_FILE);
    }
    uint32_t size = word(4, 0);
    // A stored size of 0 means none was chosen, and the host's default size is used.
    m_bitmap_size = size ? int32_t(size) : m_default_size;
    if (m_bitmap_path.ok())
        host.set_font_face(FONT_KIND_BITMAP, true, m_bitmap_path);

    if (!linked_text(32, m_face_name)) {
        m_face_name = utf16_text("Arial");
        m_defaults_used = true;
    }
    size = word(0, 0);
    m_face_size = size ? int32_t(size) : m_default_size;
    if (m_face_name.ok())
        host.set_font_face(FONT_KIND_SYSTEM_FACE, false, m_face_name);

    m_code_page = int32_t(word(12, ANNOTATION_NO_RECORD));
    m_alignment = byte(29, 1) ? TEXT_ALIGN_JUSTIFIED : TEXT_ALIGN_LEFT;
    for (int i = 0; i < 2; ++i) {
        uint32_t margin = word(i == 0 ? 8 : 56, 0);
        // m_margins already holds the host's defaults, so skipping the assignment keeps them. A
        // failed read gives 0, which is taken as a real margin.
        if (margin != ANNOTATION_NO_RECORD)
            m_margins[i] = int32_t(margin);
    }
    uint32_t layouts = word(60, 1);
    m_layout_count = layouts ? int32_t(layouts) : 1;
    for (char name : {'A', 'B', 'C'})
        set_view_word(name, word(VIEW_WORD_OFFSETS[name - 'A'], 0));
    m_option_a = false;

    m_bitmap_selected = false;
    // A load leaves the system face in use, so the current size must be the face's and not the
    // bitmap font's.
    m_text_size = m_face_size;
    m_font_kind = FONT_KIND_SYSTEM_FACE;

    m_cleartype = byte(69, 0);
    m_option_b = byte(31, 0);
    m_option_c = byte(68, 0);
    m_option_h = byte(263, 0);
    m_switch_a = word(268, 0) != 0;
    m_option_e = byte(256, 0);
    m_switch_b = word(272, 0) != 0;
    m_underline_links = byte(257, 0);
    m_option_g = byte(258, 0);
    m_line_spacing = int32_t(word(276, 0));
    for (uint32_t i = 0; i < VIEW_BYTE_COUNT; ++i)
        m_view_bytes[i] = byte(VIEW_BYTE_OFFSETS[i], 255);

    // Field 252 takes precedence. Field 40 is tried only when that fails, and its text passes
    // through percent_code_string; save writes field 252 alone.
    if (!linked_text(252, m_home)) {
        String older;
        if (linked_text(40, older))
            percent_code_string(older, m_home, false);
    }
    // D to J; A, B and C were read above.
    for (uint32_t i = 3; i < 9; ++i)
        m_view_words[i] = word(VIEW_WORD_OFFSETS[i], VIEW_WORD_READ_DEFAULTS[i]);
    // The result is ignored, because a missing view text does not make the load fail.
    linked_text(100, m_view_text);
    s.release_cursor();
    return true;
}

bool BookDisplayParams::save()
{
    if (!m_store || m_store->read_only())
        return false;
    AnnotationStore& s = *m_store;
    bool failed = false;
    auto word = [&](uint32_t offset, uint32_t value) {
        // The store's write calls return true on failure too. Collecting the results with |= still
        // makes each call, so one failure does not stop the fields after it.
        failed |= s.write_u32(GPAR, offset, value, TAG_GPAR);
    };
    auto byte = [&](uint32_t offset, uint32_t value) {
        failed |= s.write_u8(GPAR, offset, uint8_t(value), TAG_GPAR);
    };
    auto text = [&](uint32_t field, const String& value) {
        // Works on a copy because the conversion to UTF-16 changes the string. The store takes a
        // count of 16-bit units, hence half the byte length.
        String copy(value);
        if (!copy.is_empty() && !copy.to_utf16()) {
            failed = true;
            return;
        }
        failed |= s.set_linked_text(
            GPAR, field, copy.wide_data(), copy.byte_length() / 2, TAG_GPAR, TAG_DATA);
    };
    for (int i = 0; i < 5 && !failed; ++i) {
        // Takes the word apart from the low byte up: 0x00AA5500 is stored as 0, 85, 170 and a zero
        // byte.
        uint8_t rgb[4]
            = {uint8_t(m_colours[i]), uint8_t(m_colours[i] >> 8), uint8_t(m_colours[i] >> 16), 0};
        for (uint32_t k = 0; k < 4; ++k)
            byte(COLOUR_OFFSETS[i] + k, rgb[k]);
    }
    text(36, m_bitmap_path);
    word(4, uint32_t(m_bitmap_size));
    text(32, m_face_name);
    word(0, uint32_t(m_face_size));
    byte(28, m_bitmap_selected);
    byte(69, m_cleartype);
    word(12, uint32_t(m_code_page));
    word(8, uint32_t(m_margins[0]));
    word(56, uint32_t(m_margins[1]));
    // A count of 0 is stored as 1, matching what load makes of a 0.
    word(60, m_layout_count ? uint32_t(m_layout_count) : 1);
    byte(30, m_option_a);
    byte(29, m_alignment == TEXT_ALIGN_JUSTIFIED);
    for (char name : {'A', 'B', 'C'})
        word(VIEW_WORD_OFFSETS[name - 'A'], view_word(name));
    byte(31, m_option_b);
    byte(68, m_option_c);
    byte(263, m_option_h);
    word(268, m_switch_a);

    text(252, m_home);
    word(92, view_word('D'));
    word(292, view_word('J'));
    word(96, view_word('E'));
    text(100, m_view_text);
    word(104, view_word('F'));
    word(264, view_word('G'));
    byte(256, m_option_e);
    word(272, m_switch_b ? 1 : 0);
    // set_view_byte accepts wider values, but only the low byte is stored: 0x1FF comes back as
    // 255.
    for (uint32_t i = 0; i < VIEW_BYTE_COUNT; ++i)
        byte(VIEW_BYTE_OFFSETS[i], m_view_bytes[i] & 0xFF);
    byte(257, m_underline_links);
    byte(258, m_option_g);
    word(276, uint32_t(m_line_spacing));
    word(280, view_word('I'));
    // After any failed write the store's own save is not called.
    if (failed)
        return false;
    return !s.save();
}

// Without a host this does nothing; the plain host is not needed for it.
void BookDisplayParams::apply()
{
    if (m_host)
        m_host->relayout();
}

void BookDisplayParams::set_font_face(const String& text, bool bitmap)
{
    (bitmap ? m_bitmap_path : m_face_name) = text;
    // The text is kept even when it carries an error, but the host does not get such a name. This
    // does not switch fonts; select_font does.
    if (text.ok()) {
        DisplayParamsHost& host = m_host ? *m_host : g_plain_host;
        host.set_font_face(bitmap ? FONT_KIND_BITMAP : FONT_KIND_SYSTEM_FACE, bitmap, text);
    }
}

bool BookDisplayParams::font_face(String& out, bool bitmap) const
{
    out = bitmap ? m_bitmap_path : m_face_name;
    return out.ok() && !out.is_empty();
}

// Restores the size last used with that font. The host is not told, so call apply to show the
// change.
void BookDisplayParams::select_font(bool bitmap)
{
    m_bitmap_selected = bitmap;
    m_text_size = bitmap ? m_bitmap_size : m_face_size;
    m_font_kind = bitmap ? FONT_KIND_BITMAP : FONT_KIND_SYSTEM_FACE;
}

// Wraps round at both ends: with a range of 12 to 50, 51 becomes 12 and 11 becomes 50. False means
// the size did not change, so no new layout is needed. Run load first, since the range is 0 to 0
// before it and any size would become 0.
bool BookDisplayParams::set_text_size(int32_t size)
{
    if (size < m_smallest)
        size = m_largest;
    else if (size > m_largest)
        size = m_smallest;
    if (size == m_text_size)
        return false;
    m_text_size = size;
    (m_font_kind == FONT_KIND_BITMAP ? m_bitmap_size : m_face_size) = size;
    return true;
}

void BookDisplayParams::set_layout_pair(const int32_t pair[2])
{
    m_margins[0] = pair[0];
    m_margins[1] = pair[1];
}

void BookDisplayParams::set_cleartype(bool on)
{
    m_cleartype = on;
    if (m_host) {
        // The host gets the setting before relayout, so that the new layout can use it.
        m_host->set_cleartype(on);
        m_host->relayout();
    }
}

void BookDisplayParams::home_link(String& out) const
{
    DisplayParamsHost& host = m_host ? *m_host : g_plain_host;
    // Without a host, any text that is not empty passes as a link.
    if (host.is_link(m_home))
        out = m_home;
    else
        out.assign(u"", 0, CODEPAGE_UTF16);
}

int32_t BookDisplayParams::user_language() const
{
    return platform::system_default_language();
}

} // namespace quil
