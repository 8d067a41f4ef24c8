// The font faces of a window's widget tree. A FontSpec's face byte indexes
// it. Indexes 0 to 7 are the fixed faces; add_face hands out 8 and up, at
// most 256 entries in all. An entry is a bitmap-face flag and a face name.
#pragma once

#include "core/containers/chunk_array.h"
#include "core/text/string.h"

#include <cstdint>

namespace quil {

struct FontFaceEntry {
    uint8_t bitmap_face = 0;
    String name;
};

class FontTable {
public:
    static constexpr uint32_t MAX_FACES = 256;
    static constexpr uint32_t FIXED_FACES = 8;

    FontTable();
    virtual ~FontTable();

    // An equal name (case ignored) from index 8 on, else a new entry; 0 when
    // the table is full.
    virtual int32_t add_face(const String& name);
    // A face able to show the text; the face itself here.
    virtual int32_t match_face(int32_t face, const char16_t* text, int32_t length);

    uint32_t count() const { return m_faces.count(); }
    // Null for an index beyond the table.
    const FontFaceEntry* entry(uint32_t index) const;
    bool set_entry(uint32_t index, const String& name, bool bitmap_face);
    void clear();

private:
    ChunkArray<FontFaceEntry> m_faces;
};

// "Arial", the face of face 1.
void default_face_name(String& out);

} // namespace quil
