// The renderer of bitmap faces: a face of a window's font table may name a
// bitmap font file (a record database whose record 0 is the "CLFO" header
// with a palette and glyph-set descriptors, each naming a "GLYT" glyph
// record). The drawing context embeds one renderer; it chooses the glyph set
// that fits a size and style, measures runs and ORs glyph pixels (palette
// indexes) into an 8-bit target. Character codes are the low byte of each
// UTF-16 unit. Every offset and size of the file is checked against its
// record, and drawing stays inside the bound target. User-interface thread.
#pragma once

#include "bookfile/record_database.h"

#include <cstdint>
#include <memory>

namespace quil {

class String;

class BitmapFontRenderer {
public:
    static constexpr uint32_t HEADER_SIZE = 1360;
    static constexpr uint32_t DESCRIPTOR_SIZE = 184;
    static constexpr uint32_t GLYPH_ENTRY_SIZE = 12;
    static constexpr uint32_t GLYPH_TABLE_OFFSET = 8;
    static constexpr uint32_t PALETTE_OFFSET = 336;
    static constexpr uint8_t DRAWN_DEPTH = 8;
    static constexpr int32_t CLIP_UNBOUNDED = 32767;

    BitmapFontRenderer() = default;
    ~BitmapFontRenderer();
    BitmapFontRenderer(const BitmapFontRenderer&) = delete;
    BitmapFontRenderer& operator=(const BitmapFontRenderer&) = delete;

    // These two answer true on failure; a failed open leaves nothing open.
    bool open_font(const String& path);
    void close_font(bool keep_database = false);
    bool select_size(uint32_t size, bool italic, bool bold, uint8_t depth);
    bool select_descriptor(uint32_t index);

    bool is_open() const { return m_header != nullptr; }
    bool has_glyphs() const { return m_glyphs != nullptr; }
    uint32_t descriptor_count() const { return m_descriptor_count; }
    // The chosen descriptor's size byte (0 when none is chosen).
    uint8_t selected_size() const;
    void font_metrics(int32_t& height, int32_t& ascent) const;

    // The target: 8-bit pixels, 'pitch' bytes a row (the width in pixels),
    // 'height' rows. The clip becomes the whole target.
    void bind_target(uint8_t* pixels, int32_t pitch, int32_t height, uint8_t bits_per_pixel);
    void unbind_target();
    // Narrows the clip (right and bottom excluded) to within the target.
    void set_clip(int32_t left, int32_t top, int32_t right, int32_t bottom);

    // The 256 four-byte entries (red, green, blue, unused); null without a font.
    const uint8_t* palette() const;
    uint8_t background_index() const { return m_background_index; }

    void measure_run(const char16_t* text, int32_t count, int32_t& first_left_bearing,
        int32_t& inner_width, int32_t& last_right_bearing) const;
    // The run's whole advance: what the drawing context takes as its width.
    int32_t run_width(const char16_t* text, int32_t count) const;
    void draw_run(int32_t x, int32_t y, const char16_t* text, int32_t count, bool underline);
    void draw_underline(int32_t x_from, int32_t x_to, int32_t y);

private:
    struct Glyph {
        uint32_t offset;
        uint8_t width, height;
        int8_t x_offset, y_offset;
        int8_t left_bearing;
        uint8_t body_width;
        int8_t right_bearing;
        int32_t advance() const { return left_bearing + body_width + right_bearing; }
    };
    bool glyph(char16_t c, Glyph& out) const;
    const uint8_t* descriptor(uint32_t index) const;
    void release_glyphs();
    void draw_glyph(int64_t left, int32_t top, const Glyph& g, int32_t cell_top);

    std::unique_ptr<RecordDatabase> m_database;
    PdbRecord* m_header_record = nullptr;
    const uint8_t* m_header = nullptr;
    uint32_t m_descriptor_count = 0;
    int32_t m_descriptor = -1;
    PdbRecord* m_glyph_record = nullptr;
    const uint8_t* m_glyphs = nullptr;
    uint32_t m_glyph_size = 0;
    uint16_t m_first_code = 0;
    uint32_t m_glyph_count = 0;
    int32_t m_clip_left = 0, m_clip_right = CLIP_UNBOUNDED;
    int32_t m_clip_top = 0, m_clip_bottom = CLIP_UNBOUNDED;
    uint8_t* m_target = nullptr;
    int32_t m_pitch = 0, m_target_width = 0, m_target_height = 0;
    uint8_t m_bits_per_pixel = 0;
    uint8_t m_background_index = 0;
};

} // namespace quil
