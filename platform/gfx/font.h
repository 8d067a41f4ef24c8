// Fonts by face name: the name is resolved through fontconfig (so the
// system's usual faces land on installed faces with the same metrics) and
// the glyphs are measured and drawn with FreeType: integer advances, no
// kerning, antialiased coverage. A font keeps its glyphs once rendered.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quil::platform {

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// What the program asks for (the system's LOGFONT in its used parts).
struct LogFont {
    int32_t height = 0; // < 0: character height in pixels; > 0: cell height; 0: default 16
    int32_t weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    std::u16string face_name; // at most 31 characters are used
    bool operator==(const LogFont&) const = default;
};

struct TextMetric {
    int32_t height = 0, ascent = 0, descent = 0;
    int32_t internal_leading = 0, external_leading = 0;
    int32_t ave_char_width = 0, max_char_width = 0;
    int32_t weight = FW_NORMAL;
    bool italic = false, underlined = false, struck_out = false;
};

struct Glyph {
    int16_t left = 0, top = 0; // bitmap origin from the pen position on the baseline
    uint16_t width = 0, rows = 0;
    int32_t advance = 0;
    uint32_t offset = 0; // into the font's coverage store
};

class Font {
public:
    ~Font();
    const LogFont& log_font() const { return m_log; }
    // A number no other font of the process has, before or after.
    uint64_t serial() const { return m_serial; }
    const TextMetric& metrics() const { return m_metrics; }
    // Family and file that fontconfig chose.
    const std::string& family() const { return m_family; }
    const std::string& file() const { return m_file; }
    int32_t underline_position() const { return m_underline_pos; } // below the baseline
    int32_t underline_thickness() const { return m_underline_thickness; }
    int32_t strike_position() const { return m_strike_pos; } // above the baseline
    int32_t strike_thickness() const { return m_strike_thickness; }

    // The glyph of a UTF-16 unit (surrogates and missing characters give
    // the face's missing-glyph box); the pointer stays valid for the font's life.
    const Glyph& glyph(char16_t ch);
    const uint8_t* coverage(const Glyph& g) const { return m_coverage.data() + g.offset; }
    int32_t advance(char16_t ch) { return glyph(ch).advance; }
    // The face's glyph number of a code point, 0 when it has none.
    uint32_t glyph_index(uint32_t code_point) const;
    // The face's Unicode-range bits (the font signature's first 16 bytes,
    // ranges 0-127, lowest bit first); false when the face gives none.
    bool unicode_ranges(std::array<uint8_t, 16>& out) const;

private:
    friend std::shared_ptr<Font> create_font(const LogFont& lf);
    Font() = default;
    bool load(const LogFont& lf);
    const Glyph& render(char16_t ch);

    LogFont m_log;
    uint64_t m_serial = 0;
    TextMetric m_metrics;
    std::string m_family, m_file;
    int32_t m_underline_pos = 0, m_underline_thickness = 1;
    int32_t m_strike_pos = 0, m_strike_thickness = 1;
    bool m_embolden = false, m_oblique = false;
    void* m_face = nullptr; // FT_Face, owned
    // The rendered glyph of each unit, null until it is rendered: looked up
    // for every character measured, so found without indexing the deque.
    std::array<std::unique_ptr<std::array<const Glyph*, 256>>, 256> m_index {};
    std::deque<Glyph> m_glyphs; // stable addresses
    std::vector<uint8_t> m_coverage;
};

using FontRef = std::shared_ptr<Font>;

// Null when no face at all can be loaded. Equal requests share one font.
FontRef create_font(const LogFont& lf);
// Another library of the process (the GTK display's text) uses fontconfig
// too and keeps its caches to the end: fontconfig is then not shut down at
// exit, which would fail on the caches still held.
void share_fontconfig();
// The family fontconfig picks for a face name (empty when none).
std::string resolve_face_family(const std::u16string& face_name, bool bold, bool italic);
// The family names of the scalable fonts installed, each once, in the order
// fontconfig lists them (the first name of each font).
std::vector<std::u16string> installed_font_families();

} // namespace quil::platform
