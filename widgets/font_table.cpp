// Font faces of a widget tree: the fixed faces and faces added on demand.
#include "widgets/font_table.h"

namespace quil {

namespace {

// The fixed faces: 1 the default face, 2 the fixed-pitch face.
const char16_t* const FIXED_NAMES[FontTable::FIXED_FACES] = {u"Arial", u"Arial", u"Courier New",
    u"Times New Roman", u"Tahoma", u"Arial", u"Arial", u"Arial"};

} // namespace

void default_face_name(String& out)
{
    out = String(u"Arial");
}

FontTable::FontTable()
    : m_faces(4)
{
    clear();
}

FontTable::~FontTable() = default;

// Added faces are dropped and the fixed ones put back at once, so indexes 0 to 7 stay filled after
// clearing.
void FontTable::clear()
{
    m_faces.clear();
    for (uint32_t i = 0; i < FIXED_FACES; ++i)
        set_entry(i, String(FIXED_NAMES[i]), false);
}

const FontFaceEntry* FontTable::entry(uint32_t index) const
{
    return index < m_faces.count() ? m_faces.at(index) : nullptr;
}

bool FontTable::set_entry(uint32_t index, const String& name, bool bitmap_face)
{
    // The limit matches the face byte of a FontSpec, which reaches 255. Room is reserved before
    // the entry is touched, so a failure changes no entry.
    if (index >= MAX_FACES || !m_faces.reserve(index + 1))
        return false;
    FontFaceEntry* e = m_faces.at_extend(index);
    e->bitmap_face = bitmap_face ? 1 : 0;
    e->name = name;
    return true;
}

// The search skips the fixed faces: adding "Arial" to a new table gives index 8, not 0, and adding
// "arial" afterwards gives 8 again. A result of 0 on failure is still a usable fixed face.
int32_t FontTable::add_face(const String& name)
{
    for (uint32_t i = FIXED_FACES; i < m_faces.count(); ++i)
        if (m_faces.at(i)->name.equals_nocase(name))
            return int32_t(i);
    uint32_t index = m_faces.count() < FIXED_FACES ? FIXED_FACES : m_faces.count();
    if (index >= MAX_FACES || !set_entry(index, name, false))
        return 0;
    return int32_t(index);
}

int32_t FontTable::match_face(int32_t face, const char16_t*, int32_t)
{
    return face;
}

} // namespace quil
