// WindowFonts: the font-face table of a reader window's surface. A face
// index of the book's fonts names one of its entries; a text the face
// asked for cannot show gets another face, chosen by what the installed
// fonts really hold (their character maps, else their Unicode-subset
// bits), and that face joins the table.
//
// Held by the window's ReaderController (fonts), lent to its surface as
// the surface's font table. User-interface thread only.
//
// Typical use:
//     WindowFonts fonts(make_font_coverage());
//     const int32_t face = fonts.match_face(fonts.add_face(name), text, length);
#pragma once

#include "widgets/font_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil {

// A character-coverage record: twelve bytes of Unicode-subset bits (the
// layout of the first twelve bytes of a font signature), twenty bytes not
// read, then the characters as variable-length integers (seven bits a byte,
// most significant first, the last byte with its high bit set).
constexpr uint32_t COVERAGE_HEADER = 32;
constexpr uint32_t COVERAGE_SUBSET_BYTES = 12;
std::vector<uint8_t> coverage_record(const char16_t* text, int32_t length);
// The characters the record lists; false when the list is cut off.
bool coverage_characters(const uint8_t* record, uint32_t length, std::vector<uint32_t>& out);

// The face test behind choose_face_for_text: whether an installed font of
// the face can show the record's characters; count receives how many
// characters (or, without characters, subset bits) it covers.
class FaceCoverage {
public:
    virtual ~FaceCoverage() = default;
    virtual bool face_covers(
        const std::u16string& face, const uint8_t* record, uint32_t length, int32_t& count)
        = 0;
    // The face names of the installed fonts, in the order the system lists them.
    virtual std::vector<std::u16string> installed_faces() = 0;
};
// Through fontconfig and the fonts' own character maps.
std::unique_ptr<FaceCoverage> make_font_coverage();

class WindowFonts final : public FontTable {
public:
    explicit WindowFonts(std::unique_ptr<FaceCoverage> coverage)
        : m_coverage(std::move(coverage))
    {
    }

    // The face chosen (choice) when it covers the record, else the first
    // face of the table from index 8 on that does, else an installed face
    // that does (or covers most), added to the table; choice when none
    // helps. count receives how much the face covers.
    int32_t choose_face_for_text(
        int32_t choice, const uint8_t* record, uint32_t length, int32_t* count);
    // The same for the characters of a text.
    int32_t match_face(int32_t face, const char16_t* text, int32_t length) override;

private:
    std::unique_ptr<FaceCoverage> m_coverage;
};

} // namespace quil
