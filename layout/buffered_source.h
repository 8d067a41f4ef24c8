// BufferedSource: the windows of decoded text that a document source hands
// out, kept in piece records and given back once nothing refers to them.
// The bottom layer under the text source and the plain document scanner.
//
// A window's characters belong to the source; each record wraps them in a
// SharedWString that does not own them, so the reference count of that
// buffer tells whether any token still refers to the window. Offsets are
// the source's own (for a book, byte offsets in its decompressed text).
// Windows are UTF-16: the windows of a source serving text in an 8-bit code
// page are widened into a buffer of their record, one character per byte,
// so the source's own offset conversions still hold; a source serving text
// of several bytes a character gives no windows here.
//
// Owned by one reader object on one thread; nothing is locked.
#pragma once

#include "bookfile/document_source.h"
#include "core/chars/char_props.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"

#include <cstdint>
#include <vector>

namespace quil {

// A text run of the markup stops before an East Asian character and before
// a zero-width non-joiner: each is a token of its own. All lie at U+1100
// and above.
inline bool stops_a_run(char16_t c)
{
    return c >= 0x1100 && (c == 0x200C || is_east_asian_char(c));
}
// Whether any of the characters stops a run.
bool holds_run_stop(const char16_t* chars, uint32_t count);

struct BufferPiece {
    uint32_t start_offset = 0;
    const char16_t* characters = nullptr; // none: the record is free
    uint32_t character_count = 0;
    uint32_t source_handle = 0;
    uint32_t character_base = 0;
    uint32_t covered_length = 0; // source offsets the window covers
    uint16_t source_word = 0;
    uint16_t piece_id = 0;
    SharedWString text; // wraps the characters without owning them
    // Characters and offsets correspond one to one, so conversions need no
    // call to the source.
    bool identity = false;
    // No East Asian character and no zero-width non-joiner in the window:
    // a text run never stops early here.
    bool narrow = false;
    // Marked while idle windows are given back: a token piece refers to it.
    mutable bool held = false;
    TextBlock block; // the source's own record, handed back to its conversions
    // The widened characters of an 8-bit window; empty for UTF-16 sources.
    std::vector<char16_t> widened;

    bool is_free() const { return characters == nullptr; }
    uint32_t end_offset() const { return start_offset + covered_length; }
};

class BufferedSource {
public:
    BufferedSource();
    ~BufferedSource();
    BufferedSource(const BufferedSource&) = delete;
    BufferedSource& operator=(const BufferedSource&) = delete;

    // Stores both (giving back the windows of an earlier source); loads nothing.
    void attach(DocumentSource* source, uint32_t mode);
    DocumentSource* source() const { return m_source; }
    uint32_t mode() const { return m_mode; }

    // The window that holds the offset, loaded when needed, and the index
    // of the offset's character in it. False when there is none.
    bool load(uint32_t offset, BufferPiece*& piece, uint32_t& character_index);
    // Gives back every window other than except that no token refers to
    // (nor, when given, keeps answers true for).
    void release_idle_buffers(const BufferPiece* except);
    template <typename Keep> void release_idle_buffers(const BufferPiece* except, Keep&& keeps)
    {
        for (uint32_t i = 0; i < m_pieces.count(); ++i) {
            BufferPiece* p = m_pieces.at(i);
            if (p != except && !p->is_free() && p->text.is_sole_owner() && !keeps(p))
                release_piece(*p);
        }
    }
    // Gives back every window.
    void release_all();
    uint32_t loaded_count() const { return m_loaded; }

    // Source offset of a character of a window, and back.
    uint32_t char_to_offset(const BufferPiece& piece, uint32_t character_index) const
    {
        if (piece.identity)
            return piece.start_offset + character_index - piece.character_base;
        return mapped_offset(piece, character_index);
    }
    uint32_t offset_to_char(const BufferPiece& piece, uint32_t offset) const
    {
        if (piece.identity)
            return piece.character_base + offset - piece.start_offset;
        return mapped_char(piece, offset);
    }

private:
    uint32_t mapped_offset(const BufferPiece& piece, uint32_t character_index) const;
    uint32_t mapped_char(const BufferPiece& piece, uint32_t offset) const;
    // The source's operations in the terms of a piece record.
    bool load_piece(uint32_t offset, BufferPiece& piece);
    void release_piece(BufferPiece& piece);

    DocumentSource* m_source = nullptr;
    uint32_t m_mode = 0;
    ChunkArray<BufferPiece> m_pieces;
    uint32_t m_loaded = 0;
    // No window loaded since the last release of all ends past this offset.
    uint32_t m_loaded_end = 0;
};

} // namespace quil
