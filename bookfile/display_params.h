// The reader's display preferences: colours, the two font choices with their
// sizes, the text-size range, margins, line spacing and view options, kept
// in the GPAR record of the global parameter file and applied to the reader
// view.
//
// Colours are 32-bit words with red in the low byte, then green, then blue
// (the widget toolkit's Colour value); the record stores red, green, blue
// and a zero byte. The reader view, its font table and the interface metrics
// belong to higher layers, which reach these preferences through
// DisplayParamsHost.
#pragma once

#include "core/text/string.h"

#include <cstdint>

namespace quil {

class AnnotationStore;

// The 296 creation bytes of a GPAR record's payload.
void gpar_creation_payload(uint8_t* out);

constexpr int32_t FONT_KIND_DEFAULT = 1;
constexpr int32_t FONT_KIND_SYSTEM_FACE = 3;
constexpr int32_t FONT_KIND_BITMAP = 4;
constexpr int32_t TEXT_ALIGN_LEFT = 1;
constexpr int32_t TEXT_ALIGN_JUSTIFIED = 4;
constexpr uint32_t VIEW_BYTE_COUNT = 12;
// How the reader view arranges a page: one page, two pages side by side,
// or newspaper columns.
constexpr int32_t PAGE_ARRANGEMENT_SINGLE = 1;
constexpr int32_t PAGE_ARRANGEMENT_TWO_PAGES = 2;
constexpr int32_t PAGE_ARRANGEMENT_NEWSPAPER = 3;

constexpr uint32_t colour_rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

// What the preferences ask of the reader view, its controller and the
// application. Every operation has a default that stands when no host is
// attached (the metrics are the interface's table values).
class DisplayParamsHost {
public:
    // Interface metrics: 1 smallest text size, 2 largest, 3 default, 5 a
    // fourth value, 7 and 8 the margin defaults; 0 for other keys.
    virtual int32_t ui_metric(int32_t key);
    // The controller's font table: slot 3 system face, 4 bitmap font file.
    // True when the name carries no error.
    virtual bool set_font_face(int32_t slot, bool bitmap, const String& name);
    // The folder of the reader's own files (with a trailing separator).
    virtual void own_files_folder(String& out);
    // Lays the shown document out again and refreshes the controls.
    virtual void relayout() { }
    virtual void set_cleartype(bool) { }
    // Whether a text parses as an internal link.
    virtual bool is_link(const String& text) { return !text.is_empty(); }

protected:
    virtual ~DisplayParamsHost() = default;
};

class BookDisplayParams {
public:
    enum ColourSlot { TEXT_COLOUR, LINK_COLOUR, BACKGROUND_COLOUR, MARK_COLOUR, HIGHLIGHT_COLOUR };

    BookDisplayParams();

    void attach(AnnotationStore* store) { m_store = store; }
    AnnotationStore* annotation_store() const { return m_store; }
    void set_host(DisplayParamsHost* host) { m_host = host; }
    void set_defaults();
    // True when it finished; false without a store or when the colours
    // cannot be read (the defaults stay in force).
    [[nodiscard]] bool load(bool defaults_only);
    // False without a store, with a read-only store, or when a write fails.
    [[nodiscard]] bool save();
    void apply();

    void set_font_face(const String& text, bool bitmap);
    bool font_face(String& out, bool bitmap) const;
    void select_font(bool bitmap);
    bool set_text_size(int32_t size);
    void set_layout_pair(const int32_t pair[2]);
    void set_cleartype(bool on);
    // The reader view's page arrangement (PAGE_ARRANGEMENT_*); it is the
    // view's own choice and never stored. Other values read as one page.
    int32_t page_arrangement() const { return m_page_arrangement; }
    void set_page_arrangement(int32_t arrangement)
    {
        m_page_arrangement
            = arrangement >= PAGE_ARRANGEMENT_SINGLE && arrangement <= PAGE_ARRANGEMENT_NEWSPAPER
            ? arrangement
            : PAGE_ARRANGEMENT_SINGLE;
    }

    uint32_t colour(ColourSlot slot) const { return m_colours[slot]; }
    void set_colour(ColourSlot slot, uint32_t value) { m_colours[slot] = value & 0x00FFFFFFu; }
    int32_t font_kind() const { return m_font_kind; }
    void set_font_kind(int32_t kind) { m_font_kind = kind; }
    int32_t line_spacing() const { return m_line_spacing; }
    void set_line_spacing(int32_t spacing) { m_line_spacing = spacing; }
    // 0xFFFFFF for an index of 12 or more.
    uint32_t view_byte(uint32_t index) const
    {
        return index < VIEW_BYTE_COUNT ? m_view_bytes[index] : 0xFFFFFFu;
    }
    void set_view_byte(uint32_t index, uint32_t value)
    {
        if (index < VIEW_BYTE_COUNT)
            m_view_bytes[index] = value;
    }
    const String& home_text() const { return m_home; }
    void set_home_text(const String& text) { m_home = text; }
    // The home text when it parses as a link, else empty.
    void home_link(String& out) const;
    const String& view_text() const { return m_view_text; }
    void set_view_text(const String& text) { m_view_text = text; }
    int32_t user_language() const;

    int32_t text_size() const { return m_text_size; }
    int32_t text_alignment() const { return m_alignment; }
    void set_text_alignment(int32_t alignment) { m_alignment = alignment; }
    int32_t margin(int i) const { return m_margins[i & 1]; }
    int32_t smallest_size() const { return m_smallest; }
    int32_t largest_size() const { return m_largest; }
    int32_t default_size() const { return m_default_size; }
    // The step between text sizes and the default margin, from the host's metrics.
    int32_t size_step() const { return m_fourth_metric; }
    int32_t default_margin() const { return m_margin_defaults[0]; }
    int32_t bitmap_size() const { return m_bitmap_size; }
    int32_t face_size() const { return m_face_size; }
    bool bitmap_selected() const { return m_bitmap_selected; }
    bool cleartype() const { return m_cleartype; }
    int32_t code_page() const { return m_code_page; }
    void set_code_page(int32_t tag) { m_code_page = tag; }
    int32_t layout_count() const { return m_layout_count; }
    bool underline_links() const { return m_underline_links; }
    void set_underline_links(bool on) { m_underline_links = on; }
    bool defaults_used() const { return m_defaults_used; }
    // View words A to J (I and J included, H does not exist).
    uint32_t view_word(char name) const;
    void set_view_word(char name, uint32_t value);

private:
    uint32_t* view_word_slot(char name);

    AnnotationStore* m_store = nullptr;
    DisplayParamsHost* m_host = nullptr;
    int32_t m_text_size = 0;
    int32_t m_alignment = TEXT_ALIGN_JUSTIFIED;
    String m_home;
    int32_t m_line_spacing = 0;
    uint32_t m_view_bytes[VIEW_BYTE_COUNT] = {};
    bool m_option_e = false, m_switch_b = false, m_underline_links = false, m_option_g = false;
    int32_t m_font_kind = FONT_KIND_DEFAULT;
    uint32_t m_colours[5] = {};
    int32_t m_margins[2] = {};
    int32_t m_margin_defaults[2] = {};
    int32_t m_smallest = 0, m_largest = 0, m_default_size = 0, m_fourth_metric = 0;
    String m_bitmap_path;
    String m_face_name;
    int32_t m_bitmap_size = 0, m_face_size = 0;
    bool m_bitmap_selected = false, m_cleartype = false;
    int32_t m_code_page = 0;
    bool m_option_a = false, m_option_b = false, m_option_c = false, m_option_h = false;
    bool m_switch_a = false;
    int32_t m_layout_count = 0;
    uint32_t m_view_words[9] = {}; // A B C D E F G I J
    String m_view_text;
    bool m_unstored[4] = {};
    bool m_defaults_used = false;
    bool m_further_flag = false;
    int32_t m_page_arrangement = PAGE_ARRANGEMENT_SINGLE;
};

} // namespace quil
