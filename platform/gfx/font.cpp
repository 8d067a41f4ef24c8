// Font resolution and glyph rendering. fontconfig maps the face name (with
// its weight and slant) to a file; FreeType scales it like the system does:
// a negative height is the em size in pixels, a positive one the cell
// height (ascent + descent). Advances are the hinted advances rounded to
// whole pixels; bold and italic are synthesised when the file lacks them.
#include "platform/gfx/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <list>
#include <map>
#include <set>
#include <tuple>

namespace quil::platform {

namespace {

// One mutex guards the FreeType library and its faces, the fontconfig calls and match cache, and
// the list of kept fonts. It is not recursive, so code marked "under ft_lock" must not call
// anything that takes it again, such as glyph() or the Font destructor.
std::mutex& ft_lock()
{
    static std::mutex m;
    return m;
}

// The library is initialised on first use. A failure is remembered as null and not tried again,
// and load() then refuses every font.
FT_Library ft_library() // under ft_lock
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0)
            l = nullptr;
        return l;
    }();
    return lib;
}

std::string utf8_of(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // A high surrogate joins the low one after it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600, written as F0 9F 98 80. The bound on i + 1 keeps a high surrogate at the end of
        // the string from reading past it.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00
            && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner has no valid UTF-8 form, so the replacement
            // character stands in.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// What fontconfig chose, which may differ from what was asked: load() compares bold and italic
// with the request to decide what to synthesise. An empty file means no match.
struct FaceMatch {
    std::string family, file;
    int index = 0;
    bool bold = false, italic = false;
};

// Read when the exit handler runs, not when it is registered, so setting it at any time before
// then keeps FcFini from running.
std::atomic<bool> g_fontconfig_shared {false};

// fontconfig's own configuration is otherwise never freed.
void register_fontconfig_fini()
{
    static bool fini_registered = [] {
        std::atexit([] {
            if (!g_fontconfig_shared)
                FcFini();
        });
        return true;
    }();
    (void)fini_registered;
}

// Under ft_lock. Results are kept: the installed fonts do not change while we run.
bool match_face(const std::u16string& name, bool bold, bool italic, FaceMatch& out)
{
    static std::map<std::tuple<std::u16string, bool, bool>, FaceMatch> cache;
    auto key = std::make_tuple(name, bold, italic);
    // Failed matches are cached too, with an empty file, so they return false again without
    // another search.
    if (auto it = cache.find(key); it != cache.end()) {
        out = it->second;
        return !out.file.empty();
    }
    register_fontconfig_fini();
    FcPattern* pat = FcPatternCreate();
    std::string family = utf8_of(name.substr(0, 31));
    if (family.empty())
        family = "sans-serif";
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // fontconfig expects both substitutions before matching: first the configured aliases and
    // rules, then defaults for whatever is still unset.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    FaceMatch fm;
    if (m) {
        FcChar8* s = nullptr;
        // The strings belong to the pattern, so they are copied before it is destroyed.
        if (FcPatternGetString(m, FC_FILE, 0, &s) == FcResultMatch)
            fm.file = reinterpret_cast<const char*>(s);
        if (FcPatternGetString(m, FC_FAMILY, 0, &s) == FcResultMatch)
            fm.family = reinterpret_cast<const char*>(s);
        FcPatternGetInteger(m, FC_INDEX, 0, &fm.index);
        // A font that states no weight or slant counts as regular and upright.
        int w = FC_WEIGHT_REGULAR, sl = FC_SLANT_ROMAN;
        FcPatternGetInteger(m, FC_WEIGHT, 0, &w);
        FcPatternGetInteger(m, FC_SLANT, 0, &sl);
        fm.bold = w >= FC_WEIGHT_DEMIBOLD;
        fm.italic = sl != FC_SLANT_ROMAN;
        FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    cache[key] = fm;
    out = fm;
    return !fm.file.empty();
}

// Rounds 26.6 fixed point to whole pixels, halves upwards: 96 (1.5) gives 2 and -96 gives -1.
int32_t ft_round(FT_Pos v)
{
    return int32_t((v + 32) >> 6);
}

} // namespace

// Gives the family that really stands in for the face name, or an empty string when nothing
// matches. It shares its cached result with load().
std::string resolve_face_family(const std::u16string& face_name, bool bold, bool italic)
{
    std::lock_guard lk(ft_lock());
    FaceMatch fm;
    return match_face(face_name, bold, italic, fm) ? fm.family : std::string();
}

Font::~Font()
{
    std::lock_guard lk(ft_lock());
    if (m_face)
        FT_Done_Face(static_cast<FT_Face>(m_face));
}

// On false the font is unusable, but m_face may already be set; the destructor then frees it.
bool Font::load(const LogFont& lf) // under ft_lock
{
    m_log = lf;
    bool bold = lf.weight >= 600;
    FaceMatch fm;
    if (!ft_library() || !match_face(lf.face_name, bold, lf.italic, fm))
        return false;
    FT_Face face = nullptr;
    if (FT_New_Face(ft_library(), fm.file.c_str(), fm.index, &face) != 0)
        return false;
    m_face = face;
    m_family = fm.family;
    m_file = fm.file;
    // Synthesis is needed only where the request asks for a style that the matched file lacks.
    m_embolden = bold && !fm.bold;
    m_oblique = lf.italic && !fm.italic;
    // Height 0 means an em of 16 pixels. The request's width and resolutions stay 0, so the height
    // is read as 1/64 pixels and the width scales with it: -12 asks for an em of 768, +12 for the
    // same size as ascent plus descent.
    int32_t h = lf.height == 0 ? -16 : lf.height;
    FT_Size_RequestRec req {};
    req.type = h < 0 ? FT_SIZE_REQUEST_TYPE_NOMINAL : FT_SIZE_REQUEST_TYPE_REAL_DIM;
    req.height = FT_Long(h < 0 ? -h : h) << 6;
    if (FT_Request_Size(face, &req) != 0)
        return false;
    const FT_Size_Metrics& sm = face->size->metrics;
    TextMetric& tm = m_metrics;
    tm.ascent = int32_t(sm.ascender >> 6);
    // FreeType's descender is negative below the baseline; the metric is a positive distance. With
    // 14 above, 4 below and an em of 16, the height is 18 and the internal leading 2.
    tm.descent = int32_t(-(sm.descender >> 6));
    tm.height = tm.ascent + tm.descent;
    tm.internal_leading = std::max(0, tm.height - int32_t(sm.y_ppem));
    tm.external_leading = std::max(0, ft_round(sm.height) - tm.height);
    tm.max_char_width = ft_round(sm.max_advance);
    tm.weight = bold ? FW_BOLD : FW_NORMAL;
    tm.italic = lf.italic;
    tm.underlined = lf.underline;
    tm.struck_out = lf.strike_out;
    // Font units to 26.6 pixels, ready for ft_round.
    auto scale = [&](FT_Short v) { return int32_t(FT_MulFix(v, sm.y_scale)); };
    // Counted downwards from the baseline, hence the sign change, and at least one pixel below it.
    // The strike position counts upwards instead.
    m_underline_pos = std::max(1, -ft_round(scale(face->underline_position)));
    m_underline_thickness = std::max(1, ft_round(scale(face->underline_thickness)));
    m_strike_thickness = m_underline_thickness;
    m_strike_pos = tm.ascent / 3;
    // Fonts without this table keep the strike values estimated above.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        if (os2->yStrikeoutSize > 0)
            m_strike_thickness = std::max(1, ft_round(scale(os2->yStrikeoutSize)));
        if (os2->yStrikeoutPosition > 0)
            m_strike_pos = ft_round(scale(os2->yStrikeoutPosition));
        if (os2->xAvgCharWidth > 0)
            tm.ave_char_width = ft_round(FT_MulFix(os2->xAvgCharWidth, sm.x_scale));
    }
    // Also reached when a tiny size rounds the average to 0. render() is called directly because
    // the lock is already held, and it needs the face, size and synthesis flags set above.
    if (tm.ave_char_width == 0)
        tm.ave_char_width = render(u'x').advance;
    return true;
}

// The high byte picks a page and the low byte a slot: U+0416 is slot 0x16 of page 0x04. The lock
// is taken only when the glyph has not been rendered yet.
const Glyph& Font::glyph(char16_t ch)
{
    if (const auto& page = m_index[ch >> 8])
        if (const Glyph* g = (*page)[ch & 0xFF])
            return *g;
    std::lock_guard lk(ft_lock());
    return render(ch);
}

// Takes a whole code point, so characters beyond the BMP can be asked for, unlike in glyph(). 0
// means no face or no such character.
uint32_t Font::glyph_index(uint32_t code_point) const
{
    std::lock_guard lk(ft_lock());
    return m_face ? FT_Get_Char_Index(static_cast<FT_Face>(m_face), code_point) : 0;
}

bool Font::unicode_ranges(std::array<uint8_t, 16>& out) const
{
    out.fill(0);
    std::lock_guard lk(ft_lock());
    auto* os2 = m_face
        ? static_cast<TT_OS2*>(FT_Get_Sfnt_Table(static_cast<FT_Face>(m_face), FT_SFNT_OS2))
        : nullptr;
    if (!os2)
        return false;
    const FT_ULong words[4]
        = {os2->ulUnicodeRange1, os2->ulUnicodeRange2, os2->ulUnicodeRange3, os2->ulUnicodeRange4};
    // Bytes go out lowest first whatever the host's byte order, so range bit n lands in byte n /
    // 8, bit n % 8: bit 33 is bit 1 of out[4].
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            out[size_t(w * 4 + b)] = uint8_t((words[w] >> (8 * b)) & 0xFF);
    return true;
}

const Glyph& Font::render(char16_t ch) // under ft_lock
{
    auto& page = m_index[ch >> 8];
    if (!page) {
        page = std::make_unique<std::array<const Glyph*, 256>>();
        page->fill(nullptr);
    }
    // Looked up again under the lock, since the glyph may have been rendered while glyph() waited
    // for it.
    if (const Glyph* known = (*page)[ch & 0xFF])
        return *known;
    Glyph g;
    FT_Face face = static_cast<FT_Face>(m_face);
    uint32_t code = ch >= 0xD800 && ch < 0xE000 ? 0xFFFD : ch;
    FT_UInt index = FT_Get_Char_Index(face, code);
    // Embedded bitmaps are refused because slanting and emboldening work on outlines.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (m_oblique)
            FT_GlyphSlot_Oblique(slot);
        if (m_embolden)
            FT_GlyphSlot_Embolden(slot);
        // Read after emboldening, which widens the advance. It is kept even if rendering the
        // bitmap fails.
        g.advance = ft_round(slot->advance.x);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            g.left = int16_t(slot->bitmap_left);
            g.top = int16_t(slot->bitmap_top);
            g.width = uint16_t(bm.width);
            g.rows = uint16_t(bm.rows);
            // An offset rather than a pointer, as the coverage buffer may move when it grows.
            g.offset = uint32_t(m_coverage.size());
            for (unsigned y = 0; y < bm.rows; ++y) {
                // The pitch can exceed the width, so rows are copied one by one and stored without
                // padding.
                const uint8_t* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
                m_coverage.insert(m_coverage.end(), src, src + bm.width);
            }
        }
    }
    // A glyph that failed to load is stored blank and not tried again. The index holds pointers to
    // these entries, so m_glyphs must not move them as it grows.
    m_glyphs.push_back(g);
    (*page)[ch & 0xFF] = &m_glyphs.back();
    return m_glyphs.back();
}

// Gives a kept font equal to the request, or loads a new one; null when loading fails.
FontRef create_font(const LogFont& lf_in)
{
    LogFont lf = lf_in;
    if (lf.face_name.size() > 31)
        lf.face_name.resize(31);
    FontRef dropped; // released after the lock: its destructor takes it
    std::lock_guard lk(ft_lock());
    // Recently made fonts are kept, so that a caller's own small cache can
    // drop and re-make fonts without rendering their glyphs again.
    static std::list<FontRef> kept;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if ((*it)->log_font() == lf) {
            // Moving a hit to the front keeps the list in order of last use, so the back is the
            // one to evict.
            kept.splice(kept.begin(), kept, it);
            return kept.front();
        }
    }
    FontRef f(new Font);
    static uint64_t fonts_made = 0; // under ft_lock
    f->m_serial = ++fonts_made;
    if (!f->load(lf)) {
        // Without this move, f would be destroyed before the lock is released, and its destructor
        // would wait for the lock forever.
        dropped = std::move(f);
        return nullptr;
    }
    kept.push_front(f);
    // The 65th font pushes out the least recently used one. Only the list's reference goes;
    // callers still holding that font keep it alive.
    if (kept.size() > 64) {
        dropped = std::move(kept.back());
        kept.pop_back();
    }
    return f;
}

std::vector<std::u16string> installed_font_families()
{
    std::vector<std::u16string> out;
    std::lock_guard lk(ft_lock());
    register_fontconfig_fini();
    FcPattern* pat = FcPatternCreate();
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pat, os);
    std::set<std::string> seen;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* s = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &s) != FcResultMatch || !s)
            continue;
        std::string family(reinterpret_cast<const char*>(s));
        // Each style of a family can be listed separately; only the first is taken, so the order
        // is fontconfig's and not sorted.
        if (!seen.insert(family).second)
            continue;
        std::u16string wide;
        const FcChar8* p = s;
        int left = int(family.size());
        FcChar32 cp = 0;
        while (left > 0) {
            int n = FcUtf8ToUcs4(p, &cp, left);
            // Malformed UTF-8 ends the conversion, and the part converted so far is kept as the
            // name.
            if (n <= 0)
                break;
            // Family names outside the BMP are not face names the program asks for.
            wide += cp < 0x10000 ? char16_t(cp) : u'\uFFFD';
            p += n;
            left -= n;
        }
        out.push_back(std::move(wide));
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return out;
}

void share_fontconfig()
{
    g_fontconfig_shared = true;
}

} // namespace quil::platform
