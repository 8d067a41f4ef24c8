// Palette image decoding: GIF and Windows BMP (1, 2, 4, 8 bits, RLE4, RLE8)
// decoded straight into a caller's 1/2/4/8/16-bit buffer with clipping,
// downscaling, transparency, interlaced display and a per-row callback; the
// publisher's marking of GIF and BMP files for handheld readers.
//
// Every length, offset, code and size read from the file is checked against
// the data before use: a damaged image fails, it never reads past its bytes.
#pragma once

#include "core/thread/progress_task.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quil {

inline constexpr int32_t IMAGE_SOURCE_NONE = 0;
inline constexpr int32_t IMAGE_SOURCE_GIF = 1;
inline constexpr int32_t IMAGE_SOURCE_BMP = 2;

// Receives the rectangle of newly written rows; flush answers true to stop.
class ImageDirtyListener {
public:
    virtual ~ImageDirtyListener() = default;
    virtual void add_dirty_rect(int32_t x, int32_t y, int32_t width, int32_t rows) = 0;
    virtual bool flush() = 0;
};

// (user value, source row, width, palette indices of the row, 8-bit map or null)
using ImageRowCallback
    = void (*)(void* user, int32_t row, int32_t width, const uint8_t* indices, const uint8_t* map8);

class PaletteImageDecoder : public ProgressTask {
public:
    PaletteImageDecoder();
    PaletteImageDecoder(const uint8_t* data, size_t size);
    ~PaletteImageDecoder() override;

    // Parses the header: GIF first, BMP when that fails. True when found.
    [[nodiscard]] bool open(const uint8_t* data, size_t size, bool stop_after_first_image = false);
    bool is_valid() const;

    // False on failure (no target, callback or raw indices; depth not packable).
    bool configure_output(int32_t width, int32_t height, int32_t depth, uint8_t* target,
        int32_t stride, ImageRowCallback callback, void* user, bool raw_indices);
    // Only shrinking: false when a denominator is 0 or below its numerator.
    bool set_scale(int32_t x_num, int32_t x_den, int32_t y_num, int32_t y_den);
    void set_clip(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Scale from target size to image size (GIF only) and clip from the rectangle.
    void fit(int32_t target_width, int32_t target_height, int32_t left, int32_t top, int32_t right,
        int32_t bottom);
    void set_options(
        bool progressive, bool shift, bool transparency, bool palette_mapping, bool fifth);
    void set_listener(ImageDirtyListener* listener) { m_listener = listener; }

    // Decodes into the output at (first column, first row). True on failure.
    bool decode(int32_t first_column, int32_t first_row);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t source_kind() const { return m_source_kind; }
    int32_t transparent_index() const { return m_transparent; }
    int32_t palette_count() const { return m_palette_count; }
    const uint8_t* palette() const { return m_palette; }
    bool interlaced() const { return m_interlaced; }
    int32_t output_stride() const { return m_stride; }
    // The "QSTW" palette-map extension: data and its two lengths.
    const uint8_t* palette_map_data() const { return m_map_data; }
    uint32_t palette_map_length() const { return m_map_length; }
    uint32_t palette_map_second_length() const { return m_map_length2; }

    // Publisher marking. parse_for_marking: true when the file can be marked.
    [[nodiscard]] bool parse_for_marking(const uint8_t* data, size_t size);
    size_t marking_extra_size() const;
    // Writes the marked file (size + marking_extra_size bytes); true on success.
    [[nodiscard]] bool write_marked(uint8_t* destination) const;

private:
    friend struct ImageRun;
    void reset_header();
    [[nodiscard]] bool parse_gif(bool stop_after_first_image);
    [[nodiscard]] bool parse_bmp();
    bool decode_gif();
    bool decode_bmp();
    bool lzw_decode();
    bool process_row(uint8_t* indices); // true to stop
    void write_row(const uint8_t* indices, int32_t out_row);
    void write_run(const uint8_t* indices, int32_t first, int32_t last, int32_t out_row);
    bool advance_row(); // true to stop
    bool notify(bool force); // true when the listener asks to stop
    void free_work();

    // input
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    int32_t m_source_kind = IMAGE_SOURCE_NONE;
    int32_t m_transparent = -1;
    // palette
    int32_t m_palette_count = 0;
    const uint8_t* m_palette = nullptr;
    const uint8_t* m_pixels = nullptr;
    // palette-map extension
    const uint8_t* m_map_data = nullptr;
    uint32_t m_map_length = 0;
    uint32_t m_map_length2 = 0;
    // flags
    bool m_bmp_found = false;
    bool m_gif_found = false;
    bool m_interlaced = false;
    bool m_top_down = false;
    int32_t m_lzw_min = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_compression = 0;
    int32_t m_source_bits = 0;
    uint32_t m_pixel_count = 0;
    bool m_stop = false;
    // output
    ImageRowCallback m_callback = nullptr;
    void* m_user = nullptr;
    int32_t m_out_width = 0;
    int32_t m_out_height = 0;
    int32_t m_depth = 0;
    int32_t m_stride = 0;
    bool m_packable = false;
    bool m_raw = false;
    uint8_t* m_target = nullptr;
    // options
    bool m_opt_progressive = false;
    bool m_opt_shift = true;
    bool m_opt_transparency = true;
    bool m_opt_mapping = true;
    bool m_opt_fifth = false;
    // scaling
    int32_t m_x_num = 1, m_x_den = 1, m_y_num = 1, m_y_den = 1;
    // clip
    int32_t m_clip_left = 0, m_clip_top = 0, m_clip_right = 0x7FFF, m_clip_bottom = 0x7FFF;
    // row state
    int32_t m_first_column = 0;
    int32_t m_first_row = 0;
    int32_t m_row = 0;
    int32_t m_pass = 0;
    int32_t m_rows_done = 0;
    bool m_progressive = false;
    bool m_use_transparency = false;
    // per-run work
    uint8_t* m_out_map = nullptr;
    uint8_t* m_map8 = nullptr;
    int32_t* m_vmap = nullptr;
    int32_t* m_hmap = nullptr;
    uint8_t* m_row_buffer = nullptr;
    uint8_t* m_packed = nullptr;
    // dirty rectangle
    int32_t m_dirty_x = 0, m_dirty_y = 0, m_dirty_w = 0, m_dirty_rows = 0;
    int32_t m_dirty_bottom = 0;
    int32_t m_rows_since_notice = 0;
    ImageDirtyListener* m_listener = nullptr;
    // marking
    size_t m_first_descriptor = 0;
};

// The Palm OS 8-bit system palette (256 entries of red, green, blue).
extern const std::array<std::array<uint8_t, 3>, 256> PALM_SYSTEM_PALETTE;
// Index of the nearest system colour (squared distance; the last of equal
// distances wins, an exact match at once).
int32_t nearest_system_colour(int32_t red, int32_t green, int32_t blue);

} // namespace quil
