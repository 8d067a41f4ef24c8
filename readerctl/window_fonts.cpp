// The font-face table of a reader window: coverage records of a text's
// characters, the installed fonts' coverage through fontconfig and the
// fonts' character maps, and the choice of a face that covers a text.
#include "readerctl/window_fonts.h"

#include "core/text/text_boundary.h"
#include "platform/gfx/font.h"

#include <array>
#include <bit>

namespace quil {

std::vector<uint8_t> coverage_record(const char16_t* text, int32_t length)
{
    std::vector<uint8_t> out(COVERAGE_HEADER, 0);
    for (int32_t i = 0; text && i < length; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00
            && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        }
        // Seven bits a byte, most significant group first; the last byte is marked.
        uint8_t groups[5];
        int n = 0;
        do {
            groups[n++] = uint8_t(c & 0x7Fu);
            c >>= 7;
        } while (c);
        for (int k = n - 1; k >= 0; --k)
            out.push_back(uint8_t(groups[k] | (k == 0 ? 0x80u : 0u)));
    }
    return out;
}

bool coverage_characters(const uint8_t* record, uint32_t length, std::vector<uint32_t>& out)
{
    out.clear();
    uint32_t value = 0;
    int bytes = 0;
    for (uint32_t i = COVERAGE_HEADER; i < length; ++i) {
        // More than five groups overflow a code point: the list is damaged.
        if (++bytes > 5)
            return false;
        value = value << 7 | (record[i] & 0x7Fu);
        if (record[i] & 0x80u) {
            out.push_back(value);
            value = 0;
            bytes = 0;
        }
    }
    return bytes == 0;
}

namespace {

// The fonts' own tables: a face covers a character when its character map
// gives the character a real glyph, and the subset bits when its font
// signature has them all.
class FontconfigCoverage final : public FaceCoverage {
public:
    bool face_covers(
        const std::u16string& face, const uint8_t* record, uint32_t length, int32_t& count) override
    {
        count = 0;
        platform::LogFont lf;
        lf.face_name = face;
        platform::FontRef font = platform::create_font(lf);
        // A face that cannot be made at all is not refused here.
        if (!font)
            return true;
        // Another family standing in for the name is not the face asked for.
        if (!same_family(font->family(), face))
            return false;
        bool passes = true;
        std::array<uint8_t, 16> ranges {};
        if (length >= COVERAGE_SUBSET_BYTES && font->unicode_ranges(ranges)) {
            for (uint32_t i = 0; i < COVERAGE_SUBSET_BYTES; ++i) {
                if ((record[i] & ranges[i]) != record[i])
                    passes = false;
                count += std::popcount(unsigned(record[i] & ranges[i]));
            }
        }
        std::vector<uint32_t> chars;
        if (length > COVERAGE_HEADER && coverage_characters(record, length, chars)
            && !chars.empty()) {
            count = 0;
            bool all = true;
            for (uint32_t c : chars) {
                if (font->glyph_index(c) != 0)
                    ++count;
                else
                    all = false;
            }
            passes = all;
        }
        return passes;
    }

    std::vector<std::u16string> installed_faces() override
    {
        return platform::installed_font_families();
    }

private:
    static bool same_family(const std::string& family, const std::u16string& face)
    {
        if (family.size() != face.size())
            return false;
        for (size_t i = 0; i < face.size(); ++i) {
            char16_t a = face[i], b = char16_t(static_cast<unsigned char>(family[i]));
            if (a >= u'A' && a <= u'Z')
                a = char16_t(a - u'A' + u'a');
            if (b >= u'A' && b <= u'Z')
                b = char16_t(b - u'A' + u'a');
            if (a != b)
                return false;
        }
        return true;
    }
};

} // namespace

std::unique_ptr<FaceCoverage> make_font_coverage()
{
    return std::make_unique<FontconfigCoverage>();
}

int32_t WindowFonts::choose_face_for_text(
    int32_t choice, const uint8_t* record, uint32_t length, int32_t* count_out)
{
    int32_t count = 0;
    if (count_out)
        *count_out = 0;
    if (!record || length < COVERAGE_SUBSET_BYTES || choice < 0 || uint32_t(choice) >= MAX_FACES)
        return choice;
    auto passes = [&](const String& name, int32_t& n) {
        return !name.is_empty() && m_coverage->face_covers(utf16_of(name), record, length, n);
    };
    if (const FontFaceEntry* e = entry(uint32_t(choice)); e && passes(e->name, count)) {
        if (count_out)
            *count_out = count;
        return choice;
    }
    for (uint32_t i = FIXED_FACES; i < this->count(); ++i) {
        if (int32_t(i) == choice)
            continue;
        if (passes(entry(i)->name, count)) {
            if (count_out)
                *count_out = count;
            return int32_t(i);
        }
    }
    int32_t best = -1;
    std::u16string best_face;
    for (const std::u16string& face : m_coverage->installed_faces()) {
        int32_t n = 0;
        if (m_coverage->face_covers(face, record, length, n)) {
            if (count_out)
                *count_out = n;
            return add_face(string_of(face));
        }
        if (n > best) {
            best = n;
            best_face = face;
        }
    }
    if (best_face.empty())
        return choice;
    if (count_out)
        *count_out = best;
    return add_face(string_of(best_face));
}

int32_t WindowFonts::match_face(int32_t face, const char16_t* text, int32_t length)
{
    if (!text || length <= 0)
        return face;
    std::vector<uint8_t> record = coverage_record(text, length);
    return choose_face_for_text(face, record.data(), uint32_t(record.size()), nullptr);
}

} // namespace quil
